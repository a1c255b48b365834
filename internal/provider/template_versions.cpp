/*
 * Decides at plan time which template versions can be kept and which must be built, and carries
 * out the builds. The plan modifier hashes each version's directory, reads the record left in
 * private state and has reconcileVersionIDs match the two; an ID left unknown stands for a new
 * build. Such a build goes through newVersion, which uploads the directory, creates the version
 * and waits for its import job, and markActive then switches a template to a version.
 * setPrivateState writes the record that the next plan compares against, so it has to be given the
 * versions as they really ended up.
 */
#include "internal/provider/template_versions.h"

#include <chrono>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "internal/provider/directory_hash.h"
#include "internal/provider/logging.h"
#include "marl/logger.h"
#include "platform/base/format.h"
#include "platform/http/io.h"
#include "platform/tfplugin/log.h"
#include "provisionersdk/archive.h"
#include "vorlad/util/xio/xio.h"
#include "vorlasdk/templatevariables.h"

namespace provider {

namespace tf = platform::tfplugin;
using fw::types::String;

namespace {

// 1 << 20 is 1,048,576, which uploadDirectory hands to Tar as the limit for the archive.
constexpr int64_t kArchiveLimit = 1 << 20;
// This counts the log streams opened for one job, not the time spent: a single stream may last as
// long as the build does.
constexpr int kJobWaitAttempts = 3;
// The pause before a log stream that ended early is opened again.
constexpr std::chrono::milliseconds kStreamRetryPause{200};

// Unknown names and values are let through, because at plan time they may depend on other
// resources; setHasUnknown relies on seeing them here. Conversion errors are added to the caller's
// diagnostics.
std::vector<Variable> variablesOf(const fw::types::Set& s, fw::Diagnostics* d) {
  std::vector<Variable> out;
  d->Append(fw::ElementsAs(s, &out, /*allow_unknown=*/true));
  return out;
}

// Names and values as texts; a later equal name overwrites.
std::map<std::string, std::string> variableMap(const fw::types::Set& s) {
  // An ordered map makes two sets comparable with == whatever the order of their elements. The
  // plan checks setHasUnknown on planned values first, as the plain texts can't show that a value
  // is still unknown.
  fw::Diagnostics d;
  std::map<std::string, std::string> m;
  for (const Variable& v : variablesOf(s, &d)) m[v.Name.ValueString()] = v.Value.ValueString();
  return m;
}

bool setHasUnknown(const fw::types::Set& s) {
  // A set that is unknown as a whole has no elements to look at, so it is answered before the
  // loop.
  if (s.IsUnknown()) return true;
  fw::Diagnostics d;
  for (const Variable& v : variablesOf(s, &d)) {
    if (v.Name.IsUnknown() || v.Value.IsUnknown()) return true;
  }
  return false;
}

fw::Diagnostics clientError(const std::string& detail) {
  fw::Diagnostics d;
  d.AddError("Client Error", detail);
  return d;
}

}  // namespace

// The table ties attribute names to members for the conversions in both directions. Its names must
// agree with variableObjectType, and the local static is built once, on first use.
const fw::FieldTable<Variable>& Variable::Fields() {
  static const fw::FieldTable<Variable> t{{"name", &Variable::Name}, {"value", &Variable::Value}};
  return t;
}

// An attribute added here needs its counterpart in versionObjectType, since the plan modifier
// turns these structs back into a list of that type.
const fw::FieldTable<TemplateVersion>& TemplateVersion::Fields() {
  static const fw::FieldTable<TemplateVersion> t{
      {"id", &TemplateVersion::ID},
      {"name", &TemplateVersion::Name},
      {"message", &TemplateVersion::Message},
      {"directory", &TemplateVersion::Directory},
      {"directory_hash", &TemplateVersion::DirectoryHash},
      {"active", &TemplateVersion::Active},
      {"tf_vars", &TemplateVersion::TerraformVariables},
      {"provisioner_tags", &TemplateVersion::ProvisionerTags},
  };
  return t;
}

const tf::Type& variableObjectType() {
  static const tf::Type t = tf::Type::Object({{"name", tf::Type::String()}, {"value", tf::Type::String()}});
  return t;
}

const tf::Type& versionObjectType() {
  static const tf::Type t = tf::Type::Object({
      {"id", tf::Type::String()},
      {"name", tf::Type::String()},
      {"message", tf::Type::String()},
      {"directory", tf::Type::String()},
      {"directory_hash", tf::Type::String()},
      {"active", tf::Type::Bool()},
      {"tf_vars", tf::Type::Set(variableObjectType())},
      {"provisioner_tags", tf::Type::Set(variableObjectType())},
  });
  return t;
}

// Returns a copy of the first match, so changing the result doesn't change the list.
std::optional<TemplateVersion> ByID(const Versions& vs, const UUID& id) {
  for (const TemplateVersion& v : vs) {
    if (v.ID.Equal(id)) return v;
  }
  return std::nullopt;
}

// The text is put together by hand because an nlohmann object would sort the members to active,
// id, name, tf_vars. One version gives
// {"<hash>":[{"id":"...","name":"v1","tf_vars":{"x":"1"},"active":true}]}, and an empty map gives
// {}. Keys and strings still go through dump, which quotes and escapes them.
std::string encodePreviousVersions(const PreviousVersionsByHash& m) {
  // std::map and nlohmann's objects both keep ascending byte order.
  // Members of each record in the order id, name, tf_vars, active.
  std::string text = "{";
  bool first = true;
  for (const auto& [hash, records] : m) {
    if (!first) text += ",";
    first = false;
    text += nlohmann::json(hash).dump() + ":[";
    for (size_t i = 0; i < records.size(); ++i) {
      const PreviousTemplateVersion& r = records[i];
      if (i) text += ",";
      nlohmann::json vars = nlohmann::json::object();
      // Missing variables and an empty set of them are both written as {}, so after decoding they
      // can't be told apart.
      if (r.TFVars) {
        for (const auto& [k, v] : *r.TFVars) vars[k] = v;
      }
      text += "{\"id\":" + nlohmann::json(r.ID.String()).dump() + ",\"name\":" + nlohmann::json(r.Name).dump() +
              ",\"tf_vars\":" + vars.dump() + ",\"active\":" + (r.Active ? "true" : "false") + "}";
    }
    text += "]";
  }
  return text + "}";
}

// Wrong outer shapes, unreadable IDs and variable values that aren't strings are errors. A name,
// tf_vars or active member that is missing or of another type is skipped and leaves the default in
// place.
platform::Result<PreviousVersionsByHash> decodePreviousVersions(const std::string& bytes) {
  // With exceptions off, a parse failure comes back as a discarded value, which the next line
  // turns into an error result.
  nlohmann::json j = nlohmann::json::parse(bytes, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return platform::Errorf("invalid character in the stored versions: not JSON");
  if (!j.is_object()) return platform::Errorf("cannot read the stored versions: want an object, got %s", j.type_name());
  PreviousVersionsByHash out;
  for (const auto& [hash, list] : j.items()) {
    if (!list.is_array()) return platform::Errorf("cannot read the versions of %q: want an array", hash);
    std::vector<PreviousTemplateVersion>& records = out[hash];
    for (const auto& rec : list) {
      if (!rec.is_object()) return platform::Errorf("cannot read a version of %q: want an object", hash);
      PreviousTemplateVersion r;
      if (auto it = rec.find("id"); it != rec.end() && !it->is_null()) {
        if (!it->is_string()) return platform::Errorf("cannot read a version ID of %q: want a string", hash);
        auto id = platform::UUID::Parse(it->get<std::string>());
        if (!id) return id.error();
        r.ID = *id;
      }
      if (auto it = rec.find("name"); it != rec.end() && it->is_string()) r.Name = it->get<std::string>();
      // If this member is absent, TFVars stays unset and tfVariablesChanged later answers that the
      // version changed, so an incomplete record leads to a build and not to a wrong match.
      if (auto it = rec.find("tf_vars"); it != rec.end() && it->is_object()) {
        std::map<std::string, std::string> vars;
        for (const auto& [k, v] : it->items()) {
          if (!v.is_string()) return platform::Errorf("cannot read the variable %q: want a string", k);
          vars[k] = v.get<std::string>();
        }
        r.TFVars = std::move(vars);
      }
      if (auto it = rec.find("active"); it != rec.end() && it->is_boolean()) r.Active = it->get<bool>();
      records.push_back(std::move(r));
    }
  }
  return out;
}

// Versions built from equal directories share one hash and are listed under it in configuration
// order. The variable values are stored along with the names, because the next plan must be able
// to tell a changed value from an unchanged one.
fw::Diagnostics setPrivateState(const platform::Context& ctx, const Versions& vs, fw::PrivateData* ps) {
  PreviousVersionsByHash m;
  for (const TemplateVersion& v : vs) {
    PreviousTemplateVersion r{.ID = v.ID.ValueUUID(),
                              .Name = v.Name.ValueString(),
                              .TFVars = {},
                              .Active = v.Active.ValueBool()};
    fw::Diagnostics d;
    std::map<std::string, std::string> vars;
    for (const Variable& var : variablesOf(v.TerraformVariables, &d))
      vars[var.Name.ValueString()] = var.Value.ValueString();
    r.TFVars = std::move(vars);
    m[v.DirectoryHash.ValueString()].push_back(std::move(r));
  }
  return ps->SetKey(ctx, kLastVersionsKey, encodePreviousVersions(m));
}

// The flag is true for exactly one version known to be active. Two give false with an error, while
// none gives false without one; a version whose active is still unknown isn't counted, so false
// can also mean undecided.
std::pair<bool, fw::Diagnostics> hasOneActiveVersion(const Versions& vs) {
  bool found = false;
  for (const TemplateVersion& v : vs) {
    if (v.Active.IsKnown() && v.Active.ValueBool()) {
      if (found) return {false, clientError("Only one template version can be active at a time.")};
      found = true;
    }
  }
  return {found, {}};
}

namespace {

// The new half of a changed version: a build with a server-given name
// unless the configuration names it.
void markNew(TemplateVersion* planned, const TemplateVersion& configured) {
  planned->ID = NewUUIDUnknown();
  // Otherwise the plan could promise the old version's name, and Terraform would reject the apply
  // when the server returned a different one.
  if (configured.Name.IsNull()) planned->Name = String::Unknown();
}

// Compares the planned variables with the record that has the planned ID. Whatever can't be shown
// to be equal counts as changed: no such record, no recorded variables, or a planned name or value
// that is still unknown.
bool tfVariablesChanged(const std::vector<PreviousTemplateVersion>& records, const TemplateVersion& planned) {
  const PreviousTemplateVersion* rec = nullptr;
  for (const PreviousTemplateVersion& r : records) {
    if (r.ID == planned.ID.ValueUUID()) {
      rec = &r;
      break;
    }
  }
  if (!rec || !rec->TFVars) return true;
  if (setHasUnknown(planned.TerraformVariables)) return true;
  // Recorded {x:1, y:2} against planned {x:1} differs in size, 2 to 1. Recorded {x:1} against
  // {y:1} has equal sizes but fails the lookup of y. With equal sizes and every planned pair
  // found, the two maps are the same.
  const std::map<std::string, std::string> vars = variableMap(planned.TerraformVariables);
  // A name added or removed is a change as much as a new value.
  if (vars.size() != rec->TFVars->size()) return true;
  for (const auto& [name, value] : vars) {
    auto it = rec->TFVars->find(name);
    if (it == rec->TFVars->end() || it->second != value) return true;
  }
  return false;
}

// True only if the recorded version was active and the plan now says false for certain. An unknown
// active value isn't taken as a deactivation.
bool versionDeactivated(const std::vector<PreviousTemplateVersion>& records, const TemplateVersion& planned) {
  for (const PreviousTemplateVersion& r : records) {
    if (r.ID == planned.ID.ValueUUID() && r.Active && planned.Active.IsKnown() && !planned.Active.ValueBool()) {
      return true;
    }
  }
  return false;
}

}  // namespace

// Entry i of planned and of configured must describe the same version, as both are read by one
// index; the plan modifier checks the lengths beforehand. The record is taken by value because
// matching removes entries from it, so that two versions of the same directory can't end up with
// one ID. Only pass 4 returns an error.
fw::Diagnostics reconcileVersionIDs(Versions* planned, PreviousVersionsByHash previous, const Versions& configured,
                                    const Versions& prior, bool has_active) {
  // Passes 3 and 4 need the records that passes 1 and 2 have taken out of previous, so a full copy
  // is put aside here.
  const PreviousVersionsByHash snapshot = previous;
  Versions& vs = *planned;
  // Pass 1: by name within one hash.
  for (size_t i = 0; i < vs.size(); ++i) {
    TemplateVersion& v = vs[i];
    // The directory isn't known yet, so there is no content to match and the version is planned as
    // a build.
    if (v.DirectoryHash.IsUnknown()) {
      markNew(&v, configured[i]);
      continue;
    }
    auto it = previous.find(v.DirectoryHash.ValueString());
    // No earlier version had this content: the directory is new or a file in it was edited.
    if (it == previous.end()) {
      markNew(&v, configured[i]);
      continue;
    }
    auto& records = it->second;
    for (auto r = records.begin(); r != records.end(); ++r) {
      if (r->Name == v.Name.ValueString()) {
        v.ID = UUIDValue(r->ID);
        // Erasing invalidates the iterator, so the loop has to end at once.
        records.erase(r);
        break;
      }
    }
  }
  // Pass 2: take over by hash.
  for (TemplateVersion& v : vs) {
    if (v.DirectoryHash.IsUnknown()) continue;
    auto it = previous.find(v.DirectoryHash.ValueString());
    if (it == previous.end() || it->second.empty() || !v.ID.IsUnknown()) continue;
    v.ID = UUIDValue(it->second.front().ID);
    // Only an undecided name is filled from the record. A name set in the configuration stays and
    // the ID is kept with it, so a rename alone doesn't ask for a build.
    if (v.Name.IsUnknown()) v.Name = fw::types::StringValue(it->second.front().Name);
    it->second.erase(it->second.begin());
  }
  // Pass 3: variables and provisioner tags.
  for (size_t i = 0; i < vs.size(); ++i) {
    TemplateVersion& v = vs[i];
    if (v.ID.IsUnknown() || v.DirectoryHash.IsUnknown()) continue;
    auto it = snapshot.find(v.DirectoryHash.ValueString());
    if (it == snapshot.end()) continue;
    // Equal files aren't enough to keep a version, as its variables went into the build too.
    bool changed = tfVariablesChanged(it->second, v);
    if (!changed) {
      // The tags are not in the record; the prior state's version of this
      // ID holds what the server was given.
      std::optional<TemplateVersion> before = ByID(prior, v.ID);
      // Tags that can't be compared yet lead to a build. If the prior state has no version with
      // this ID, there is nothing to compare and the tags don't count as changed.
      if (setHasUnknown(v.ProvisionerTags)) {
        changed = true;
      } else if (before) {
        changed = variableMap(before->ProvisionerTags) != variableMap(v.ProvisionerTags);
      }
    }
    // This takes back the ID matched in pass 1 or 2 and turns the version into a new build.
    if (changed) markNew(&v, configured[i]);
  }
  // Pass 4: the active version may not go away unnoticed.
  if (!has_active) {
    // Say a was active and is now marked inactive with no other version active. With a's files
    // unchanged its ID is known and the plan stops here. If its files were edited too, its ID is
    // unknown, the version is skipped and the plan goes through.
    for (const TemplateVersion& v : vs) {
      if (v.ID.IsUnknown() || v.DirectoryHash.IsUnknown()) continue;
      auto it = snapshot.find(v.DirectoryHash.ValueString());
      if (it == snapshot.end()) continue;
      if (versionDeactivated(it->second, v)) {
        return clientError(
            "Plan could not determine which version should be active.\n"
            "Either specify an active version or modify the contents of the previously active version before "
            "marking it as inactive.");
      }
    }
  }
  return {};
}

namespace {

class VersionsValidator : public fw::validator::List {
 public:
  std::string Description(const platform::Context&) const override {
    return "Validate that template version names are unique and that at most one version is active.";
  }
  void Validate(const platform::Context&, const fw::validator::Request<fw::types::List>& req,
                fw::validator::Response* resp) const override {
    // Null has nothing to check, and an unknown list can't be read yet.
    if (req.config_value.IsNull() || req.config_value.IsUnknown()) return;
    Versions vs;
    // Unlike variablesOf, errors are reported and end the validation, since the checks below need
    // every version.
    fw::Diagnostics d = fw::ElementsAs(req.config_value, &vs);
    resp->diagnostics.Append(d);
    if (d.HasError()) return;
    std::set<std::string> names;
    for (const TemplateVersion& v : vs) {
      if (!v.Name.IsKnown()) continue;
      // insert reports false for a name that is already in the set, which is the second
      // appearance. Versions without a known name were skipped above, so several of them can stand
      // side by side.
      if (!names.insert(v.Name.ValueString()).second) {
        resp->diagnostics.AddError(
            "Client Error",
            platform::Sprintf("Template version names must be unique. `%s` appears twice.", v.Name.ValueString()));
        return;
      }
    }
    int active = 0;
    for (const TemplateVersion& v : vs) {
      // The counter moves only for versions known to be active, and the check fires at the second
      // one. A value that is unknown here can still become true later, which is why the plan
      // modifier checks again through hasOneActiveVersion.
      if (v.Active.IsKnown() && v.Active.ValueBool() && ++active == 2) {
        resp->diagnostics.AddError("Client Error", "Only one template version can be active at a time.");
        return;
      }
    }
    // One name twice in a version's variables would be sent twice, and
    // which value the server keeps is not ours to guess.
    for (const TemplateVersion& v : vs) {
      fw::Diagnostics vd;
      // The set starts afresh for each version, so two versions may use the same variable name.
      std::set<std::string> seen;
      for (const Variable& var : variablesOf(v.TerraformVariables, &vd)) {
        if (!var.Name.IsKnown()) continue;
        if (!seen.insert(var.Name.ValueString()).second) {
          resp->diagnostics.AddError(
              "Client Error", platform::Sprintf("Template version variable names must be unique. `%s` appears twice.",
                                                var.Name.ValueString()));
          return;
        }
      }
    }
  }
};

// Runs in a fixed order: hash the directories, load the record, then match the two, because
// reconcileVersionIDs looks records up by hash. On each early return plan_value is left as it was,
// with an error added where the input was at fault.
class VersionsPlanModifier : public fw::planmodifier::List {
 public:
  std::string Description(const platform::Context&) const override { return "Compute the hash of a directory."; }
  void PlanModify(const platform::Context& ctx, const fw::planmodifier::Request<fw::types::List>& req,
                  fw::planmodifier::Response<fw::types::List>* resp) const override {
    if (req.plan_value.IsUnknown() || req.plan_value.IsNull() || req.config_value.IsUnknown()) return;
    Versions planned, configured, prior;
    fw::Diagnostics d = fw::ElementsAs(req.plan_value, &planned);
    d.Append(fw::ElementsAs(req.config_value, &configured));
    // On creation there is no state, so prior stays empty and no earlier tags are found for
    // comparison.
    if (!req.state_value.IsNull() && !req.state_value.IsUnknown()) d.Append(fw::ElementsAs(req.state_value, &prior));
    if (d.HasError()) {
      resp->diagnostics.Append(d);
      return;
    }
    // Planned and configured versions are paired by position from here on, which makes no sense
    // for lists of different lengths.
    if (planned.size() != configured.size()) return;
    auto [has_active, ad] = hasOneActiveVersion(configured);
    if (ad.HasError()) {
      resp->diagnostics.Append(ad);
      return;
    }
    for (TemplateVersion& v : planned) {
      // An unknown hash makes pass 1 plan a build for this version.
      if (v.Directory.IsUnknown()) {
        v.DirectoryHash = String::Unknown();
        continue;
      }
      // The files are read anew on every plan, so an edit in the directory shows up even if the
      // configuration hasn't changed.
      platform::Result<std::string> hash = computeDirectoryHash(v.Directory.ValueString());
      if (!hash) {
        resp->diagnostics.AddError("Client Error", "Failed to compute directory hash: " + hash.error().Message());
        return;
      }
      v.DirectoryHash = fw::types::StringValue(*hash);
    }
    PreviousVersionsByHash previous;
    // The new half of a replacement starts from nothing: the record
    // belongs to the object being replaced.
    if (!req.state.IsNull()) {
      auto [bytes, gd] = req.private_state.GetKey(ctx, kLastVersionsKey);
      if (gd.HasError()) {
        resp->diagnostics.Append(gd);
        return;
      }
      // Without a stored record previous stays empty, and the matching then plans every version as
      // new.
      if (bytes) {
        platform::Result<PreviousVersionsByHash> decoded = decodePreviousVersions(*bytes);
        if (!decoded) {
          resp->diagnostics.AddError("Client Error",
                                     "Failed to unmarshal private state when reading: " + decoded.error().Message());
          return;
        }
        previous = std::move(*decoded);
      }
    }
    // This applies to creation and to the new half of a replacement. An update may leave all
    // versions inactive, subject to the check in pass 4.
    if (previous.empty() && req.state.IsNull() && !has_active) {
      resp->diagnostics.AddError(
          "Client Error",
          "At least one template version must be active when creating a `vorlad_template` resource.\n"
          "(Subsequent resource updates can be made without an active template in the list).");
      return;
    }
    fw::Diagnostics rd = reconcileVersionIDs(&planned, std::move(previous), configured, prior, has_active);
    if (rd.HasError()) {
      resp->diagnostics.Append(rd);
      return;
    }
    auto [list, ld] = fw::ListValueFrom(versionObjectType(), planned);
    if (ld.HasError()) {
      resp->diagnostics.Append(ld);
      return;
    }
    // The rebuilt list has the type from versionObjectType and is brought to the type the plan
    // had, so the attribute's type doesn't shift during the modification.
    resp->plan_value = fw::types::List(fw::types::CoerceToType(list.raw(), req.plan_value.type()));
  }
};

}  // namespace

std::shared_ptr<const fw::validator::List> versionsValidator() { return std::make_shared<VersionsValidator>(); }
std::shared_ptr<const fw::planmodifier::List> versionsPlanModifier() {
  return std::make_shared<VersionsPlanModifier>();
}

// ---- builds ----

namespace {

// Streams the archive through a pipe: a second thread packs the directory while this one uploads
// what comes out, so the archive needn't be held in memory or in a temporary file.
platform::Result<vorlasdk::UploadResponse> uploadDirectory(const platform::Context& ctx, const vorlasdk::Client& client,
                                                           marl::Logger logger, const std::string& dir) {
  platform::http::Pipe pipe;
  auto w = pipe.writer();
  std::thread writer([w, logger, dir] {
    // Hands each piece to the pipe and returns the pipe's error to Tar, so packing learns that the
    // reading side is gone.
    vorlad::xio::WriterFunc sink([&](std::string_view p) -> vorlad::xio::WriteResult {
      auto r = w->Write(p);
      if (!r) return {0, r.error()};
      return {*r, nullptr};
    });
    // Closing with Tar's result lets the reader tell a finished archive from one that broke off,
    // for example at the size limit.
    w->CloseWithError(provisionersdk::Tar(sink, logger, dir, kArchiveLimit)).IgnoreError();
  });
  platform::Result<vorlasdk::UploadResponse> res = client.Upload(ctx, "application/x-tar", pipe.reader());
  // The reader is closed before the join. If the upload returns early, the packing thread may
  // still be waiting to write, and joining it first could block forever.
  pipe.reader()->Close().IgnoreError();
  writer.join();
  return res;
}

}  // namespace

// Follows the job's log until the job is done, opening the stream again if it ends early. The
// lines gathered so far are returned with an error as well, so the caller can show what the build
// said before it failed.
std::pair<std::vector<vorlasdk::ProvisionerJobLog>, platform::Error> waitForJob(
    const platform::Context& ctx, const vorlasdk::Client& client, const vorlasdk::TemplateVersion& version) {
  std::vector<vorlasdk::ProvisionerJobLog> kept;
  std::vector<vorlasdk::JobLogStream> streams;
  // Streams stay open over all attempts and are closed newest first, which is why each way out of
  // the function calls this.
  auto closeAll = [&] {
    for (auto it = streams.rbegin(); it != streams.rend(); ++it) it->Close().IgnoreError();
  };
  int64_t after = 0;
  for (int attempt = 0; attempt < kJobWaitAttempts; ++attempt) {
    if (attempt > 0) {
      // A stream that ended early is picked up after its last line, after a
      // short pause that the call's end cuts short.
      platform::SleepContext(ctx, kStreamRetryPause).IgnoreError();
      // The result of the pause is ignored and the context is asked directly, so a stop request
      // during or before the pause ends the wait with its own message.
      if (ctx.IsDone()) {
        closeAll();
        return {kept, platform::Errorf("%s", ctx.Err().Message())};
      }
    }
    platform::Result<vorlasdk::JobLogStream> s = client.TemplateVersionLogsAfter(ctx, version.ID, after);
    if (!s) {
      closeAll();
      return {kept, platform::Errorf("begin streaming logs: %w", s.error())};
    }
    streams.push_back(*s);
    for (;;) {
      platform::Error err;
      std::optional<vorlasdk::ProvisionerJobLog> line = s->Logs.Recv(ctx, &err);
      // No line with an error means that the stream failed and the wait is over. No line without
      // one means only that the stream ended.
      if (!line) {
        if (err) {
          closeAll();
          return {kept, err};
        }
        break;
      }
      // The position moves for lines with empty output too; those are logged but not kept.
      after = line->ID;
      tf::LogInfo(ctx, line->Output,
                  {{"job_id", line->ID},
                   {"job_stage", line->Stage},
                   {"log_source", line->Source},
                   {"level", line->Level},
                   {"created_at", line->CreatedAt.String()}});
      if (!line->Output.empty()) kept.push_back(*line);
    }
    // The end of the stream doesn't prove that the job is done, so its status is asked for again.
    platform::Result<vorlasdk::TemplateVersion> now = client.TemplateVersion(ctx, version.ID);
    if (!now) {
      closeAll();
      return {kept, now.error()};
    }
    const std::string& status = now->Job.Status;
    // A job still running uses up one attempt. After the third the loop ends and the error about
    // retries is returned.
    if (vorlasdk::JobStatusActive(status)) {
      tf::LogWarn(ctx, "provisioner job still active, continuing to wait...: " + status);
      continue;
    }
    closeAll();
    // Any other final status is an error that carries the status and the job's own message.
    if (status == "succeeded") return {kept, platform::Error()};
    return {kept, platform::Errorf("provisioner job did not succeed: %s (%s)", status, now->Job.Error)};
  }
  closeAll();
  return {kept, platform::Errorf("provisioner job did not complete after %d retries", kJobWaitAttempts)};
}

// Each step needs the one before it and the first failure ends the build with err set. The version
// is filled in only on success, while the logs are also returned if the job fails, so the caller
// can report them with formatLogs.
NewVersionResult newVersion(const platform::Context& ctx, const vorlasdk::Client& client, const platform::UUID& org,
                            const TemplateVersion& version, const std::optional<platform::UUID>& template_id) {
  NewVersionResult out;
  const std::string dir = version.Directory.ValueString();
  tf::LogInfo(ctx, "uploading directory");
  marl::Logger logger = marl::Make(newTFLogSink(ctx)).Leveled(marl::LevelInfo);
  platform::Result<vorlasdk::UploadResponse> up = uploadDirectory(ctx, client, logger, dir);
  if (!up) {
    out.err = platform::Errorf("failed to upload directory: %s", up.error().Message());
    return out;
  }
  tf::LogInfo(ctx, "successfully uploaded directory");
  tf::LogInfo(ctx, "discovering and parsing vars files");
  platform::Result<std::vector<std::string>> files = vorlasdk::DiscoverVarsFiles(dir);
  if (!files) {
    out.err = platform::Errorf("failed to discover vars files: %s", files.error().Message());
    return out;
  }
  platform::Result<std::vector<vorlasdk::VariableValue>> values = vorlasdk::ParseUserVariableValues(*files, "", {});
  if (!values) {
    out.err = platform::Errorf("failed to parse user variable values: %s", values.error().Message());
    return out;
  }
  // Names only: the values are often secrets.
  nlohmann::json names = nlohmann::json::array();
  for (const vorlasdk::VariableValue& v : *values) names.push_back(v.Name);
  tf::LogInfo(ctx, "discovered and parsed vars files", {{"vars", names}});

  fw::Diagnostics d;
  // Configured variables are added after those found in the directory's files. The two groups
  // aren't merged here, so a name present in both is sent twice.
  for (const Variable& v : variablesOf(version.TerraformVariables, &d)) {
    values->push_back({v.Name.ValueString(), v.Value.ValueString()});
  }
  // A map keeps one value per name, so of two equal tag names the later one in the set counts.
  std::map<std::string, std::string> tags;
  for (const Variable& v : variablesOf(version.ProvisionerTags, &d)) tags[v.Name.ValueString()] = v.Value.ValueString();

  vorlasdk::CreateTemplateVersionRequest req;
  req.Name = version.Name.ValueString();
  req.Message = version.Message.ValueString();
  // Without a template ID the field keeps its default, so a version can be requested on its own.
  if (template_id) req.TemplateID = *template_id;
  req.FileID = up->ID;
  req.ProvisionerTags = std::move(tags);
  req.UserVariableValues = std::move(*values);
  tf::LogInfo(ctx, "creating template version");
  platform::Result<vorlasdk::TemplateVersion> created = client.CreateTemplateVersion(ctx, org, req);
  if (!created) {
    out.err = platform::Errorf("failed to create template version: %s", created.error().Message());
    return out;
  }
  tf::LogInfo(ctx, "waiting for template version import job.");
  auto [logs, err] = waitForJob(ctx, client, *created);
  // The logs are moved out before the error is looked at, or a failed job would lose the lines
  // that explain it.
  out.logs = std::move(logs);
  if (err) {
    out.err = platform::Errorf("failed to wait for job: %s", err.Message());
    return out;
  }
  tf::LogInfo(ctx, "successfully created template version");
  // This is the answer to the creation request, not the one read while waiting, so its job status
  // is the one from before the build ran.
  out.version = std::move(*created);
  return out;
}

// Puts the error's message first, then one line per log entry, so the reason stands above the
// details.
std::string formatLogs(const platform::Error& err, const std::vector<vorlasdk::ProvisionerJobLog>& logs) {
  std::string out = err.Message() + "\n";
  for (const vorlasdk::ProvisionerJobLog& l : logs) {
    // An entry without a time is written as its output alone.
    if (!l.CreatedAt.IsZero()) {
      platform::Time t = l.CreatedAt.Local();
      platform::CivilTime c = t.Civil();
      int off = t.Offset();
      std::string zone = "Z";
      if (off != 0) {
        char sign = off < 0 ? '-' : '+';
        // The sign is split off first, because dividing a negative offset would give negative
        // parts. An offset of -12600 seconds becomes 12600, then 3 hours and 210 % 60 = 30
        // minutes, printed as -03:30; an offset of zero prints Z.
        int a = off < 0 ? -off : off;
        zone = platform::Sprintf("%c%02d:%02d", sign, a / 3600, (a / 60) % 60);
      }
      // Nanoseconds are cut to milliseconds, not rounded: 42900000 gives .042.
      out += platform::Sprintf("%04d-%02d-%02d %02d:%02d:%02d.%03d%s ", c.year, c.month, c.day, c.hour, c.minute,
                               c.second, t.Nanosecond() / 1000000, zone);
    }
    out += l.Output + "\n";
  }
  return out;
}

// Success is the empty error. The version ID has to come from a version that already exists on the
// server, so for a new one this can only follow newVersion.
platform::Error markActive(const platform::Context& ctx, const vorlasdk::Client& client,
                           const platform::UUID& template_id, const platform::UUID& version_id) {
  tf::LogInfo(ctx, "marking template version as active",
              {{"version_id", version_id.String()}, {"template_id", template_id.String()}});
  platform::Error err = client.UpdateActiveTemplateVersion(ctx, template_id, {.ID = version_id});
  if (err) return platform::Errorf("failed to update active template version: %s", err.Message());
  tf::LogInfo(ctx, "marked template version as active");
  return platform::Error();
}

}  // namespace provider

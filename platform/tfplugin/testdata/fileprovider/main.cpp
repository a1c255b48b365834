// terraform-provider-tftest: a provider written straight on the plugin
// server, for the tests that drive it through the terraform CLI and for the
// handshake benchmark. It keeps texts in files under a directory:
//
//   provider "tftest" { directory = "/some/dir" }
//   resource "tftest_file" "a" { name = "a.txt"  content = "hello" }
//   data "tftest_file" "a" { name = "a.txt" }
//
// Changing `name` replaces the file; the content "bad" is refused by
// validation with an error on the `content` attribute; the content
// "wait-for-stop" makes apply wait until StopProvider cancels it; the content
// "hang" makes apply block for ten minutes, deaf to its context, as a request
// to a server that never answers would.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/tfplugin/codec.h"
#include "platform/tfplugin/log.h"
#include "platform/tfplugin/serve.h"

namespace tp = platform::tfplugin;
using platform::Context;
using tp::AttributePath;
using tp::Type;
using tp::Value;

namespace {

// The role is passed as a setter function, so a schema entry reads as a single call. Required,
// Optional and Computed each turn on one flag and leave the others at their defaults.
tp::Attribute Attr(std::string name, Type type, std::string description, void (*flags)(tp::Attribute&)) {
  tp::Attribute a;
  a.name = std::move(name);
  a.type = std::move(type);
  a.description = std::move(description);
  a.description_kind = tp::DescriptionKind::kMarkdown;
  flags(a);
  return a;
}
void Required(tp::Attribute& a) { a.required = true; }
void Optional(tp::Attribute& a) { a.optional = true; }
void Computed(tp::Attribute& a) { a.computed = true; }

// The directory is optional here because ConfigureProvider can fall back to an environment
// variable; it reports an error if neither source gives one.
tp::Schema ProviderSchema() {
  tp::Schema s;
  s.block.description = "Keeps texts in files of a directory.";
  s.block.attributes = {Attr("directory", Type::String(), "Directory that holds the files.", Optional)};
  return s;
}

// Labels and the meta block are kept as given; they are here so that nested
// attributes and nested blocks travel between Terraform and the provider.
tp::Schema FileSchema() {
  tp::Schema s;
  s.block.description = "A text kept in a file.";
  auto labels = std::make_shared<tp::NestedAttributes>();
  labels->nesting = tp::NestingMode::kMap;
  labels->attributes = {Attr("value", Type::String(), "The label's value.", Required)};
  tp::Attribute labels_attr = Attr("labels", Type::String(), "Labels of the file.", Optional);
  labels_attr.nested = labels;
  s.block.attributes = {
      Attr("id", Type::String(), "The file's name, once it exists.", Computed),
      Attr("name", Type::String(), "File name inside the provider's directory.", Required),
      Attr("content", Type::String(), "The file's text.", Required),
      labels_attr,
  };
  tp::NestedBlock meta;
  meta.type_name = "meta";
  meta.nesting = tp::NestingMode::kList;
  // The block nests as a list but may appear at most once, so state holds an empty list or a list
  // of one object. ImportedState relies on that shape when it fills in an empty list.
  meta.max_items = 1;
  meta.block.attributes = {Attr("owner", Type::String(), "Who owns the file.", Optional)};
  s.block.block_types = {meta};
  return s;
}

// Unlike in the resource, `content` is computed: the user gives just the name and ReadDataSource
// fills in the text.
tp::Schema FileDataSchema() {
  tp::Schema s;
  s.block.attributes = {
      Attr("name", Type::String(), "File name inside the provider's directory.", Required),
      Attr("content", Type::String(), "The file's text.", Computed),
  };
  return s;
}

// Folds a missing attribute, a null and an unknown into the empty string. Callers that must tell
// these apart have to look at the Value itself.
std::string Str(const Value& obj, const char* name) {
  const Value* v = obj.Attr(name);
  return v && v->IsKnown() && !v->IsNull() ? v->AsString() : std::string();
}

// Falls back to the unchanged object when the replacement fails, for instance because `obj` is
// null or its type has no such attribute. The error is dropped, so use it with names that the
// schema defines.
Value WithAttr(const Value& obj, const char* name, Value v) {
  auto r = tp::ReplaceAt(obj, AttributePath().Attr(name), std::move(v));
  return r ? *r : obj;
}

// The state of a file known only by name (after import).
Value ImportedState(const std::string& name) {
  // Value::Object derives its type from its members, so the nulls and the empty list must carry
  // the schema's types. An untyped null for `labels` would give the object a different type from
  // the schema's. The content stays null until ReadResource loads it.
  Type t = FileSchema().ImpliedType();
  return Value::Object({{"id", Value::String(name)},
                        {"name", Value::String(name)},
                        {"content", Value::Null(Type::String())},
                        {"labels", Value::Null(t.Attributes().at("labels"))},
                        {"meta", Value::List(t.Attributes().at("meta").Element(), {})}});
}

// The directory is the one piece of state shared between calls. ConfigureProvider stores it and
// the file handlers read it through PathOf, so configuration has to come first. Schemas are
// rebuilt on demand and not cached.
class FileProvider final : public tp::ProviderServer {
 public:
  tp::GetProviderSchemaResponse GetProviderSchema(const Context&) override {
    tp::GetProviderSchemaResponse r;
    r.provider = ProviderSchema();
    r.resource_schemas.emplace("tftest_file", FileSchema());
    r.data_source_schemas.emplace("tftest_file", FileDataSchema());
    // Tells Terraform that it may skip this call on later starts. That holds because the handlers
    // call FileSchema() themselves and do not depend on an earlier schema request.
    r.server_capabilities.get_provider_schema_optional = true;
    return r;
  }

  tp::ValidateProviderConfigResponse ValidateProviderConfig(const Context&,
                                                            const tp::ValidateProviderConfigRequest&) override {
    return {};
  }

  tp::ValidateResourceConfigResponse ValidateResourceConfig(const Context& ctx,
                                                            const tp::ValidateResourceConfigRequest& req) override {
    tp::ValidateResourceConfigResponse r;
    const Value* content = req.config.Attr("content");
    // An unknown value passes, since it cannot be judged until apply. Both checks run, so a bad
    // content and a bad name are reported together.
    if (content && content->IsKnown() && !content->IsNull() && content->AsString() == "bad") {
      r.diagnostics.AddAttributeError(AttributePath().Attr("content"), "Invalid content",
                                      "The content must not be \"bad\".");
    }
    const Value* name = req.config.Attr("name");
    // PathOf joins the name to the directory with a slash, so "sub/a.txt" would point into a
    // subdirectory.
    if (name && name->IsKnown() && !name->IsNull() && name->AsString().find('/') != std::string::npos) {
      r.diagnostics.AddAttributeError(AttributePath().Attr("name"), "Invalid name",
                                      "The name must be a plain file name.");
    }
    tp::LogDebug(ctx, "validated file config", {{"diagnostics", r.diagnostics.size()}});
    return r;
  }

  tp::ValidateDataResourceConfigResponse ValidateDataResourceConfig(
      const Context&, const tp::ValidateDataResourceConfigRequest&) override {
    return {};
  }

  tp::UpgradeResourceStateResponse UpgradeResourceState(const Context&,
                                                        const tp::UpgradeResourceStateRequest& req) override {
    tp::UpgradeResourceStateResponse r;
    // There is no step per schema version: the stored JSON is decoded straight into the current
    // type, and a decoding failure becomes a diagnostic.
    auto v = tp::DecodeJSONState(req.raw_state.json, FileSchema().ImpliedType());
    if (!v) {
      r.diagnostics.AddError("Unable to read stored state", v.error().Message());
    } else {
      r.upgraded_state = *v;
    }
    return r;
  }

  tp::ConfigureProviderResponse ConfigureProvider(const Context& ctx,
                                                  const tp::ConfigureProviderRequest& req) override {
    tp::ConfigureProviderResponse r;
    std::string dir = Str(req.config, "directory");
    // The configuration wins over the environment. An unknown directory also reads as empty
    // through Str and so takes the fallback.
    if (dir.empty()) {
      const char* env = std::getenv("TFTEST_DIRECTORY");
      // getenv returns null for an unset variable, and a std::string must not be assigned from
      // null.
      dir = env ? env : "";
    }
    if (dir.empty()) r.diagnostics.AddError("directory", "directory or $TFTEST_DIRECTORY is required");
    std::lock_guard<std::mutex> lock(mu_);
    dir_ = dir;
    tp::LogInfo(ctx, "configured", {{"directory", dir}, {"terraform_version", req.terraform_version}});
    return r;
  }

  tp::ReadResourceResponse ReadResource(const Context& ctx, const tp::ReadResourceRequest& req) override {
    tp::ReadResourceResponse r;
    // Private state has to be handed back, or it would be lost at the refresh.
    r.private_state = req.private_state;
    std::string name = Str(req.current_state, "name");
    std::string text;
    if (!ReadFile(name, &text)) {
      tp::LogWarn(ctx, "file is gone", {{"name", name}});
      // A null state tells Terraform that the object no longer exists, so the next plan creates it
      // again instead of failing.
      r.new_state = Value::Null(FileSchema().ImpliedType());
      return r;
    }
    // Just the text is refreshed from disk; id, name, labels and meta come from the stored state.
    // After an import this is the step that fills in the content.
    r.new_state = WithAttr(req.current_state, "content", Value::String(text));
    return r;
  }

  tp::PlanResourceChangeResponse PlanResourceChange(const Context&, const tp::PlanResourceChangeRequest& req) override {
    tp::PlanResourceChangeResponse r;
    r.planned_private = req.prior_private;
    // A null proposal means destroy, and the plan for it must be null as well.
    if (req.proposed_new_state.IsNull()) {
      r.planned_state = req.proposed_new_state;
      return r;
    }
    const Value& cfg = req.config;
    // The id is known after apply when the file is new or replaced. An update in place keeps the
    // old id, so that resources referring to it see no change. Renaming a.txt to b.txt lists
    // `name` for replacement and leaves the id unknown.
    Value id = Value::Unknown(Type::String());
    if (!req.prior_state.IsNull()) {
      // A name still unknown in the configuration differs from the stored one, so it also plans a
      // replacement.
      if (*cfg.Attr("name") != *req.prior_state.Attr("name")) {
        r.requires_replace.push_back(AttributePath().Attr("name"));
      } else {
        id = *req.prior_state.Attr("id");
      }
    }
    r.planned_state = WithAttr(cfg, "id", id);
    return r;
  }

  // A null planned state means delete; otherwise the file is written, and a null prior state tells
  // a creation from an update. The failure paths return the prior state, so Terraform records that
  // nothing changed.
  tp::ApplyResourceChangeResponse ApplyResourceChange(const Context& ctx,
                                                      const tp::ApplyResourceChangeRequest& req) override {
    tp::ApplyResourceChangeResponse r;
    if (req.planned_state.IsNull()) {
      std::string path = PathOf(Str(req.prior_state, "name"));
      // The result is not looked at, so deleting a file that is already gone succeeds.
      std::remove(path.c_str());
      tp::LogInfo(ctx, "deleted file", {{"path", path}});
      r.new_state = req.planned_state;
      return r;
    }
    std::string name = Str(req.planned_state, "name");
    std::string content = Str(req.planned_state, "content");
    if (content == "wait-for-stop") {
      // Lets the tests see StopProvider end a running call.
      ctx.Done().WaitFor(std::chrono::seconds(20));
      // The context has an error once it is cancelled; without one the wait ran out after 20
      // seconds, and the test sees "not stopped".
      r.diagnostics.AddError("Stopped", ctx.Err() ? ctx.Err().Message() : "not stopped");
      r.new_state = req.prior_state;
      return r;
    }
    if (content == "hang") {
      std::this_thread::sleep_for(std::chrono::minutes(10));
      r.new_state = req.prior_state;
      return r;
    }
    std::string path = PathOf(name);
    // Binary mode keeps line endings as given, so a later read returns the same bytes and shows no
    // difference.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // Close before testing the stream: buffered text may reach the disk only here, and a full disk
    // would otherwise go unnoticed.
    out.close();
    if (!out) {
      r.diagnostics.AddError("Unable to write file", "Could not write " + path + ": " + std::strerror(errno));
      r.new_state = req.prior_state;
      return r;
    }
    tp::LogInfo(ctx, req.prior_state.IsNull() ? "created file" : "updated file",
                {{"path", path}, {"bytes", content.size()}});
    // Replaces the unknown id of a create plan; Terraform does not accept unknown values in a
    // state after apply.
    r.new_state = WithAttr(req.planned_state, "id", Value::String(name));
    r.private_state = req.planned_private;
    return r;
  }

  tp::ImportResourceStateResponse ImportResourceState(const Context& ctx,
                                                      const tp::ImportResourceStateRequest& req) override {
    tp::ImportResourceStateResponse r;
    tp::LogInfo(ctx, "importing file", {{"id", req.id}});
    // The disk is not touched here. Terraform reads an imported resource next, and ReadResource
    // then loads the text or reports the file as gone.
    r.imported_resources.push_back({req.type_name, ImportedState(req.id), ""});
    return r;
  }

  tp::ReadDataSourceResponse ReadDataSource(const Context&, const tp::ReadDataSourceRequest& req) override {
    tp::ReadDataSourceResponse r;
    std::string name = Str(req.config, "name");
    std::string text;
    // A missing file is an error here, whereas ReadResource answers it with a null state: a data
    // source has nothing to recreate.
    if (!ReadFile(name, &text)) {
      r.diagnostics.AddAttributeError(AttributePath().Attr("name"), "File not found",
                                      "No file " + name + " in the provider's directory.");
      return r;
    }
    r.state = Value::Object({{"name", Value::String(name)}, {"content", Value::String(text)}});
    return r;
  }

 private:
  // Takes the lock itself, and std::mutex is not recursive, so a caller that already holds mu_
  // would deadlock. ReadFile comes through here too.
  std::string PathOf(const std::string& name) {
    std::lock_guard<std::mutex> lock(mu_);
    return dir_ + "/" + name;
  }
  bool ReadFile(const std::string& name, std::string* out) {
    std::ifstream in(PathOf(name), std::ios::binary);
    if (!in) return false;
    std::stringstream ss;
    // Streaming an empty file sets the fail bit on `ss`, but its text is still "", so an empty
    // file reads as present and empty. When the file cannot be opened, `*out` is left untouched.
    ss << in.rdbuf();
    *out = ss.str();
    return true;
  }

  // Guards dir_.
  std::mutex mu_;
  std::string dir_;
};

}  // namespace

int main(int argc, char** argv) {
  tp::ServeOpts opts;
  opts.address = "registry.terraform.io/vorla/tftest";
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-debug") == 0 || std::strcmp(argv[i], "--debug") == 0) opts.debug = true;
  }
  platform::Error err = tp::Serve([] { return std::make_unique<FileProvider>(); }, opts);
  if (err) {
    // Errors go to stderr because a plugin's stdout carries the handshake line that Terraform
    // parses.
    std::fprintf(stderr, "%s\n", err.Message().c_str());
    return 1;
  }
  return 0;
}

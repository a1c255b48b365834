// The version list of vorlad_template: its elements, the record of the
// versions an earlier apply built (kept in the resource's private state under
// "last_versions"), the list's validator and plan modifier, and the build of
// one version on the server.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/provider/uuid.h"
#include "platform/base/context.h"
#include "platform/base/result.h"
#include "platform/tfframework/convert.h"
#include "platform/tfframework/planmodifier.h"
#include "platform/tfframework/private_state.h"
#include "platform/tfframework/validator.h"
#include "vorlasdk/client.h"

namespace provider {

namespace fw = platform::tfframework;

inline constexpr const char kLastVersionsKey[] = "last_versions";

// A name and value pair of `tf_vars` and `provisioner_tags`.
struct Variable {
  fw::types::String Name;
  fw::types::String Value;
  static const fw::FieldTable<Variable>& Fields();
};

// One element of `versions` (the provider's record, not the client's).
struct TemplateVersion {
  UUID ID;
  fw::types::String Name;
  fw::types::String Message;
  fw::types::String Directory;
  fw::types::String DirectoryHash;
  fw::types::Bool Active;
  fw::types::Set TerraformVariables;  // of Variable; null when not configured
  fw::types::Set ProvisionerTags;     // of Variable; null when not configured
  static const fw::FieldTable<TemplateVersion>& Fields();
};

using Versions = std::vector<TemplateVersion>;

// The first version whose ID has the same state and text, as a copy.
std::optional<TemplateVersion> ByID(const Versions& vs, const UUID& id);

// What is kept of one listed version after an apply.
struct PreviousTemplateVersion {
  platform::UUID ID;
  std::string Name;
  std::optional<std::map<std::string, std::string>> TFVars;  // nullopt: the record had none
  bool Active = false;
};
using PreviousVersionsByHash = std::map<std::string, std::vector<PreviousTemplateVersion>>;

// The stored form: {"<hash>": [{"id","name","tf_vars","active"}, ...], ...}.
std::string encodePreviousVersions(const PreviousVersionsByHash& m);
platform::Result<PreviousVersionsByHash> decodePreviousVersions(const std::string& bytes);

// Writes the record of `vs` under "last_versions".
fw::Diagnostics setPrivateState(const platform::Context& ctx, const Versions& vs, fw::PrivateData* ps);

// (has an active version, diagnostics); a second active version is an error.
std::pair<bool, fw::Diagnostics> hasOneActiveVersion(const Versions& vs);

// Matches the planned versions against the record of the previous apply
// (see the plan modifier). `prior` holds the versions of the prior state,
// whose provisioner tags a kept version is compared with.
fw::Diagnostics reconcileVersionIDs(Versions* planned, PreviousVersionsByHash previous, const Versions& configured,
                                    const Versions& prior, bool has_active);

std::shared_ptr<const fw::validator::List> versionsValidator();
std::shared_ptr<const fw::planmodifier::List> versionsPlanModifier();

// The element object type of `versions`.
const platform::tfplugin::Type& versionObjectType();
const platform::tfplugin::Type& variableObjectType();

// Builds one version: upload, variable values, version creation, the wait
// for its import job. On failure the record is none and the job's
// non-empty log lines seen so far are returned.
struct NewVersionResult {
  std::optional<vorlasdk::TemplateVersion> version;
  std::vector<vorlasdk::ProvisionerJobLog> logs;
  platform::Error err;
};
NewVersionResult newVersion(const platform::Context& ctx, const vorlasdk::Client& client, const platform::UUID& org,
                            const TemplateVersion& version, const std::optional<platform::UUID>& template_id);

// The detail of a failed build: the error's text, then one line per kept
// log line.
std::string formatLogs(const platform::Error& err, const std::vector<vorlasdk::ProvisionerJobLog>& logs);

platform::Error markActive(const platform::Context& ctx, const vorlasdk::Client& client,
                           const platform::UUID& template_id, const platform::UUID& version_id);

// The wait for a build job; internal to newVersion, open for its tests.
std::pair<std::vector<vorlasdk::ProvisionerJobLog>, platform::Error> waitForJob(
    const platform::Context& ctx, const vorlasdk::Client& client, const vorlasdk::TemplateVersion& version);

}  // namespace provider

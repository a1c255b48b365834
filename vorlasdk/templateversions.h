// Template versions: the provisioner job record that imports a version, the
// version records and requests, the records of what an import finds, and
// the template version endpoints of Client (dry runs and log streams
// included).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/context.h"
#include "platform/base/result.h"
#include "platform/base/time.h"
#include "platform/base/uuid.h"
#include "vorlasdk/insights.h"
#include "vorlasdk/joblogs.h"
#include "vorlasdk/nulltime.h"
#include "vorlasdk/provisionerkeys.h"
#include "vorlasdk/record.h"
#include "vorlasdk/users.h"

namespace vorlasdk {

class ClientCore;

// Machine-readable failure kinds of a job.
using JobErrorCode = std::string;
inline constexpr std::string_view kRequiredTemplateVariables = "REQUIRED_TEMPLATE_VARIABLES";

// The kind of a job, passed through as the server sends it.
using ProvisionerJobType = std::string;
inline constexpr std::string_view kProvisionerJobTypeTemplateVersionImport = "template_version_import";
inline constexpr std::string_view kProvisionerJobTypeWorkspaceBuild = "workspace_build";
inline constexpr std::string_view kProvisionerJobTypeTemplateVersionDryRun = "template_version_dry_run";

using ProvisionerStorageMethod = std::string;
inline constexpr std::string_view kProvisionerStorageMethodFile = "file";

using TemplateVersionWarning = std::string;
inline constexpr std::string_view kTemplateVersionWarningDeprecatedParameters = "DEPRECATED_PARAMETERS";

using ValidationMonotonicOrder = std::string;
inline constexpr std::string_view kMonotonicOrderIncreasing = "increasing";
inline constexpr std::string_view kMonotonicOrderDecreasing = "decreasing";

// What a job works on.
struct ProvisionerJobInput {
  std::optional<platform::UUID> TemplateVersionID;
  std::optional<platform::UUID> WorkspaceBuildID;
  std::string Error;
  friend bool operator==(const ProvisionerJobInput&, const ProvisionerJobInput&) = default;
};
VORLASDK_RECORD(ProvisionerJobInput, Key("template_version_id", &ProvisionerJobInput::TemplateVersionID, kOmitEmpty),
                Key("workspace_build_id", &ProvisionerJobInput::WorkspaceBuildID, kOmitEmpty),
                Key("error", &ProvisionerJobInput::Error, kOmitEmpty))

// One provisioner job: a version import, a dry run or a workspace build.
struct ProvisionerJob {
  platform::UUID ID;
  platform::Time CreatedAt;
  std::optional<platform::Time> StartedAt;
  std::optional<platform::Time> CompletedAt;
  std::optional<platform::Time> CanceledAt;
  std::string Error;  // the failure text of a failed job
  JobErrorCode ErrorCode;
  ProvisionerJobStatus Status;
  std::optional<platform::UUID> WorkerID;
  platform::UUID FileID;
  std::optional<std::map<std::string, std::string>> Tags;
  int64_t QueuePosition = 0;
  int64_t QueueSize = 0;
  platform::UUID OrganizationID;
  ProvisionerJobInput Input;
  ProvisionerJobType Type;
  std::vector<platform::UUID> AvailableWorkers;
  friend bool operator==(const ProvisionerJob&, const ProvisionerJob&) = default;
};
VORLASDK_RECORD(ProvisionerJob, Key("id", &ProvisionerJob::ID), Key("created_at", &ProvisionerJob::CreatedAt),
                Key("started_at", &ProvisionerJob::StartedAt, kOmitEmpty),
                Key("completed_at", &ProvisionerJob::CompletedAt, kOmitEmpty),
                Key("canceled_at", &ProvisionerJob::CanceledAt, kOmitEmpty),
                Key("error", &ProvisionerJob::Error, kOmitEmpty),
                Key("error_code", &ProvisionerJob::ErrorCode, kOmitEmpty), Key("status", &ProvisionerJob::Status),
                Key("worker_id", &ProvisionerJob::WorkerID, kOmitEmpty), Key("file_id", &ProvisionerJob::FileID),
                Key("tags", &ProvisionerJob::Tags), Key("queue_position", &ProvisionerJob::QueuePosition),
                Key("queue_size", &ProvisionerJob::QueueSize), Key("organization_id", &ProvisionerJob::OrganizationID),
                Key("input", &ProvisionerJob::Input), Key("type", &ProvisionerJob::Type),
                Key("available_workers", &ProvisionerJob::AvailableWorkers, kOmitEmpty))

// How many provisioner daemons match a job, and when one was last seen.
struct MatchedProvisioners {
  int64_t Count = 0;
  int64_t Available = 0;
  NullTime MostRecentlySeen;
  friend bool operator==(const MatchedProvisioners&, const MatchedProvisioners&) = default;
};
VORLASDK_RECORD(MatchedProvisioners, Key("count", &MatchedProvisioners::Count),
                Key("available", &MatchedProvisioners::Available),
                Key("most_recently_seen", &MatchedProvisioners::MostRecentlySeen))

// The client's template version record (not the provider's version model).
struct TemplateVersion {
  platform::UUID ID;
  std::optional<platform::UUID> TemplateID;  // unset: not attached to a template yet
  platform::UUID OrganizationID;
  platform::Time CreatedAt;
  platform::Time UpdatedAt;
  std::string Name;
  std::string Message;
  ProvisionerJob Job;  // the import job
  std::string Readme;
  MinimalUser CreatedBy;
  bool Archived = false;
  std::vector<TemplateVersionWarning> Warnings;
  std::optional<vorlasdk::MatchedProvisioners> MatchedProvisioners;
  friend bool operator==(const TemplateVersion&, const TemplateVersion&) = default;
};
VORLASDK_RECORD(TemplateVersion, Key("id", &TemplateVersion::ID),
                Key("template_id", &TemplateVersion::TemplateID, kOmitEmpty),
                Key("organization_id", &TemplateVersion::OrganizationID),
                Key("created_at", &TemplateVersion::CreatedAt), Key("updated_at", &TemplateVersion::UpdatedAt),
                Key("name", &TemplateVersion::Name), Key("message", &TemplateVersion::Message),
                Key("job", &TemplateVersion::Job), Key("readme", &TemplateVersion::Readme),
                Key("created_by", &TemplateVersion::CreatedBy), Key("archived", &TemplateVersion::Archived),
                Key("warnings", &TemplateVersion::Warnings, kOmitEmpty),
                Key("matched_provisioners", &TemplateVersion::MatchedProvisioners, kOmitEmpty))

// One variable value of a version's import; every value is a text, whatever
// the variable's type.
struct VariableValue {
  std::string Name;
  std::string Value;
  friend bool operator==(const VariableValue&, const VariableValue&) = default;
};
VORLASDK_RECORD(VariableValue, Key("name", &VariableValue::Name), Key("value", &VariableValue::Value))

// One rich parameter value.
struct WorkspaceBuildParameter {
  std::string Name;
  std::string Value;
  friend bool operator==(const WorkspaceBuildParameter&, const WorkspaceBuildParameter&) = default;
};
VORLASDK_RECORD(WorkspaceBuildParameter, Key("name", &WorkspaceBuildParameter::Name),
                Key("value", &WorkspaceBuildParameter::Value))

// The body of CreateTemplateVersion. The server checks the rules the client
// leaves alone: a valid version name, a message under 1,048,577 characters,
// a file ID or an example ID, storage method "file", provisioner "terraform"
// or "echo".
struct CreateTemplateVersionRequest {
  std::string Name;
  std::string Message;
  platform::UUID TemplateID;  // all-zero: the version belongs to no template yet
  ProvisionerStorageMethod StorageMethod{kProvisionerStorageMethodFile};
  platform::UUID FileID;
  std::string ExampleID;
  ProvisionerType Provisioner{kProvisionerTypeTerraform};
  std::optional<std::map<std::string, std::string>> ProvisionerTags;
  std::vector<VariableValue> UserVariableValues;
  friend bool operator==(const CreateTemplateVersionRequest&, const CreateTemplateVersionRequest&) = default;
};
VORLASDK_RECORD(CreateTemplateVersionRequest, Key("name", &CreateTemplateVersionRequest::Name, kOmitEmpty),
                Key("message", &CreateTemplateVersionRequest::Message, kOmitEmpty),
                Key("template_id", &CreateTemplateVersionRequest::TemplateID),
                Key("storage_method", &CreateTemplateVersionRequest::StorageMethod),
                Key("file_id", &CreateTemplateVersionRequest::FileID),
                Key("example_id", &CreateTemplateVersionRequest::ExampleID, kOmitEmpty),
                Key("provisioner", &CreateTemplateVersionRequest::Provisioner),
                Key("tags", &CreateTemplateVersionRequest::ProvisionerTags),
                Key("user_variable_values", &CreateTemplateVersionRequest::UserVariableValues, kOmitEmpty))

// The body of UpdateTemplateVersion: the name always; the message only when
// set (a set empty text clears it).
struct PatchTemplateVersionRequest {
  std::string Name;
  std::optional<std::string> Message;
  friend bool operator==(const PatchTemplateVersionRequest&, const PatchTemplateVersionRequest&) = default;
};
VORLASDK_RECORD(PatchTemplateVersionRequest, Key("name", &PatchTemplateVersionRequest::Name),
                Key("message", &PatchTemplateVersionRequest::Message, kOmitEmpty))

// One rich parameter a template declares.
struct TemplateVersionParameter {
  std::string Name;
  std::string DisplayName;
  std::string Description;  // Markdown
  std::string DescriptionPlaintext;
  std::string Type;  // "string", "number", "bool" or "list(string)"
  bool Mutable = false;
  std::string DefaultValue;
  std::string Icon;
  std::optional<std::vector<TemplateVersionParameterOption>> Options;
  std::string ValidationError;
  std::string ValidationRegex;
  std::optional<int32_t> ValidationMin;
  std::optional<int32_t> ValidationMax;
  ValidationMonotonicOrder ValidationMonotonic;
  bool Required = false;
  bool Ephemeral = false;
};
VORLASDK_RECORD(TemplateVersionParameter, Key("name", &TemplateVersionParameter::Name),
                Key("display_name", &TemplateVersionParameter::DisplayName, kOmitEmpty),
                Key("description", &TemplateVersionParameter::Description),
                Key("description_plaintext", &TemplateVersionParameter::DescriptionPlaintext),
                Key("type", &TemplateVersionParameter::Type), Key("mutable", &TemplateVersionParameter::Mutable),
                Key("default_value", &TemplateVersionParameter::DefaultValue),
                Key("icon", &TemplateVersionParameter::Icon), Key("options", &TemplateVersionParameter::Options),
                Key("validation_error", &TemplateVersionParameter::ValidationError, kOmitEmpty),
                Key("validation_regex", &TemplateVersionParameter::ValidationRegex, kOmitEmpty),
                Key("validation_min", &TemplateVersionParameter::ValidationMin, kOmitEmpty),
                Key("validation_max", &TemplateVersionParameter::ValidationMax, kOmitEmpty),
                Key("validation_monotonic", &TemplateVersionParameter::ValidationMonotonic, kOmitEmpty),
                Key("required", &TemplateVersionParameter::Required),
                Key("ephemeral", &TemplateVersionParameter::Ephemeral))

// An external authentication provider a template needs (the record; the
// Client method of the same name returns a list of them).
struct TemplateVersionExternalAuth {
  std::string ID;
  std::string Type;
  std::string DisplayName;
  std::string DisplayIcon;
  std::string AuthenticateURL;
  bool Authenticated = false;
  bool Optional = false;
};
VORLASDK_RECORD(TemplateVersionExternalAuth, Key("id", &TemplateVersionExternalAuth::ID),
                Key("type", &TemplateVersionExternalAuth::Type),
                Key("display_name", &TemplateVersionExternalAuth::DisplayName),
                Key("display_icon", &TemplateVersionExternalAuth::DisplayIcon),
                Key("authenticate_url", &TemplateVersionExternalAuth::AuthenticateURL),
                Key("authenticated", &TemplateVersionExternalAuth::Authenticated),
                Key("optional", &TemplateVersionExternalAuth::Optional, kOmitEmpty))

// One Terraform variable of a template.
struct TemplateVersionVariable {
  std::string Name;
  std::string Description;
  std::string Type;  // "string", "number" or "bool"
  std::string Value;
  std::string DefaultValue;
  bool Required = false;
  bool Sensitive = false;
};
VORLASDK_RECORD(TemplateVersionVariable, Key("name", &TemplateVersionVariable::Name),
                Key("description", &TemplateVersionVariable::Description), Key("type", &TemplateVersionVariable::Type),
                Key("value", &TemplateVersionVariable::Value),
                Key("default_value", &TemplateVersionVariable::DefaultValue),
                Key("required", &TemplateVersionVariable::Required),
                Key("sensitive", &TemplateVersionVariable::Sensitive))

struct CreateTemplateVersionDryRunRequest {
  std::string WorkspaceName;
  std::optional<std::vector<WorkspaceBuildParameter>> RichParameterValues;  // null when absent
  std::vector<VariableValue> UserVariableValues;
};
VORLASDK_RECORD(CreateTemplateVersionDryRunRequest,
                Key("workspace_name", &CreateTemplateVersionDryRunRequest::WorkspaceName),
                Key("rich_parameter_values", &CreateTemplateVersionDryRunRequest::RichParameterValues),
                Key("user_variable_values", &CreateTemplateVersionDryRunRequest::UserVariableValues, kOmitEmpty))

// The template version operations of Client. Only CreateTemplateVersion and
// TemplateVersionByOrganizationAndName wrap a failure of the request
// routine ("execute request: <cause>"); the others return it unchanged.
// Names go into the path as one escaped segment each.
class TemplateVersionsEndpoints {
 public:
  platform::Result<vorlasdk::TemplateVersion> CreateTemplateVersion(const platform::Context& ctx,
                                                                    const platform::UUID& org,
                                                                    const CreateTemplateVersionRequest& req) const;
  platform::Result<vorlasdk::TemplateVersion> TemplateVersionByOrganizationAndName(const platform::Context& ctx,
                                                                                   const platform::UUID& org,
                                                                                   std::string_view template_name,
                                                                                   std::string_view version_name) const;
  platform::Result<vorlasdk::TemplateVersion> PreviousTemplateVersion(const platform::Context& ctx,
                                                                      const platform::UUID& org,
                                                                      std::string_view template_name,
                                                                      std::string_view version_name) const;
  platform::Result<vorlasdk::TemplateVersion> TemplateVersion(const platform::Context& ctx,
                                                              const platform::UUID& version) const;
  platform::Result<vorlasdk::TemplateVersion> UpdateTemplateVersion(const platform::Context& ctx,
                                                                    const platform::UUID& version,
                                                                    const PatchTemplateVersionRequest& req) const;
  // Succeeds on 200 without reading the answer.
  platform::Error CancelTemplateVersion(const platform::Context& ctx, const platform::UUID& version) const;
  platform::Result<std::vector<TemplateVersionParameter>> TemplateVersionRichParameters(
      const platform::Context& ctx, const platform::UUID& version) const;
  platform::Result<std::vector<vorlasdk::TemplateVersionExternalAuth>> TemplateVersionExternalAuth(
      const platform::Context& ctx, const platform::UUID& version) const;
  platform::Result<std::vector<TemplateVersionVariable>> TemplateVersionVariables(const platform::Context& ctx,
                                                                                  const platform::UUID& version) const;

  platform::Result<ProvisionerJob> CreateTemplateVersionDryRun(const platform::Context& ctx,
                                                               const platform::UUID& version,
                                                               const CreateTemplateVersionDryRunRequest& req) const;
  platform::Result<ProvisionerJob> TemplateVersionDryRun(const platform::Context& ctx, const platform::UUID& version,
                                                         const platform::UUID& job) const;
  platform::Result<vorlasdk::MatchedProvisioners> TemplateVersionDryRunMatchedProvisioners(
      const platform::Context& ctx, const platform::UUID& version, const platform::UUID& job) const;
  platform::Error CancelTemplateVersionDryRun(const platform::Context& ctx, const platform::UUID& version,
                                              const platform::UUID& job) const;

  // The import job's log over WebSocket, from the line after `after` (0:
  // from the first line) until the job ends. The context bounds the dial
  // only; the caller closes the stream.
  platform::Result<JobLogStream> TemplateVersionLogsAfter(const platform::Context& ctx, const platform::UUID& version,
                                                          int64_t after) const;
  platform::Result<JobLogStream> TemplateVersionDryRunLogsAfter(const platform::Context& ctx,
                                                                const platform::UUID& version,
                                                                const platform::UUID& job, int64_t after) const;

 protected:
  ~TemplateVersionsEndpoints() = default;
  // The core of the Client this family is a base of.
  virtual const ClientCore& self() const = 0;
};

}  // namespace vorlasdk

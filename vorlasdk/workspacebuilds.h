// Workspace builds: the build and resource records, the build request, the
// timings of a build, and the build endpoints of Client (with the resource
// lists of a template version and of its dry runs, which hold this file's
// resource records).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/context.h"
#include "platform/base/result.h"
#include "platform/base/time.h"
#include "platform/base/uuid.h"
#include "vorlasdk/audit.h"
#include "vorlasdk/enums.h"
#include "vorlasdk/joblogs.h"
#include "vorlasdk/nulltime.h"
#include "vorlasdk/pagination.h"
#include "vorlasdk/record.h"
#include "vorlasdk/templateversions.h"
#include "vorlasdk/workspaceagents.h"

namespace vorlasdk {

// A forward declaration is enough because self() only returns a reference; the .cpp includes
// core.h for the full type.
class ClientCore;

using WorkspaceStatus = std::string;
// The status type is a plain string, so a value outside this list can still be held. Compare
// against these constants, and keep a fallback for other texts. The spelling is "canceled", with
// one l.
inline constexpr std::string_view kWorkspaceStatusPending = "pending";
inline constexpr std::string_view kWorkspaceStatusStarting = "starting";
inline constexpr std::string_view kWorkspaceStatusRunning = "running";
inline constexpr std::string_view kWorkspaceStatusStopping = "stopping";
inline constexpr std::string_view kWorkspaceStatusStopped = "stopped";
inline constexpr std::string_view kWorkspaceStatusFailed = "failed";
inline constexpr std::string_view kWorkspaceStatusCanceling = "canceling";
inline constexpr std::string_view kWorkspaceStatusCanceled = "canceled";
inline constexpr std::string_view kWorkspaceStatusDeleting = "deleting";
inline constexpr std::string_view kWorkspaceStatusDeleted = "deleted";

// The only level a build request may name.
using ProvisionerLogLevel = std::string;
// An empty level is the other choice: the key is then left out of the request.
inline constexpr std::string_view kProvisionerLogLevelDebug = "debug";

// The server names the stages; passed through as received.
using TimingStage = std::string;

// Bytes that travel as standard base64 text (with padding).
struct Base64Bytes {
  // Holds the decoded bytes, which may include zero bytes, so use the size and not a C string. The
  // base64 form exists only in the JSON.
  std::string data;
  // Counts decoded bytes, which agrees with the text form, since no bytes encode as an empty text.
  bool empty() const { return data.empty(); }
  friend bool operator==(const Base64Bytes&, const Base64Bytes&) = default;
};
// These overloads stay in the namespace of Base64Bytes, because nlohmann finds them by
// argument-dependent lookup. Moved elsewhere, they would not be found when a record with such a
// member is converted.
void to_json(nlohmann::json& j, const Base64Bytes& b);
void to_json(nlohmann::ordered_json& j, const Base64Bytes& b);
// Fails (nlohmann's error) on a text that is not base64.
void from_json(const nlohmann::json& j, Base64Bytes& b);
// Both JSON types need their own overload, as neither converts silently into the other here; the
// two share one decoder in the .cpp.
void from_json(const nlohmann::ordered_json& j, Base64Bytes& b);

// One key and value pair attached to a resource. Sensitive is only a flag: the value is carried
// the same way whether it is set or not, so code that displays it has to look at the flag.
struct WorkspaceResourceMetadata {
  std::string Key;
  std::string Value;
  bool Sensitive = false;
  friend bool operator==(const WorkspaceResourceMetadata&, const WorkspaceResourceMetadata&) = default;
};
// The quoted names are the JSON keys and the member pointers say where each value lives. A member
// can be renamed freely if its pointer follows, but a changed key text breaks the exchange with
// the server.
VORLASDK_RECORD(WorkspaceResourceMetadata, Key("key", &WorkspaceResourceMetadata::Key),
                Key("value", &WorkspaceResourceMetadata::Value),
                Key("sensitive", &WorkspaceResourceMetadata::Sensitive))

struct WorkspaceResource {
  // One resource produced by a job. The same record serves builds, template versions and dry runs,
  // so JobID, and not a build ID, ties it to its origin.
  platform::UUID ID;
  platform::Time CreatedAt;
  platform::UUID JobID;
  // Its JSON key is "workspace_transition", while the build record uses plain "transition".
  WorkspaceTransition Transition;
  std::string Type;
  std::string Name;
  bool Hide = false;
  std::string Icon;
  std::vector<WorkspaceAgent> Agents;
  std::vector<WorkspaceResourceMetadata> Metadata;
  int32_t DailyCost = 0;
  // Compares every member, and the lists element by element in order, so two resources with the
  // same agents in a different order are unequal. A new member joins the comparison by itself, but
  // needs its own Key entry below to appear in the JSON.
  friend bool operator==(const WorkspaceResource&, const WorkspaceResource&) = default;
};
// Agents and Metadata are left out when empty; the other keys are written even for a default
// value, such as a daily cost of 0.
VORLASDK_RECORD(WorkspaceResource, Key("id", &WorkspaceResource::ID), Key("created_at", &WorkspaceResource::CreatedAt),
                Key("job_id", &WorkspaceResource::JobID), Key("workspace_transition", &WorkspaceResource::Transition),
                Key("type", &WorkspaceResource::Type), Key("name", &WorkspaceResource::Name),
                Key("hide", &WorkspaceResource::Hide), Key("icon", &WorkspaceResource::Icon),
                Key("agents", &WorkspaceResource::Agents, kOmitEmpty),
                Key("metadata", &WorkspaceResource::Metadata, kOmitEmpty),
                Key("daily_cost", &WorkspaceResource::DailyCost))

struct WorkspaceBuild {
  // The ID that the build operations take for cancel, parameters, state, timings and logs. The
  // lookup by number uses names and BuildNumber instead.
  platform::UUID ID;
  platform::Time CreatedAt;
  platform::Time UpdatedAt;
  platform::UUID WorkspaceID;
  std::string WorkspaceName;
  platform::UUID WorkspaceOwnerID;
  std::string WorkspaceOwnerName;
  std::string WorkspaceOwnerAvatarURL;
  platform::UUID TemplateVersionID;
  std::string TemplateVersionName;
  // A number here, but WorkspaceBuildByUsernameAndWorkspaceNameAndBuildNumber takes a text, so a
  // caller has to format it first: 3 becomes "3".
  int32_t BuildNumber = 0;
  WorkspaceTransition Transition;
  platform::UUID InitiatorID;
  // Travels under the key "initiator_name", which does not follow the member's name.
  std::string InitiatorUsername;
  ProvisionerJob Job;
  BuildReason Reason;
  // Has no omit flag, so an empty list still writes its key, unlike the agents inside a resource.
  std::vector<WorkspaceResource> Resources;
  NullTime Deadline;
  NullTime MaxDeadline;
  WorkspaceStatus Status;
  int32_t DailyCost = 0;
  // The type is qualified because the member has the same name, which would otherwise hide the
  // type inside this struct. An unset optional leaves the key out.
  std::optional<vorlasdk::MatchedProvisioners> MatchedProvisioners;
  friend bool operator==(const WorkspaceBuild&, const WorkspaceBuild&) = default;
};
VORLASDK_RECORD(WorkspaceBuild, Key("id", &WorkspaceBuild::ID), Key("created_at", &WorkspaceBuild::CreatedAt),
                Key("updated_at", &WorkspaceBuild::UpdatedAt), Key("workspace_id", &WorkspaceBuild::WorkspaceID),
                Key("workspace_name", &WorkspaceBuild::WorkspaceName),
                Key("workspace_owner_id", &WorkspaceBuild::WorkspaceOwnerID),
                Key("workspace_owner_name", &WorkspaceBuild::WorkspaceOwnerName),
                Key("workspace_owner_avatar_url", &WorkspaceBuild::WorkspaceOwnerAvatarURL),
                Key("template_version_id", &WorkspaceBuild::TemplateVersionID),
                Key("template_version_name", &WorkspaceBuild::TemplateVersionName),
                Key("build_number", &WorkspaceBuild::BuildNumber), Key("transition", &WorkspaceBuild::Transition),
                Key("initiator_id", &WorkspaceBuild::InitiatorID),
                Key("initiator_name", &WorkspaceBuild::InitiatorUsername), Key("job", &WorkspaceBuild::Job),
                Key("reason", &WorkspaceBuild::Reason), Key("resources", &WorkspaceBuild::Resources),
                Key("deadline", &WorkspaceBuild::Deadline), Key("max_deadline", &WorkspaceBuild::MaxDeadline),
                Key("status", &WorkspaceBuild::Status), Key("daily_cost", &WorkspaceBuild::DailyCost),
                Key("matched_provisioners", &WorkspaceBuild::MatchedProvisioners, kOmitEmpty))

struct CreateWorkspaceBuildRequest {
  // Sent even when unset, as its key has no omit flag.
  platform::UUID TemplateVersionID;
  WorkspaceTransition Transition;  // required: start, stop or delete
  // False leaves the key out, so the server cannot tell an explicit false from an unset flag. The
  // same holds for Orphan.
  bool DryRun = false;
  // Put the raw bytes here, not base64 text: encoding happens on writing, and text already encoded
  // would be encoded twice. The JSON key is just "state".
  Base64Bytes ProvisionerState;
  bool Orphan = false;
  std::vector<WorkspaceBuildParameter> RichParameterValues;
  ProvisionerLogLevel LogLevel;
};
// A request with only a template version and the transition "start" is written with two keys,
// "template_version_id" and "transition". A new optional member needs kOmitEmpty to keep such
// requests unchanged.
VORLASDK_RECORD(CreateWorkspaceBuildRequest,
                Key("template_version_id", &CreateWorkspaceBuildRequest::TemplateVersionID),
                Key("transition", &CreateWorkspaceBuildRequest::Transition),
                Key("dry_run", &CreateWorkspaceBuildRequest::DryRun, kOmitEmpty),
                Key("state", &CreateWorkspaceBuildRequest::ProvisionerState, kOmitEmpty),
                Key("orphan", &CreateWorkspaceBuildRequest::Orphan, kOmitEmpty),
                Key("rich_parameter_values", &CreateWorkspaceBuildRequest::RichParameterValues, kOmitEmpty),
                Key("log_level", &CreateWorkspaceBuildRequest::LogLevel, kOmitEmpty))

// The parameter of WorkspaceBuilds: it travels in the path and the query.
struct WorkspaceBuildsRequest {
  // Fills the placeholder in the path; the other two members become query parameters. That is why
  // this struct has no VORLASDK_RECORD, as it is never a JSON body.
  platform::UUID WorkspaceID;
  // Qualified for the same reason as MatchedProvisioners: member and type share a name.
  vorlasdk::Pagination Pagination;
  platform::Time Since;  // the zero instant when unset; always sent
};

// One timed step of a provisioner job. No duration is stored; it is EndedAt minus StartedAt, so
// 10:00:02 to 10:00:07 gives 5 seconds.
struct ProvisionerTiming {
  platform::UUID JobID;
  platform::Time StartedAt;
  platform::Time EndedAt;
  TimingStage Stage;
  std::string Source;
  std::string Action;
  std::string Resource;
  friend bool operator==(const ProvisionerTiming&, const ProvisionerTiming&) = default;
};
VORLASDK_RECORD(ProvisionerTiming, Key("job_id", &ProvisionerTiming::JobID),
                Key("started_at", &ProvisionerTiming::StartedAt), Key("ended_at", &ProvisionerTiming::EndedAt),
                Key("stage", &ProvisionerTiming::Stage), Key("source", &ProvisionerTiming::Source),
                Key("action", &ProvisionerTiming::Action), Key("resource", &ProvisionerTiming::Resource))

struct AgentScriptTiming {
  platform::Time StartedAt;
  platform::Time EndedAt;
  // Zero is also the default, so it does not prove by itself that a script ran and succeeded.
  int32_t ExitCode = 0;
  TimingStage Stage;
  // Free text with no constants declared here, and not the WorkspaceStatus of a build.
  std::string Status;
  std::string DisplayName;
  std::string WorkspaceAgentID;  // a text, not a UUID
  std::string WorkspaceAgentName;
  friend bool operator==(const AgentScriptTiming&, const AgentScriptTiming&) = default;
};
VORLASDK_RECORD(AgentScriptTiming, Key("started_at", &AgentScriptTiming::StartedAt),
                Key("ended_at", &AgentScriptTiming::EndedAt), Key("exit_code", &AgentScriptTiming::ExitCode),
                Key("stage", &AgentScriptTiming::Stage), Key("status", &AgentScriptTiming::Status),
                Key("display_name", &AgentScriptTiming::DisplayName),
                Key("workspace_agent_id", &AgentScriptTiming::WorkspaceAgentID),
                Key("workspace_agent_name", &AgentScriptTiming::WorkspaceAgentName))

struct AgentConnectionTiming {
  // The same time span and agent fields as a script timing, but without an exit code, status or
  // display name.
  platform::Time StartedAt;
  platform::Time EndedAt;
  TimingStage Stage;
  std::string WorkspaceAgentID;  // a text, not a UUID
  std::string WorkspaceAgentName;
  friend bool operator==(const AgentConnectionTiming&, const AgentConnectionTiming&) = default;
};
VORLASDK_RECORD(AgentConnectionTiming, Key("started_at", &AgentConnectionTiming::StartedAt),
                Key("ended_at", &AgentConnectionTiming::EndedAt), Key("stage", &AgentConnectionTiming::Stage),
                Key("workspace_agent_id", &AgentConnectionTiming::WorkspaceAgentID),
                Key("workspace_agent_name", &AgentConnectionTiming::WorkspaceAgentName))

struct WorkspaceBuildTimings {
  // Three separate lists, because each kind of step has its own fields. A single timeline has to
  // be merged by the caller, using the StartedAt and EndedAt that all three records have.
  std::vector<ProvisionerTiming> ProvisionerTimings;
  std::vector<AgentScriptTiming> AgentScriptTimings;
  std::vector<AgentConnectionTiming> AgentConnectionTimings;
  friend bool operator==(const WorkspaceBuildTimings&, const WorkspaceBuildTimings&) = default;
};
// Without omit flags, an empty list still has its key in the JSON.
VORLASDK_RECORD(WorkspaceBuildTimings, Key("provisioner_timings", &WorkspaceBuildTimings::ProvisionerTimings),
                Key("agent_script_timings", &WorkspaceBuildTimings::AgentScriptTimings),
                Key("agent_connection_timings", &WorkspaceBuildTimings::AgentConnectionTimings))

// Every send failure of these operations is returned as it is.
class WorkspaceBuildsEndpoints {
 public:
  // The result type needs its namespace, because the member function WorkspaceBuild hides the
  // struct of that name inside this class. WorkspaceBuildTimings is qualified for the same reason.
  platform::Result<vorlasdk::WorkspaceBuild> CreateWorkspaceBuild(const platform::Context& ctx,
                                                                  const platform::UUID& workspace,
                                                                  const CreateWorkspaceBuildRequest& req) const;
  platform::Result<vorlasdk::WorkspaceBuild> WorkspaceBuild(const platform::Context& ctx,
                                                            const platform::UUID& id) const;
  // The build number is a text, escaped as one path segment like the names.
  platform::Result<vorlasdk::WorkspaceBuild> WorkspaceBuildByUsernameAndWorkspaceNameAndBuildNumber(
      const platform::Context& ctx, std::string_view username, std::string_view workspace,
      std::string_view build_number) const;
  // The paging keys as Pagination sends them, then "since" (RFC 3339 to the
  // second), always.
  platform::Result<std::vector<vorlasdk::WorkspaceBuild>> WorkspaceBuilds(const platform::Context& ctx,
                                                                          const WorkspaceBuildsRequest& req) const;
  // Returns a default Error on success. That means the server answered the request with 200; read
  // the build again to see its status.
  platform::Error CancelWorkspaceBuild(const platform::Context& ctx, const platform::UUID& id) const;
  platform::Result<std::vector<WorkspaceBuildParameter>> WorkspaceBuildParameters(const platform::Context& ctx,
                                                                                  const platform::UUID& id) const;
  // The whole answer body, as it is.
  platform::Result<std::string> WorkspaceBuildState(const platform::Context& ctx, const platform::UUID& id) const;
  platform::Result<vorlasdk::WorkspaceBuildTimings> WorkspaceBuildTimings(const platform::Context& ctx,
                                                                          const platform::UUID& id) const;
  // The build job's log stream (see provisionerJobLogsAfter in joblogs.h).
  platform::Result<JobLogStream> WorkspaceBuildLogsAfter(const platform::Context& ctx, const platform::UUID& id,
                                                         int64_t after) const;
  // Takes the ID of a template version, not of a build; the result uses the same resource record
  // as WorkspaceBuild.
  platform::Result<std::vector<WorkspaceResource>> TemplateVersionResources(const platform::Context& ctx,
                                                                            const platform::UUID& version) const;
  // The job is the dry run's own ID and is looked up beneath the version, so both are needed.
  platform::Result<std::vector<WorkspaceResource>> TemplateVersionDryRunResources(const platform::Context& ctx,
                                                                                  const platform::UUID& version,
                                                                                  const platform::UUID& job) const;

 protected:
  // Protected and not virtual: the class is a base to inherit from, and deleting an object through
  // a pointer to it does not compile.
  ~WorkspaceBuildsEndpoints() = default;
  // The derived class supplies the core that sends the requests. Every operation goes through it,
  // so the class keeps no state of its own, and the referenced core must live until the call
  // returns.
  virtual const ClientCore& self() const = 0;
};

}  // namespace vorlasdk

// Workspaces: the workspace record, the filter of the listing, the create
// and change requests, and the workspace endpoints of Client (reads, list,
// create, the changes of name, schedule, time until shutdown, deadline,
// dormancy, update policy and favourite mark, the quota, the autostart check
// and the timings).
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
#include "vorlasdk/record.h"
#include "vorlasdk/request_option.h"
#include "vorlasdk/templateversions.h"
#include "vorlasdk/workspacebuilds.h"

namespace vorlasdk {

// A forward declaration is enough, as this header only names the type in a reference returned by
// self().
class ClientCore;

using AutomaticUpdates = std::string;
// The policy is a plain string, so these constants are a convenience and not a closed set: another
// text from the server is kept as it came, and one set by the caller is sent without a check.
inline constexpr std::string_view kAutomaticUpdatesAlways = "always";
inline constexpr std::string_view kAutomaticUpdatesNever = "never";

// Health of a workspace as the server reports it. Nothing here ties the two fields together, so
// Healthy is not computed from the list of agents.
struct WorkspaceHealth {
  bool Healthy = false;
  // Defaults to an empty list; being no optional, it cannot show whether a list was absent or
  // empty.
  std::vector<platform::UUID> FailingAgents;
  friend bool operator==(const WorkspaceHealth&, const WorkspaceHealth&) = default;
};
// The quoted keys are the wire names. A new field has to be added here as well, or it takes part
// in comparison but not in the JSON.
VORLASDK_RECORD(WorkspaceHealth, Key("healthy", &WorkspaceHealth::Healthy),
                Key("failing_agents", &WorkspaceHealth::FailingAgents))

struct Workspace {
  // The value that the calls taking a UUID put into their path.
  platform::UUID ID;
  platform::Time CreatedAt;
  platform::Time UpdatedAt;
  platform::UUID OwnerID;
  // First half of FullName; Name is the second.
  std::string OwnerName;
  std::string OwnerAvatarURL;
  platform::UUID OrganizationID;
  std::string OrganizationName;
  platform::UUID TemplateID;
  std::string TemplateName;
  std::string TemplateDisplayName;
  std::string TemplateIcon;
  bool TemplateAllowUserCancelWorkspaceJobs = false;
  platform::UUID TemplateActiveVersionID;
  bool TemplateRequireActiveVersion = false;
  // Held by value, which is why this header needs the full type from workspacebuilds.h and not
  // just a declaration.
  WorkspaceBuild LatestBuild;
  bool Outdated = false;
  std::string Name;
  // Unset means that the record carries no schedule; the key is then left out when the record is
  // written.
  std::optional<std::string> AutostartSchedule;
  // In milliseconds, so 3600000 is one hour. Unset differs from a set zero, so test the optional
  // before using the number.
  std::optional<int64_t> TTLMillis;
  platform::Time LastUsedAt;
  // Unlike the schedule and TTL, this and the two other optional times have no kOmitEmpty on their
  // keys.
  std::optional<platform::Time> DeletingAt;
  std::optional<platform::Time> DormantAt;
  WorkspaceHealth Health;
  // The type is qualified because the member has the same name; an unqualified use would change
  // its meaning within the struct.
  vorlasdk::AutomaticUpdates AutomaticUpdates;
  bool AllowRenames = false;
  bool Favorite = false;
  std::optional<platform::Time> NextStartAt;

  // "<owner name>/<name>".
  std::string FullName() const;
  // Compares every field, the nested build and health included, so two reads of one workspace are
  // unequal as soon as, say, LastUsedAt has moved.
  friend bool operator==(const Workspace&, const Workspace&) = default;
};
// Only "autostart_schedule" and "ttl_ms" are dropped when empty; the remaining keys carry no such
// mark.
VORLASDK_RECORD(Workspace, Key("id", &Workspace::ID), Key("created_at", &Workspace::CreatedAt),
                Key("updated_at", &Workspace::UpdatedAt), Key("owner_id", &Workspace::OwnerID),
                Key("owner_name", &Workspace::OwnerName), Key("owner_avatar_url", &Workspace::OwnerAvatarURL),
                Key("organization_id", &Workspace::OrganizationID),
                Key("organization_name", &Workspace::OrganizationName), Key("template_id", &Workspace::TemplateID),
                Key("template_name", &Workspace::TemplateName),
                Key("template_display_name", &Workspace::TemplateDisplayName),
                Key("template_icon", &Workspace::TemplateIcon),
                Key("template_allow_user_cancel_workspace_jobs", &Workspace::TemplateAllowUserCancelWorkspaceJobs),
                Key("template_active_version_id", &Workspace::TemplateActiveVersionID),
                Key("template_require_active_version", &Workspace::TemplateRequireActiveVersion),
                Key("latest_build", &Workspace::LatestBuild), Key("outdated", &Workspace::Outdated),
                Key("name", &Workspace::Name), Key("autostart_schedule", &Workspace::AutostartSchedule, kOmitEmpty),
                Key("ttl_ms", &Workspace::TTLMillis, kOmitEmpty), Key("last_used_at", &Workspace::LastUsedAt),
                Key("deleting_at", &Workspace::DeletingAt), Key("dormant_at", &Workspace::DormantAt),
                Key("health", &Workspace::Health), Key("automatic_updates", &Workspace::AutomaticUpdates),
                Key("allow_renames", &Workspace::AllowRenames), Key("favorite", &Workspace::Favorite),
                Key("next_start_at", &Workspace::NextStartAt))

// A parameter of the reads; it travels as a query parameter.
struct WorkspaceOptions {
  // The default asks for no deleted workspaces; whether that is sent as "false" or left unsaid
  // depends on the method.
  bool IncludeDeleted = false;
};

// The parameter of Workspaces; it travels as query parameters.
struct WorkspaceFilter {
  std::string Owner;
  std::string Template;
  std::string Name;
  std::string Status;
  // Offset and Limit are read by Workspaces, not by asRequestOption, so using that option alone
  // loses the paging.
  int Offset = 0;
  int Limit = 0;
  std::string FilterQuery;  // raw search terms, appended as they are

  // Sets "q" (also when empty) to the terms owner:"..", name:"..",
  // template:"..", status:"..", each only when set, then FilterQuery,
  // joined by one blank.
  RequestOption asRequestOption() const;
};

// Answer of the Workspaces listing, holding the entries and a number sent beside them.
struct WorkspacesResponse {
  std::vector<Workspace> Workspaces;
  // Read from its own key and not derived from the list, so do not assume that it equals
  // Workspaces.size().
  int Count = 0;
  friend bool operator==(const WorkspacesResponse&, const WorkspacesResponse&) = default;
};
VORLASDK_RECORD(WorkspacesResponse, Key("workspaces", &WorkspacesResponse::Workspaces),
                Key("count", &WorkspacesResponse::Count))

// The server wants exactly one of the template and version IDs, and a valid
// workspace name; the client sends what it is given.
struct CreateWorkspaceRequest {
  // Neither this ID nor the version ID is marked kOmitEmpty, so choosing one does not remove the
  // key of the other from the body.
  platform::UUID TemplateID;
  platform::UUID TemplateVersionID;
  std::string Name;
  // Left out of the body when unset, as are the other fields marked kOmitEmpty below, so the
  // server sees no value for them.
  std::optional<std::string> AutostartSchedule;
  // Milliseconds, as in the workspace record: eight hours is 28800000.
  std::optional<int64_t> TTLMillis;
  std::vector<WorkspaceBuildParameter> RichParameterValues;
  // An empty text drops the key; otherwise one of the constants above is the usual value.
  vorlasdk::AutomaticUpdates AutomaticUpdates;
};
// Template, version and name have no kOmitEmpty, while the four optional settings do, so a request
// with only a template and a name keeps the other four keys out.
VORLASDK_RECORD(CreateWorkspaceRequest, Key("template_id", &CreateWorkspaceRequest::TemplateID),
                Key("template_version_id", &CreateWorkspaceRequest::TemplateVersionID),
                Key("name", &CreateWorkspaceRequest::Name),
                Key("autostart_schedule", &CreateWorkspaceRequest::AutostartSchedule, kOmitEmpty),
                Key("ttl_ms", &CreateWorkspaceRequest::TTLMillis, kOmitEmpty),
                Key("rich_parameter_values", &CreateWorkspaceRequest::RichParameterValues, kOmitEmpty),
                Key("automatic_updates", &CreateWorkspaceRequest::AutomaticUpdates, kOmitEmpty))

struct UpdateWorkspaceRequest {
  // An empty name drops the key, so the request then asks for no rename rather than for a blank
  // name.
  std::string Name;
};
VORLASDK_RECORD(UpdateWorkspaceRequest, Key("name", &UpdateWorkspaceRequest::Name, kOmitEmpty))

struct UpdateWorkspaceAutostartRequest {
  // Unset leaves the key out of the body. UpdateWorkspaceTTLRequest differs: there an unset value
  // is still sent, as null.
  std::optional<std::string> Schedule;
};
VORLASDK_RECORD(UpdateWorkspaceAutostartRequest,
                Key("schedule", &UpdateWorkspaceAutostartRequest::Schedule, kOmitEmpty))

struct UpdateWorkspaceTTLRequest {
  std::optional<int64_t> TTLMillis;  // null when unset
};
// Without kOmitEmpty on purpose of the wire format: the key stays in the body even when there is
// no value, so do not add the mark to match the autostart request.
VORLASDK_RECORD(UpdateWorkspaceTTLRequest, Key("ttl_ms", &UpdateWorkspaceTTLRequest::TTLMillis))

struct PutExtendWorkspaceRequest {
  // A point in time and not a length to add, so the caller works out the new end itself.
  platform::Time Deadline;
};
VORLASDK_RECORD(PutExtendWorkspaceRequest, Key("deadline", &PutExtendWorkspaceRequest::Deadline))

struct UpdateWorkspaceDormancy {
  // One request serves both directions: true makes the workspace dormant, false ends that. The
  // default is false, so set it explicitly.
  bool Dormant = false;
};
VORLASDK_RECORD(UpdateWorkspaceDormancy, Key("dormant", &UpdateWorkspaceDormancy::Dormant))

struct UpdateWorkspaceAutomaticUpdatesRequest {
  // Has no kOmitEmpty, unlike the same key in CreateWorkspaceRequest, so an empty text is not
  // dropped here.
  vorlasdk::AutomaticUpdates AutomaticUpdates;
};
VORLASDK_RECORD(UpdateWorkspaceAutomaticUpdatesRequest,
                Key("automatic_updates", &UpdateWorkspaceAutomaticUpdatesRequest::AutomaticUpdates))

struct WorkspaceQuota {
  // Both numbers come from the server as they are; no remainder is computed or checked here.
  int CreditsConsumed = 0;
  int Budget = 0;
  friend bool operator==(const WorkspaceQuota&, const WorkspaceQuota&) = default;
};
VORLASDK_RECORD(WorkspaceQuota, Key("credits_consumed", &WorkspaceQuota::CreditsConsumed),
                Key("budget", &WorkspaceQuota::Budget))

struct ResolveAutostartResponse {
  // False is also the value before anything is read, so look at the result's error before trusting
  // it.
  bool ParameterMismatch = false;
  friend bool operator==(const ResolveAutostartResponse&, const ResolveAutostartResponse&) = default;
};
VORLASDK_RECORD(ResolveAutostartResponse, Key("parameter_mismatch", &ResolveAutostartResponse::ParameterMismatch))

// Send failures pass unchanged, but for the changes, which put their own
// phrase in front ("update workspace: %w", ...).
class WorkspacesEndpoints {
 public:
  // Result types in this class are written with vorlasdk:: where a method shares the struct's
  // name, because that method hides the struct inside the class.
  platform::Result<vorlasdk::Workspace> Workspace(const platform::Context& ctx, const platform::UUID& id) const;
  // The same read with "include_deleted=true".
  platform::Result<vorlasdk::Workspace> DeletedWorkspace(const platform::Context& ctx, const platform::UUID& id) const;
  // Returns one page, chosen by the filter's Limit and Offset; a caller that wants more has to
  // move Offset on and call again.
  platform::Result<WorkspacesResponse> Workspaces(const platform::Context& ctx, const WorkspaceFilter& filter) const;
  // Always sends "include_deleted", "true" or "false".
  platform::Result<vorlasdk::Workspace> WorkspaceByOwnerAndName(const platform::Context& ctx, std::string_view owner,
                                                                std::string_view name,
                                                                const WorkspaceOptions& opts) const;
  // The user goes into the path and the request into the body; success is a 201 with the new
  // workspace.
  platform::Result<vorlasdk::Workspace> CreateUserWorkspace(const platform::Context& ctx, std::string_view user,
                                                            const CreateWorkspaceRequest& req) const;
  // CreateUserWorkspace; the organization is not sent.
  platform::Result<vorlasdk::Workspace> CreateWorkspace(const platform::Context& ctx, const platform::UUID& org,
                                                        std::string_view user, const CreateWorkspaceRequest& req) const;
  // Like the other changes it returns no record, so read the workspace again to see the outcome.
  platform::Error UpdateWorkspace(const platform::Context& ctx, const platform::UUID& id,
                                  const UpdateWorkspaceRequest& req) const;
  platform::Error UpdateWorkspaceAutostart(const platform::Context& ctx, const platform::UUID& id,
                                           const UpdateWorkspaceAutostartRequest& req) const;
  platform::Error UpdateWorkspaceTTL(const platform::Context& ctx, const platform::UUID& id,
                                     const UpdateWorkspaceTTLRequest& req) const;
  // 200 and 304 are success.
  platform::Error PutExtendWorkspace(const platform::Context& ctx, const platform::UUID& id,
                                     const PutExtendWorkspaceRequest& req) const;
  // 200 and 304 are success.
  platform::Error UpdateWorkspaceDormancy(const platform::Context& ctx, const platform::UUID& id,
                                          const vorlasdk::UpdateWorkspaceDormancy& req) const;
  // Goes to the "autoupdates" path, although the JSON key is "automatic_updates".
  platform::Error UpdateWorkspaceAutomaticUpdates(const platform::Context& ctx, const platform::UUID& id,
                                                  const UpdateWorkspaceAutomaticUpdatesRequest& req) const;
  platform::Error FavoriteWorkspace(const platform::Context& ctx, const platform::UUID& id) const;
  platform::Error UnfavoriteWorkspace(const platform::Context& ctx, const platform::UUID& id) const;
  platform::Result<vorlasdk::WorkspaceQuota> WorkspaceQuota(const platform::Context& ctx, std::string_view organization,
                                                            std::string_view user) const;
  platform::Result<ResolveAutostartResponse> ResolveAutostart(const platform::Context& ctx,
                                                              std::string_view workspace) const;
  platform::Result<vorlasdk::WorkspaceBuildTimings> WorkspaceTimings(const platform::Context& ctx,
                                                                     const platform::UUID& id) const;

 protected:
  // Protected and not virtual: the family is a base to inherit from, and an object cannot be
  // deleted through a pointer to it.
  ~WorkspacesEndpoints() = default;
  // Supplied by the deriving class; each request of this family goes out through the core it
  // returns.
  virtual const ClientCore& self() const = 0;

 private:
  // The options are taken by value so that they can be moved on into Call.
  platform::Result<vorlasdk::Workspace> getWorkspace(const platform::Context& ctx, const platform::UUID& id,
                                                     std::vector<RequestOption> opts) const;
};

}  // namespace vorlasdk

// Templates: the template record, its create and settings requests, its
// access list, version archiving, starter templates, and the template
// endpoints of Client.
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
#include "vorlasdk/dau.h"
#include "vorlasdk/enums.h"
#include "vorlasdk/groups.h"
#include "vorlasdk/pagination.h"
#include "vorlasdk/provisionerkeys.h"
#include "vorlasdk/record.h"
#include "vorlasdk/templateversions.h"
#include "vorlasdk/users.h"

namespace vorlasdk {

class ClientCore;

// How far a workspace's ports may be shared.
using WorkspaceAgentPortShareLevel = std::string;
inline constexpr std::string_view kWorkspaceAgentPortShareLevelOwner = "owner";
inline constexpr std::string_view kWorkspaceAgentPortShareLevelAuthenticated = "authenticated";
inline constexpr std::string_view kWorkspaceAgentPortShareLevelPublic = "public";
// Exact, case-sensitive checks: any of the three as a template's highest
// level; "authenticated" or "public" for a share itself.
bool ValidMaxLevel(std::string_view level);
bool ValidPortShareLevel(std::string_view level);

// The 50th and 95th percentile of one transition's build times, in
// milliseconds; null when unknown. The keys are the field names.
struct TransitionStats {
  std::optional<int64_t> P50;
  std::optional<int64_t> P95;
  friend bool operator==(const TransitionStats&, const TransitionStats&) = default;
};
VORLASDK_RECORD(TransitionStats, Key("P50", &TransitionStats::P50), Key("P95", &TransitionStats::P95))

// Keyed by transition text ("start", "stop", "delete").
using TemplateBuildTimeStats = std::map<WorkspaceTransition, TransitionStats>;

struct TemplateAutostopRequirement {
  std::optional<std::vector<std::string>> DaysOfWeek;  // "monday" ... "sunday"
  int64_t Weeks = 0;
  friend bool operator==(const TemplateAutostopRequirement&, const TemplateAutostopRequirement&) = default;
};
VORLASDK_RECORD(TemplateAutostopRequirement, Key("days_of_week", &TemplateAutostopRequirement::DaysOfWeek),
                Key("weeks", &TemplateAutostopRequirement::Weeks))

struct TemplateAutostartRequirement {
  std::optional<std::vector<std::string>> DaysOfWeek;
  friend bool operator==(const TemplateAutostartRequirement&, const TemplateAutostartRequirement&) = default;
};
VORLASDK_RECORD(TemplateAutostartRequirement, Key("days_of_week", &TemplateAutostartRequirement::DaysOfWeek))

// One template as the server returns it. Durations are in milliseconds.
struct Template {
  platform::UUID ID;
  platform::Time CreatedAt;
  platform::Time UpdatedAt;
  platform::UUID OrganizationID;
  std::string OrganizationName;
  std::string OrganizationDisplayName;
  std::string OrganizationIcon;
  std::string Name;
  std::string DisplayName;
  ProvisionerType Provisioner;
  platform::UUID ActiveVersionID;
  int64_t ActiveUserCount = 0;
  std::optional<TemplateBuildTimeStats> BuildTimeStats;
  std::string Description;
  bool Deprecated = false;
  std::string DeprecationMessage;
  std::string Icon;
  int64_t DefaultTTLMillis = 0;
  int64_t ActivityBumpMillis = 0;
  TemplateAutostopRequirement AutostopRequirement;
  TemplateAutostartRequirement AutostartRequirement;
  platform::UUID CreatedByID;
  std::string CreatedByName;
  bool AllowUserAutostart = false;
  bool AllowUserAutostop = false;
  bool AllowUserCancelWorkspaceJobs = false;
  int64_t FailureTTLMillis = 0;
  int64_t TimeTilDormantMillis = 0;
  int64_t TimeTilDormantAutoDeleteMillis = 0;
  bool RequireActiveVersion = false;
  WorkspaceAgentPortShareLevel MaxPortShareLevel;
  friend bool operator==(const Template&, const Template&) = default;
};
VORLASDK_RECORD(
    Template, Key("id", &Template::ID), Key("created_at", &Template::CreatedAt),
    Key("updated_at", &Template::UpdatedAt), Key("organization_id", &Template::OrganizationID),
    Key("organization_name", &Template::OrganizationName),
    Key("organization_display_name", &Template::OrganizationDisplayName),
    Key("organization_icon", &Template::OrganizationIcon), Key("name", &Template::Name),
    Key("display_name", &Template::DisplayName), Key("provisioner", &Template::Provisioner),
    Key("active_version_id", &Template::ActiveVersionID), Key("active_user_count", &Template::ActiveUserCount),
    Key("build_time_stats", &Template::BuildTimeStats), Key("description", &Template::Description),
    Key("deprecated", &Template::Deprecated), Key("deprecation_message", &Template::DeprecationMessage),
    Key("icon", &Template::Icon), Key("default_ttl_ms", &Template::DefaultTTLMillis),
    Key("activity_bump_ms", &Template::ActivityBumpMillis), Key("autostop_requirement", &Template::AutostopRequirement),
    Key("autostart_requirement", &Template::AutostartRequirement), Key("created_by_id", &Template::CreatedByID),
    Key("created_by_name", &Template::CreatedByName), Key("allow_user_autostart", &Template::AllowUserAutostart),
    Key("allow_user_autostop", &Template::AllowUserAutostop),
    Key("allow_user_cancel_workspace_jobs", &Template::AllowUserCancelWorkspaceJobs),
    Key("failure_ttl_ms", &Template::FailureTTLMillis), Key("time_til_dormant_ms", &Template::TimeTilDormantMillis),
    Key("time_til_dormant_autodelete_ms", &Template::TimeTilDormantAutoDeleteMillis),
    Key("require_active_version", &Template::RequireActiveVersion),
    Key("max_port_share_level", &Template::MaxPortShareLevel))

// The body of CreateTemplate: a template made from an existing version. The
// dormancy settings travel as "dormant_ttl_ms" and "delete_ttl_ms" here.
struct CreateTemplateRequest {
  std::string Name;
  std::string DisplayName;
  std::string Description;
  std::string Icon;
  platform::UUID VersionID;
  std::optional<int64_t> DefaultTTLMillis;
  std::optional<int64_t> ActivityBumpMillis;
  std::optional<TemplateAutostopRequirement> AutostopRequirement;
  std::optional<TemplateAutostartRequirement> AutostartRequirement;
  std::optional<bool> AllowUserCancelWorkspaceJobs;  // null when unset
  std::optional<bool> AllowUserAutostart;
  std::optional<bool> AllowUserAutostop;
  std::optional<int64_t> FailureTTLMillis;
  std::optional<int64_t> TimeTilDormantMillis;
  std::optional<int64_t> TimeTilDormantAutoDeleteMillis;
  bool DisableEveryoneGroupAccess = false;
  bool RequireActiveVersion = false;
  std::optional<WorkspaceAgentPortShareLevel> MaxPortShareLevel;  // null when unset
  friend bool operator==(const CreateTemplateRequest&, const CreateTemplateRequest&) = default;
};
VORLASDK_RECORD(CreateTemplateRequest, Key("name", &CreateTemplateRequest::Name),
                Key("display_name", &CreateTemplateRequest::DisplayName, kOmitEmpty),
                Key("description", &CreateTemplateRequest::Description, kOmitEmpty),
                Key("icon", &CreateTemplateRequest::Icon, kOmitEmpty),
                Key("template_version_id", &CreateTemplateRequest::VersionID),
                Key("default_ttl_ms", &CreateTemplateRequest::DefaultTTLMillis, kOmitEmpty),
                Key("activity_bump_ms", &CreateTemplateRequest::ActivityBumpMillis, kOmitEmpty),
                Key("autostop_requirement", &CreateTemplateRequest::AutostopRequirement, kOmitEmpty),
                Key("autostart_requirement", &CreateTemplateRequest::AutostartRequirement, kOmitEmpty),
                Key("allow_user_cancel_workspace_jobs", &CreateTemplateRequest::AllowUserCancelWorkspaceJobs),
                Key("allow_user_autostart", &CreateTemplateRequest::AllowUserAutostart, kOmitEmpty),
                Key("allow_user_autostop", &CreateTemplateRequest::AllowUserAutostop, kOmitEmpty),
                Key("failure_ttl_ms", &CreateTemplateRequest::FailureTTLMillis, kOmitEmpty),
                Key("dormant_ttl_ms", &CreateTemplateRequest::TimeTilDormantMillis, kOmitEmpty),
                Key("delete_ttl_ms", &CreateTemplateRequest::TimeTilDormantAutoDeleteMillis, kOmitEmpty),
                Key("disable_everyone_group_access", &CreateTemplateRequest::DisableEveryoneGroupAccess),
                Key("require_active_version", &CreateTemplateRequest::RequireActiveVersion),
                Key("max_port_share_level", &CreateTemplateRequest::MaxPortShareLevel))

// The changeable settings of a template (the body of the Client method of
// the same name). A false switch, a zero duration and an empty text are
// never sent through it; only UpdateWorkspaceLastUsedAt,
// UpdateWorkspaceDormantAt and DisableEveryoneGroupAccess are sent when
// false, and the nullable fields whenever they are set.
struct UpdateTemplateMeta {
  std::string Name;
  std::string DisplayName;
  std::string Description;
  std::string Icon;
  int64_t DefaultTTLMillis = 0;
  int64_t ActivityBumpMillis = 0;
  std::optional<TemplateAutostopRequirement> AutostopRequirement;
  std::optional<TemplateAutostartRequirement> AutostartRequirement;
  bool AllowUserAutostart = false;
  bool AllowUserAutostop = false;
  bool AllowUserCancelWorkspaceJobs = false;
  int64_t FailureTTLMillis = 0;
  int64_t TimeTilDormantMillis = 0;
  int64_t TimeTilDormantAutoDeleteMillis = 0;
  bool UpdateWorkspaceLastUsedAt = false;
  bool UpdateWorkspaceDormantAt = false;
  bool RequireActiveVersion = false;
  std::optional<std::string> DeprecationMessage;  // a set empty text clears it
  bool DisableEveryoneGroupAccess = false;
  std::optional<WorkspaceAgentPortShareLevel> MaxPortShareLevel;
  friend bool operator==(const UpdateTemplateMeta&, const UpdateTemplateMeta&) = default;
};
VORLASDK_RECORD(UpdateTemplateMeta, Key("name", &UpdateTemplateMeta::Name, kOmitEmpty),
                Key("display_name", &UpdateTemplateMeta::DisplayName, kOmitEmpty),
                Key("description", &UpdateTemplateMeta::Description, kOmitEmpty),
                Key("icon", &UpdateTemplateMeta::Icon, kOmitEmpty),
                Key("default_ttl_ms", &UpdateTemplateMeta::DefaultTTLMillis, kOmitEmpty),
                Key("activity_bump_ms", &UpdateTemplateMeta::ActivityBumpMillis, kOmitEmpty),
                Key("autostop_requirement", &UpdateTemplateMeta::AutostopRequirement, kOmitEmpty),
                Key("autostart_requirement", &UpdateTemplateMeta::AutostartRequirement, kOmitEmpty),
                Key("allow_user_autostart", &UpdateTemplateMeta::AllowUserAutostart, kOmitEmpty),
                Key("allow_user_autostop", &UpdateTemplateMeta::AllowUserAutostop, kOmitEmpty),
                Key("allow_user_cancel_workspace_jobs", &UpdateTemplateMeta::AllowUserCancelWorkspaceJobs, kOmitEmpty),
                Key("failure_ttl_ms", &UpdateTemplateMeta::FailureTTLMillis, kOmitEmpty),
                Key("time_til_dormant_ms", &UpdateTemplateMeta::TimeTilDormantMillis, kOmitEmpty),
                Key("time_til_dormant_autodelete_ms", &UpdateTemplateMeta::TimeTilDormantAutoDeleteMillis, kOmitEmpty),
                Key("update_workspace_last_used_at", &UpdateTemplateMeta::UpdateWorkspaceLastUsedAt),
                Key("update_workspace_dormant_at", &UpdateTemplateMeta::UpdateWorkspaceDormantAt),
                Key("require_active_version", &UpdateTemplateMeta::RequireActiveVersion, kOmitEmpty),
                Key("deprecation_message", &UpdateTemplateMeta::DeprecationMessage, kOmitEmpty),
                Key("disable_everyone_group_access", &UpdateTemplateMeta::DisableEveryoneGroupAccess),
                Key("max_port_share_level", &UpdateTemplateMeta::MaxPortShareLevel, kOmitEmpty))

// "admin" or "use"; the empty text is no role, and in an access-list update
// it removes the entry.
using TemplateRole = std::string;
inline constexpr std::string_view kTemplateRoleAdmin = "admin";
inline constexpr std::string_view kTemplateRoleUse = "use";
inline constexpr std::string_view kTemplateRoleDeleted = "";

struct TemplateUser {
  vorlasdk::User User;  // its keys stand inline
  TemplateRole Role;
  friend bool operator==(const TemplateUser&, const TemplateUser&) = default;
};
VORLASDK_RECORD(TemplateUser, Inline(&TemplateUser::User), Key("role", &TemplateUser::Role))

struct TemplateGroup {
  vorlasdk::Group Group;  // its keys stand inline
  TemplateRole Role;
  // The organization's built-in group of all members.
  bool IsEveryone() const { return Group.IsEveryone(); }
  friend bool operator==(const TemplateGroup&, const TemplateGroup&) = default;
};
VORLASDK_RECORD(TemplateGroup, Inline(&TemplateGroup::Group), Key("role", &TemplateGroup::Role))

// A template's access list (the record; the Client method of the same name
// reads it). The groups travel under the singular "group".
struct TemplateACL {
  std::optional<std::vector<TemplateUser>> Users;
  std::optional<std::vector<TemplateGroup>> Groups;
  friend bool operator==(const TemplateACL&, const TemplateACL&) = default;
};
VORLASDK_RECORD(TemplateACL, Key("users", &TemplateACL::Users), Key("group", &TemplateACL::Groups))

// The body of the access-list update: user and group ID texts to roles.
struct UpdateTemplateACL {
  std::map<std::string, TemplateRole> UserPerms;
  std::map<std::string, TemplateRole> GroupPerms;
  friend bool operator==(const UpdateTemplateACL&, const UpdateTemplateACL&) = default;
};
VORLASDK_RECORD(UpdateTemplateACL, Key("user_perms", &UpdateTemplateACL::UserPerms, kOmitEmpty),
                Key("group_perms", &UpdateTemplateACL::GroupPerms, kOmitEmpty))

// Who could be added to a template's access list.
struct ACLAvailable {
  std::optional<std::vector<ReducedUser>> Users;
  std::optional<std::vector<vorlasdk::Group>> Groups;
  friend bool operator==(const ACLAvailable&, const ACLAvailable&) = default;
};
VORLASDK_RECORD(ACLAvailable, Key("users", &ACLAvailable::Users), Key("groups", &ACLAvailable::Groups))

// The body of the Client method of the same name.
struct UpdateActiveTemplateVersion {
  platform::UUID ID;
  friend bool operator==(const UpdateActiveTemplateVersion&, const UpdateActiveTemplateVersion&) = default;
};
VORLASDK_RECORD(UpdateActiveTemplateVersion, Key("id", &UpdateActiveTemplateVersion::ID))

struct ArchiveTemplateVersionsRequest {
  bool All = false;
  friend bool operator==(const ArchiveTemplateVersionsRequest&, const ArchiveTemplateVersionsRequest&) = default;
};
VORLASDK_RECORD(ArchiveTemplateVersionsRequest, Key("all", &ArchiveTemplateVersionsRequest::All))

struct ArchiveTemplateVersionsResponse {
  platform::UUID TemplateID;
  std::optional<std::vector<platform::UUID>> ArchivedIDs;
  friend bool operator==(const ArchiveTemplateVersionsResponse&, const ArchiveTemplateVersionsResponse&) = default;
};
VORLASDK_RECORD(ArchiveTemplateVersionsResponse, Key("template_id", &ArchiveTemplateVersionsResponse::TemplateID),
                Key("archived_ids", &ArchiveTemplateVersionsResponse::ArchivedIDs))

// One starter template.
struct TemplateExample {
  std::string ID;
  std::string URL;
  std::string Name;
  std::string Description;
  std::string Icon;
  std::optional<std::vector<std::string>> Tags;
  std::string Markdown;
  friend bool operator==(const TemplateExample&, const TemplateExample&) = default;
};
VORLASDK_RECORD(TemplateExample, Key("id", &TemplateExample::ID), Key("url", &TemplateExample::URL),
                Key("name", &TemplateExample::Name), Key("description", &TemplateExample::Description),
                Key("icon", &TemplateExample::Icon), Key("tags", &TemplateExample::Tags),
                Key("markdown", &TemplateExample::Markdown))

// The arguments of TemplateVersionsByTemplate; never sent as JSON.
struct TemplateVersionsByTemplateRequest {
  platform::UUID TemplateID;
  bool IncludeArchived = false;
  vorlasdk::Pagination Pagination;
};

// The filter of Templates; it becomes the search text "q".
struct TemplateFilter {
  platform::UUID OrganizationID;  // all-zero: any organization
  std::string ExactName;
  std::string FuzzyName;
  std::string SearchQuery;  // a raw search expression, as given

  // The terms that are set, joined by one blank: organization:"<id>",
  // exact_name:"<name>", name:"<name>", then the search query unchanged.
  std::string Query() const;
};

// The template operations of Client. A failure of the request routine reads
// "do request: <cause>" for Template, "execute request: <cause>" for
// TemplateByName, Templates, TemplatesByOrganization, CreateTemplate and
// TemplateDAUs, and is returned unchanged by the others. Only the listed
// success status is accepted; every other one, 2xx included, is the API
// error.
class TemplatesEndpoints {
 public:
  platform::Result<vorlasdk::Template> Template(const platform::Context& ctx, const platform::UUID& id) const;
  // An empty name fails with "template name cannot be empty" and sends
  // nothing.
  platform::Result<vorlasdk::Template> TemplateByName(const platform::Context& ctx, const platform::UUID& org,
                                                      std::string_view name) const;
  // "q" is always sent, empty for an empty filter.
  platform::Result<std::vector<vorlasdk::Template>> Templates(const platform::Context& ctx,
                                                              const TemplateFilter& filter) const;
  platform::Result<std::vector<vorlasdk::Template>> TemplatesByOrganization(const platform::Context& ctx,
                                                                            const platform::UUID& org) const;
  platform::Result<vorlasdk::Template> CreateTemplate(const platform::Context& ctx, const platform::UUID& org,
                                                      const CreateTemplateRequest& req) const;
  // A 304 answer fails with "template metadata not modified" (no status
  // code, body unread).
  platform::Result<vorlasdk::Template> UpdateTemplateMeta(const platform::Context& ctx, const platform::UUID& id,
                                                          const vorlasdk::UpdateTemplateMeta& req) const;
  platform::Error DeleteTemplate(const platform::Context& ctx, const platform::UUID& id) const;
  platform::Result<vorlasdk::TemplateACL> TemplateACL(const platform::Context& ctx, const platform::UUID& id) const;
  platform::Error UpdateTemplateACL(const platform::Context& ctx, const platform::UUID& id,
                                    const vorlasdk::UpdateTemplateACL& req) const;
  platform::Result<ACLAvailable> TemplateACLAvailable(const platform::Context& ctx, const platform::UUID& id) const;
  platform::Error UpdateActiveTemplateVersion(const platform::Context& ctx, const platform::UUID& id,
                                              const vorlasdk::UpdateActiveTemplateVersion& req) const;
  // "include_archived=true" when asked, then the paging keys, sorted.
  platform::Result<std::vector<vorlasdk::TemplateVersion>> TemplateVersionsByTemplate(
      const platform::Context& ctx, const TemplateVersionsByTemplateRequest& req) const;
  platform::Result<vorlasdk::TemplateVersion> TemplateVersionByName(const platform::Context& ctx,
                                                                    const platform::UUID& template_id,
                                                                    std::string_view name) const;
  platform::Result<ArchiveTemplateVersionsResponse> ArchiveTemplateVersions(const platform::Context& ctx,
                                                                            const platform::UUID& template_id,
                                                                            bool all) const;
  // Posts to the version's "/archive" when `archive`, else "/unarchive".
  platform::Error SetArchiveTemplateVersion(const platform::Context& ctx, const platform::UUID& version,
                                            bool archive) const;
  // "tz_offset" is always sent, 0 included.
  platform::Result<DAUsResponse> TemplateDAUs(const platform::Context& ctx, const platform::UUID& template_id,
                                              int tz_hour_offset) const;
  // TemplateDAUs with the hour offset of the local time zone now.
  platform::Result<DAUsResponse> TemplateDAUsLocalTZ(const platform::Context& ctx,
                                                     const platform::UUID& template_id) const;
  platform::Result<std::vector<TemplateExample>> StarterTemplates(const platform::Context& ctx) const;
  // The starter templates, whatever the organization.
  platform::Result<std::vector<TemplateExample>> TemplateExamples(const platform::Context& ctx,
                                                                  const platform::UUID& org) const;

 protected:
  ~TemplatesEndpoints() = default;
  // The core of the Client this family is a base of.
  virtual const ClientCore& self() const = 0;
};

}  // namespace vorlasdk

// The model of vorlad_template and its conversions to and from the server's
// template records.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "internal/provider/uuid.h"
#include "platform/tfframework/convert.h"
#include "vorlasdk/templates.h"

namespace provider {

namespace fw = platform::tfframework;

struct Permission {
  fw::types::String ID;
  fw::types::String Role;
  static const fw::FieldTable<Permission>& Fields();
};

struct ACL {
  std::vector<Permission> UserPermissions;
  std::vector<Permission> GroupPermissions;
  static const fw::FieldTable<ACL>& Fields();
};

struct AutostopRequirement {
  std::vector<std::string> DaysOfWeek;
  int64_t Weeks = 0;
  static const fw::FieldTable<AutostopRequirement>& Fields();
};

struct TemplateResourceModel {
  UUID ID;
  fw::types::String Name;
  fw::types::String DisplayName;
  fw::types::String Description;
  UUID OrganizationID;
  fw::types::String Icon;
  fw::types::Int64 DefaultTTLMillis;
  fw::types::Int64 ActivityBumpMillis;
  fw::types::Object AutostopRequirement;
  fw::types::Set AutostartPermittedDaysOfWeek;
  fw::types::Bool AllowUserCancelWorkspaceJobs;
  fw::types::Bool AllowUserAutostart;
  fw::types::Bool AllowUserAutostop;
  fw::types::Int64 FailureTTLMillis;
  fw::types::Int64 TimeTilDormantMillis;
  fw::types::Int64 TimeTilDormantAutoDeleteMillis;
  fw::types::Bool RequireActiveVersion;
  fw::types::String DeprecationMessage;
  fw::types::String MaxPortShareLevel;
  fw::types::Object ACL;
  fw::types::List Versions;
  static const fw::FieldTable<TemplateResourceModel>& Fields();

  // The 18 settings compared in order; `id`, `acl` and `versions` are not.
  // An organization ID is compared as a UUID, whatever its spelling.
  bool EqualTemplateMetadata(const TemplateResourceModel& other) const;
};

// Copies the server's settings into `m` (not `id`, `max_port_share_level`,
// `acl` or `versions`).
fw::Diagnostics readResponse(const vorlasdk::Template& t, TemplateResourceModel* m);
std::optional<vorlasdk::CreateTemplateRequest> toCreateRequest(const TemplateResourceModel& m,
                                                               const platform::UUID& version_id,
                                                               fw::Diagnostics* diags);
std::optional<vorlasdk::UpdateTemplateMeta> toUpdateRequest(const TemplateResourceModel& m, fw::Diagnostics* diags);

// The access-list update that turns `current` into `desired`: every desired
// entry, and an empty role for each current entry not desired. IDs are
// matched as UUIDs, so any spelling of one names the same user or group.
vorlasdk::UpdateTemplateACL convertACLToRequest(const vorlasdk::TemplateACL& current, const ACL& desired);
// The server's list, canonical IDs, in the server's order.
ACL convertResponseToACL(const vorlasdk::TemplateACL& acl);
// Gives each entry of `now` the ID text of the entry of `prior` that names
// the same UUID, so that an ID written in capitals reads back unchanged.
void keepSpelling(const ACL& prior, ACL* now);

}  // namespace provider

// User groups of an organization: the group records and the group endpoints
// of Client.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/context.h"
#include "platform/base/result.h"
#include "platform/base/uuid.h"
#include "vorlasdk/record.h"
#include "vorlasdk/users.h"

namespace vorlasdk {

class ClientCore;

// Where a group comes from: made by people, or by identity-provider group
// sync.
using GroupSource = std::string;
inline constexpr std::string_view kGroupSourceUser = "user";
inline constexpr std::string_view kGroupSourceOIDC = "oidc";

struct Group {
  platform::UUID ID;
  std::string Name;  // unique within the organization
  std::string DisplayName;
  platform::UUID OrganizationID;
  std::vector<ReducedUser> Members;  // null reads as no members
  int64_t TotalMemberCount = 0;
  std::string AvatarURL;
  int64_t QuotaAllowance = 0;  // quota credits for each member
  GroupSource Source;
  std::string OrganizationName;
  std::string OrganizationDisplayName;

  // The organization's everyone group carries the organization's own ID.
  bool IsEveryone() const { return ID == OrganizationID; }
  friend bool operator==(const Group&, const Group&) = default;
};
VORLASDK_RECORD(Group, Key("id", &Group::ID), Key("name", &Group::Name), Key("display_name", &Group::DisplayName),
                Key("organization_id", &Group::OrganizationID), Key("members", &Group::Members),
                Key("total_member_count", &Group::TotalMemberCount), Key("avatar_url", &Group::AvatarURL),
                Key("quota_allowance", &Group::QuotaAllowance), Key("source", &Group::Source),
                Key("organization_name", &Group::OrganizationName),
                Key("organization_display_name", &Group::OrganizationDisplayName))

struct CreateGroupRequest {
  std::string Name;
  std::string DisplayName;
  std::string AvatarURL;
  int64_t QuotaAllowance = 0;
  friend bool operator==(const CreateGroupRequest&, const CreateGroupRequest&) = default;
};
VORLASDK_RECORD(CreateGroupRequest, Key("name", &CreateGroupRequest::Name),
                Key("display_name", &CreateGroupRequest::DisplayName),
                Key("avatar_url", &CreateGroupRequest::AvatarURL),
                Key("quota_allowance", &CreateGroupRequest::QuotaAllowance))

// Every key is sent: unset lists and values as null, so the server changes
// only what is set.
struct PatchGroupRequest {
  std::optional<std::vector<std::string>> AddUsers;     // user IDs, as given
  std::optional<std::vector<std::string>> RemoveUsers;  // user IDs, as given
  std::string Name;
  std::optional<std::string> DisplayName;
  std::optional<std::string> AvatarURL;
  std::optional<int64_t> QuotaAllowance;
  friend bool operator==(const PatchGroupRequest&, const PatchGroupRequest&) = default;
};
VORLASDK_RECORD(PatchGroupRequest, Key("add_users", &PatchGroupRequest::AddUsers),
                Key("remove_users", &PatchGroupRequest::RemoveUsers), Key("name", &PatchGroupRequest::Name),
                Key("display_name", &PatchGroupRequest::DisplayName), Key("avatar_url", &PatchGroupRequest::AvatarURL),
                Key("quota_allowance", &PatchGroupRequest::QuotaAllowance))

// The filter of Groups; it becomes the query.
struct GroupArguments {
  std::string Organization;  // an organization ID's text or name
  std::string HasMember;
  std::vector<platform::UUID> GroupIDs;

  // "group_ids" (the IDs joined by ","), "has_member" and "organization",
  // each only when set, form-encoded with the keys sorted.
  std::string Query() const;
};

// The group operations of Client. A failure of the request routine reads
// "make request: <cause>".
class GroupsEndpoints {
 public:
  platform::Result<vorlasdk::Group> CreateGroup(const platform::Context& ctx, const platform::UUID& org,
                                                const CreateGroupRequest& req) const;
  // GET "/api/v2/groups?" followed by the filter's query (nothing when empty).
  platform::Result<std::vector<vorlasdk::Group>> Groups(const platform::Context& ctx, const GroupArguments& args) const;
  platform::Result<std::vector<vorlasdk::Group>> GroupsByOrganization(const platform::Context& ctx,
                                                                      const platform::UUID& org) const;
  platform::Result<vorlasdk::Group> GroupByOrgAndName(const platform::Context& ctx, const platform::UUID& org,
                                                      std::string_view name) const;
  platform::Result<vorlasdk::Group> Group(const platform::Context& ctx, const platform::UUID& id) const;
  platform::Result<vorlasdk::Group> PatchGroup(const platform::Context& ctx, const platform::UUID& id,
                                               const PatchGroupRequest& req) const;
  // Succeeds on 200 only.
  platform::Error DeleteGroup(const platform::Context& ctx, const platform::UUID& id) const;

 protected:
  ~GroupsEndpoints() = default;
  // The core of the Client this family is a base of.
  virtual const ClientCore& self() const = 0;
};

}  // namespace vorlasdk

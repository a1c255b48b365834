// Organizations and their members: the organization records, the member
// records, and the organization and membership endpoints of Client.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/context.h"
#include "platform/base/result.h"
#include "platform/base/time.h"
#include "platform/base/uuid.h"
#include "vorlasdk/record.h"
#include "vorlasdk/roles.h"
#include "vorlasdk/users.h"

namespace vorlasdk {

class ClientCore;

struct MinimalOrganization {
  platform::UUID ID;
  std::string Name;  // the organization paths take it in place of the ID
  std::string DisplayName;
  std::string Icon;
  friend bool operator==(const MinimalOrganization&, const MinimalOrganization&) = default;
};
VORLASDK_RECORD(MinimalOrganization, Key("id", &MinimalOrganization::ID), Key("name", &MinimalOrganization::Name),
                Key("display_name", &MinimalOrganization::DisplayName), Key("icon", &MinimalOrganization::Icon))

struct Organization {
  MinimalOrganization Minimal;  // its keys stand first, at the top level
  std::string Description;
  platform::Time CreatedAt;
  platform::Time UpdatedAt;
  bool IsDefault = false;  // the deployment's one default organization

  // The display name when there is one, else the name.
  const std::string& HumanName() const { return Minimal.DisplayName.empty() ? Minimal.Name : Minimal.DisplayName; }
  friend bool operator==(const Organization&, const Organization&) = default;
};
VORLASDK_RECORD(Organization, Inline(&Organization::Minimal), Key("description", &Organization::Description),
                Key("created_at", &Organization::CreatedAt), Key("updated_at", &Organization::UpdatedAt),
                Key("is_default", &Organization::IsDefault))

struct CreateOrganizationRequest {
  std::string Name;
  std::string DisplayName;  // left out when empty
  std::string Description;  // left out when empty
  std::string Icon;         // left out when empty
  friend bool operator==(const CreateOrganizationRequest&, const CreateOrganizationRequest&) = default;
};
VORLASDK_RECORD(CreateOrganizationRequest, Key("name", &CreateOrganizationRequest::Name),
                Key("display_name", &CreateOrganizationRequest::DisplayName, kOmitEmpty),
                Key("description", &CreateOrganizationRequest::Description, kOmitEmpty),
                Key("icon", &CreateOrganizationRequest::Icon, kOmitEmpty))

// An empty name or display name is not sent (so neither can be cleared); a
// present description or icon is sent even when empty, which clears it.
struct UpdateOrganizationRequest {
  std::string Name;
  std::string DisplayName;
  std::optional<std::string> Description;
  std::optional<std::string> Icon;
  friend bool operator==(const UpdateOrganizationRequest&, const UpdateOrganizationRequest&) = default;
};
VORLASDK_RECORD(UpdateOrganizationRequest, Key("name", &UpdateOrganizationRequest::Name, kOmitEmpty),
                Key("display_name", &UpdateOrganizationRequest::DisplayName, kOmitEmpty),
                Key("description", &UpdateOrganizationRequest::Description, kOmitEmpty),
                Key("icon", &UpdateOrganizationRequest::Icon, kOmitEmpty))

// A user's membership in one organization.
struct OrganizationMember {
  platform::UUID UserID;
  platform::UUID OrganizationID;
  platform::Time CreatedAt;
  platform::Time UpdatedAt;
  std::optional<std::vector<SlimRole>> Roles;  // the roles in this organization
  friend bool operator==(const OrganizationMember&, const OrganizationMember&) = default;
};
VORLASDK_RECORD(OrganizationMember, Key("user_id", &OrganizationMember::UserID),
                Key("organization_id", &OrganizationMember::OrganizationID),
                Key("created_at", &OrganizationMember::CreatedAt), Key("updated_at", &OrganizationMember::UpdatedAt),
                Key("roles", &OrganizationMember::Roles))

// One element of the member list.
struct OrganizationMemberWithUserData {
  std::string Username;
  std::string Name;
  std::string AvatarURL;
  std::string Email;
  std::optional<std::vector<SlimRole>> GlobalRoles;  // the roles outside the organization
  vorlasdk::OrganizationMember OrganizationMember;   // its keys stand at the top level, last
  friend bool operator==(const OrganizationMemberWithUserData&, const OrganizationMemberWithUserData&) = default;
};
VORLASDK_RECORD(OrganizationMemberWithUserData, Key("username", &OrganizationMemberWithUserData::Username),
                Key("name", &OrganizationMemberWithUserData::Name),
                Key("avatar_url", &OrganizationMemberWithUserData::AvatarURL),
                Key("email", &OrganizationMemberWithUserData::Email),
                Key("global_roles", &OrganizationMemberWithUserData::GlobalRoles),
                Inline(&OrganizationMemberWithUserData::OrganizationMember))

// The organization operations of Client. Organization texts (a name or an
// ID's text) and user texts (a UUID text or login name) are escaped as one
// path segment.
class OrganizationsEndpoints {
 public:
  // A failure of the request routine reads "execute request: <cause>" for
  // all but CreateOrganization, which returns it unchanged.
  platform::Result<std::vector<vorlasdk::Organization>> Organizations(const platform::Context& ctx) const;
  platform::Result<vorlasdk::Organization> OrganizationByName(const platform::Context& ctx,
                                                              std::string_view name) const;
  // The same request as OrganizationByName with the ID's text.
  platform::Result<vorlasdk::Organization> Organization(const platform::Context& ctx, const platform::UUID& id) const;
  platform::Result<vorlasdk::Organization> CreateOrganization(const platform::Context& ctx,
                                                              const CreateOrganizationRequest& req) const;
  platform::Result<vorlasdk::Organization> UpdateOrganization(const platform::Context& ctx,
                                                              std::string_view organization,
                                                              const UpdateOrganizationRequest& req) const;
  platform::Error DeleteOrganization(const platform::Context& ctx, std::string_view organization) const;

  // Membership. A failure of the request routine is returned unchanged.
  // POST without a body: the path names the member.
  platform::Result<vorlasdk::OrganizationMember> PostOrganizationMember(const platform::Context& ctx,
                                                                        const platform::UUID& org,
                                                                        std::string_view user) const;
  platform::Error DeleteOrganizationMember(const platform::Context& ctx, const platform::UUID& org,
                                           std::string_view user) const;
  platform::Result<std::vector<OrganizationMemberWithUserData>> OrganizationMembers(const platform::Context& ctx,
                                                                                    const platform::UUID& org) const;
  platform::Result<vorlasdk::OrganizationMember> UpdateOrganizationMemberRoles(const platform::Context& ctx,
                                                                               const platform::UUID& org,
                                                                               std::string_view user,
                                                                               const UpdateRoles& req) const;
  // Accepts any status up to 200.
  platform::Result<std::vector<vorlasdk::Organization>> OrganizationsByUser(const platform::Context& ctx,
                                                                            std::string_view user) const;
  platform::Result<vorlasdk::Organization> OrganizationByUserAndName(const platform::Context& ctx,
                                                                     std::string_view user,
                                                                     std::string_view name) const;

 protected:
  ~OrganizationsEndpoints() = default;
  // The core of the Client this family is a base of.
  virtual const ClientCore& self() const = 0;
};

}  // namespace vorlasdk

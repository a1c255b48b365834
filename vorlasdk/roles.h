// Roles: the role records other records carry (a user's roles, a member's
// roles), permissions, and the organization's assignable and custom roles.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/base/context.h"
#include "platform/base/result.h"
#include "platform/base/uuid.h"
#include "vorlasdk/record.h"

namespace vorlasdk {

class ClientCore;

// Texts the server defines (a kind of resource, an action on it); passed
// through unchecked.
using RBACResource = std::string;
using RBACAction = std::string;

// A role as other records name it.
struct SlimRole {
  std::string Name;
  std::string DisplayName;
  std::string OrganizationID;  // empty for a site-wide role

  // The display name when there is one, else the name.
  std::string String() const;
  // "name:organization-id", or the name alone for a site-wide role.
  std::string UniqueName() const;
  friend bool operator==(const SlimRole&, const SlimRole&) = default;
};
VORLASDK_RECORD(SlimRole, Key("name", &SlimRole::Name), Key("display_name", &SlimRole::DisplayName),
                Key("organization_id", &SlimRole::OrganizationID, kOmitEmpty))

// One entry of a role's permission lists.
struct Permission {
  bool Negate = false;  // the entry takes the permission away
  RBACResource ResourceType;
  RBACAction Action;
  friend bool operator==(const Permission&, const Permission&) = default;
};
VORLASDK_RECORD(Permission, Key("negate", &Permission::Negate), Key("resource_type", &Permission::ResourceType),
                Key("action", &Permission::Action))

// Permission lists tell absent (null) from empty ([]).
using PermissionList = std::optional<std::vector<Permission>>;

struct Role {
  std::string Name;
  std::string OrganizationID;  // empty for a site-wide role
  std::string DisplayName;
  PermissionList SitePermissions;
  PermissionList OrganizationPermissions;
  PermissionList UserPermissions;

  // "name:organization-id", or the name alone for a site-wide role.
  std::string FullName() const;
  friend bool operator==(const Role&, const Role&) = default;
};
VORLASDK_RECORD(Role, Key("name", &Role::Name), Key("organization_id", &Role::OrganizationID, kOmitEmpty),
                Key("display_name", &Role::DisplayName), Key("site_permissions", &Role::SitePermissions),
                Key("organization_permissions", &Role::OrganizationPermissions),
                Key("user_permissions", &Role::UserPermissions))

// One element of the role lists: a role and whether the caller may assign it.
struct AssignableRoles {
  Role role;  // inline: its keys stand at this record's level
  bool Assignable = false;
  bool BuiltIn = false;

  std::string FullName() const { return role.FullName(); }
  friend bool operator==(const AssignableRoles&, const AssignableRoles&) = default;
};
VORLASDK_RECORD(AssignableRoles, Inline(&AssignableRoles::role), Key("assignable", &AssignableRoles::Assignable),
                Key("built_in", &AssignableRoles::BuiltIn))

// The body that creates or changes a custom role; the organization goes into
// the path, not here.
struct CustomRoleRequest {
  std::string Name;
  std::string DisplayName;
  PermissionList SitePermissions;
  PermissionList OrganizationPermissions;
  PermissionList UserPermissions;
  friend bool operator==(const CustomRoleRequest&, const CustomRoleRequest&) = default;
};
VORLASDK_RECORD(CustomRoleRequest, Key("name", &CustomRoleRequest::Name),
                Key("display_name", &CustomRoleRequest::DisplayName),
                Key("site_permissions", &CustomRoleRequest::SitePermissions),
                Key("organization_permissions", &CustomRoleRequest::OrganizationPermissions),
                Key("user_permissions", &CustomRoleRequest::UserPermissions))

// The role operations of Client. A failure of the request routine is
// returned unchanged.
class RolesEndpoints {
 public:
  platform::Result<std::vector<AssignableRoles>> ListSiteRoles(const platform::Context& ctx) const;
  platform::Result<std::vector<AssignableRoles>> ListOrganizationRoles(const platform::Context& ctx,
                                                                       const platform::UUID& org) const;
  // The role's OrganizationID text fills the path (escaped, not checked);
  // the body is its name, display name and permission lists.
  platform::Result<Role> CreateOrganizationRole(const platform::Context& ctx, const Role& role) const;
  platform::Result<Role> UpdateOrganizationRole(const platform::Context& ctx, const Role& role) const;
  platform::Error DeleteOrganizationRole(const platform::Context& ctx, const platform::UUID& org,
                                         std::string_view name) const;

 protected:
  ~RolesEndpoints() = default;
  // The core of the Client this family is a base of.
  virtual const ClientCore& self() const = 0;
};

}  // namespace vorlasdk

/*
 * Implements the role calls and the naming helpers of the role records. Each call pairs a constant
 * endpoint description with path arguments and, for create and update, a body derived from the
 * Role. The organization travels in the path, so that body leaves it out.
 */
#include "vorlasdk/roles.h"

#include "vorlasdk/core.h"
#include "vorlasdk/endpoint.h"

namespace vorlasdk {
namespace {

using platform::Context;
using platform::Result;

constexpr Endpoint<std::vector<AssignableRoles>> kListSiteRoles{"GET", "/api/v2/users/roles", Status::Exact(200),
                                                                Wrap::kNone};
constexpr Endpoint<std::vector<AssignableRoles>> kListOrganizationRoles{"GET", "/api/v2/organizations/%s/members/roles",
                                                                        Status::Exact(200), Wrap::kNone};
constexpr Endpoint<Role> kCreateOrganizationRole{"POST", "/api/v2/organizations/%s/members/roles", Status::Exact(200),
                                                 Wrap::kNone};
constexpr Endpoint<Role> kUpdateOrganizationRole{"PUT", "/api/v2/organizations/%s/members/roles", Status::Exact(200),
                                                 Wrap::kNone};
// Unlike the other role endpoints, success here is 204 and there is no record to decode.
constexpr Endpoint<void> kDeleteOrganizationRole{"DELETE", "/api/v2/organizations/%s/members/roles/%s",
                                                 Status::Exact(204), Wrap::kNone};

// Initialises by position: the three permission lists share one type, so swapping two would still
// compile. Absent lists stay absent rather than becoming empty.
CustomRoleRequest RequestOf(const Role& role) {
  return {role.Name, role.DisplayName, role.SitePermissions, role.OrganizationPermissions, role.UserPermissions};
}

// For example, "auditor" with organization "42" gives "auditor:42"; with an empty organization it
// stays "auditor", without a trailing colon.
std::string NameWithOrganization(const std::string& name, const std::string& org) {
  return org.empty() ? name : name + ":" + org;
}

}  // namespace

std::string SlimRole::String() const { return DisplayName.empty() ? Name : DisplayName; }
std::string SlimRole::UniqueName() const { return NameWithOrganization(Name, OrganizationID); }
std::string Role::FullName() const { return NameWithOrganization(Name, OrganizationID); }

Result<std::vector<AssignableRoles>> RolesEndpoints::ListSiteRoles(const Context& ctx) const {
  return Call(self(), ctx, kListSiteRoles, {});
}

Result<std::vector<AssignableRoles>> RolesEndpoints::ListOrganizationRoles(const Context& ctx,
                                                                           const platform::UUID& org) const {
  return Call(self(), ctx, kListOrganizationRoles, {org});
}

Result<Role> RolesEndpoints::CreateOrganizationRole(const Context& ctx, const Role& role) const {
  return Call(self(), ctx, kCreateOrganizationRole, {role.OrganizationID}, RequestOf(role));
}

// The path names just the organization, so the role to change is identified by the name in the
// body.
Result<Role> RolesEndpoints::UpdateOrganizationRole(const Context& ctx, const Role& role) const {
  return Call(self(), ctx, kUpdateOrganizationRole, {role.OrganizationID}, RequestOf(role));
}

platform::Error RolesEndpoints::DeleteOrganizationRole(const Context& ctx, const platform::UUID& org,
                                                       std::string_view name) const {
  // Path arguments fill the placeholders in order, organization first and then role name.
  auto r = Call(self(), ctx, kDeleteOrganizationRole, {org, name});
  // An empty Error means success.
  return r ? platform::Error() : r.error();
}

}  // namespace vorlasdk

/*
 * Sends the organization and membership requests by pairing methods with constant endpoint rows. A
 * row fixes the HTTP method, the path pattern, the accepted statuses, the decoded type and how a
 * failure of the request routine is wrapped. The methods hand their row to the shared Call with
 * the client core, the context, the path arguments and, where there is one, the request record.
 * Nothing is kept between calls, so a change to a route or its accepted status belongs in the row,
 * not in the method.
 */
#include "vorlasdk/organizations.h"

#include "vorlasdk/core.h"
#include "vorlasdk/endpoint.h"

namespace vorlasdk {
namespace {

using platform::Context;
using platform::Result;
using platform::UUID;

constexpr Endpoint<std::vector<Organization>> kOrganizations{"GET", "/api/v2/organizations", Status::Exact(200),
                                                             Wrap::kExecuteRequest};
// The one %s takes a name or an ID's text, which is why lookups by name and by ID can share this
// row.
constexpr Endpoint<Organization> kOrganizationByName{"GET", "/api/v2/organizations/%s", Status::Exact(200),
                                                     Wrap::kExecuteRequest};
// Creation must answer 201, so even a 200 counts as a failure here.
constexpr Endpoint<Organization> kCreateOrganization{"POST", "/api/v2/organizations", Status::Exact(201), Wrap::kNone};
constexpr Endpoint<Organization> kUpdateOrganization{"PATCH", "/api/v2/organizations/%s", Status::Exact(200),
                                                     Wrap::kExecuteRequest};
// Deleting an organization must answer 200, while deleting a member below must answer 204; the two
// are not interchangeable.
constexpr Endpoint<void> kDeleteOrganization{"DELETE", "/api/v2/organizations/%s", Status::Exact(200),
                                             Wrap::kExecuteRequest};

// Adding a member expects 200, not the 201 of creating an organization.
constexpr Endpoint<OrganizationMember> kPostOrganizationMember{"POST", "/api/v2/organizations/%s/members/%s",
                                                               Status::Exact(200), Wrap::kNone};
constexpr Endpoint<void> kDeleteOrganizationMember{"DELETE", "/api/v2/organizations/%s/members/%s", Status::Exact(204),
                                                   Wrap::kNone};
// The trailing slash is part of the path that is sent.
constexpr Endpoint<std::vector<OrganizationMemberWithUserData>> kOrganizationMembers{
    "GET", "/api/v2/organizations/%s/members/", Status::Exact(200), Wrap::kNone};
constexpr Endpoint<OrganizationMember> kUpdateOrganizationMemberRoles{
    "PUT", "/api/v2/organizations/%s/members/%s/roles", Status::Exact(200), Wrap::kNone};
// A ceiling rather than one exact status: 200 passes and 201 fails.
constexpr Endpoint<std::vector<Organization>> kOrganizationsByUser{"GET", "/api/v2/users/%s/organizations",
                                                                   Status::AtMost(200), Wrap::kNone};
constexpr Endpoint<Organization> kOrganizationByUserAndName{"GET", "/api/v2/users/%s/organizations/%s",
                                                            Status::Exact(200), Wrap::kNone};

// A call on an Endpoint<void> gives a result whose value carries nothing. This drops it: success
// becomes a default Error, which tests false, and a failure passes through unchanged.
platform::Error ErrorOf(const Result<std::monostate>& r) { return r ? platform::Error() : r.error(); }

}  // namespace

Result<std::vector<Organization>> OrganizationsEndpoints::Organizations(const Context& ctx) const {
  return Call(self(), ctx, kOrganizations, {});
}

Result<Organization> OrganizationsEndpoints::OrganizationByName(const Context& ctx, std::string_view name) const {
  return Call(self(), ctx, kOrganizationByName, {name});
}

Result<Organization> OrganizationsEndpoints::Organization(const Context& ctx, const UUID& id) const {
  // Going through the name lookup gives both the same accepted status and the same error prefix.
  return OrganizationByName(ctx, id.String());
}

Result<Organization> OrganizationsEndpoints::CreateOrganization(const Context& ctx,
                                                                const CreateOrganizationRequest& req) const {
  // Empty optional texts are left out of the body: a request with only Name "dev" sends just the
  // "name" key.
  return Call(self(), ctx, kCreateOrganization, {}, req);
}

Result<Organization> OrganizationsEndpoints::UpdateOrganization(const Context& ctx, std::string_view organization,
                                                                const UpdateOrganizationRequest& req) const {
  // The path argument picks the organization and req.Name carries the new name. Passing "dev" with
  // Name "ops" patches /api/v2/organizations/dev and asks for "ops".
  return Call(self(), ctx, kUpdateOrganization, {organization}, req);
}

platform::Error OrganizationsEndpoints::DeleteOrganization(const Context& ctx, std::string_view organization) const {
  return ErrorOf(Call(self(), ctx, kDeleteOrganization, {organization}));
}

Result<OrganizationMember> OrganizationsEndpoints::PostOrganizationMember(const Context& ctx, const UUID& org,
                                                                          std::string_view user) const {
  // Arguments fill the %s places from left to right, so org must come before user. Leaving out a
  // request record sends no body.
  return Call(self(), ctx, kPostOrganizationMember, {org, user});
}

platform::Error OrganizationsEndpoints::DeleteOrganizationMember(const Context& ctx, const UUID& org,
                                                                 std::string_view user) const {
  // Success has no record to return, so ErrorOf reduces the result to its error.
  return ErrorOf(Call(self(), ctx, kDeleteOrganizationMember, {org, user}));
}

Result<std::vector<OrganizationMemberWithUserData>> OrganizationsEndpoints::OrganizationMembers(const Context& ctx,
                                                                                                const UUID& org) const {
  return Call(self(), ctx, kOrganizationMembers, {org});
}

Result<OrganizationMember> OrganizationsEndpoints::UpdateOrganizationMemberRoles(const Context& ctx, const UUID& org,
                                                                                 std::string_view user,
                                                                                 const UpdateRoles& req) const {
  // The path names the organization and the member, and the body carries only the roles record.
  return Call(self(), ctx, kUpdateOrganizationMemberRoles, {org, user}, req);
}

Result<std::vector<Organization>> OrganizationsEndpoints::OrganizationsByUser(const Context& ctx,
                                                                              std::string_view user) const {
  return Call(self(), ctx, kOrganizationsByUser, {user});
}

Result<Organization> OrganizationsEndpoints::OrganizationByUserAndName(const Context& ctx, std::string_view user,
                                                                       std::string_view name) const {
  // Here the user fills the first place and the organization name the second, the reverse of the
  // member paths, where the organization leads.
  return Call(self(), ctx, kOrganizationByUserAndName, {user, name});
}

}  // namespace vorlasdk

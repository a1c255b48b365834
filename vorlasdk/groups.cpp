/*
 * Each group operation passes a constant row, holding method, path pattern, accepted status and
 * error wrapping, to Call, together with the path values and, for creating and patching, a request
 * record. Listing differs: its filter is encoded by GroupArguments::Query and put on the request
 * by an option, so the path takes no values. GroupsByOrganization is that same listing with one
 * filter field set.
 */
#include "vorlasdk/groups.h"

#include "platform/http/url.h"
#include "vorlasdk/core.h"
#include "vorlasdk/endpoint.h"

namespace vorlasdk {
namespace {

using platform::Context;
using platform::Result;
using platform::UUID;

// Creating succeeds on 201 alone, so an answer of 200 is reported as an error, unlike in the rows
// below.
constexpr Endpoint<Group> kCreateGroup{"POST", "/api/v2/organizations/%s/groups", Status::Exact(201),
                                       Wrap::kMakeRequest};
// The filter's query is put behind the "?" by withFilterQuery.
constexpr Endpoint<std::vector<Group>> kGroups{"GET", "/api/v2/groups?", Status::Exact(200), Wrap::kMakeRequest};
constexpr Endpoint<Group> kGroupByOrgAndName{"GET", "/api/v2/organizations/%s/groups/%s", Status::Exact(200),
                                             Wrap::kMakeRequest};
constexpr Endpoint<Group> kGroup{"GET", "/api/v2/groups/%s", Status::Exact(200), Wrap::kMakeRequest};
constexpr Endpoint<Group> kPatchGroup{"PATCH", "/api/v2/groups/%s", Status::Exact(200), Wrap::kMakeRequest};
constexpr Endpoint<void> kDeleteGroup{"DELETE", "/api/v2/groups/%s", Status::Exact(200), Wrap::kMakeRequest};

// Sets the request's query to an already encoded text; the "?" of the path
// stays even when the text is empty.
RequestOption withFilterQuery(std::string encoded) {
  // The closure owns the encoded text, so the option stays usable after the string passed in is
  // gone.
  return [encoded = std::move(encoded)](platform::http::Request& r) { r.url.raw_query = encoded; };
}

}  // namespace

std::string GroupArguments::Query() const {
  platform::http::Values q;
  if (!Organization.empty()) q.Set("organization", Organization);
  if (!HasMember.empty()) q.Set("has_member", HasMember);
  if (!GroupIDs.empty()) {
    std::string ids;
    for (const UUID& id : GroupIDs) {
      // The comma is added before each ID but the first. Encode then escapes it, so two IDs A and
      // B travel as "A%2CB" in one parameter.
      if (!ids.empty()) ids += ',';
      ids += id.String();
    }
    q.Set("group_ids", ids);
  }
  return q.Encode();
}

Result<Group> GroupsEndpoints::CreateGroup(const Context& ctx, const UUID& org, const CreateGroupRequest& req) const {
  return Call(self(), ctx, kCreateGroup, {org}, req);
}

Result<std::vector<Group>> GroupsEndpoints::Groups(const Context& ctx, const GroupArguments& args) const {
  // The null argument stands in the body's place, so the request has no body and the option can
  // follow it.
  return Call(self(), ctx, kGroups, {}, nullptr, {withFilterQuery(args.Query())});
}

Result<std::vector<Group>> GroupsEndpoints::GroupsByOrganization(const Context& ctx, const UUID& org) const {
  GroupArguments args;
  args.Organization = org.String();
  return Groups(ctx, args);
}

Result<Group> GroupsEndpoints::GroupByOrgAndName(const Context& ctx, const UUID& org, std::string_view name) const {
  return Call(self(), ctx, kGroupByOrgAndName, {org, name});
}

Result<Group> GroupsEndpoints::Group(const Context& ctx, const UUID& id) const {
  return Call(self(), ctx, kGroup, {id});
}

Result<Group> GroupsEndpoints::PatchGroup(const Context& ctx, const UUID& id, const PatchGroupRequest& req) const {
  return Call(self(), ctx, kPatchGroup, {id}, req);
}

platform::Error GroupsEndpoints::DeleteGroup(const Context& ctx, const UUID& id) const {
  auto r = Call(self(), ctx, kDeleteGroup, {id});
  // Call gives a Result without a value here; success is turned into an empty Error, which tests
  // as false.
  return r ? platform::Error() : r.error();
}

}  // namespace vorlasdk

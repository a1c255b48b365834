/*
 * Builds and sends the workspace requests of the client. Each method picks an endpoint constant,
 * which fixes verb, path, accepted status and error phrase, and passes it to Call with the core
 * from self(), the path values, the body and any query options. Reads return the decoded record,
 * while changes run their result through errorOf and return only an Error. The query options are
 * closures built here and applied to the query values later, so they own copies of what they need.
 */
#include "vorlasdk/workspaces.h"

#include "platform/base/format.h"
#include "vorlasdk/core.h"
#include "vorlasdk/endpoint.h"
#include "vorlasdk/pagination.h"

namespace vorlasdk {
namespace {

constexpr Endpoint<Workspace> kWorkspace{"GET", "/api/v2/workspaces/%s", Status::Exact(200), Wrap::kNone};
constexpr Endpoint<WorkspacesResponse> kWorkspaces{"GET", "/api/v2/workspaces", Status::Exact(200), Wrap::kNone};
// The slots are filled in order, owner first and then workspace name.
constexpr Endpoint<Workspace> kWorkspaceByOwnerAndName{"GET", "/api/v2/users/%s/workspace/%s", Status::Exact(200),
                                                       Wrap::kNone};
constexpr Endpoint<Workspace> kCreateUserWorkspace{"POST", "/api/v2/users/%s/workspaces", Status::Exact(201),
                                                   Wrap::kNone};
constexpr Endpoint<void> kUpdateWorkspace{"PATCH", "/api/v2/workspaces/%s", Status::Exact(204),
                                          Wrap::Text("update workspace: %w")};
constexpr Endpoint<void> kUpdateWorkspaceAutostart{"PUT", "/api/v2/workspaces/%s/autostart", Status::Exact(204),
                                                   Wrap::Text("update workspace autostart: %w")};
constexpr Endpoint<void> kUpdateWorkspaceTTL{"PUT", "/api/v2/workspaces/%s/ttl", Status::Exact(204),
                                             Wrap::Text("update workspace time until shutdown: %w")};
// A 304 counts as success beside 200, and since the endpoint has no result type the caller cannot
// tell which of the two came back.
constexpr Endpoint<void> kPutExtendWorkspace{"PUT", "/api/v2/workspaces/%s/extend", Status::Either(200, 304),
                                             Wrap::Text("extend workspace time until shutdown: %w")};
// The phrase says "lock" while the path says "dormant"; anything that matches on the error text
// has to look for "update workspace lock".
constexpr Endpoint<void> kUpdateWorkspaceDormancy{"PUT", "/api/v2/workspaces/%s/dormant", Status::Either(200, 304),
                                                  Wrap::Text("update workspace lock: %w")};
constexpr Endpoint<void> kUpdateWorkspaceAutomaticUpdates{"PUT", "/api/v2/workspaces/%s/autoupdates",
                                                          Status::Exact(204),
                                                          Wrap::Text("update workspace automatic updates: %w")};
// Shares its path with kUnfavoriteWorkspace; the verb alone decides whether the mark is set or
// removed.
constexpr Endpoint<void> kFavoriteWorkspace{"PUT", "/api/v2/workspaces/%s/favorite", Status::Exact(204), Wrap::kNone};
constexpr Endpoint<void> kUnfavoriteWorkspace{"DELETE", "/api/v2/workspaces/%s/favorite", Status::Exact(204),
                                              Wrap::kNone};
// Organization comes first, then the member. Both arrive as string views, so swapping them would
// still compile.
constexpr Endpoint<WorkspaceQuota> kWorkspaceQuota{"GET", "/api/v2/organizations/%s/members/%s/workspace-quota",
                                                   Status::Exact(200), Wrap::kNone};
constexpr Endpoint<ResolveAutostartResponse> kResolveAutostart{"GET", "/api/v2/workspaces/%s/resolve-autostart",
                                                               Status::Exact(200), Wrap::kNone};
constexpr Endpoint<WorkspaceBuildTimings> kWorkspaceTimings{"GET", "/api/v2/workspaces/%s/timings", Status::Exact(200),
                                                            Wrap::kNone};

// Reduces a result to its error for the changes, whose endpoints carry no value: success gives an
// empty Error, failure gives the error of the result.
template <class T>
platform::Error errorOf(const platform::Result<T>& r) {
  return r ? platform::Error() : r.error();
}

// Makes the option that sets "include_deleted". With IncludeDeleted set it sends "true"; without
// it, `always` decides between an explicit "false" and leaving the key out altogether.
RequestOption includeDeleted(const WorkspaceOptions& opts, bool always) {
  // Captured by value, because the closure runs after this function has returned and its
  // parameters are gone.
  return QueryOption([opts, always](platform::http::Values& q) {
    if (opts.IncludeDeleted) {
      q.Set("include_deleted", "true");
    } else if (always) {
      q.Set("include_deleted", "false");
    }
  });
}

}  // namespace

// Owner "ann" and name "dev" give "ann/dev".
std::string Workspace::FullName() const { return platform::Sprintf("%s/%s", OwnerName, Name); }

// Builds the search text at once and stores it in the option, so later changes to the filter do
// not reach a request option already made. Owner "ann", Name "dev" and FilterQuery "outdated:true"
// give owner:"ann" name:"dev" outdated:true. Limit and Offset are not part of it; Workspaces sends
// them separately.
RequestOption WorkspaceFilter::asRequestOption() const {
  std::string terms;
  // Puts the blank in only when a term is already there, so the text has no leading blank
  // whichever field is the first one set.
  auto add = [&terms](const std::string& term) {
    if (!terms.empty()) terms += " ";
    terms += term;
  };
  // %q quotes the value, so a blank inside it stays within its term instead of starting a new one.
  if (!Owner.empty()) add(platform::Sprintf("owner:%q", Owner));
  if (!Name.empty()) add(platform::Sprintf("name:%q", Name));
  if (!Template.empty()) add(platform::Sprintf("template:%q", Template));
  if (!Status.empty()) add(platform::Sprintf("status:%q", Status));
  // Not quoted, since it may hold several terms of its own; quoting would turn them into one.
  if (!FilterQuery.empty()) add(FilterQuery);
  return QueryOption([terms](platform::http::Values& q) { q.Set("q", terms); });
}

// Common path of Workspace and DeletedWorkspace, which differ only in the options they pass. The
// nullptr stands in the body's position so that the options can follow it.
platform::Result<Workspace> WorkspacesEndpoints::getWorkspace(const platform::Context& ctx, const platform::UUID& id,
                                                              std::vector<RequestOption> opts) const {
  return Call(self(), ctx, kWorkspace, {id}, nullptr, std::move(opts));
}

platform::Result<Workspace> WorkspacesEndpoints::Workspace(const platform::Context& ctx,
                                                           const platform::UUID& id) const {
  // With no options the "include_deleted" key is not sent at all, unlike in
  // WorkspaceByOwnerAndName.
  return getWorkspace(ctx, id, {});
}

platform::Result<Workspace> WorkspacesEndpoints::DeletedWorkspace(const platform::Context& ctx,
                                                                  const platform::UUID& id) const {
  // The second argument has no effect here, because IncludeDeleted is already true and that branch
  // is taken first.
  return getWorkspace(ctx, id, {includeDeleted(WorkspaceOptions{.IncludeDeleted = true}, false)});
}

platform::Result<WorkspacesResponse> WorkspacesEndpoints::Workspaces(const platform::Context& ctx,
                                                                     const WorkspaceFilter& filter) const {
  // The filter's paging fields are moved into a Pagination so that its own option decides how they
  // are written to the query.
  Pagination page;
  page.Limit = filter.Limit;
  page.Offset = filter.Offset;
  // Two options act on the same query: the first sets "q", the second adds the paging.
  return Call(self(), ctx, kWorkspaces, {}, nullptr, {filter.asRequestOption(), page.asRequestOption()});
}

platform::Result<Workspace> WorkspacesEndpoints::WorkspaceByOwnerAndName(const platform::Context& ctx,
                                                                         std::string_view owner, std::string_view name,
                                                                         const WorkspaceOptions& opts) const {
  // Passing true makes the key explicit even for default options, which then send "false".
  return Call(self(), ctx, kWorkspaceByOwnerAndName, {owner, name}, nullptr, {includeDeleted(opts, true)});
}

platform::Result<Workspace> WorkspacesEndpoints::CreateUserWorkspace(const platform::Context& ctx,
                                                                     std::string_view user,
                                                                     const CreateWorkspaceRequest& req) const {
  return Call(self(), ctx, kCreateUserWorkspace, {user}, req);
}

// The organization parameter is left unnamed because it is unused: two calls that differ only in
// it send the same request.
platform::Result<Workspace> WorkspacesEndpoints::CreateWorkspace(const platform::Context& ctx, const platform::UUID&,
                                                                 std::string_view user,
                                                                 const CreateWorkspaceRequest& req) const {
  return CreateUserWorkspace(ctx, user, req);
}

platform::Error WorkspacesEndpoints::UpdateWorkspace(const platform::Context& ctx, const platform::UUID& id,
                                                     const UpdateWorkspaceRequest& req) const {
  return errorOf(Call(self(), ctx, kUpdateWorkspace, {id}, req));
}

platform::Error WorkspacesEndpoints::UpdateWorkspaceAutostart(const platform::Context& ctx, const platform::UUID& id,
                                                              const UpdateWorkspaceAutostartRequest& req) const {
  return errorOf(Call(self(), ctx, kUpdateWorkspaceAutostart, {id}, req));
}

platform::Error WorkspacesEndpoints::UpdateWorkspaceTTL(const platform::Context& ctx, const platform::UUID& id,
                                                        const UpdateWorkspaceTTLRequest& req) const {
  return errorOf(Call(self(), ctx, kUpdateWorkspaceTTL, {id}, req));
}

platform::Error WorkspacesEndpoints::PutExtendWorkspace(const platform::Context& ctx, const platform::UUID& id,
                                                        const PutExtendWorkspaceRequest& req) const {
  return errorOf(Call(self(), ctx, kPutExtendWorkspace, {id}, req));
}

// The request type is qualified because, after the method's name, a plain UpdateWorkspaceDormancy
// would mean the method and not the struct.
platform::Error WorkspacesEndpoints::UpdateWorkspaceDormancy(const platform::Context& ctx, const platform::UUID& id,
                                                             const vorlasdk::UpdateWorkspaceDormancy& req) const {
  return errorOf(Call(self(), ctx, kUpdateWorkspaceDormancy, {id}, req));
}

platform::Error WorkspacesEndpoints::UpdateWorkspaceAutomaticUpdates(
    const platform::Context& ctx, const platform::UUID& id, const UpdateWorkspaceAutomaticUpdatesRequest& req) const {
  return errorOf(Call(self(), ctx, kUpdateWorkspaceAutomaticUpdates, {id}, req));
}

platform::Error WorkspacesEndpoints::FavoriteWorkspace(const platform::Context& ctx, const platform::UUID& id) const {
  // No body is passed; the ID in the path and the verb say everything.
  return errorOf(Call(self(), ctx, kFavoriteWorkspace, {id}));
}

platform::Error WorkspacesEndpoints::UnfavoriteWorkspace(const platform::Context& ctx, const platform::UUID& id) const {
  return errorOf(Call(self(), ctx, kUnfavoriteWorkspace, {id}));
}

// The return type stands before the class name, so WorkspaceQuota still means the struct there;
// inside the class the header has to qualify it.
platform::Result<WorkspaceQuota> WorkspacesEndpoints::WorkspaceQuota(const platform::Context& ctx,
                                                                     std::string_view organization,
                                                                     std::string_view user) const {
  return Call(self(), ctx, kWorkspaceQuota, {organization, user});
}

platform::Result<ResolveAutostartResponse> WorkspacesEndpoints::ResolveAutostart(const platform::Context& ctx,
                                                                                 std::string_view workspace) const {
  // The workspace comes as text here, not as a UUID like in most calls of this class, and is
  // handed on without a check of its form.
  return Call(self(), ctx, kResolveAutostart, {workspace});
}

platform::Result<WorkspaceBuildTimings> WorkspacesEndpoints::WorkspaceTimings(const platform::Context& ctx,
                                                                              const platform::UUID& id) const {
  return Call(self(), ctx, kWorkspaceTimings, {id});
}

}  // namespace vorlasdk

/*
 * Turns calls on workspace proxies and regions into HTTP requests. Each constant ties a verb and
 * path pattern to the status that counts as success and the type read from the answer; a method
 * hands one to Call with the core from self(), the path values and, where there is one, the body.
 * The by-ID methods run through their by-name counterparts, so both forms share one endpoint.
 */
#include "vorlasdk/workspaceproxies.h"

#include "vorlasdk/core.h"
#include "vorlasdk/endpoint.h"

namespace vorlasdk {
namespace {

using platform::Context;
using platform::Result;
using platform::UUID;

constexpr Endpoint<UpdateWorkspaceProxyResponse> kCreateWorkspaceProxy{"POST", "/api/v2/workspaceproxies",
                                                                       Status::Exact(201), Wrap::kMakeRequest};
constexpr Endpoint<RegionsResponse<WorkspaceProxy>> kWorkspaceProxies{"GET", "/api/v2/workspaceproxies",
                                                                      Status::Exact(200), Wrap::kMakeRequest};
constexpr Endpoint<UpdateWorkspaceProxyResponse> kPatchWorkspaceProxy{"PATCH", "/api/v2/workspaceproxies/%s",
                                                                      Status::Exact(200), Wrap::kMakeRequest};
constexpr Endpoint<void> kDeleteWorkspaceProxyByName{"DELETE", "/api/v2/workspaceproxies/%s", Status::Exact(200),
                                                     Wrap::kMakeRequest};
constexpr Endpoint<WorkspaceProxy> kWorkspaceProxyByName{"GET", "/api/v2/workspaceproxies/%s", Status::Exact(200),
                                                         Wrap::kMakeRequest};
constexpr Endpoint<RegionsResponse<Region>> kRegions{"GET", "/api/v2/regions", Status::Exact(200), Wrap::kMakeRequest};

}  // namespace

Result<UpdateWorkspaceProxyResponse> WorkspaceProxiesEndpoints::CreateWorkspaceProxy(
    const Context& ctx, const CreateWorkspaceProxyRequest& req) const {
  return Call(self(), ctx, kCreateWorkspaceProxy, {}, req);
}

Result<RegionsResponse<WorkspaceProxy>> WorkspaceProxiesEndpoints::WorkspaceProxies(const Context& ctx) const {
  return Call(self(), ctx, kWorkspaceProxies, {});
}

// Path and body take the ID from the same field, so they cannot disagree. The parameter type is
// qualified because the method's own name hides the struct here.
Result<UpdateWorkspaceProxyResponse> WorkspaceProxiesEndpoints::PatchWorkspaceProxy(
    const Context& ctx, const vorlasdk::PatchWorkspaceProxy& req) const {
  return Call(self(), ctx, kPatchWorkspaceProxy, {req.ID}, req);
}

platform::Error WorkspaceProxiesEndpoints::DeleteWorkspaceProxyByName(const Context& ctx, std::string_view name) const {
  auto r = Call(self(), ctx, kDeleteWorkspaceProxyByName, {name});
  // A success has no value to hand on, so it becomes an empty Error.
  return r ? platform::Error() : r.error();
}

// The ID's text fills the path slot that a name would take.
platform::Error WorkspaceProxiesEndpoints::DeleteWorkspaceProxyByID(const Context& ctx, const UUID& id) const {
  return DeleteWorkspaceProxyByName(ctx, id.String());
}

Result<WorkspaceProxy> WorkspaceProxiesEndpoints::WorkspaceProxyByName(const Context& ctx,
                                                                       std::string_view name) const {
  return Call(self(), ctx, kWorkspaceProxyByName, {name});
}

Result<WorkspaceProxy> WorkspaceProxiesEndpoints::WorkspaceProxyByID(const Context& ctx, const UUID& id) const {
  return WorkspaceProxyByName(ctx, id.String());
}

Result<std::vector<Region>> WorkspaceProxiesEndpoints::Regions(const Context& ctx) const {
  auto r = Call(self(), ctx, kRegions, {});
  if (!r) return r.error();
  // An absent list becomes an empty vector, so callers cannot tell the two apart; WorkspaceProxies
  // keeps the difference by returning the optional.
  return r->Regions.value_or(std::vector<Region>{});
}

}  // namespace vorlasdk

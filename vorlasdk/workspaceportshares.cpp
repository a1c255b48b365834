/*
 * Sends the list, upsert and delete requests for the shared ports of a workspace. All three use
 * one path and differ in the HTTP method, with the workspace in the path and the agent and port in
 * the JSON body. ValidPortProtocol stands apart: no operation here calls it.
 */
#include "vorlasdk/workspaceportshares.h"

#include "vorlasdk/core.h"
#include "vorlasdk/endpoint.h"

namespace vorlasdk {
namespace {

constexpr Endpoint<WorkspaceAgentPortShares> kGetPortShares{"GET", "/api/v2/workspaces/%s/port-share",
                                                            Status::Exact(200), Wrap::kNone};
// Expects 200 whether the share was created or changed, so the status does not tell the two apart.
constexpr Endpoint<WorkspaceAgentPortShare> kUpsertPortShare{"POST", "/api/v2/workspaces/%s/port-share",
                                                             Status::Exact(200), Wrap::kNone};
constexpr Endpoint<void> kDeletePortShare{"DELETE", "/api/v2/workspaces/%s/port-share", Status::Exact(200),
                                          Wrap::kNone};

}  // namespace

// Case matters: "HTTPS" and an empty text both give false.
bool ValidPortProtocol(std::string_view protocol) {
  return protocol == kWorkspaceAgentPortShareProtocolHTTP || protocol == kWorkspaceAgentPortShareProtocolHTTPS;
}

platform::Result<WorkspaceAgentPortShares> WorkspacePortSharesEndpoints::GetWorkspaceAgentPortShares(
    const platform::Context& ctx, const platform::UUID& workspace) const {
  return Call(self(), ctx, kGetPortShares, {workspace});
}

platform::Result<WorkspaceAgentPortShare> WorkspacePortSharesEndpoints::UpsertWorkspaceAgentPortShare(
    const platform::Context& ctx, const platform::UUID& workspace,
    const UpsertWorkspaceAgentPortShareRequest& req) const {
  return Call(self(), ctx, kUpsertPortShare, {workspace}, req);
}

platform::Error WorkspacePortSharesEndpoints::DeleteWorkspaceAgentPortShare(
    const platform::Context& ctx, const platform::UUID& workspace,
    const DeleteWorkspaceAgentPortShareRequest& req) const {
  auto r = Call(self(), ctx, kDeletePortShare, {workspace}, req);
  // Success carries no value, so it becomes a default Error.
  return r ? platform::Error() : r.error();
}

}  // namespace vorlasdk

/*
 * Stores and reads a workspace agent's Xray scan through two endpoint constants that share one
 * path and differ in method, expected status and result type. Each method passes its constant to
 * Call together with the client core that self() supplies, so no state is kept here.
 */
#include "vorlasdk/jfrog.h"

#include "vorlasdk/core.h"
#include "vorlasdk/endpoint.h"

namespace vorlasdk {
namespace {

constexpr Endpoint<void> kPostJFrogXrayScan{"POST", "/api/v2/integrations/jfrog/xray-scan", Status::Exact(201),
                                            Wrap::kMakeRequest};
constexpr Endpoint<JFrogXrayScan> kJFrogXRayScan{"GET", "/api/v2/integrations/jfrog/xray-scan", Status::Exact(200),
                                                 Wrap::kMakeRequest};

}  // namespace

platform::Error JFrogEndpoints::PostJFrogXrayScan(const platform::Context& ctx, const JFrogXrayScan& scan) const {
  // The scan travels as the request body. The result tests true on success, so it is turned into
  // an empty error there.
  auto r = Call(self(), ctx, kPostJFrogXrayScan, {}, scan);
  return r ? platform::Error() : r.error();
}

platform::Result<JFrogXrayScan> JFrogEndpoints::JFrogXRayScan(const platform::Context& ctx,
                                                              const platform::UUID& workspace_id,
                                                              const platform::UUID& agent_id) const {
  // A UUID's text is never empty, so both keys always travel.
  return Call(self(), ctx, kJFrogXRayScan, {}, nullptr,
              {WithQueryParam("workspace_id", workspace_id.String()), WithQueryParam("agent_id", agent_id.String())});
}

}  // namespace vorlasdk

/*
 * Fetches the replica list by handing a constant endpoint description to the shared Call routine,
 * with no path arguments since the path has no placeholders.
 */
#include "vorlasdk/replicas.h"

#include "vorlasdk/core.h"
#include "vorlasdk/endpoint.h"

namespace vorlasdk {
namespace {

constexpr Endpoint<std::vector<Replica>> kReplicas{"GET", "/api/v2/replicas", Status::Exact(200),
                                                   Wrap::kExecuteRequest};

}  // namespace

platform::Result<std::vector<Replica>> ReplicasEndpoints::Replicas(const platform::Context& ctx) const {
  return Call(self(), ctx, kReplicas, {});
}

}  // namespace vorlasdk

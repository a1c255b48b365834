#include "vorlasdk/replicas.h"

#include "vorlasdk/client.h"
#include "vorlasdk/endpoint.h"

namespace vorlasdk {
namespace {

constexpr Endpoint<std::vector<Replica>> kReplicas{"GET", "/api/v2/replicas", Status::Exact(200),
                                                   Wrap::kExecuteRequest};

}  // namespace

const Client& ReplicasEndpoints::self() const { return static_cast<const Client&>(*this); }

platform::Result<std::vector<Replica>> ReplicasEndpoints::Replicas(const platform::Context& ctx) const {
  return Call(self(), ctx, kReplicas, {});
}

}  // namespace vorlasdk

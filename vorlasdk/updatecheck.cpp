#include "vorlasdk/updatecheck.h"

#include "vorlasdk/client.h"
#include "vorlasdk/endpoint.h"

namespace vorlasdk {
namespace {

constexpr Endpoint<UpdateCheckResponse> kUpdateCheck{"GET", "/api/v2/updatecheck", Status::Exact(200), Wrap::kNone};

}  // namespace

const Client& UpdateCheckEndpoints::self() const { return static_cast<const Client&>(*this); }

platform::Result<UpdateCheckResponse> UpdateCheckEndpoints::UpdateCheck(const platform::Context& ctx) const {
  return Call(self(), ctx, kUpdateCheck, {});
}

}  // namespace vorlasdk

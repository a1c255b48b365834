/*
 * Fetches the server's update record with one fixed GET through Call, accepting only status 200
 * and returning any failure as given.
 */
#include "vorlasdk/updatecheck.h"

#include "vorlasdk/core.h"
#include "vorlasdk/endpoint.h"

namespace vorlasdk {
namespace {

constexpr Endpoint<UpdateCheckResponse> kUpdateCheck{"GET", "/api/v2/updatecheck", Status::Exact(200), Wrap::kNone};

}  // namespace

platform::Result<UpdateCheckResponse> UpdateCheckEndpoints::UpdateCheck(const platform::Context& ctx) const {
  return Call(self(), ctx, kUpdateCheck, {});
}

}  // namespace vorlasdk

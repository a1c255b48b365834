/*
 * Sends a map of named permission checks in one POST and returns a map of verdicts, so callers
 * match answers to checks by the names they chose.
 */
#include "vorlasdk/authorization.h"

#include "vorlasdk/core.h"
#include "vorlasdk/endpoint.h"

namespace vorlasdk {
namespace {

constexpr Endpoint<AuthorizationResponse> kAuthCheck{"POST", "/api/v2/authcheck", Status::Exact(200), Wrap::kNone};

}  // namespace

platform::Result<AuthorizationResponse> AuthorizationEndpoints::AuthCheck(const platform::Context& ctx,
                                                                          const AuthorizationRequest& req) const {
  return Call(self(), ctx, kAuthCheck, {}, req);
}

}  // namespace vorlasdk

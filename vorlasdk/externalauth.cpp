/*
 * Sends the external authentication requests. Each method pairs a constant endpoint, which fixes
 * the verb, path pattern and accepted status, with its arguments and passes both to Call along
 * with the client core from self(). Endpoints typed void yield no record, so their results go
 * through ErrorOf to become a plain error.
 */
#include "vorlasdk/externalauth.h"

#include "vorlasdk/core.h"
#include "vorlasdk/endpoint.h"

namespace vorlasdk {
namespace {

using platform::Context;
using platform::Error;
using platform::Result;

// The provider fills the %s as one escaped segment, so "a/b" asks for /api/v2/external-auth/a%2Fb.
constexpr Endpoint<::vorlasdk::ExternalAuth> kExternalAuthByID{"GET", "/api/v2/external-auth/%s", Status::Exact(200),
                                                               Wrap::kNone};
constexpr Endpoint<void> kUnlinkExternalAuthByID{"DELETE", "/api/v2/external-auth/%s", Status::Exact(200), Wrap::kNone};
constexpr Endpoint<::vorlasdk::ExternalAuthDevice> kExternalAuthDeviceByID{"GET", "/api/v2/external-auth/%s/device",
                                                                           Status::Exact(200), Wrap::kNone};
// Shares its path with the GET above; the verb and the 204 set it apart, and a 200 here counts as
// a rejection.
constexpr Endpoint<void> kExternalAuthDeviceExchange{"POST", "/api/v2/external-auth/%s/device", Status::Exact(204),
                                                     Wrap::kNone};
constexpr Endpoint<ListUserExternalAuthResponse> kListExternalAuths{"GET", "/api/v2/external-auth", Status::Exact(200),
                                                                    Wrap::kNone};

// A default Error means success and tests false, so callers can write if (err).
Error ErrorOf(const Result<std::monostate>& r) { return r ? Error() : r.error(); }

}  // namespace

Result<::vorlasdk::ExternalAuth> ExternalAuthEndpoints::ExternalAuthByID(const Context& ctx,
                                                                         std::string_view provider) const {
  return Call(self(), ctx, kExternalAuthByID, {provider});
}

platform::Error ExternalAuthEndpoints::UnlinkExternalAuthByID(const Context& ctx, std::string_view provider) const {
  return ErrorOf(Call(self(), ctx, kUnlinkExternalAuthByID, {provider}));
}

Result<::vorlasdk::ExternalAuthDevice> ExternalAuthEndpoints::ExternalAuthDeviceByID(const Context& ctx,
                                                                                     std::string_view provider) const {
  return Call(self(), ctx, kExternalAuthDeviceByID, {provider});
}

// Inside the class this method's name hides the struct of the same name, hence the ::vorlasdk:: on
// the parameter type.
platform::Error ExternalAuthEndpoints::ExternalAuthDeviceExchange(
    const Context& ctx, std::string_view provider, const ::vorlasdk::ExternalAuthDeviceExchange& req) const {
  return ErrorOf(Call(self(), ctx, kExternalAuthDeviceExchange, {provider}, req));
}

Result<ListUserExternalAuthResponse> ExternalAuthEndpoints::ListExternalAuths(const Context& ctx) const {
  // The path has no %s, so the argument list is empty.
  return Call(self(), ctx, kListExternalAuths, {});
}

}  // namespace vorlasdk

/*
 * Manages OAuth2 provider apps and their secrets, and revokes an app's tokens, with one HTTP
 * request per call. Constant endpoints hold the method, path pattern, accepted status and answer
 * type; the methods add ids, a body or query options and hand everything to Call along with the
 * core from self(). Calls without an answer are reduced to a plain error by ErrorOf. No state is
 * kept between calls, so an id returned by one must be passed to the next by the caller.
 */
#include "vorlasdk/oauth2.h"

#include "vorlasdk/core.h"
#include "vorlasdk/endpoint.h"

namespace vorlasdk {
namespace {

using platform::Context;
using platform::Error;
using platform::Result;
using platform::UUID;

constexpr Endpoint<std::vector<::vorlasdk::OAuth2ProviderApp>> kOAuth2ProviderApps{
    "GET", "/api/v2/oauth2-provider/apps", Status::Exact(200), Wrap::kNone};
constexpr Endpoint<::vorlasdk::OAuth2ProviderApp> kOAuth2ProviderApp{"GET", "/api/v2/oauth2-provider/apps/%s",
                                                                     Status::Exact(200), Wrap::kNone};
// Creation is expected to answer 201, unlike the update below, which shares the answer type but
// expects 200.
constexpr Endpoint<::vorlasdk::OAuth2ProviderApp> kPostOAuth2ProviderApp{"POST", "/api/v2/oauth2-provider/apps",
                                                                         Status::Exact(201), Wrap::kNone};
constexpr Endpoint<::vorlasdk::OAuth2ProviderApp> kPutOAuth2ProviderApp{"PUT", "/api/v2/oauth2-provider/apps/%s",
                                                                        Status::Exact(200), Wrap::kNone};
// Status 204 comes without a body, hence the void answer type.
constexpr Endpoint<void> kDeleteOAuth2ProviderApp{"DELETE", "/api/v2/oauth2-provider/apps/%s", Status::Exact(204),
                                                  Wrap::kNone};
constexpr Endpoint<std::vector<OAuth2ProviderAppSecret>> kOAuth2ProviderAppSecrets{
    "GET", "/api/v2/oauth2-provider/apps/%s/secrets", Status::Exact(200), Wrap::kNone};
// Creating a secret yields OAuth2ProviderAppSecretFull, a different record from the one the list
// above returns.
constexpr Endpoint<OAuth2ProviderAppSecretFull> kPostOAuth2ProviderAppSecret{
    "POST", "/api/v2/oauth2-provider/apps/%s/secrets", Status::Exact(201), Wrap::kNone};
// The two placeholders are filled in order, app id first and then secret id. Both are UUIDs, so
// swapping them would compile and address the wrong path.
constexpr Endpoint<void> kDeleteOAuth2ProviderAppSecret{"DELETE", "/api/v2/oauth2-provider/apps/%s/secrets/%s",
                                                        Status::Exact(204), Wrap::kNone};
// Beside "/api/v2", not beneath it.
constexpr Endpoint<void> kRevokeOAuth2ProviderApp{"DELETE", "/oauth2/tokens", Status::Exact(204), Wrap::kNone};

// Keeps only the outcome of a call that has no answer: an empty Error on success, else the call's
// error.
Error ErrorOf(const Result<std::monostate>& r) { return r ? Error() : r.error(); }

// The lambda owns its strings, moved in from the parameters, because the option outlives this
// function; capturing references would leave them dangling by the time the query is filled in.
RequestOption SetQuery(std::string key, std::string value) {
  return QueryOption(
      [key = std::move(key), value = std::move(value)](platform::http::Values& q) { q.Set(key, value); });
}

}  // namespace

Result<std::vector<::vorlasdk::OAuth2ProviderApp>> OAuth2Endpoints::OAuth2ProviderApps(
    const Context& ctx, const OAuth2ProviderAppFilter& filter) const {
  std::vector<RequestOption> opts;
  // A nil user id means no filter: the parameter is left out altogether rather than sent as an
  // all-zero id.
  if (!filter.UserID.IsNil()) opts.push_back(SetQuery("user_id", filter.UserID.String()));
  // The nullptr fills the body position so that the options can follow it; this GET sends no body.
  return Call(self(), ctx, kOAuth2ProviderApps, {}, nullptr, std::move(opts));
}

Result<::vorlasdk::OAuth2ProviderApp> OAuth2Endpoints::OAuth2ProviderApp(const Context& ctx, const UUID& id) const {
  return Call(self(), ctx, kOAuth2ProviderApp, {id});
}

Result<::vorlasdk::OAuth2ProviderApp> OAuth2Endpoints::PostOAuth2ProviderApp(
    const Context& ctx, const PostOAuth2ProviderAppRequest& req) const {
  return Call(self(), ctx, kPostOAuth2ProviderApp, {}, req);
}

// The id selects the app through the path, while the new values travel in the body.
Result<::vorlasdk::OAuth2ProviderApp> OAuth2Endpoints::PutOAuth2ProviderApp(
    const Context& ctx, const UUID& id, const PutOAuth2ProviderAppRequest& req) const {
  return Call(self(), ctx, kPutOAuth2ProviderApp, {id}, req);
}

platform::Error OAuth2Endpoints::DeleteOAuth2ProviderApp(const Context& ctx, const UUID& id) const {
  return ErrorOf(Call(self(), ctx, kDeleteOAuth2ProviderApp, {id}));
}

Result<std::vector<OAuth2ProviderAppSecret>> OAuth2Endpoints::OAuth2ProviderAppSecrets(const Context& ctx,
                                                                                       const UUID& app_id) const {
  return Call(self(), ctx, kOAuth2ProviderAppSecrets, {app_id});
}

// No body is passed: the app id in the path is all the caller supplies.
Result<OAuth2ProviderAppSecretFull> OAuth2Endpoints::PostOAuth2ProviderAppSecret(const Context& ctx,
                                                                                 const UUID& app_id) const {
  return Call(self(), ctx, kPostOAuth2ProviderAppSecret, {app_id});
}

// The secret is addressed beneath its app, so the caller needs both ids.
platform::Error OAuth2Endpoints::DeleteOAuth2ProviderAppSecret(const Context& ctx, const UUID& app_id,
                                                               const UUID& secret_id) const {
  return ErrorOf(Call(self(), ctx, kDeleteOAuth2ProviderAppSecret, {app_id, secret_id}));
}

// The app is named in the query, not the path, giving DELETE /oauth2/tokens?client_id=<app id>;
// the path argument list is therefore empty. The app's own record is the business of
// DeleteOAuth2ProviderApp, which uses a different endpoint.
platform::Error OAuth2Endpoints::RevokeOAuth2ProviderApp(const Context& ctx, const UUID& app_id) const {
  return ErrorOf(Call(self(), ctx, kRevokeOAuth2ProviderApp, {}, nullptr, {SetQuery("client_id", app_id.String())}));
}

}  // namespace vorlasdk

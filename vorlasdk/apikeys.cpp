/*
 * Turns each operation on a user's keys into one HTTP call. A constexpr Endpoint fixes the method,
 * path pattern, accepted status and answer type, and the member function hands it to Call together
 * with self(), the context and the texts for the %s places. Both creating operations then unwrap
 * their answer through KeyOf, so callers get a plain string. No state is kept here between calls.
 */
#include "vorlasdk/apikeys.h"

#include "vorlasdk/core.h"
#include "vorlasdk/endpoint.h"

namespace vorlasdk {
namespace {

using platform::Context;
using platform::Error;
using platform::Result;

constexpr Endpoint<GenerateAPIKeyResponse> kCreateToken{"POST", "/api/v2/users/%s/keys/tokens", Status::AtMost(201),
                                                        Wrap::kNone};
constexpr Endpoint<GenerateAPIKeyResponse> kCreateAPIKey{"POST", "/api/v2/users/%s/keys", Status::AtMost(201),
                                                         Wrap::kNone};
constexpr Endpoint<std::vector<APIKeyWithOwner>> kTokens{"GET", "/api/v2/users/%s/keys/tokens", Status::AtMost(200),
                                                         Wrap::kNone};
constexpr Endpoint<APIKey> kAPIKeyByID{"GET", "/api/v2/users/%s/keys/%s", Status::AtMost(201), Wrap::kNone};
constexpr Endpoint<APIKey> kAPIKeyByName{"GET", "/api/v2/users/%s/keys/tokens/%s", Status::AtMost(201), Wrap::kNone};
constexpr Endpoint<void> kDeleteAPIKey{"DELETE", "/api/v2/users/%s/keys/%s", Status::AtMost(204), Wrap::kNone};
constexpr Endpoint<TokenConfig> kGetTokenConfig{"GET", "/api/v2/users/%s/keys/tokens/tokenconfig", Status::AtMost(200),
                                                Wrap::kNone};

// Takes the result by value so that the key can be moved out of it. The error test must come
// first, as r-> needs a held value.
Result<std::string> KeyOf(Result<GenerateAPIKeyResponse> r) {
  if (!r) return r.error();
  return std::move(r->Key);
}

}  // namespace

RequestOption TokensFilter::asRequestOption() const {
  // The flag is copied into the lambda, so the option does not depend on the filter staying alive.
  // False is sent as include_all=false, not dropped.
  return QueryOption([all = IncludeAll](platform::http::Values& q) { q.Set("include_all", all ? "true" : "false"); });
}

Result<std::string> APIKeysEndpoints::CreateToken(const Context& ctx, std::string_view user,
                                                  const CreateTokenRequest& req) const {
  return KeyOf(Call(self(), ctx, kCreateToken, {user}, req));
}

Result<std::string> APIKeysEndpoints::CreateAPIKey(const Context& ctx, std::string_view user) const {
  return KeyOf(Call(self(), ctx, kCreateAPIKey, {user}));
}

Result<std::vector<APIKeyWithOwner>> APIKeysEndpoints::Tokens(const Context& ctx, std::string_view user,
                                                              const TokensFilter& filter) const {
  // nullptr fills the body's place so that the option list can follow it.
  return Call(self(), ctx, kTokens, {user}, nullptr, {filter.asRequestOption()});
}

Result<APIKey> APIKeysEndpoints::APIKeyByID(const Context& ctx, std::string_view user, std::string_view id) const {
  // The list fills the %s places in order: user "me" and id "abc" give /api/v2/users/me/keys/abc.
  return Call(self(), ctx, kAPIKeyByID, {user, id});
}

Result<APIKey> APIKeysEndpoints::APIKeyByName(const Context& ctx, std::string_view user, std::string_view name) const {
  return Call(self(), ctx, kAPIKeyByName, {user, name});
}

platform::Error APIKeysEndpoints::DeleteAPIKey(const Context& ctx, std::string_view user, std::string_view id) const {
  auto r = Call(self(), ctx, kDeleteAPIKey, {user, id});
  // A default-built Error stands for success.
  return r ? platform::Error() : r.error();
}

Result<TokenConfig> APIKeysEndpoints::GetTokenConfig(const Context& ctx, std::string_view user) const {
  return Call(self(), ctx, kGetTokenConfig, {user});
}

}  // namespace vorlasdk

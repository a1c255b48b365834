// API keys and named tokens of a user, and the server's token limits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/context.h"
#include "platform/base/result.h"
#include "platform/base/time.h"
#include "platform/base/uuid.h"
#include "vorlasdk/record.h"
#include "vorlasdk/request_option.h"
#include "vorlasdk/users.h"

namespace vorlasdk {

class ClientCore;

using APIKeyScope = std::string;
inline constexpr std::string_view kAPIKeyScopeAll = "all";
inline constexpr std::string_view kAPIKeyScopeApplicationConnect = "application_connect";

struct APIKey {
  std::string ID;
  platform::UUID UserID;
  platform::Time LastUsed;
  platform::Time ExpiresAt;
  platform::Time CreatedAt;
  platform::Time UpdatedAt;
  ::vorlasdk::LoginType LoginType;
  APIKeyScope Scope;
  std::string TokenName;
  int64_t LifetimeSeconds = 0;
};
VORLASDK_RECORD(APIKey, Key("id", &APIKey::ID), Key("user_id", &APIKey::UserID), Key("last_used", &APIKey::LastUsed),
                Key("expires_at", &APIKey::ExpiresAt), Key("created_at", &APIKey::CreatedAt),
                Key("updated_at", &APIKey::UpdatedAt), Key("login_type", &APIKey::LoginType),
                Key("scope", &APIKey::Scope), Key("token_name", &APIKey::TokenName),
                Key("lifetime_seconds", &APIKey::LifetimeSeconds))

struct APIKeyWithOwner {
  ::vorlasdk::APIKey APIKey;  // its keys stand inline
  std::string Username;
};
VORLASDK_RECORD(APIKeyWithOwner, Inline(&APIKeyWithOwner::APIKey), Key("username", &APIKeyWithOwner::Username))

struct CreateTokenRequest {
  int64_t Lifetime = 0;  // nanoseconds
  APIKeyScope Scope;
  std::string TokenName;
};
VORLASDK_RECORD(CreateTokenRequest, Key("lifetime", &CreateTokenRequest::Lifetime),
                Key("scope", &CreateTokenRequest::Scope), Key("token_name", &CreateTokenRequest::TokenName))

// The answer of both creating operations; the key is the new secret.
struct GenerateAPIKeyResponse {
  std::string Key;
};
VORLASDK_RECORD(GenerateAPIKeyResponse, Key("key", &GenerateAPIKeyResponse::Key))

struct TokenConfig {
  int64_t MaxTokenLifetime = 0;  // nanoseconds
};
VORLASDK_RECORD(TokenConfig, Key("max_token_lifetime", &TokenConfig::MaxTokenLifetime))

// Travels only as the query parameter "include_all", always set.
struct TokensFilter {
  bool IncludeAll = false;

  RequestOption asRequestOption() const;
};

class APIKeysEndpoints {
 public:
  // `user` is a UUID text, a user name or "me", escaped as one path segment.
  // POST /api/v2/users/{user}/keys/tokens, up to 201: the new key's text.
  platform::Result<std::string> CreateToken(const platform::Context& ctx, std::string_view user,
                                            const CreateTokenRequest& req) const;
  // POST /api/v2/users/{user}/keys, up to 201: the new key's text.
  platform::Result<std::string> CreateAPIKey(const platform::Context& ctx, std::string_view user) const;
  // GET /api/v2/users/{user}/keys/tokens?include_all=..., up to 200.
  platform::Result<std::vector<APIKeyWithOwner>> Tokens(const platform::Context& ctx, std::string_view user,
                                                        const TokensFilter& filter) const;
  // GET /api/v2/users/{user}/keys/{id}, up to 201.
  platform::Result<APIKey> APIKeyByID(const platform::Context& ctx, std::string_view user, std::string_view id) const;
  // GET /api/v2/users/{user}/keys/tokens/{name}, up to 201.
  platform::Result<APIKey> APIKeyByName(const platform::Context& ctx, std::string_view user,
                                        std::string_view name) const;
  // DELETE /api/v2/users/{user}/keys/{id}, up to 204.
  platform::Error DeleteAPIKey(const platform::Context& ctx, std::string_view user, std::string_view id) const;
  // GET /api/v2/users/{user}/keys/tokens/tokenconfig, up to 200.
  platform::Result<TokenConfig> GetTokenConfig(const platform::Context& ctx, std::string_view user) const;

 protected:
  ~APIKeysEndpoints() = default;
  // The core of the Client this family is a base of.
  virtual const ClientCore& self() const = 0;
};

}  // namespace vorlasdk

// The applications for which the server acts as an OAuth2 provider, their
// client secrets, and the revocation of an application's tokens (under
// "/oauth2", beside "/api/v2").
#pragma once

#include <string>
#include <vector>

#include "platform/base/context.h"
#include "platform/base/result.h"
#include "platform/base/uuid.h"
#include "vorlasdk/nulltime.h"
#include "vorlasdk/record.h"

namespace vorlasdk {

class ClientCore;

struct OAuth2AppEndpoints {
  std::string Authorization;
  std::string Token;
  std::string DeviceAuth;
};
VORLASDK_RECORD(OAuth2AppEndpoints, Key("authorization", &OAuth2AppEndpoints::Authorization),
                Key("token", &OAuth2AppEndpoints::Token), Key("device_authorization", &OAuth2AppEndpoints::DeviceAuth))

struct OAuth2ProviderApp {
  platform::UUID ID;  // also the application's client ID
  std::string Name;
  std::string CallbackURL;
  std::string Icon;
  OAuth2AppEndpoints Endpoints;
};
VORLASDK_RECORD(OAuth2ProviderApp, Key("id", &OAuth2ProviderApp::ID), Key("name", &OAuth2ProviderApp::Name),
                Key("callback_url", &OAuth2ProviderApp::CallbackURL), Key("icon", &OAuth2ProviderApp::Icon),
                Key("endpoints", &OAuth2ProviderApp::Endpoints))

struct PostOAuth2ProviderAppRequest {
  std::string Name;
  std::string CallbackURL;
  std::string Icon;
};
VORLASDK_RECORD(PostOAuth2ProviderAppRequest, Key("name", &PostOAuth2ProviderAppRequest::Name),
                Key("callback_url", &PostOAuth2ProviderAppRequest::CallbackURL),
                Key("icon", &PostOAuth2ProviderAppRequest::Icon))

struct PutOAuth2ProviderAppRequest {
  std::string Name;
  std::string CallbackURL;
  std::string Icon;
};
VORLASDK_RECORD(PutOAuth2ProviderAppRequest, Key("name", &PutOAuth2ProviderAppRequest::Name),
                Key("callback_url", &PutOAuth2ProviderAppRequest::CallbackURL),
                Key("icon", &PutOAuth2ProviderAppRequest::Icon))

// Travels only as the query parameter "user_id", when not all zeros.
struct OAuth2ProviderAppFilter {
  platform::UUID UserID;
};

// A client secret as listed: only a truncated form of it.
struct OAuth2ProviderAppSecret {
  platform::UUID ID;
  NullTime LastUsedAt;  // null: never used
  std::string ClientSecretTruncated;
};
VORLASDK_RECORD(OAuth2ProviderAppSecret, Key("id", &OAuth2ProviderAppSecret::ID),
                Key("last_used_at", &OAuth2ProviderAppSecret::LastUsedAt),
                Key("client_secret_truncated", &OAuth2ProviderAppSecret::ClientSecretTruncated))

// A new client secret, whole: the only answer that holds all of it. The
// client hands it over and keeps no copy.
struct OAuth2ProviderAppSecretFull {
  platform::UUID ID;
  std::string ClientSecretFull;
};
VORLASDK_RECORD(OAuth2ProviderAppSecretFull, Key("id", &OAuth2ProviderAppSecretFull::ID),
                Key("client_secret_full", &OAuth2ProviderAppSecretFull::ClientSecretFull))

class OAuth2Endpoints {
 public:
  // GET /api/v2/oauth2-provider/apps[?user_id=...], exactly 200.
  platform::Result<std::vector<::vorlasdk::OAuth2ProviderApp>> OAuth2ProviderApps(
      const platform::Context& ctx, const OAuth2ProviderAppFilter& filter) const;
  // GET /api/v2/oauth2-provider/apps/{id}, exactly 200.
  platform::Result<::vorlasdk::OAuth2ProviderApp> OAuth2ProviderApp(const platform::Context& ctx,
                                                                    const platform::UUID& id) const;
  // POST /api/v2/oauth2-provider/apps, exactly 201.
  platform::Result<::vorlasdk::OAuth2ProviderApp> PostOAuth2ProviderApp(const platform::Context& ctx,
                                                                        const PostOAuth2ProviderAppRequest& req) const;
  // PUT /api/v2/oauth2-provider/apps/{id}, exactly 200.
  platform::Result<::vorlasdk::OAuth2ProviderApp> PutOAuth2ProviderApp(const platform::Context& ctx,
                                                                       const platform::UUID& id,
                                                                       const PutOAuth2ProviderAppRequest& req) const;
  // DELETE /api/v2/oauth2-provider/apps/{id}, exactly 204.
  platform::Error DeleteOAuth2ProviderApp(const platform::Context& ctx, const platform::UUID& id) const;
  // GET /api/v2/oauth2-provider/apps/{id}/secrets, exactly 200.
  platform::Result<std::vector<OAuth2ProviderAppSecret>> OAuth2ProviderAppSecrets(const platform::Context& ctx,
                                                                                  const platform::UUID& app_id) const;
  // POST /api/v2/oauth2-provider/apps/{id}/secrets (no body), exactly 201.
  platform::Result<OAuth2ProviderAppSecretFull> PostOAuth2ProviderAppSecret(const platform::Context& ctx,
                                                                            const platform::UUID& app_id) const;
  // DELETE /api/v2/oauth2-provider/apps/{id}/secrets/{secret}, exactly 204.
  platform::Error DeleteOAuth2ProviderAppSecret(const platform::Context& ctx, const platform::UUID& app_id,
                                                const platform::UUID& secret_id) const;
  // DELETE /oauth2/tokens?client_id={id}, exactly 204: revokes every token
  // the application holds.
  platform::Error RevokeOAuth2ProviderApp(const platform::Context& ctx, const platform::UUID& app_id) const;

 protected:
  ~OAuth2Endpoints() = default;
  // The core of the Client this family is a base of.
  virtual const ClientCore& self() const = 0;
};

}  // namespace vorlasdk

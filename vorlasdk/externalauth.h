// External authentication: the calling user's links to outside providers
// (each known to the server by a provider ID), and the device flow that
// makes one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/context.h"
#include "platform/base/result.h"
#include "platform/base/time.h"
#include "vorlasdk/record.h"

namespace vorlasdk {

// A forward declaration is enough, since this header names ClientCore only as a reference; the
// source file that calls self() includes the core header.
class ClientCore;

// The user's account at the provider.
struct ExternalAuthUser {
  // 64 bits wide and to be kept an integer on the way through JSON: 9007199254740993 is 2^53 + 1,
  // which a double would turn into 9007199254740992.
  int64_t ID = 0;
  std::string Login;
  std::string AvatarURL;
  std::string ProfileURL;
  std::string Name;
};
VORLASDK_RECORD(ExternalAuthUser, Key("id", &ExternalAuthUser::ID), Key("login", &ExternalAuthUser::Login),
                Key("avatar_url", &ExternalAuthUser::AvatarURL), Key("profile_url", &ExternalAuthUser::ProfileURL),
                Key("name", &ExternalAuthUser::Name))

struct ExternalAuthAppInstallation {
  // The installation's own ID, a plain int, not to be mixed up with the 64-bit ID inside Account.
  int ID = 0;
  ExternalAuthUser Account;
  std::string ConfigureURL;
};
VORLASDK_RECORD(ExternalAuthAppInstallation, Key("id", &ExternalAuthAppInstallation::ID),
                Key("account", &ExternalAuthAppInstallation::Account),
                Key("configure_url", &ExternalAuthAppInstallation::ConfigureURL))

struct ExternalAuth {
  bool Authenticated = false;
  bool Device = false;  // the provider uses the device flow
  std::string DisplayName;
  std::optional<ExternalAuthUser> User;  // null: no account linked
  bool AppInstallable = false;
  // Optional, so that an absent list can be told from an empty one; test it before touching the
  // vector.
  std::optional<std::vector<ExternalAuthAppInstallation>> AppInstallations;
  std::string AppInstallURL;
};
// The key for AppInstallations is "installations", without the prefix its neighbours carry. Keys
// missing from an answer leave the member defaults in place, so a partial record still decodes.
VORLASDK_RECORD(ExternalAuth, Key("authenticated", &ExternalAuth::Authenticated), Key("device", &ExternalAuth::Device),
                Key("display_name", &ExternalAuth::DisplayName), Key("user", &ExternalAuth::User),
                Key("app_installable", &ExternalAuth::AppInstallable),
                Key("installations", &ExternalAuth::AppInstallations),
                Key("app_install_url", &ExternalAuth::AppInstallURL))

// The server's answer that starts a device flow.
struct ExternalAuthDevice {
  // Goes back to the server in ExternalAuthDeviceExchange to finish the flow. It acts as a
  // credential, so it must not be shown in place of UserCode.
  std::string DeviceCode;
  std::string UserCode;  // what the user enters at the verification address
  std::string VerificationURI;
  // Seconds the codes stay valid, as in the OAuth 2.0 device authorization grant; 900 is a quarter
  // of an hour.
  int ExpiresIn = 0;
  // Seconds to wait between two attempts at the exchange. ExternalAuthDeviceExchange makes one
  // request per call, so the caller keeps this pace.
  int Interval = 0;
};
VORLASDK_RECORD(ExternalAuthDevice, Key("device_code", &ExternalAuthDevice::DeviceCode),
                Key("user_code", &ExternalAuthDevice::UserCode),
                Key("verification_uri", &ExternalAuthDevice::VerificationURI),
                Key("expires_in", &ExternalAuthDevice::ExpiresIn), Key("interval", &ExternalAuthDevice::Interval))

// The body that finishes a device flow.
struct ExternalAuthDeviceExchange {
  // Copied from ExternalAuthDevice::DeviceCode of the same flow.
  std::string DeviceCode;
};
VORLASDK_RECORD(ExternalAuthDeviceExchange, Key("device_code", &ExternalAuthDeviceExchange::DeviceCode))

struct ExternalAuthLinkProvider {
  // The value to pass as `provider` to the endpoint methods, and the one a link refers to in
  // ProviderID.
  std::string ID;
  std::string Type;
  bool Device = false;
  std::string DisplayName;
  std::string DisplayIcon;
  bool AllowRefresh = false;
  bool AllowValidate = false;
};
VORLASDK_RECORD(ExternalAuthLinkProvider, Key("id", &ExternalAuthLinkProvider::ID),
                Key("type", &ExternalAuthLinkProvider::Type), Key("device", &ExternalAuthLinkProvider::Device),
                Key("display_name", &ExternalAuthLinkProvider::DisplayName),
                Key("display_icon", &ExternalAuthLinkProvider::DisplayIcon),
                Key("allow_refresh", &ExternalAuthLinkProvider::AllowRefresh),
                Key("allow_validate", &ExternalAuthLinkProvider::AllowValidate))

struct ExternalAuthLink {
  // Ties the link to the entry of ListUserExternalAuthResponse::Providers with the same ID.
  std::string ProviderID;
  platform::Time CreatedAt;
  platform::Time UpdatedAt;
  // Says just that a refresh token exists; the record has no member for the token itself.
  bool HasRefreshToken = false;
  platform::Time Expires;
  bool Authenticated = false;
  std::string ValidateError;
};
VORLASDK_RECORD(ExternalAuthLink, Key("provider_id", &ExternalAuthLink::ProviderID),
                Key("created_at", &ExternalAuthLink::CreatedAt), Key("updated_at", &ExternalAuthLink::UpdatedAt),
                Key("has_refresh_token", &ExternalAuthLink::HasRefreshToken),
                Key("expires", &ExternalAuthLink::Expires), Key("authenticated", &ExternalAuthLink::Authenticated),
                Key("validate_error", &ExternalAuthLink::ValidateError))

struct ListUserExternalAuthResponse {
  // Each list can be missing independently of the other, so check both before matching links to
  // providers by ID.
  std::optional<std::vector<ExternalAuthLinkProvider>> Providers;
  std::optional<std::vector<ExternalAuthLink>> Links;
};
VORLASDK_RECORD(ListUserExternalAuthResponse, Key("providers", &ListUserExternalAuthResponse::Providers),
                Key("links", &ListUserExternalAuthResponse::Links))

class ExternalAuthEndpoints {
 public:
  // `provider` is the provider ID, escaped as one path segment.
  // GET /api/v2/external-auth/{provider}, exactly 200.
  platform::Result<::vorlasdk::ExternalAuth> ExternalAuthByID(const platform::Context& ctx,
                                                              std::string_view provider) const;
  // DELETE /api/v2/external-auth/{provider}, exactly 200.
  platform::Error UnlinkExternalAuthByID(const platform::Context& ctx, std::string_view provider) const;
  // GET /api/v2/external-auth/{provider}/device, exactly 200.
  platform::Result<::vorlasdk::ExternalAuthDevice> ExternalAuthDeviceByID(const platform::Context& ctx,
                                                                          std::string_view provider) const;
  // POST /api/v2/external-auth/{provider}/device, exactly 204.
  platform::Error ExternalAuthDeviceExchange(const platform::Context& ctx, std::string_view provider,
                                             const ::vorlasdk::ExternalAuthDeviceExchange& req) const;
  // GET /api/v2/external-auth, exactly 200.
  platform::Result<ListUserExternalAuthResponse> ListExternalAuths(const platform::Context& ctx) const;

 protected:
  // Protected and not virtual: deleting a client through a pointer to this base does not compile,
  // where with a public destructor it would be undefined behaviour.
  ~ExternalAuthEndpoints() = default;
  // The core of the Client this family is a base of.
  virtual const ClientCore& self() const = 0;
};

}  // namespace vorlasdk

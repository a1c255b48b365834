// Authentication: the deployment's first user, password login, one-time
// passcodes, password validation, login-type conversion, logout and the
// login methods on offer. None of them changes the Client: a new session
// token is the caller's to install (SetSessionToken).
#pragma once

#include <string>
#include <string_view>

#include "platform/base/context.h"
#include "platform/base/result.h"
#include "platform/base/time.h"
#include "platform/base/uuid.h"
#include "vorlasdk/record.h"
#include "vorlasdk/users.h"

namespace vorlasdk {

class ClientCore;

// The answer header by which a Vorla server makes itself known.
inline constexpr std::string_view kBuildVersionHeader = "X-Vorla-Build-Version";

struct CreateFirstUserRequest {
  std::string Email;
  std::string Username;
  std::string Name;
  std::string Password;
};
VORLASDK_RECORD(CreateFirstUserRequest, Key("email", &CreateFirstUserRequest::Email),
                Key("username", &CreateFirstUserRequest::Username), Key("name", &CreateFirstUserRequest::Name),
                Key("password", &CreateFirstUserRequest::Password))

struct CreateFirstUserResponse {
  platform::UUID UserID;
  platform::UUID OrganizationID;
};
VORLASDK_RECORD(CreateFirstUserResponse, Key("user_id", &CreateFirstUserResponse::UserID),
                Key("organization_id", &CreateFirstUserResponse::OrganizationID))

struct LoginWithPasswordRequest {
  std::string Email;
  std::string Password;
};
VORLASDK_RECORD(LoginWithPasswordRequest, Key("email", &LoginWithPasswordRequest::Email),
                Key("password", &LoginWithPasswordRequest::Password))

struct LoginWithPasswordResponse {
  std::string SessionToken;
};
VORLASDK_RECORD(LoginWithPasswordResponse, Key("session_token", &LoginWithPasswordResponse::SessionToken))

struct RequestOneTimePasscodeRequest {
  std::string Email;  // where the server sends the passcode
};
VORLASDK_RECORD(RequestOneTimePasscodeRequest, Key("email", &RequestOneTimePasscodeRequest::Email))

struct ChangePasswordWithOneTimePasscodeRequest {
  std::string Email;
  std::string Password;  // the new password
  std::string OneTimePasscode;
};
VORLASDK_RECORD(ChangePasswordWithOneTimePasscodeRequest,
                Key("email", &ChangePasswordWithOneTimePasscodeRequest::Email),
                Key("password", &ChangePasswordWithOneTimePasscodeRequest::Password),
                Key("one_time_passcode", &ChangePasswordWithOneTimePasscodeRequest::OneTimePasscode))

struct ValidateUserPasswordRequest {
  std::string Password;
};
VORLASDK_RECORD(ValidateUserPasswordRequest, Key("password", &ValidateUserPasswordRequest::Password))

struct ValidateUserPasswordResponse {
  bool Valid = false;
  std::string Details;  // the server's explanation
};
VORLASDK_RECORD(ValidateUserPasswordResponse, Key("valid", &ValidateUserPasswordResponse::Valid),
                Key("details", &ValidateUserPasswordResponse::Details))

struct ConvertLoginRequest {
  LoginType ToType;
  std::string Password;  // the calling user's password
};
VORLASDK_RECORD(ConvertLoginRequest, Key("to_type", &ConvertLoginRequest::ToType),
                Key("password", &ConvertLoginRequest::Password))

struct OAuthConversionResponse {
  std::string StateString;
  platform::Time ExpiresAt;
  LoginType ToType;
  platform::UUID UserID;
};
VORLASDK_RECORD(OAuthConversionResponse, Key("state_string", &OAuthConversionResponse::StateString),
                Key("expires_at", &OAuthConversionResponse::ExpiresAt),
                Key("to_type", &OAuthConversionResponse::ToType), Key("user_id", &OAuthConversionResponse::UserID))

struct AuthMethod {
  bool Enabled = false;
};
VORLASDK_RECORD(AuthMethod, Key("enabled", &AuthMethod::Enabled))

// The sign-in button's keys are in lower camel case, unlike the rest of the
// API.
struct OIDCAuthMethod {
  ::vorlasdk::AuthMethod AuthMethod;  // inline: "enabled"
  std::string SignInText;
  std::string IconURL;
};
VORLASDK_RECORD(OIDCAuthMethod, Inline(&OIDCAuthMethod::AuthMethod), Key("signInText", &OIDCAuthMethod::SignInText),
                Key("iconUrl", &OIDCAuthMethod::IconURL))

struct AuthMethods {
  std::string TermsOfServiceURL;
  AuthMethod Password;
  AuthMethod Github;
  OIDCAuthMethod OIDC;
};
VORLASDK_RECORD(AuthMethods, Key("terms_of_service_url", &AuthMethods::TermsOfServiceURL, kOmitEmpty),
                Key("password", &AuthMethods::Password), Key("github", &AuthMethods::Github),
                Key("oidc", &AuthMethods::OIDC))

class AuthEndpoints {
 public:
  // GET /api/v2/users/first: true on 200; false on a 404 that carries the
  // build-version header; a 404 without it means the URL leads to something
  // that is not a Vorla server ("missing build version header, not a vorla
  // instance").
  platform::Result<bool> HasFirstUser(const platform::Context& ctx) const;
  // POST /api/v2/users/first, exactly 201.
  platform::Result<CreateFirstUserResponse> CreateFirstUser(const platform::Context& ctx,
                                                            const CreateFirstUserRequest& req) const;
  // POST /api/v2/users/login, exactly 201.
  platform::Result<LoginWithPasswordResponse> LoginWithPassword(const platform::Context& ctx,
                                                                const LoginWithPasswordRequest& req) const;
  // POST /api/v2/users/otp/request, exactly 204.
  platform::Error RequestOneTimePasscode(const platform::Context& ctx, const RequestOneTimePasscodeRequest& req) const;
  // POST /api/v2/users/otp/change-password, exactly 204.
  platform::Error ChangePasswordWithOneTimePasscode(const platform::Context& ctx,
                                                    const ChangePasswordWithOneTimePasscodeRequest& req) const;
  // POST /api/v2/users/validate-password, exactly 200.
  platform::Result<ValidateUserPasswordResponse> ValidateUserPassword(const platform::Context& ctx,
                                                                      const ValidateUserPasswordRequest& req) const;
  // POST /api/v2/users/me/convert-login, exactly 201.
  platform::Result<OAuthConversionResponse> ConvertLoginType(const platform::Context& ctx,
                                                             const ConvertLoginRequest& req) const;
  // POST /api/v2/users/logout: any answer is success; only a failed request
  // is an error.
  platform::Error Logout(const platform::Context& ctx) const;
  // GET /api/v2/users/authmethods, exactly 200.
  platform::Result<::vorlasdk::AuthMethods> AuthMethods(const platform::Context& ctx) const;

 protected:
  ~AuthEndpoints() = default;
  // The core of the Client this family is a base of.
  virtual const ClientCore& self() const = 0;
};

}  // namespace vorlasdk

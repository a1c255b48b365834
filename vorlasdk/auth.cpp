/*
 * Carries out the sign-in operations: first-user setup, password login, passcodes, login
 * conversion and logout. Most methods pass a constexpr Endpoint and their request to Call and
 * return its result, with ErrorOf reducing the answers that carry no value to a plain Error.
 * HasFirstUser instead calls Request and judges the response itself, because two different
 * statuses are both valid answers to its question. No login state is stored here.
 */
#include "vorlasdk/auth.h"

#include "vorlasdk/core.h"
#include "vorlasdk/endpoint.h"

namespace vorlasdk {
namespace {

using platform::Context;
using platform::Error;
using platform::Result;

// Its status test is its own (HasFirstUser); the constant states the rest.
constexpr Endpoint<void> kHasFirstUser{"GET", "/api/v2/users/first", Status::Exact(200), Wrap::kNone};
// Shares its path with kHasFirstUser; the method alone separates asking (GET) from creating
// (POST). A 200 does not count as success here, only 201.
constexpr Endpoint<CreateFirstUserResponse> kCreateFirstUser{"POST", "/api/v2/users/first", Status::Exact(201),
                                                             Wrap::kNone};
constexpr Endpoint<LoginWithPasswordResponse> kLoginWithPassword{"POST", "/api/v2/users/login", Status::Exact(201),
                                                                 Wrap::kNone};
constexpr Endpoint<void> kRequestOneTimePasscode{"POST", "/api/v2/users/otp/request", Status::Exact(204), Wrap::kNone};
constexpr Endpoint<void> kChangePasswordWithOneTimePasscode{"POST", "/api/v2/users/otp/change-password",
                                                            Status::Exact(204), Wrap::kNone};
constexpr Endpoint<ValidateUserPasswordResponse> kValidateUserPassword{"POST", "/api/v2/users/validate-password",
                                                                       Status::Exact(200), Wrap::kNone};
// The path names "me" outright, so the conversion concerns the calling user and the method takes
// no user argument.
constexpr Endpoint<OAuthConversionResponse> kConvertLoginType{"POST", "/api/v2/users/me/convert-login",
                                                              Status::Exact(201), Wrap::kNone};
// With Status::Any() even a 401 or 500 answer leaves Logout without an error.
constexpr Endpoint<void> kLogout{"POST", "/api/v2/users/logout", Status::Any(), Wrap::kNone};
constexpr Endpoint<::vorlasdk::AuthMethods> kAuthMethods{"GET", "/api/v2/users/authmethods", Status::Exact(200),
                                                         Wrap::kNone};

// Call yields a Result<std::monostate> for an Endpoint<void>, so a success has nothing to hand on
// and becomes an empty Error.
Error ErrorOf(const Result<std::monostate>& r) { return r ? Error() : r.error(); }

}  // namespace

Result<bool> AuthEndpoints::HasFirstUser(const Context& ctx) const {
  auto res = self().Request(ctx, kHasFirstUser.method, kHasFirstUser.path);
  // There is no response on this path, so there is no body to close.
  if (!res) return res.error();
  // This must be told apart before the general error path at the end, or a deployment without
  // users would be reported as a failure.
  if (res->status_code == 404) {
    // Nothing of the body is used.
    res->body->Close().IgnoreError();
    // Only a Vorla server names its build; anything else that answers 404
    // here is the wrong address, not an empty deployment.
    if (res->header.Get(kBuildVersionHeader).empty()) {
      // Returning false here would let a caller take a mistyped URL for a new deployment and go on
      // to CreateFirstUser.
      return platform::New("missing build version header, not a vorla instance");
    }
    return false;
  }
  if (res->status_code == 200) {
    // Nothing of the body is used.
    res->body->Close().IgnoreError();
    return true;
  }
  // Statuses other than 200 and 404 end here, successful ones included: a 204 is returned as an
  // error just as a 500 is. The body is still unread and open at this point, since ReadBodyAsError
  // takes the whole response.
  return ReadBodyAsError(&*res);
}

Result<CreateFirstUserResponse> AuthEndpoints::CreateFirstUser(const Context& ctx,
                                                               const CreateFirstUserRequest& req) const {
  return Call(self(), ctx, kCreateFirstUser, {}, req);
}

Result<LoginWithPasswordResponse> AuthEndpoints::LoginWithPassword(const Context& ctx,
                                                                   const LoginWithPasswordRequest& req) const {
  return Call(self(), ctx, kLoginWithPassword, {}, req);
}

platform::Error AuthEndpoints::RequestOneTimePasscode(const Context& ctx,
                                                      const RequestOneTimePasscodeRequest& req) const {
  return ErrorOf(Call(self(), ctx, kRequestOneTimePasscode, {}, req));
}

platform::Error AuthEndpoints::ChangePasswordWithOneTimePasscode(
    const Context& ctx, const ChangePasswordWithOneTimePasscodeRequest& req) const {
  return ErrorOf(Call(self(), ctx, kChangePasswordWithOneTimePasscode, {}, req));
}

Result<ValidateUserPasswordResponse> AuthEndpoints::ValidateUserPassword(const Context& ctx,
                                                                         const ValidateUserPasswordRequest& req) const {
  return Call(self(), ctx, kValidateUserPassword, {}, req);
}

Result<OAuthConversionResponse> AuthEndpoints::ConvertLoginType(const Context& ctx,
                                                                const ConvertLoginRequest& req) const {
  return Call(self(), ctx, kConvertLoginType, {}, req);
}

platform::Error AuthEndpoints::Logout(const Context& ctx) const { return ErrorOf(Call(self(), ctx, kLogout, {})); }

Result<::vorlasdk::AuthMethods> AuthEndpoints::AuthMethods(const Context& ctx) const {
  return Call(self(), ctx, kAuthMethods, {});
}

}  // namespace vorlasdk

/*
 * Turns user operations into HTTP requests: a constant endpoint fixes the method, path, accepted
 * status and result type, and a method hands it to Call with the core from self(), the path
 * arguments and any body. CreateUser is a front for CreateUserWithOrgs, so both send the same form
 * of body. The work done locally is small: building the search text, choosing a route for a
 * status, and reading the create request from either of its JSON forms. The code here keeps no
 * state between calls.
 */
#include "vorlasdk/users.h"

#include "platform/base/format.h"
#include "vorlasdk/core.h"
#include "vorlasdk/endpoint.h"

namespace vorlasdk {
namespace {

using platform::Context;

using platform::Result;
using platform::UUID;

// Call fills the %s places in order from its braced arguments, so a changed path must be matched
// in the method that uses it.
constexpr Endpoint<User> kUser{"GET", "/api/v2/users/%s", Status::Exact(200), Wrap::kNone};
constexpr Endpoint<GetUsersResponse> kUsers{"GET", "/api/v2/users", Status::Exact(200), Wrap::kNone};
constexpr Endpoint<User> kCreateUserWithOrgs{"POST", "/api/v2/users", Status::Exact(201), Wrap::kNone};
// A void endpoint carries no value, so its Call yields a Result of std::monostate that ErrorOf
// reduces to an error.
constexpr Endpoint<void> kDeleteUser{"DELETE", "/api/v2/users/%s", Status::Either(200, 204), Wrap::kNone};
constexpr Endpoint<User> kUpdateUserProfile{"PUT", "/api/v2/users/%s/profile", Status::Exact(200), Wrap::kNone};
// The new status is part of the path, so this request and the suspend one have no body.
constexpr Endpoint<User> kActivateUser{"PUT", "/api/v2/users/%s/status/activate", Status::Exact(200), Wrap::kNone};
constexpr Endpoint<User> kSuspendUser{"PUT", "/api/v2/users/%s/status/suspend", Status::Exact(200), Wrap::kNone};
constexpr Endpoint<void> kUpdateUserPassword{"PUT", "/api/v2/users/%s/password", Status::Exact(204), Wrap::kNone};
constexpr Endpoint<User> kUpdateUserRoles{"PUT", "/api/v2/users/%s/roles", Status::Exact(200), Wrap::kNone};
constexpr Endpoint<UserRoles> kUserRoles{"GET", "/api/v2/users/%s/roles", Status::Exact(200), Wrap::kNone};
constexpr Endpoint<User> kUpdateUserAppearanceSettings{"PUT", "/api/v2/users/%s/appearance", Status::Exact(200),
                                                       Wrap::kNone};
constexpr Endpoint<UserQuietHoursScheduleResponse> kUserQuietHoursSchedule{"GET", "/api/v2/users/%s/quiet-hours",
                                                                           Status::Exact(200), Wrap::kNone};
constexpr Endpoint<UserQuietHoursScheduleResponse> kUpdateUserQuietHoursSchedule{"PUT", "/api/v2/users/%s/quiet-hours",
                                                                                 Status::Exact(200), Wrap::kNone};
// The second %s stands inside the query, so the template ID must be the second argument.
constexpr Endpoint<std::vector<UserParameter>> kUserAutofillParameters{
    "GET", "/api/v2/users/%s/autofill-parameters?template_id=%s", Status::Exact(200), Wrap::kNone};

// An empty Error means success; a failed result passes its own error on.
platform::Error ErrorOf(const Result<std::monostate>& r) { return r ? platform::Error() : r.error(); }

// The create request as JSON may also name one organization the older way,
// under "organization_id"; it joins the list after the others.
template <class J>
void ReadCreateUserRequest(const J& j, CreateUserRequestWithOrgs& out) {
  // Reads into a local so that a conversion that throws halfway leaves `out` untouched.
  CreateUserRequestWithOrgs req;
  std::optional<UUID> single;
  ReadRecord(j, req, Key("email", &CreateUserRequestWithOrgs::Email),
             Key("username", &CreateUserRequestWithOrgs::Username), Key("name", &CreateUserRequestWithOrgs::Name),
             Key("password", &CreateUserRequestWithOrgs::Password),
             Key("login_type", &CreateUserRequestWithOrgs::UserLoginType),
             Key("user_status", &CreateUserRequestWithOrgs::UserStatus),
             Key("organization_ids", &CreateUserRequestWithOrgs::OrganizationIDs));
  // When the key is absent, find gives end() and `single` stays empty.
  if (auto it = j.find("organization_id"); it != j.end()) it->get_to(single);
  if (single) {
    // An absent list is created first. With "organization_ids" [A, B] and "organization_id" C the
    // result is [A, B, C]; with C alone it is [C]. A repeated ID is kept.
    if (!req.OrganizationIDs) req.OrganizationIDs.emplace();
    req.OrganizationIDs->push_back(*single);
  }
  out = std::move(req);
}

}  // namespace

// nlohmann::json and ordered_json are distinct types, so each needs its own overload; both share
// the one template.
void from_json(const nlohmann::json& j, CreateUserRequestWithOrgs& v) { ReadCreateUserRequest(j, v); }
void from_json(const nlohmann::ordered_json& j, CreateUserRequestWithOrgs& v) { ReadCreateUserRequest(j, v); }

platform::Error UnmarshalCreateUserRequestWithOrgs(std::string_view data, CreateUserRequestWithOrgs& out) {
  // Decodes into a scratch value, because a decoding failure must not change `out`.
  CreateUserRequestWithOrgs scratch;
  if (platform::Error e = DecodeWholeJSON(data, scratch)) return e;
  out = std::move(scratch);
  return nullptr;
}

std::string UsersRequest::Query() const {
  std::string q;
  // Skipping an empty value avoids a bare "status:" and a doubled blank. Search "ann", Status
  // "active" and Role "owner" give "ann status:active role:owner"; with nothing set the text is
  // empty.
  auto add = [&q](std::string_view prefix, const std::string& v) {
    if (v.empty()) return;
    if (!q.empty()) q += ' ';
    q += prefix;
    q += v;
  };
  add("", Search);
  add("status:", Status);
  add("role:", Role);
  add("", SearchQuery);
  return q;
}

// The leading return type is looked up outside the class, so User is the record here; inside the
// class that name means this method. UserRoles below works the same way.
Result<User> UsersEndpoints::User(const Context& ctx, std::string_view user) const {
  return Call(self(), ctx, kUser, {user});
}

Result<GetUsersResponse> UsersEndpoints::Users(const Context& ctx, const UsersRequest& req) const {
  std::string q = req.Query();
  // The lambda holds its own copy of the text, so the option does not depend on the local `q`.
  RequestOption search = QueryOption([q](platform::http::Values& v) { v.Set("q", q); });
  return Call(self(), ctx, kUsers, {}, nullptr, {req.Pagination.asRequestOption(), search});
}

Result<User> UsersEndpoints::CreateUser(const Context& ctx, const CreateUserRequest& req) const {
  CreateUserRequestWithOrgs with;
  with.Email = req.Email;
  with.Username = req.Username;
  with.Name = req.Name;
  with.Password = req.Password;
  // DisableLogin wins over a login type given in the same request.
  with.UserLoginType = req.DisableLogin ? std::string(kLoginTypeNone) : req.UserLoginType;
  // The list has one element even when OrganizationID was left at its default.
  with.OrganizationIDs = std::vector<UUID>{req.OrganizationID};
  return CreateUserWithOrgs(ctx, with);
}

Result<User> UsersEndpoints::CreateUserWithOrgs(const Context& ctx, const CreateUserRequestWithOrgs& req) const {
  return Call(self(), ctx, kCreateUserWithOrgs, {}, req);
}

platform::Error UsersEndpoints::DeleteUser(const Context& ctx, const UUID& id) const {
  return ErrorOf(Call(self(), ctx, kDeleteUser, {id}));
}

Result<User> UsersEndpoints::UpdateUserProfile(const Context& ctx, std::string_view user,
                                               const UpdateUserProfileRequest& req) const {
  return Call(self(), ctx, kUpdateUserProfile, {user}, req);
}

Result<User> UsersEndpoints::UpdateUserStatus(const Context& ctx, std::string_view user,
                                              const UserStatus& status) const {
  // The comparison is exact, so "Active" is refused just like an unknown status.
  if (status == kUserStatusActive) return Call(self(), ctx, kActivateUser, {user});
  if (status == kUserStatusSuspended) return Call(self(), ctx, kSuspendUser, {user});
  return platform::Errorf("status %q is not supported", status);
}

platform::Error UsersEndpoints::UpdateUserPassword(const Context& ctx, std::string_view user,
                                                   const UpdateUserPasswordRequest& req) const {
  return ErrorOf(Call(self(), ctx, kUpdateUserPassword, {user}, req));
}

Result<User> UsersEndpoints::UpdateUserRoles(const Context& ctx, std::string_view user, const UpdateRoles& req) const {
  return Call(self(), ctx, kUpdateUserRoles, {user}, req);
}

Result<UserRoles> UsersEndpoints::UserRoles(const Context& ctx, std::string_view user) const {
  return Call(self(), ctx, kUserRoles, {user});
}

Result<User> UsersEndpoints::UpdateUserAppearanceSettings(const Context& ctx, std::string_view user,
                                                          const UpdateUserAppearanceSettingsRequest& req) const {
  return Call(self(), ctx, kUpdateUserAppearanceSettings, {user}, req);
}

Result<UserQuietHoursScheduleResponse> UsersEndpoints::UserQuietHoursSchedule(const Context& ctx,
                                                                              std::string_view user) const {
  return Call(self(), ctx, kUserQuietHoursSchedule, {user});
}

Result<UserQuietHoursScheduleResponse> UsersEndpoints::UpdateUserQuietHoursSchedule(
    const Context& ctx, std::string_view user, const UpdateUserQuietHoursScheduleRequest& req) const {
  return Call(self(), ctx, kUpdateUserQuietHoursSchedule, {user}, req);
}

Result<std::vector<UserParameter>> UsersEndpoints::UserAutofillParameters(const Context& ctx, std::string_view user,
                                                                          const UUID& template_id) const {
  return Call(self(), ctx, kUserAutofillParameters, {user, template_id});
}

}  // namespace vorlasdk

// User records and the user endpoints of Client.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/context.h"
#include "platform/base/result.h"
#include "platform/base/time.h"
#include "platform/base/uuid.h"
#include "vorlasdk/pagination.h"
#include "vorlasdk/record.h"
#include "vorlasdk/roles.h"

namespace vorlasdk {

class ClientCore;

// "active" or "suspended"; other texts from the server pass through.
using UserStatus = std::string;
inline constexpr std::string_view kUserStatusActive = "active";
inline constexpr std::string_view kUserStatusSuspended = "suspended";

// How a user logs in; empty means none was given.
using LoginType = std::string;
inline constexpr std::string_view kLoginTypeNone = "none";  // login disabled
inline constexpr std::string_view kLoginTypePassword = "password";
inline constexpr std::string_view kLoginTypeGithub = "github";
inline constexpr std::string_view kLoginTypeOIDC = "oidc";
inline constexpr std::string_view kLoginTypeToken = "token";

struct MinimalUser {
  platform::UUID ID;
  std::string Username;
  std::string AvatarURL;
  friend bool operator==(const MinimalUser&, const MinimalUser&) = default;
};
VORLASDK_RECORD(MinimalUser, Key("id", &MinimalUser::ID), Key("username", &MinimalUser::Username),
                Key("avatar_url", &MinimalUser::AvatarURL))

struct ReducedUser {
  MinimalUser Minimal;  // its keys stand at the top level
  std::string Name;
  std::string Email;
  platform::Time CreatedAt;
  platform::Time UpdatedAt;
  platform::Time LastSeenAt;
  UserStatus Status;
  vorlasdk::LoginType LoginType;
  std::string ThemePreference;
  friend bool operator==(const ReducedUser&, const ReducedUser&) = default;
};
VORLASDK_RECORD(ReducedUser, Inline(&ReducedUser::Minimal), Key("name", &ReducedUser::Name),
                Key("email", &ReducedUser::Email), Key("created_at", &ReducedUser::CreatedAt),
                Key("updated_at", &ReducedUser::UpdatedAt), Key("last_seen_at", &ReducedUser::LastSeenAt),
                Key("status", &ReducedUser::Status), Key("login_type", &ReducedUser::LoginType),
                Key("theme_preference", &ReducedUser::ThemePreference))

struct User {
  ReducedUser Reduced;                                         // its keys stand at the top level
  std::optional<std::vector<platform::UUID>> OrganizationIDs;  // in the server's order
  std::optional<std::vector<SlimRole>> Roles;
  friend bool operator==(const User&, const User&) = default;
};
VORLASDK_RECORD(User, Inline(&User::Reduced), Key("organization_ids", &User::OrganizationIDs),
                Key("roles", &User::Roles))

// The input of CreateUser; never sent as such.
struct CreateUserRequest {
  std::string Email;
  std::string Username;
  std::string Name;
  std::string Password;
  vorlasdk::LoginType UserLoginType;
  bool DisableLogin = false;  // create the user with login type "none"
  platform::UUID OrganizationID;
};

// The body of the create request. Reading it from JSON also takes the older
// single "organization_id" and appends it to OrganizationIDs.
struct CreateUserRequestWithOrgs {
  std::string Email;
  std::string Username;
  std::string Name;
  std::string Password;
  vorlasdk::LoginType UserLoginType;
  std::optional<vorlasdk::UserStatus> UserStatus;  // null when unset
  std::optional<std::vector<platform::UUID>> OrganizationIDs;
  friend bool operator==(const CreateUserRequestWithOrgs&, const CreateUserRequestWithOrgs&) = default;
};
// Writes the seven keys; the reading side is custom (below).
template <class J>
void to_json(J& j, const CreateUserRequestWithOrgs& v) {
  WriteRecord(j, v, Key("email", &CreateUserRequestWithOrgs::Email),
              Key("username", &CreateUserRequestWithOrgs::Username), Key("name", &CreateUserRequestWithOrgs::Name),
              Key("password", &CreateUserRequestWithOrgs::Password),
              Key("login_type", &CreateUserRequestWithOrgs::UserLoginType),
              Key("user_status", &CreateUserRequestWithOrgs::UserStatus),
              Key("organization_ids", &CreateUserRequestWithOrgs::OrganizationIDs));
}
void from_json(const nlohmann::json& j, CreateUserRequestWithOrgs& v);
void from_json(const nlohmann::ordered_json& j, CreateUserRequestWithOrgs& v);
// Decodes the whole of `data` into `out` (anything but white space after the
// value fails); on failure `out` is left as it was.
platform::Error UnmarshalCreateUserRequestWithOrgs(std::string_view data, CreateUserRequestWithOrgs& out);

struct UpdateUserProfileRequest {
  std::string Username;
  std::string Name;
  friend bool operator==(const UpdateUserProfileRequest&, const UpdateUserProfileRequest&) = default;
};
VORLASDK_RECORD(UpdateUserProfileRequest, Key("username", &UpdateUserProfileRequest::Username),
                Key("name", &UpdateUserProfileRequest::Name))

struct UpdateUserPasswordRequest {
  std::string OldPassword;  // sent also when empty
  std::string Password;
  friend bool operator==(const UpdateUserPasswordRequest&, const UpdateUserPasswordRequest&) = default;
};
VORLASDK_RECORD(UpdateUserPasswordRequest, Key("old_password", &UpdateUserPasswordRequest::OldPassword),
                Key("password", &UpdateUserPasswordRequest::Password))

// Role names to give a user (also the body of UpdateOrganizationMemberRoles).
struct UpdateRoles {
  std::optional<std::vector<std::string>> Roles;
  friend bool operator==(const UpdateRoles&, const UpdateRoles&) = default;
};
VORLASDK_RECORD(UpdateRoles, Key("roles", &UpdateRoles::Roles))

struct UserRoles {
  std::optional<std::vector<std::string>> Roles;
  // Organization ID -> role names; on the wire an object keyed by UUID text.
  std::optional<std::map<platform::UUID, std::vector<std::string>>> OrganizationRoles;
  friend bool operator==(const UserRoles&, const UserRoles&) = default;
};
VORLASDK_RECORD(UserRoles, Key("roles", &UserRoles::Roles), Key("organization_roles", &UserRoles::OrganizationRoles))

struct UpdateUserAppearanceSettingsRequest {
  std::string ThemePreference;
  friend bool operator==(const UpdateUserAppearanceSettingsRequest&,
                         const UpdateUserAppearanceSettingsRequest&) = default;
};
VORLASDK_RECORD(UpdateUserAppearanceSettingsRequest,
                Key("theme_preference", &UpdateUserAppearanceSettingsRequest::ThemePreference))

struct UserQuietHoursScheduleResponse {
  std::string RawSchedule;
  bool UserSet = false;
  bool UserCanSet = false;
  std::string Time;  // time of day
  std::string Timezone;
  platform::Time Next;
  friend bool operator==(const UserQuietHoursScheduleResponse&, const UserQuietHoursScheduleResponse&) = default;
};
VORLASDK_RECORD(UserQuietHoursScheduleResponse, Key("raw_schedule", &UserQuietHoursScheduleResponse::RawSchedule),
                Key("user_set", &UserQuietHoursScheduleResponse::UserSet),
                Key("user_can_set", &UserQuietHoursScheduleResponse::UserCanSet),
                Key("time", &UserQuietHoursScheduleResponse::Time),
                Key("timezone", &UserQuietHoursScheduleResponse::Timezone),
                Key("next", &UserQuietHoursScheduleResponse::Next))

struct UpdateUserQuietHoursScheduleRequest {
  std::string Schedule;
  friend bool operator==(const UpdateUserQuietHoursScheduleRequest&,
                         const UpdateUserQuietHoursScheduleRequest&) = default;
};
VORLASDK_RECORD(UpdateUserQuietHoursScheduleRequest, Key("schedule", &UpdateUserQuietHoursScheduleRequest::Schedule))

// One autofill value of a template parameter.
struct UserParameter {
  std::string Name;
  std::string Value;
  friend bool operator==(const UserParameter&, const UserParameter&) = default;
};
VORLASDK_RECORD(UserParameter, Key("name", &UserParameter::Name), Key("value", &UserParameter::Value))

// The filter of Users; it becomes the query ("q" and the pagination keys).
struct UsersRequest {
  std::string Search;       // a search term, as given
  UserStatus Status;        // "status:<value>"
  std::string Role;         // "role:<value>"
  std::string SearchQuery;  // a ready search expression, as given
  vorlasdk::Pagination Pagination;

  // The "q" text: the four parts that are set, in that order, joined by one
  // blank.
  std::string Query() const;
};

struct GetUsersResponse {
  std::optional<std::vector<vorlasdk::User>> Users;
  int Count = 0;
  friend bool operator==(const GetUsersResponse&, const GetUsersResponse&) = default;
};
VORLASDK_RECORD(GetUsersResponse, Key("users", &GetUsersResponse::Users), Key("count", &GetUsersResponse::Count))

// The user operations of Client. A user argument is a UUID text, a login
// name or "me" (the owner of the session token), escaped as one path
// segment. A failure of the request routine is returned unchanged.
class UsersEndpoints {
 public:
  platform::Result<vorlasdk::User> User(const platform::Context& ctx, std::string_view user) const;
  // "q" always, then "after_id", "limit" and "offset" where set.
  platform::Result<GetUsersResponse> Users(const platform::Context& ctx, const UsersRequest& req) const;
  // Forwards to CreateUserWithOrgs: login type "none" when DisableLogin,
  // "user_status" null, "organization_ids" the one OrganizationID.
  platform::Result<vorlasdk::User> CreateUser(const platform::Context& ctx, const CreateUserRequest& req) const;
  platform::Result<vorlasdk::User> CreateUserWithOrgs(const platform::Context& ctx,
                                                      const CreateUserRequestWithOrgs& req) const;
  // Succeeds on 200 or 204.
  platform::Error DeleteUser(const platform::Context& ctx, const platform::UUID& id) const;
  platform::Result<vorlasdk::User> UpdateUserProfile(const platform::Context& ctx, std::string_view user,
                                                     const UpdateUserProfileRequest& req) const;
  // "active" activates, "suspended" suspends; any other status fails with
  // `status "<status>" is not supported` and sends nothing.
  platform::Result<vorlasdk::User> UpdateUserStatus(const platform::Context& ctx, std::string_view user,
                                                    const UserStatus& status) const;
  platform::Error UpdateUserPassword(const platform::Context& ctx, std::string_view user,
                                     const UpdateUserPasswordRequest& req) const;
  platform::Result<vorlasdk::User> UpdateUserRoles(const platform::Context& ctx, std::string_view user,
                                                   const UpdateRoles& req) const;
  platform::Result<vorlasdk::UserRoles> UserRoles(const platform::Context& ctx, std::string_view user) const;
  platform::Result<vorlasdk::User> UpdateUserAppearanceSettings(const platform::Context& ctx, std::string_view user,
                                                                const UpdateUserAppearanceSettingsRequest& req) const;
  platform::Result<UserQuietHoursScheduleResponse> UserQuietHoursSchedule(const platform::Context& ctx,
                                                                          std::string_view user) const;
  platform::Result<UserQuietHoursScheduleResponse> UpdateUserQuietHoursSchedule(
      const platform::Context& ctx, std::string_view user, const UpdateUserQuietHoursScheduleRequest& req) const;
  platform::Result<std::vector<UserParameter>> UserAutofillParameters(const platform::Context& ctx,
                                                                      std::string_view user,
                                                                      const platform::UUID& template_id) const;

 protected:
  ~UsersEndpoints() = default;
  // The core of the Client this family is a base of.
  virtual const ClientCore& self() const = 0;
};

}  // namespace vorlasdk

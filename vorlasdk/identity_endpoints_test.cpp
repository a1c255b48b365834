// One table over every user, organization, member, group, role, sync,
// provisioner key and workspace proxy operation: what goes on the wire
// (method, target, body) as the stand-in recorded it, an accepted and a
// rejected status, and how a failure of the request routine is reported.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/context.h"
#include "test/standin/standin.h"
#include "vorlasdk/client.h"
#include "vorlasdk/error.h"
#include "vorlasdk/operation_table_testing.h"

namespace vorlasdk {
namespace {

namespace http = platform::http;
using platform::Context;
using platform::UUID;
using Json = nlohmann::ordered_json;

const UUID kOrg = *UUID::Parse(standin::kDefaultOrgID);
// This ID and the three after it appear again as text in the JSON answers or the expected targets,
// so a changed value has to be changed in both places. Dereferencing the parse result relies on
// the literal being a valid UUID.
const UUID kUserID = *UUID::Parse("0b5e6a38-3c5f-4e7e-9f43-4a6c0f1d2e01");
const UUID kGroupID = *UUID::Parse("9d0c8e1a-7b2f-4c3d-8e4f-5a6b7c8d9e02");
const UUID kProxyID = *UUID::Parse("c1d2e3f4-a5b6-4c7d-8e9f-0a1b2c3d4e03");
const UUID kTemplateID = *UUID::Parse("d4c3b2a1-0f9e-4d8c-b7a6-5f4e3d2c1b04");
const std::string kOrgText = standin::kDefaultOrgID;

// One answer serves all the rows that return a User, whatever they sent. A row that renames the
// user therefore gets the old name back, and its check does not look at the name.
const char* kUserJSON = R"({"id":"0b5e6a38-3c5f-4e7e-9f43-4a6c0f1d2e01","username":"alice","avatar_url":"",
  "name":"Alice","email":"alice@vorla.example","created_at":"2024-01-02T03:04:05Z",
  "updated_at":"2024-01-02T03:04:05Z","last_seen_at":"2024-01-02T03:04:05Z","status":"active",
  "login_type":"password","theme_preference":"dark",
  "organization_ids":["6a0a9a4e-1f49-4c0a-9b57-0f2f3e8d1c01"],"roles":[{"name":"owner","display_name":"Owner"}]})";
const char* kOrgJSON = R"({"id":"6a0a9a4e-1f49-4c0a-9b57-0f2f3e8d1c01","name":"vorla","display_name":"Vorla",
  "icon":"","description":"d","created_at":"2024-01-02T03:04:05Z","updated_at":"2024-01-02T03:04:05Z",
  "is_default":true})";
const char* kMemberJSON = R"({"user_id":"0b5e6a38-3c5f-4e7e-9f43-4a6c0f1d2e01",
  "organization_id":"6a0a9a4e-1f49-4c0a-9b57-0f2f3e8d1c01","created_at":"2024-01-02T03:04:05Z",
  "updated_at":"2024-01-02T03:04:05Z","roles":[{"name":"organization-admin","display_name":"Organization Admin",
  "organization_id":"6a0a9a4e-1f49-4c0a-9b57-0f2f3e8d1c01"}]})";
// The user's fields and the membership's fields lie side by side in one object. The decoder has to
// split them, since the record keeps the membership in a nested OrganizationMember.
const char* kMembersJSON = R"([{"username":"alice","name":"Alice","avatar_url":"","email":"alice@vorla.example",
  "global_roles":[],"user_id":"0b5e6a38-3c5f-4e7e-9f43-4a6c0f1d2e01",
  "organization_id":"6a0a9a4e-1f49-4c0a-9b57-0f2f3e8d1c01","created_at":"2024-01-02T03:04:05Z",
  "updated_at":"2024-01-02T03:04:05Z","roles":[]}])";
// The null member list and the allowance of 7 are chosen for the checks: the first has to decode
// as no members, and the second differs from the 0 that the create row sends.
const char* kGroupJSON = R"({"id":"9d0c8e1a-7b2f-4c3d-8e4f-5a6b7c8d9e02","name":"devs","display_name":"Devs",
  "organization_id":"6a0a9a4e-1f49-4c0a-9b57-0f2f3e8d1c01","members":null,"total_member_count":0,
  "avatar_url":"","quota_allowance":7,"source":"user","organization_name":"vorla",
  "organization_display_name":"Vorla"})";
// The expression "^a" accepts "admins" and refuses "devs", which lets the check tell a working
// expression from one that matches everything or nothing.
const char* kGroupSyncJSON = R"({"field":"groups","mapping":{"admins":["9d0c8e1a-7b2f-4c3d-8e4f-5a6b7c8d9e02"]},
  "regex_filter":"^a","auto_create_missing_groups":true})";
const char* kRoleSyncJSON = R"({"field":"roles","mapping":{"admin":["organization-admin"]}})";
// The null mapping has to decode as an absent one, which the row reading these settings checks.
const char* kOrgSyncJSON = R"({"field":"orgs","mapping":null,"organization_assign_default":true})";
// The three permission lists cover three states: null, empty, and one entry. The check on the
// create row looks at the null list and at the filled one.
const char* kRoleJSON = R"({"name":"r1","organization_id":"6a0a9a4e-1f49-4c0a-9b57-0f2f3e8d1c01",
  "display_name":"R","site_permissions":null,"organization_permissions":[],"user_permissions":[
  {"negate":false,"resource_type":"workspace","action":"read"}]})";
// The tags are listed with "b" before "a", so the check that their text reads "a=1 b=2" also shows
// that the text is ordered by key and not by arrival.
const char* kKeyJSON = R"({"id":"a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c05","created_at":"2024-01-02T03:04:05Z",
  "organization":"6a0a9a4e-1f49-4c0a-9b57-0f2f3e8d1c01","name":"k1","tags":{"b":"2","a":"1"}})";
// Most nullable fields of the daemon are null while previous_job is filled, so one answer tests
// both branches of the optional fields. The key's tags are null too, unlike the daemon's own,
// which are empty.
const char* kDaemonsJSON = R"([{"key":{"id":"a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c05",
  "created_at":"2024-01-02T03:04:05Z","organization":"6a0a9a4e-1f49-4c0a-9b57-0f2f3e8d1c01","name":"k1",
  "tags":null},"daemons":[{"id":"e5f6a7b8-c9d0-4e1f-8a2b-3c4d5e6f7a06",
  "organization_id":"6a0a9a4e-1f49-4c0a-9b57-0f2f3e8d1c01","key_id":"a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c05",
  "created_at":"2024-01-02T03:04:05Z","last_seen_at":null,"name":"d1","version":"v2","api_version":"1.1",
  "provisioners":["terraform"],"tags":{},"key_name":null,"status":null,"current_job":null,
  "previous_job":{"id":"f6a7b8c9-d0e1-4f2a-8b3c-4d5e6f7a8b07","status":"succeeded"}}]}])";
// The region's fields and the proxy's own fields share one flat object, while the checks read the
// former through a nested Region member.
const char* kProxyJSON = R"({"id":"c1d2e3f4-a5b6-4c7d-8e9f-0a1b2c3d4e03","name":"eu","display_name":"Europe",
  "icon_url":"/e.png","healthy":true,"path_app_url":"https://eu.example","wildcard_hostname":"*.eu.example",
  "derp_enabled":true,"derp_only":false,"status":{"status":"ok","report":{"errors":[],"warnings":null},
  "checked_at":"2024-01-02T03:04:05Z"},"created_at":"2024-01-02T03:04:05Z","updated_at":"2024-01-02T03:04:05Z",
  "deleted":false,"version":"v2"})";

// Creating and patching a proxy are answered by the proxy inside an envelope that also carries its
// token; this builds that envelope around a bare proxy.
std::string Wrapped(const char* inner) { return std::string(R"({"proxy":)") + inner + R"(,"proxy_token":"t0k"})"; }
// A list answer holding exactly one element, which is why the checks on such rows expect a size of
// 1.
std::string Listed(const char* inner) { return std::string("[") + inner + "]"; }

// Failure of the request routine: the text's prefix before the routine's
// own "<Method> \"<url>\": ...".
enum class WrapKind { kNone, kMake, kExecute, kFetchKey };

// The rows fill this struct by position, so the order of its fields is part of the table: a field
// added or moved in the middle shifts the values of the rows. A field with a default at the end,
// like the last one, leaves existing rows as they are.
struct OpCase {
  std::string name;
  // Runs the operation; on success it checks what it decoded.
  std::function<platform::Error(const Client&)> call;
  // The method, target and body describe the request expected on the wire, while the fields after
  // them describe the answers to give and how the operation should take them.
  std::string method;
  std::string target;        // path and query exactly as sent
  std::optional<Json> body;  // nullopt: no body and no content type
  int ok;                    // an accepted status
  std::string answer;        // its body ("" for none)
  int rejected;              // a status the operation refuses
  WrapKind wrap;
  std::string shown_target = "";  // the target as error texts show it; "": target
};

template <class R>
platform::Error ErrOf(const platform::Result<R>& r) {
  // Reduces a Result to its error, with an empty Error for success, so operations of different
  // result types fit the one function type that OpCase stores.
  return r ? platform::Error() : r.error();
}

// Wraps an operation returning Result<T> so that success runs `check`.
template <class F, class C>
std::function<platform::Error(const Client&)> Checked(F op, C check) {
  // Both callables are captured by copy, because the function is stored in the table and outlives
  // the lambdas passed in. The check sees the decoded value and runs on success alone; a failed
  // operation goes straight to its error, so the same row serves for the rejected status.
  return [op, check](const Client& c) -> platform::Error {
    auto r = op(c);
    if (r) check(*r);
    return ErrOf(r);
  };
}
template <class F>
std::function<platform::Error(const Client&)> Plain(F op) {
  // For operations that already return a bare Error and so have no decoded value to check.
  return [op](const Client& c) -> platform::Error { return op(c); };
}

const Context& Ctx() {
  // The context is made on first use and then kept, so the reference handed out stays valid for
  // all the rows.
  static Context ctx = Context::Background();
  return ctx;
}

// Builds the table afresh on each call. Nothing is sent here: a row holds a closure that performs
// its operation when a runner calls it with a client.
std::vector<OpCase> Cases() {
  std::vector<OpCase> t;
  // A std::string copy, so that targets can be joined with "+" starting from a plain literal.
  const auto org = kOrgText;

  // Users.
  t.push_back({"User me",
               Checked([](const Client& c) { return c.User(Ctx(), "me"); },
                       [](const User& u) {
                         // The JSON is flat, but the record nests: the ID sits two levels down,
                         // the theme one level down, and the roles at the top.
                         EXPECT_EQ(u.Reduced.Minimal.ID, kUserID);
                         EXPECT_EQ(u.Reduced.ThemePreference, "dark");
                         // The roles are an optional list, so their presence is asserted before
                         // the element is read. The assertion returns from the check alone, which
                         // works because the check returns void.
                         ASSERT_TRUE(u.Roles);
                         EXPECT_EQ(u.Roles->at(0).Name, "owner");
                       }),
               "GET", "/api/v2/users/me", std::nullopt, 200, kUserJSON, 404, WrapKind::kNone});
  // The name is one path segment, so its "/" and "?" have to be escaped as %2F and %3F, or they
  // would start a new segment or the query; the space becomes %20. The row also shows that 201 is
  // refused where 200 is wanted.
  t.push_back({"User by escaped name",
               Checked([](const Client& c) { return c.User(Ctx(), "a/b?c d"); }, [](const User&) {}), "GET",
               "/api/v2/users/a%2Fb%3Fc%20d", std::nullopt, 200, kUserJSON, 201, WrapKind::kNone});
  // A filter with nothing set still sends the "q" parameter with an empty value, while the paging
  // parameters are left out altogether.
  t.push_back({"Users empty filter",
               Checked([](const Client& c) { return c.Users(Ctx(), {}); },
                       [](const GetUsersResponse& r) {
                         EXPECT_EQ(r.Count, 1);
                         ASSERT_TRUE(r.Users);
                         EXPECT_EQ(r.Users->size(), 1u);
                       }),
               "GET", "/api/v2/users?q=", std::nullopt, 200,
               std::string(R"({"users":[)") + kUserJSON + R"(],"count":1})", 400, WrapKind::kNone});
  // Status and role do not get parameters of their own: they are joined into the one search text
  // "status:active role:owner", which is then form-encoded with ":" as %3A and the space as "+".
  // The parameters come out sorted by name, so after_id leads although it was set last.
  t.push_back(
      {"Users status, role and page",
       Checked(
           [](const Client& c) {
             UsersRequest req;
             req.Status = "active";
             req.Role = "owner";
             req.Pagination.Limit = 25;
             req.Pagination.Offset = 50;
             req.Pagination.AfterID = kUserID;
             return c.Users(Ctx(), req);
           },
           [](const GetUsersResponse&) {}),
       "GET",
       "/api/v2/users?after_id=0b5e6a38-3c5f-4e7e-9f43-4a6c0f1d2e01&limit=25&offset=50&q=status%3Aactive+role%3Aowner",
       std::nullopt, 200, R"({"users":null,"count":0})", 500, WrapKind::kNone});
  t.push_back({"CreateUser disables login",
               Checked(
                   [](const Client& c) {
                     // The flag before the organization wins over the login type before it:
                     // "password" is given, yet "none" is sent. The single organization becomes a
                     // list of one, and the status, which this request type has no value for here,
                     // goes out as null.
                     CreateUserRequest req{"alice@vorla.example", "alice", "Alice", "pw", "password", true, kOrg};
                     return c.CreateUser(Ctx(), req);
                   },
                   [](const User& u) { EXPECT_EQ(u.Reduced.Minimal.Username, "alice"); }),
               "POST", "/api/v2/users",
               Json::parse(R"({"email":"alice@vorla.example","username":"alice","name":"Alice","password":"pw",
                 "login_type":"none","user_status":null,"organization_ids":["6a0a9a4e-1f49-4c0a-9b57-0f2f3e8d1c01"]})"),
               201, kUserJSON, 200, WrapKind::kNone});
  // A zero organization ID is not treated as missing. It is sent as a list holding the all-zero
  // UUID, which is different from an empty list or null.
  t.push_back({"CreateUser zero organization",
               Checked([](const Client& c) { return c.CreateUser(Ctx(), CreateUserRequest{}); }, [](const User&) {}),
               "POST", "/api/v2/users",
               Json::parse(R"({"email":"","username":"","name":"","password":"","login_type":"","user_status":null,
                 "organization_ids":["00000000-0000-0000-0000-000000000000"]})"),
               201, kUserJSON, 409, WrapKind::kNone});
  t.push_back({"CreateUserWithOrgs",
               Checked(
                   [](const Client& c) {
                     CreateUserRequestWithOrgs req;
                     req.Username = "bob";
                     req.UserStatus = "suspended";
                     // The list is set but empty, so it has to appear as [] in the body; the
                     // fields left alone appear as empty strings and not as missing keys.
                     req.OrganizationIDs = std::vector<UUID>{};
                     return c.CreateUserWithOrgs(Ctx(), req);
                   },
                   [](const User&) {}),
               "POST", "/api/v2/users",
               Json::parse(R"({"email":"","username":"bob","name":"","password":"","login_type":"",
                 "user_status":"suspended","organization_ids":[]})"),
               201, kUserJSON, 400, WrapKind::kNone});
  // Deleting a user accepts two statuses, so this row and the next test one each. The refused 202
  // shows that not just any success status will do.
  t.push_back({"DeleteUser 200", Plain([](const Client& c) { return c.DeleteUser(Ctx(), kUserID); }), "DELETE",
               "/api/v2/users/0b5e6a38-3c5f-4e7e-9f43-4a6c0f1d2e01", std::nullopt, 200, "{}", 202, WrapKind::kNone});
  // This variant has no answer body at all, so the operation must not try to decode one.
  t.push_back({"DeleteUser 204", Plain([](const Client& c) { return c.DeleteUser(Ctx(), kUserID); }), "DELETE",
               "/api/v2/users/0b5e6a38-3c5f-4e7e-9f43-4a6c0f1d2e01", std::nullopt, 204, "", 404, WrapKind::kNone});
  // The empty name is sent as an empty string and not left out, so a caller who means to keep the
  // name has to pass it again.
  t.push_back({"UpdateUserProfile",
               Checked(
                   [](const Client& c) {
                     return c.UpdateUserProfile(Ctx(), "alice", {"alice2", ""});
                   },
                   [](const User&) {}),
               "PUT", "/api/v2/users/alice/profile", Json::parse(R"({"username":"alice2","name":""})"), 200, kUserJSON,
               409, WrapKind::kNone});
  // The status is not sent as a body. It selects the last segment of the path, and the word
  // changes on the way: "active" becomes "activate".
  t.push_back(
      {"UpdateUserStatus active",
       Checked([](const Client& c) { return c.UpdateUserStatus(Ctx(), "alice", "active"); }, [](const User&) {}), "PUT",
       "/api/v2/users/alice/status/activate", std::nullopt, 200, kUserJSON, 201, WrapKind::kNone});
  // The second supported status, "suspended", becomes "suspend" in the path. The row also passes
  // the user as UUID text, which takes the same place in the path as a name.
  t.push_back({"UpdateUserStatus suspended",
               Checked([](const Client& c) { return c.UpdateUserStatus(Ctx(), kUserID.String(), "suspended"); },
                       [](const User&) {}),
               "PUT", "/api/v2/users/0b5e6a38-3c5f-4e7e-9f43-4a6c0f1d2e01/status/suspend", std::nullopt, 200, kUserJSON,
               400, WrapKind::kNone});
  // The old password is sent even when empty. Success is 204 alone here, and 200 is the refused
  // status, the reverse of the rows that return a user.
  t.push_back({"UpdateUserPassword", Plain([](const Client& c) {
                 return c.UpdateUserPassword(Ctx(), "me", {"", "new"});
               }),
               "PUT", "/api/v2/users/me/password", Json::parse(R"({"old_password":"","password":"new"})"), 204, "", 200,
               WrapKind::kNone});
  // An absent role list goes out as null. The next row gives the list a value, so the two together
  // pin down both states of the optional.
  t.push_back({"UpdateUserRoles absent list",
               Checked([](const Client& c) { return c.UpdateUserRoles(Ctx(), "alice", {}); }, [](const User&) {}),
               "PUT", "/api/v2/users/alice/roles", Json::parse(R"({"roles":null})"), 200, kUserJSON, 400,
               WrapKind::kNone});
  t.push_back({"UpdateUserRoles",
               Checked(
                   [](const Client& c) {
                     // The roles are sent in the order given, neither sorted nor otherwise
                     // changed.
                     return c.UpdateUserRoles(Ctx(), "alice", {std::vector<std::string>{"auditor", "member"}});
                   },
                   [](const User&) {}),
               "PUT", "/api/v2/users/alice/roles", Json::parse(R"({"roles":["auditor","member"]})"), 200, kUserJSON,
               403, WrapKind::kNone});
  t.push_back(
      {"UserRoles",
       Checked([](const Client& c) { return c.UserRoles(Ctx(), "alice"); },
               [](const UserRoles& r) {
                 ASSERT_TRUE(r.OrganizationRoles);
                 // The keys of this map arrive as text and are decoded to UUIDs, so the lookup
                 // takes kOrg and not its string. The test of undecodable answers covers a key
                 // that is no UUID.
                 EXPECT_EQ(r.OrganizationRoles->at(kOrg), std::vector<std::string>{"organization-admin"});
               }),
       "GET", "/api/v2/users/alice/roles", std::nullopt, 200,
       R"({"roles":["owner"],"organization_roles":{"6a0a9a4e-1f49-4c0a-9b57-0f2f3e8d1c01":["organization-admin"]}})",
       404, WrapKind::kNone});
  t.push_back({"UpdateUserAppearanceSettings",
               Checked([](const Client& c) { return c.UpdateUserAppearanceSettings(Ctx(), "me", {"light"}); },
                       [](const User&) {}),
               "PUT", "/api/v2/users/me/appearance", Json::parse(R"({"theme_preference":"light"})"), 200, kUserJSON,
               400, WrapKind::kNone});
  const char* quiet = R"({"raw_schedule":"CRON_TZ=UTC 0 0 * * *","user_set":true,"user_can_set":true,
    "time":"00:00","timezone":"UTC","next":"2024-01-02T03:04:05Z"})";
  // Reading and updating the schedule share one answer text, which gives the schedule at midnight.
  // The check on the year shows that the time was decoded.
  t.push_back({"UserQuietHoursSchedule",
               Checked([](const Client& c) { return c.UserQuietHoursSchedule(Ctx(), "me"); },
                       [](const UserQuietHoursScheduleResponse& r) {
                         EXPECT_TRUE(r.UserSet);
                         EXPECT_EQ(r.Next.Year(), 2024);
                       }),
               "GET", "/api/v2/users/me/quiet-hours", std::nullopt, 200, quiet, 404, WrapKind::kNone});
  // The body carries the schedule text alone. The answer still holds the older midnight schedule,
  // so this row checks what is sent and not what comes back.
  t.push_back(
      {"UpdateUserQuietHoursSchedule",
       Checked([](const Client& c) { return c.UpdateUserQuietHoursSchedule(Ctx(), "me", {"CRON_TZ=UTC 0 1 * * *"}); },
               [](const UserQuietHoursScheduleResponse&) {}),
       "PUT", "/api/v2/users/me/quiet-hours", Json::parse(R"({"schedule":"CRON_TZ=UTC 0 1 * * *"})"), 200, quiet, 400,
       WrapKind::kNone});
  // The user goes into the path and the template into the query. The answer is a bare array, with
  // no envelope around it.
  t.push_back({"UserAutofillParameters",
               Checked([](const Client& c) { return c.UserAutofillParameters(Ctx(), "me", kTemplateID); },
                       [](const std::vector<UserParameter>& p) {
                         ASSERT_EQ(p.size(), 1u);
                         EXPECT_EQ(p[0].Value, "eu");
                       }),
               "GET", "/api/v2/users/me/autofill-parameters?template_id=d4c3b2a1-0f9e-4d8c-b7a6-5f4e3d2c1b04",
               std::nullopt, 200, R"([{"name":"region","value":"eu"}])", 400, WrapKind::kNone});

  // Organizations.
  t.push_back({"Organizations",
               Checked([](const Client& c) { return c.Organizations(Ctx()); },
                       [](const std::vector<Organization>& o) {
                         ASSERT_EQ(o.size(), 1u);
                         EXPECT_TRUE(o[0].IsDefault);
                       }),
               "GET", "/api/v2/organizations", std::nullopt, 200, Listed(kOrgJSON), 201, WrapKind::kExecute});
  // The name is escaped as one segment, as for users. The fixture's name and display name differ
  // in case, so the expected text shows that HumanName gives the display name when there is one.
  t.push_back({"OrganizationByName escaped",
               Checked([](const Client& c) { return c.OrganizationByName(Ctx(), "a/b?c"); },
                       [](const Organization& o) { EXPECT_EQ(o.HumanName(), "Vorla"); }),
               "GET", "/api/v2/organizations/a%2Fb%3Fc", std::nullopt, 200, kOrgJSON, 404, WrapKind::kExecute});
  t.push_back({"Organization by ID",
               Checked([](const Client& c) { return c.Organization(Ctx(), kOrg); },
                       [](const Organization& o) { EXPECT_EQ(o.Minimal.ID, kOrg); }),
               "GET", "/api/v2/organizations/" + org, std::nullopt, 200, kOrgJSON, 404, WrapKind::kExecute});
  // Empty optional texts are left out of this body, so a request with just a name sends one key.
  // Group creation differs: it sends its empty values.
  t.push_back({"CreateOrganization name only",
               Checked(
                   [](const Client& c) {
                     return c.CreateOrganization(Ctx(), {"acme", "", "", ""});
                   },
                   [](const Organization&) {}),
               "POST", "/api/v2/organizations", Json::parse(R"({"name":"acme"})"), 201, kOrgJSON, 200,
               WrapKind::kNone});
  // With all four texts filled, the same request type sends four keys. Request failures of
  // creating carry no prefix, although the other organization rows expect one.
  t.push_back({"CreateOrganization all",
               Checked(
                   [](const Client& c) {
                     return c.CreateOrganization(Ctx(), {"acme", "Acme", "d", "i"});
                   },
                   [](const Organization&) {}),
               "POST", "/api/v2/organizations",
               Json::parse(R"({"name":"acme","display_name":"Acme","description":"d","icon":"i"})"), 201, kOrgJSON, 409,
               WrapKind::kNone});
  // Two kinds of "nothing" are told apart here: the empty name and display name and the unset
  // description are left out, but the icon is set to an empty string and is sent, which is how a
  // caller can clear it.
  t.push_back({"UpdateOrganization empty icon",
               Checked(
                   [](const Client& c) {
                     return c.UpdateOrganization(Ctx(), "acme", {"", "", std::nullopt, std::string()});
                   },
                   [](const Organization&) {}),
               "PATCH", "/api/v2/organizations/acme", Json::parse(R"({"icon":""})"), 200, kOrgJSON, 409,
               WrapKind::kExecute});
  t.push_back({"UpdateOrganization all",
               Checked(
                   [](const Client& c) {
                     return c.UpdateOrganization(Ctx(), "acme", {"n", "N", "d", "i"});
                   },
                   [](const Organization&) {}),
               "PATCH", "/api/v2/organizations/acme",
               Json::parse(R"({"name":"n","display_name":"N","description":"d","icon":"i"})"), 200, kOrgJSON, 400,
               WrapKind::kExecute});
  // Deleting an organization wants 200, and the 204 that would suit other deletions is refused.
  // The name is escaped like any other path segment.
  t.push_back({"DeleteOrganization", Plain([](const Client& c) { return c.DeleteOrganization(Ctx(), "x/y"); }),
               "DELETE", "/api/v2/organizations/x%2Fy", std::nullopt, 200, R"({"message":"ok"})", 204,
               WrapKind::kExecute});

  // Members.
  t.push_back({"PostOrganizationMember",
               Checked([](const Client& c) { return c.PostOrganizationMember(Ctx(), kOrg, "a/b"); },
                       [](const OrganizationMember& m) { EXPECT_EQ(m.UserID, kUserID); }),
               "POST", "/api/v2/organizations/" + org + "/members/a%2Fb", std::nullopt, 200, kMemberJSON, 201,
               WrapKind::kNone});
  // Removing a member is the opposite of adding one in its status: 204 is the success, and 200 is
  // refused.
  t.push_back({"DeleteOrganizationMember",
               Plain([](const Client& c) { return c.DeleteOrganizationMember(Ctx(), kOrg, "alice"); }), "DELETE",
               "/api/v2/organizations/" + org + "/members/alice", std::nullopt, 204, "", 200, WrapKind::kNone});
  // The slash at the end of the target is part of what is sent, so it has to stay in the expected
  // text.
  t.push_back({"OrganizationMembers",
               Checked([](const Client& c) { return c.OrganizationMembers(Ctx(), kOrg); },
                       [](const std::vector<OrganizationMemberWithUserData>& m) {
                         ASSERT_EQ(m.size(), 1u);
                         EXPECT_EQ(m[0].Username, "alice");
                         // The user's name is read from the outer record and the ID from the
                         // nested membership, which together show that both halves of the flat
                         // object were decoded.
                         EXPECT_EQ(m[0].OrganizationMember.UserID, kUserID);
                       }),
               "GET", "/api/v2/organizations/" + org + "/members/", std::nullopt, 200, kMembersJSON, 404,
               WrapKind::kNone});
  t.push_back({"UpdateOrganizationMemberRoles",
               Checked(
                   [](const Client& c) {
                     // A list that is set but empty is sent as [], which asks for no roles at all
                     // and is different from null.
                     return c.UpdateOrganizationMemberRoles(Ctx(), kOrg, "alice", {std::vector<std::string>{}});
                   },
                   [](const OrganizationMember&) {}),
               "PUT", "/api/v2/organizations/" + org + "/members/alice/roles", Json::parse(R"({"roles":[]})"), 200,
               kMemberJSON, 400, WrapKind::kNone});
  // An empty array is a success with an empty vector, not an error.
  t.push_back({"OrganizationsByUser",
               Checked([](const Client& c) { return c.OrganizationsByUser(Ctx(), "me"); },
                       [](const std::vector<Organization>& o) { EXPECT_TRUE(o.empty()); }),
               "GET", "/api/v2/users/me/organizations", std::nullopt, 200, "[]", 201, WrapKind::kNone});
  // Both values are path segments, so the space is sent as %20; in a query value the same space
  // would be sent as "+".
  t.push_back({"OrganizationByUserAndName",
               Checked([](const Client& c) { return c.OrganizationByUserAndName(Ctx(), "me", "a b"); },
                       [](const Organization&) {}),
               "GET", "/api/v2/users/me/organizations/a%20b", std::nullopt, 200, kOrgJSON, 404, WrapKind::kNone});

  // Groups.
  t.push_back({"CreateGroup zero values",
               Checked(
                   [](const Client& c) {
                     // Zero values are sent in full here: the empty texts and the quota of 0 all
                     // appear in the body.
                     return c.CreateGroup(Ctx(), kOrg, {"devs", "", "", 0});
                   },
                   [](const Group& g) {
                     // The answer's null member list has to read as an empty vector. The quota
                     // below is the answer's 7 and not the 0 that was sent, so the check sees
                     // decoded data.
                     EXPECT_TRUE(g.Members.empty());
                     EXPECT_EQ(g.QuotaAllowance, 7);
                   }),
               "POST", "/api/v2/organizations/" + org + "/groups",
               Json::parse(R"({"name":"devs","display_name":"","avatar_url":"","quota_allowance":0})"), 201, kGroupJSON,
               200, WrapKind::kMake});
  t.push_back({"Groups no filter",
               Checked([](const Client& c) { return c.Groups(Ctx(), {}); },
                       [](const std::vector<Group>& g) { EXPECT_EQ(g.size(), 1u); }),
               "GET", "/api/v2/groups?", std::nullopt, 200, Listed(kGroupJSON), 201, WrapKind::kMake});
  t.push_back({"Groups all filters",
               Checked(
                   [](const Client& c) {
                     GroupArguments a;
                     a.Organization = "vorla";
                     a.HasMember = "a b";
                     // The IDs are joined in the order given, with no sorting, while the three
                     // parameters themselves come out sorted by name. The comma between the IDs is
                     // escaped as %2C, and the space in the member as "+".
                     a.GroupIDs = {kGroupID, kOrg};
                     return c.Groups(Ctx(), a);
                   },
                   [](const std::vector<Group>&) {}),
               "GET",
               "/api/v2/groups?group_ids=9d0c8e1a-7b2f-4c3d-8e4f-5a6b7c8d9e02%2C6a0a9a4e-1f49-4c0a-9b57-0f2f3e8d1c01"
               "&has_member=a+b&organization=vorla",
               std::nullopt, 200, "[]", 400, WrapKind::kMake});
  // This sends what Groups sends with just the organization set, which is how the method is built.
  t.push_back(
      {"GroupsByOrganization",
       Checked([](const Client& c) { return c.GroupsByOrganization(Ctx(), kOrg); }, [](const std::vector<Group>&) {}),
       "GET", "/api/v2/groups?organization=" + org, std::nullopt, 200, "[]", 404, WrapKind::kMake});
  // The fixture's group ID and organization ID differ, so the group is not the organization's
  // everyone group.
  t.push_back({"GroupByOrgAndName escaped",
               Checked([](const Client& c) { return c.GroupByOrgAndName(Ctx(), kOrg, "x/y?z"); },
                       [](const Group& g) { EXPECT_FALSE(g.IsEveryone()); }),
               "GET", "/api/v2/organizations/" + org + "/groups/x%2Fy%3Fz", std::nullopt, 200, kGroupJSON, 404,
               WrapKind::kMake});
  t.push_back({"Group",
               Checked([](const Client& c) { return c.Group(Ctx(), kGroupID); },
                       [](const Group& g) { EXPECT_EQ(g.ID, kGroupID); }),
               "GET", "/api/v2/groups/" + kGroupID.String(), std::nullopt, 200, kGroupJSON, 404, WrapKind::kMake});
  // An empty patch still sends all six keys. Five are optional and go out as null, but the name is
  // a plain string, so it can be no more than empty.
  t.push_back({"PatchGroup nothing set",
               Checked([](const Client& c) { return c.PatchGroup(Ctx(), kGroupID, {}); }, [](const Group&) {}), "PATCH",
               "/api/v2/groups/" + kGroupID.String(),
               Json::parse(R"({"add_users":null,"remove_users":null,"name":"","display_name":null,
                 "avatar_url":null,"quota_allowance":null})"),
               200, kGroupJSON, 201, WrapKind::kMake});
  t.push_back(
      {"PatchGroup all set",
       Checked(
           [](const Client& c) {
             // The counterpart of the row above: an empty list, an empty display name and a quota
             // of 0 are values and have to be sent as such. Were they folded into null, a patch
             // could not clear a list or set a quota to zero.
             PatchGroupRequest p{
                 std::vector<std::string>{"u1"}, std::vector<std::string>{}, "n", std::string(), std::string("a"), 0};
             return c.PatchGroup(Ctx(), kGroupID, p);
           },
           [](const Group&) {}),
       "PATCH", "/api/v2/groups/" + kGroupID.String(),
       Json::parse(R"({"add_users":["u1"],"remove_users":[],"name":"n","display_name":"",
                 "avatar_url":"a","quota_allowance":0})"),
       200, kGroupJSON, 400, WrapKind::kMake});
  // Success is 200 alone; 204 is refused, although it is the success status for deleting members,
  // roles and keys.
  t.push_back({"DeleteGroup", Plain([](const Client& c) { return c.DeleteGroup(Ctx(), kGroupID); }), "DELETE",
               "/api/v2/groups/" + kGroupID.String(), std::nullopt, 200, "{}", 204, WrapKind::kMake});

  // Identity-provider sync.
  const std::string osync = "/api/v2/organizations/" + org + "/settings/idpsync";
  t.push_back({"GroupIDPSyncSettings",
               Checked([](const Client& c) { return c.GroupIDPSyncSettings(Ctx(), kOrgText); },
                       [](const GroupSyncSettings& s) {
                         // The expression is an optional that holds a compiled pattern, so it is
                         // asserted before use. One name that fits and one that does not show that
                         // it was compiled from the answer's text.
                         ASSERT_TRUE(s.RegexFilter);
                         EXPECT_TRUE(s.RegexFilter->MatchString("admins"));
                         EXPECT_FALSE(s.RegexFilter->MatchString("devs"));
                       }),
               "GET", osync + "/groups", std::nullopt, 200, kGroupSyncJSON, 204, WrapKind::kMake});
  t.push_back({"PatchGroupIDPSyncSettings",
               Checked(
                   [](const Client& c) {
                     GroupSyncSettings s;
                     s.Field = "groups";
                     // Makes the mapping present but empty, so it is sent as {}. The expression is
                     // left unset and goes out as null, and the flag's default goes out as false.
                     s.Mapping.emplace();
                     s.LegacyNameMapping = {{"old", "new"}};
                     return c.PatchGroupIDPSyncSettings(Ctx(), kOrgText, s);
                   },
                   [](const GroupSyncSettings&) {}),
               "PATCH", osync + "/groups",
               Json::parse(R"({"field":"groups","mapping":{},"regex_filter":null,"auto_create_missing_groups":false,
                 "legacy_group_name_mapping":{"old":"new"}})"),
               200, kGroupSyncJSON, 400, WrapKind::kMake});
  t.push_back({"PatchGroupIDPSyncConfig",
               Checked(
                   [](const Client& c) {
                     // The expression is sent as its source text. The config request has no
                     // mapping, so its body has three keys, and the organization is given as text
                     // that has to be escaped in the path.
                     return c.PatchGroupIDPSyncConfig(Ctx(), "a/b", {"g", *Regexp::Compile("^x$"), true});
                   },
                   [](const GroupSyncSettings&) {}),
               "PATCH", "/api/v2/organizations/a%2Fb/settings/idpsync/groups/config",
               Json::parse(R"({"field":"g","regex_filter":"^x$","auto_create_missing_groups":true})"), 200,
               kGroupSyncJSON, 404, WrapKind::kMake});
  t.push_back(
      {"PatchGroupIDPSyncMapping",
       Checked(
           [](const Client& c) {
             PatchGroupIDPSyncMappingRequest p;
             // The keys of this body and of its entries start with capitals on the wire, unlike
             // those of the settings. The list that is not set is sent as null beside the one that
             // is.
             p.Add = std::vector<IDPSyncMapping<UUID>>{{"admins", kGroupID}};
             return c.PatchGroupIDPSyncMapping(Ctx(), kOrgText, p);
           },
           [](const GroupSyncSettings&) {}),
       "PATCH", osync + "/groups/mapping",
       Json::parse(R"({"Add":[{"Given":"admins","Gets":"9d0c8e1a-7b2f-4c3d-8e4f-5a6b7c8d9e02"}],"Remove":null})"), 200,
       kGroupSyncJSON, 400, WrapKind::kMake});
  t.push_back({"RoleIDPSyncSettings",
               Checked([](const Client& c) { return c.RoleIDPSyncSettings(Ctx(), kOrgText); },
                       [](const RoleSyncSettings& s) {
                         ASSERT_TRUE(s.Mapping);
                         EXPECT_EQ(s.Mapping->at("admin").at(0), "organization-admin");
                       }),
               "GET", osync + "/roles", std::nullopt, 200, kRoleSyncJSON, 404, WrapKind::kMake});
  t.push_back({"PatchRoleIDPSyncSettings",
               Checked(
                   [](const Client& c) {
                     // The empty braces leave the optional mapping unset, so it is sent as null.
                     // An empty map would have been sent as {}.
                     return c.PatchRoleIDPSyncSettings(Ctx(), kOrgText, {"roles", {}});
                   },
                   [](const RoleSyncSettings&) {}),
               "PATCH", osync + "/roles", Json::parse(R"({"field":"roles","mapping":null})"), 200, kRoleSyncJSON, 204,
               WrapKind::kMake});
  // An empty field is still sent, so the body is never without its key.
  t.push_back({"PatchRoleIDPSyncConfig",
               Checked([](const Client& c) { return c.PatchRoleIDPSyncConfig(Ctx(), kOrgText, {""}); },
                       [](const RoleSyncSettings&) {}),
               "PATCH", osync + "/roles/config", Json::parse(R"({"field":""})"), 200, kRoleSyncJSON, 400,
               WrapKind::kMake});
  t.push_back({"PatchRoleIDPSyncMapping",
               Checked(
                   [](const Client& c) {
                     PatchRoleIDPSyncMappingRequest p;
                     p.Remove = std::vector<IDPSyncMapping<std::string>>{{"admin", "organization-admin"}};
                     // The added list is set but empty, which gives [] and not the null that the
                     // group mapping row gets for a list it leaves alone. Entries here map to role
                     // names, not to UUIDs.
                     p.Add = std::vector<IDPSyncMapping<std::string>>{};
                     return c.PatchRoleIDPSyncMapping(Ctx(), kOrgText, p);
                   },
                   [](const RoleSyncSettings&) {}),
               "PATCH", osync + "/roles/mapping",
               Json::parse(R"({"Add":[],"Remove":[{"Given":"admin","Gets":"organization-admin"}]})"), 200,
               kRoleSyncJSON, 400, WrapKind::kMake});
  t.push_back({"OrganizationIDPSyncSettings",
               Checked([](const Client& c) { return c.OrganizationIDPSyncSettings(Ctx()); },
                       [](const OrganizationSyncSettings& s) {
                         // Null in the answer means no mapping at all, which the record keeps
                         // apart from an empty one.
                         EXPECT_FALSE(s.Mapping);
                         EXPECT_TRUE(s.AssignDefault);
                       }),
               "GET", "/api/v2/settings/idpsync/organization", std::nullopt, 200, kOrgSyncJSON, 404, WrapKind::kMake});
  t.push_back({"PatchOrganizationIDPSyncSettings",
               Checked(
                   [](const Client& c) {
                     // The UUIDs in the mapping are written as text inside the body. The flag's
                     // key here is "organization_assign_default", the same as in the answer.
                     OrganizationSyncSettings s{"orgs", std::map<std::string, std::vector<UUID>>{{"x", {kOrg}}}, false};
                     return c.PatchOrganizationIDPSyncSettings(Ctx(), s);
                   },
                   [](const OrganizationSyncSettings&) {}),
               "PATCH", "/api/v2/settings/idpsync/organization",
               Json::parse(R"({"field":"orgs","mapping":{"x":["6a0a9a4e-1f49-4c0a-9b57-0f2f3e8d1c01"]},
                 "organization_assign_default":false})"),
               200, kOrgSyncJSON, 400, WrapKind::kMake});
  // The config endpoint names the flag "assign_default", without the prefix the settings use, so
  // the two request types cannot share one set of keys.
  t.push_back({"PatchOrganizationIDPSyncConfig",
               Checked(
                   [](const Client& c) {
                     return c.PatchOrganizationIDPSyncConfig(Ctx(), {"orgs", true});
                   },
                   [](const OrganizationSyncSettings&) {}),
               "PATCH", "/api/v2/settings/idpsync/organization/config",
               Json::parse(R"({"field":"orgs","assign_default":true})"), 200, kOrgSyncJSON, 400, WrapKind::kMake});
  // With nothing set, both lists are sent as null and neither key is dropped.
  t.push_back({"PatchOrganizationIDPSyncMapping",
               Checked([](const Client& c) { return c.PatchOrganizationIDPSyncMapping(Ctx(), {}); },
                       [](const OrganizationSyncSettings&) {}),
               "PATCH", "/api/v2/settings/idpsync/organization/mapping", Json::parse(R"({"Add":null,"Remove":null})"),
               200, kOrgSyncJSON, 400, WrapKind::kMake});
  // The deployment-wide list of fields; the next row asks for the same kind of list under an
  // organization's own path.
  t.push_back({"GetAvailableIDPSyncFields",
               Checked([](const Client& c) { return c.GetAvailableIDPSyncFields(Ctx()); },
                       [](const std::vector<std::string>& f) { EXPECT_EQ(f.size(), 2u); }),
               "GET", "/api/v2/settings/idpsync/available-fields", std::nullopt, 200, R"(["email","groups"])", 403,
               WrapKind::kMake});
  t.push_back({"GetOrganizationAvailableIDPSyncFields",
               Checked([](const Client& c) { return c.GetOrganizationAvailableIDPSyncFields(Ctx(), kOrgText); },
                       [](const std::vector<std::string>&) {}),
               "GET", osync + "/available-fields", std::nullopt, 200, "[]", 404, WrapKind::kMake});
  // The field travels as a query value, so "&" and "=" have to be escaped as %26 and %3D, or they
  // would start another parameter; the space becomes "+" as in a form.
  t.push_back({"GetIDPSyncFieldValues escaped",
               Checked([](const Client& c) { return c.GetIDPSyncFieldValues(Ctx(), "a b&c=d"); },
                       [](const std::vector<std::string>&) {}),
               "GET", "/api/v2/settings/idpsync/field-values?claimField=a+b%26c%3Dd", std::nullopt, 200, "[]", 400,
               WrapKind::kMake});
  // An empty field keeps its parameter in the query with an empty value.
  t.push_back({"GetOrganizationIDPSyncFieldValues empty field",
               Checked([](const Client& c) { return c.GetOrganizationIDPSyncFieldValues(Ctx(), kOrgText, ""); },
                       [](const std::vector<std::string>&) {}),
               "GET", osync + "/field-values?claimField=", std::nullopt, 200, R"(["x"])", 400, WrapKind::kMake});

  // Roles.
  const char* assignable = R"([{"name":"owner","display_name":"Owner","site_permissions":[],
    "organization_permissions":null,"user_permissions":[],"assignable":true,"built_in":true}])";
  t.push_back({"ListSiteRoles",
               Checked([](const Client& c) { return c.ListSiteRoles(Ctx()); },
                       [](const std::vector<AssignableRoles>& r) {
                         ASSERT_EQ(r.size(), 1u);
                         EXPECT_TRUE(r[0].Assignable);
                         EXPECT_TRUE(r[0].BuiltIn);
                         // The answer names no organization for this role, so its full name is the
                         // bare name. The row that creates an organization role shows the other
                         // form, with the organization ID after a colon.
                         EXPECT_EQ(r[0].FullName(), "owner");
                       }),
               "GET", "/api/v2/users/roles", std::nullopt, 200, assignable, 403, WrapKind::kNone});
  t.push_back({"ListOrganizationRoles",
               Checked([](const Client& c) { return c.ListOrganizationRoles(Ctx(), kOrg); },
                       [](const std::vector<AssignableRoles>&) {}),
               "GET", "/api/v2/organizations/" + org + "/members/roles", std::nullopt, 200, assignable, 404,
               WrapKind::kNone});
  t.push_back({"CreateOrganizationRole absent lists",
               Checked(
                   [](const Client& c) {
                     Role r;
                     r.Name = "r1";
                     r.DisplayName = "R";
                     // The organization is used for the path and does not appear in the body. The
                     // three permission lists are left unset and are sent as null.
                     r.OrganizationID = kOrgText;
                     return c.CreateOrganizationRole(Ctx(), r);
                   },
                   [](const Role& r) {
                     EXPECT_EQ(r.FullName(), std::string("r1:") + kOrgText);
                     // The answer's null list decodes as absent and its filled list as present, so
                     // the two checks cover both states in one answer.
                     EXPECT_FALSE(r.SitePermissions);
                     ASSERT_TRUE(r.UserPermissions);
                     EXPECT_EQ(r.UserPermissions->at(0).Action, "read");
                   }),
               "POST", "/api/v2/organizations/" + org + "/members/roles",
               Json::parse(R"({"name":"r1","display_name":"R","site_permissions":null,"organization_permissions":null,
                 "user_permissions":null})"),
               200, kRoleJSON, 201, WrapKind::kNone});
  // The organization is left empty here and the path keeps the empty segment, which gives the two
  // slashes in a row. The body shows the three list states at once: filled, empty and null.
  t.push_back({"UpdateOrganizationRole empty organization",
               Checked(
                   [](const Client& c) {
                     Role r;
                     r.Name = "r1";
                     r.SitePermissions = std::vector<Permission>{{true, "workspace", "delete"}};
                     r.OrganizationPermissions = std::vector<Permission>{};
                     return c.UpdateOrganizationRole(Ctx(), r);
                   },
                   [](const Role&) {}),
               "PUT", "/api/v2/organizations//members/roles",
               Json::parse(R"({"name":"r1","display_name":"","site_permissions":[{"negate":true,
                 "resource_type":"workspace","action":"delete"}],"organization_permissions":[],
                 "user_permissions":null})"),
               200, kRoleJSON, 201, WrapKind::kNone});
  // The role's name is escaped in the path, so its slash does not split the segment. Success is
  // 204, and 200 is refused.
  t.push_back({"DeleteOrganizationRole",
               Plain([](const Client& c) { return c.DeleteOrganizationRole(Ctx(), kOrg, "r/1"); }), "DELETE",
               "/api/v2/organizations/" + org + "/members/roles/r%2F1", std::nullopt, 204, "", 200, WrapKind::kNone});

  // Provisioner keys.
  t.push_back({"CreateProvisionerKey absent tags",
               Checked(
                   [](const Client& c) {
                     // Absent tags are sent as null. The next row passes an empty map, which is
                     // sent as {}, so the two rows together keep these states apart.
                     return c.CreateProvisionerKey(Ctx(), kOrg, {"k1", std::nullopt});
                   },
                   [](const CreateProvisionerKeyResponse& r) { EXPECT_EQ(r.Key, "s3cret"); }),
               "POST", "/api/v2/organizations/" + org + "/provisionerkeys", Json::parse(R"({"name":"k1","tags":null})"),
               201, R"({"key":"s3cret"})", 200, WrapKind::kMake});
  t.push_back({"CreateProvisionerKey empty tags",
               Checked(
                   [](const Client& c) {
                     return c.CreateProvisionerKey(Ctx(), kOrg, {"k1", std::map<std::string, std::string>{}});
                   },
                   [](const CreateProvisionerKeyResponse&) {}),
               "POST", "/api/v2/organizations/" + org + "/provisionerkeys", Json::parse(R"({"name":"k1","tags":{}})"),
               201, R"({"key":"s3cret"})", 409, WrapKind::kMake});
  t.push_back({"ListProvisionerKeys",
               Checked([](const Client& c) { return c.ListProvisionerKeys(Ctx(), kOrg); },
                       [](const std::vector<ProvisionerKey>& k) {
                         ASSERT_EQ(k.size(), 1u);
                         ASSERT_TRUE(k[0].Tags);
                         // The text is built in key order: the answer lists "b" first, yet "a=1"
                         // leads.
                         EXPECT_EQ(k[0].Tags->String(), "a=1 b=2");
                         EXPECT_EQ(k[0].OrganizationID, kOrg);
                       }),
               "GET", "/api/v2/organizations/" + org + "/provisionerkeys", std::nullopt, 200, Listed(kKeyJSON), 404,
               WrapKind::kMake});
  // The key itself is part of the path, so it is sent as it is but must not reach an error text.
  // The last value of this row is the target as errors show it, with a placeholder in the key's
  // place. Failures also get a prefix that no other row uses.
  t.push_back({"GetProvisionerKey",
               Checked([](const Client& c) { return c.GetProvisionerKey(Ctx(), "pk-secret"); },
                       [](const ProvisionerKey& k) { EXPECT_EQ(k.Name, "k1"); }),
               "GET", "/api/v2/provisionerkeys/pk-secret", std::nullopt, 200, kKeyJSON, 401, WrapKind::kFetchKey,
               "/api/v2/provisionerkeys/<redacted>"});
  t.push_back({"ListProvisionerKeyDaemons",
               Checked([](const Client& c) { return c.ListProvisionerKeyDaemons(Ctx(), kOrg); },
                       [](const std::vector<ProvisionerKeyDaemons>& k) {
                         ASSERT_EQ(k.size(), 1u);
                         // The key's tags are null in the answer and have to come out absent.
                         EXPECT_FALSE(k[0].Key.Tags);
                         ASSERT_TRUE(k[0].Daemons);
                         const ProvisionerDaemon& d = k[0].Daemons->at(0);
                         // The time's null is kept as a flag in the value, while the four fields
                         // below are tested as optionals. The previous job is the filled one, so
                         // its status is read after an assertion.
                         EXPECT_FALSE(d.LastSeenAt.valid);
                         EXPECT_FALSE(d.KeyName);
                         EXPECT_FALSE(d.Status);
                         EXPECT_FALSE(d.CurrentJob);
                         ASSERT_TRUE(d.PreviousJob);
                         EXPECT_EQ(d.PreviousJob->Status, "succeeded");
                       }),
               "GET", "/api/v2/organizations/" + org + "/provisionerkeys/daemons", std::nullopt, 200, kDaemonsJSON, 404,
               WrapKind::kMake});
  // The key is named by a text that needs escaping: the space becomes %20 and the slash %2F. It is
  // the name that goes into the path here, not an ID.
  t.push_back({"DeleteProvisionerKey by name",
               Plain([](const Client& c) { return c.DeleteProvisionerKey(Ctx(), kOrg, "k 1/x"); }), "DELETE",
               "/api/v2/organizations/" + org + "/provisionerkeys/k%201%2Fx", std::nullopt, 204, "", 200,
               WrapKind::kMake});

  // Workspace proxies.
  t.push_back({"CreateWorkspaceProxy",
               Checked(
                   [](const Client& c) {
                     return c.CreateWorkspaceProxy(Ctx(), {"eu", "", ""});
                   },
                   [](const UpdateWorkspaceProxyResponse& r) {
                     // The token comes from the envelope and the other values from the proxy
                     // inside it, so the checks reach both levels of the answer.
                     EXPECT_EQ(r.ProxyToken, "t0k");
                     EXPECT_EQ(r.Proxy.Region.ID, kProxyID);
                     EXPECT_TRUE(r.Proxy.DerpEnabled);
                   }),
               "POST", "/api/v2/workspaceproxies", Json::parse(R"({"name":"eu","display_name":"","icon":""})"), 201,
               Wrapped(kProxyJSON), 200, WrapKind::kMake});
  // The whole envelope is returned, so the check asserts the list in it before reading the first
  // element; Regions below gives back the bare list instead.
  t.push_back({"WorkspaceProxies",
               Checked([](const Client& c) { return c.WorkspaceProxies(Ctx()); },
                       [](const RegionsResponse<WorkspaceProxy>& r) {
                         ASSERT_TRUE(r.Regions);
                         EXPECT_EQ(r.Regions->at(0).Region.Name, "eu");
                         EXPECT_EQ(r.Regions->at(0).Status.Status, "ok");
                       }),
               "GET", "/api/v2/workspaceproxies", std::nullopt, 200, std::string(R"({"regions":[)") + kProxyJSON + "]}",
               403, WrapKind::kMake});
  t.push_back({"PatchWorkspaceProxy keeps the token",
               Checked(
                   [](const Client& c) {
                     // The proxy's ID is used twice, in the path and in the body. The false at the
                     // end is sent as a value, so the request says outright that the token is to
                     // be kept.
                     return c.PatchWorkspaceProxy(Ctx(), {kProxyID, "eu", "Europe", "/e.png", false});
                   },
                   [](const UpdateWorkspaceProxyResponse&) {}),
               "PATCH", "/api/v2/workspaceproxies/" + kProxyID.String(),
               Json::parse(R"({"id":"c1d2e3f4-a5b6-4c7d-8e9f-0a1b2c3d4e03","name":"eu","display_name":"Europe",
                 "icon":"/e.png","regenerate_token":false})"),
               200, Wrapped(kProxyJSON), 201, WrapKind::kMake});
  // The name is escaped as one segment, so its "?" is not read as the start of a query. The next
  // row deletes through the same path with an ID in that place.
  t.push_back({"DeleteWorkspaceProxyByName",
               Plain([](const Client& c) { return c.DeleteWorkspaceProxyByName(Ctx(), "p?1"); }), "DELETE",
               "/api/v2/workspaceproxies/p%3F1", std::nullopt, 200, "{}", 204, WrapKind::kMake});
  t.push_back({"DeleteWorkspaceProxyByID",
               Plain([](const Client& c) { return c.DeleteWorkspaceProxyByID(Ctx(), kProxyID); }), "DELETE",
               "/api/v2/workspaceproxies/" + kProxyID.String(), std::nullopt, 200, "{}", 404, WrapKind::kMake});
  t.push_back({"WorkspaceProxyByName",
               Checked([](const Client& c) { return c.WorkspaceProxyByName(Ctx(), "eu"); },
                       [](const WorkspaceProxy& p) { EXPECT_EQ(p.Region.WildcardHostname, "*.eu.example"); }),
               "GET", "/api/v2/workspaceproxies/eu", std::nullopt, 200, kProxyJSON, 404, WrapKind::kMake});
  // A zero ID is written out in full and sent like any other; the client does not refuse it or
  // leave the segment empty.
  t.push_back(
      {"WorkspaceProxyByID zero",
       Checked([](const Client& c) { return c.WorkspaceProxyByID(Ctx(), UUID()); }, [](const WorkspaceProxy&) {}),
       "GET", "/api/v2/workspaceproxies/00000000-0000-0000-0000-000000000000", std::nullopt, 200, kProxyJSON, 404,
       WrapKind::kMake});
  // The answer wraps the list in an object, and the operation returns the list alone. An empty
  // list is a success.
  t.push_back({"Regions empty",
               Checked([](const Client& c) { return c.Regions(Ctx()); },
                       [](const std::vector<Region>& r) { EXPECT_TRUE(r.empty()); }),
               "GET", "/api/v2/regions", std::nullopt, 200, R"({"regions":[]})", 500, WrapKind::kMake});
  return t;
}

// The rows as the shared runner takes them: the call's own checks run on
// success, so its result is null.
std::vector<OperationCase> Table() {
  // Cases makes its checks inside the call, while the shared runner compares results as JSON. Each
  // row is therefore turned into one whose call and expected result are both null JSON on success.
  std::vector<OperationCase> out;
  for (OpCase& c : Cases()) {
    OperationCase op;
    op.name = c.name;
    // The function is copied into the closure, because the row it comes from is gone once the loop
    // ends. The context passed by the runner is ignored, since the rows use Ctx().
    op.call = [call = c.call](const Client& client, const Context&) -> platform::Result<Json> {
      // A set Error tests as true, so this is the failure path; the error is passed on unchanged
      // for the runner to examine.
      if (platform::Error e = call(client)) return e;
      return Json();
    };
    op.method = c.method;
    op.target = c.target;
    op.body = c.body;
    op.ok_status = c.ok;
    // An empty answer becomes null JSON, since parsing empty text would throw. Otherwise the text
    // is parsed here, so a malformed fixture fails while the table is built and before a request
    // is sent.
    op.answer = c.answer.empty() ? Json() : Json::parse(c.answer);
    op.result = Json();
    op.bad_status = c.rejected;
    op.shown_target = c.shown_target;
    // The prefixes carry their own colon and space, so the routine's own text can follow them
    // directly. A new WrapKind needs a case here and has to match the prefix that the operation's
    // family adds.
    switch (c.wrap) {
      case WrapKind::kNone: op.wrap = ""; break;
      case WrapKind::kMake: op.wrap = "make request: "; break;
      case WrapKind::kExecute: op.wrap = "execute request: "; break;
      case WrapKind::kFetchKey: op.wrap = "request to fetch provisioner key failed: "; break;
    }
    out.push_back(std::move(op));
  }
  return out;
}

class IdentityEndpointsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(standin::Shared().Reset());
    client = StandinClient(standin::Shared().URL());
  }
  std::unique_ptr<Client> client;
};

TEST_F(IdentityEndpointsTest, EveryOperationOnTheWire) { RunOperationTable(standin::Shared(), *client, Table()); }

// Runs the same rows against an address where nothing listens, so the request routine itself fails
// and the prefix each row names can be checked without an answer from a server.
TEST_F(IdentityEndpointsTest, RequestFailuresAreWrappedByFamily) {
  Client down(*http::URL::Parse(ClosedURL()), std::make_shared<http::Client>());
  RunRequestFailures(down, Table());
}

TEST_F(IdentityEndpointsTest, UnsupportedStatusSendsNothing) {
  // "Active" shows that the match is case-sensitive, the empty text that there is no default, and
  // "dormant" that a word outside the two supported ones is not passed on.
  for (std::string status : {"Active", "", "dormant"}) {
    auto r = client->UpdateUserStatus(Ctx(), "alice", status);
    ASSERT_FALSE(r);
    // The given status is quoted in the text as it was, so the empty one gives two quotes with
    // nothing between them.
    EXPECT_EQ(r.error().Message(), "status \"" + status + "\" is not supported");
  }
  auto recs = standin::Shared().Requests();
  ASSERT_TRUE(recs);
  EXPECT_TRUE(recs->empty());
}

// The answers here have the accepted status and are valid JSON, but hold a value of the wrong
// kind. The failure therefore comes from decoding, not from the status check.
TEST_F(IdentityEndpointsTest, UndecodableAnswersFail) {
  struct Case {
    const char* name;
    std::string path;
    std::string body;
    // The closures reach the fixture's client when they are called, so the loop can script the
    // answer first and run the operation after it.
    std::function<platform::Error()> call;
  } cases[] = {
      {"organization roles keyed by a non-UUID", "/api/v2/users/me/roles",
       R"({"roles":[],"organization_roles":{"not-a-uuid":[]}})", [&] { return ErrOf(client->UserRoles(Ctx(), "me")); }},
      {"a switch that is no bool", "/api/v2/settings/idpsync/organization",
       R"({"field":"x","mapping":null,"organization_assign_default":"yes"})",
       [&] { return ErrOf(client->OrganizationIDPSyncSettings(Ctx())); }},
      {"group sync with a bad expression", "/api/v2/organizations/o/settings/idpsync/groups",
       R"({"field":"x","regex_filter":"(","auto_create_missing_groups":false})",
       [&] { return ErrOf(client->GroupIDPSyncSettings(Ctx(), "o")); }},
      {"user whose ID is no UUID", "/api/v2/users/me", R"({"id":"x"})",
       [&] { return ErrOf(client->User(Ctx(), "me")); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The answer has to be in place before the call below, which asks for exactly this path; a
    // path in the table that differs from the operation's own would leave the script unused.
    ASSERT_FALSE(standin::Shared().Script({{"path", c.path},
                                           {"status", 200},
                                           {"times", 1},
                                           {"headers", {{"Content-Type", "application/json"}}},
                                           {"body", c.body}}));
    platform::Error err = c.call();
    ASSERT_TRUE(err);
    // The error must not be the type that stands for a server's refusal, so a caller can tell an
    // answer that could not be decoded from one that reported a failure.
    EXPECT_EQ(platform::As<Error>(err), nullptr) << err.Message();
  }
}

}  // namespace
}  // namespace vorlasdk

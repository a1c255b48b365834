// The endpoint families of API keys, audit, authorization, replicas, update
// check, authentication, Git SSH keys, notifications, external auth, OAuth2
// applications, insights and JFrog scans, against the stand-in server: one
// table over every operation (method, exact target, body, an accepted and a
// rejected status), then the operations whose rules are their own.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "marl/capture_sink.h"
#include "platform/base/errors.h"
#include "test/standin/standin.h"
#include "vorlasdk/client.h"
#include "vorlasdk/error.h"
#include "vorlasdk/operation_table_testing.h"

namespace vorlasdk {
namespace {

namespace http = platform::http;
using nlohmann::ordered_json;
using platform::Context;
using platform::Result;
using platform::UUID;
using namespace testdata;

// A base path that every endpoint path replaces, "/oauth2/tokens" too.
using FamiliesTest = EndpointTest;

using Op = OperationCase;

// An empty token_name stands for a key made without a name. The lifetime is in seconds here, 3600
// for one hour, while the request that creates a token gives it in nanoseconds.
ordered_json APIKeyJSON(const char* id, const char* token_name) {
  return {{"id", id},
          {"user_id", kID1},
          {"last_used", kT1},
          {"expires_at", kT2},
          {"created_at", kT1},
          {"updated_at", kT1},
          {"login_type", "token"},
          {"scope", "all"},
          {"token_name", token_name},
          {"lifetime_seconds", 3600}};
}

// One app serves as the answer of the list, read, create and change rows. The change row sends the
// icon "/i.svg" and still gets this empty one back, which shows that the result comes from the
// answer and not from the request.
ordered_json AppJSON() {
  return {{"id", kID1},
          {"name", "app"},
          {"callback_url", "https://cb.example/cb"},
          {"icon", ""},
          {"endpoints",
           {{"authorization", "https://v/oauth2/authorize"},
            {"token", "https://v/oauth2/tokens"},
            {"device_authorization", ""}}}};
}

// The entries of a row are, in order: name, call, method, exact target, request body (nullopt for
// none), accepted status, answer, wanted result, rejected status. The wanted result is given where
// the caller gets something other than the answer's own JSON, such as the bare key of CreateToken
// or null for a call that returns just an error. Logout has 0 as its rejected status because it
// has none.
std::vector<Op> Ops() {
  // The "oidc" object holds "enabled" side by side with its text and icon, though the C++ record
  // nests it one level deeper, under AuthMethod. Its other two keys are in camel case, unlike the
  // rest of these answers, so a renamed key would show up here.
  ordered_json auth_methods = {{"terms_of_service_url", "https://tos"},
                               {"password", {{"enabled", true}}},
                               {"github", {{"enabled", false}}},
                               {"oidc", {{"enabled", true}, {"signInText", "Go"}, {"iconUrl", "/i.svg"}}}};
  // Shared by the read and the regenerate rows, which return the same kind of record.
  ordered_json ssh_key = {{"user_id", kID1},
                          {"created_at", kT1},
                          {"updated_at", kT2},
                          {"public_key", "ssh-ed25519 AAAA"}};
  // "actions" is a string that holds JSON text, not an array: the quotes around [] matter.
  ordered_json tmpl = {{"id", kID1},
                       {"name", "Workspace Deleted"},
                       {"title_template", "t"},
                       {"body_template", "b"},
                       {"actions", "[]"},
                       {"group", "g"},
                       {"method", "smtp"},
                       {"kind", "system"},
                       {"enabled_by_default", true}};
  // The "id" is the notification template's; the record exposes it as NotificationTemplateID.
  ordered_json pref = {{"id", kID2}, {"disabled", true}, {"updated_at", kT1}};
  // 12.5 and 40.25 have exact binary forms, so they survive decoding and encoding unchanged. Empty
  // lists are spelled ordered_json::array(), because a bare {} would not make an array. The
  // doubled braces around a user make a list of one object.
  ordered_json latency = {{"report",
                           {{"start_time", "2024-01-02T10:00:00Z"},
                            {"end_time", kT2},
                            {"template_ids", ordered_json::array()},
                            {"users",
                             {{{"template_ids", {kID1}},
                               {"user_id", kID2},
                               {"username", "ann"},
                               {"avatar_url", ""},
                               {"latency_ms", {{"p50", 12.5}, {"p95", 40.25}}}}}}}}};
  // The report names two templates while its user names one, so a mix-up between the two
  // template_ids lists would be seen. Unlike the latency answer, the measure here is one whole
  // number of seconds.
  ordered_json activity = {{"report",
                            {{"start_time", kT1},
                             {"end_time", kT2},
                             {"template_ids", {kID1, kID2}},
                             {"users",
                              {{{"template_ids", {kID1}},
                                {"user_id", kID2},
                                {"username", "ann"},
                                {"avatar_url", "/a"},
                                {"seconds", 3600}}}}}}};
  // Fills both parts of the answer, the report with one app and one parameter, and one interval
  // report. The row without a report answers with an empty object instead, which covers the case
  // where both parts are absent.
  ordered_json templates = {
      {"report",
       {{"start_time", kT1},
        {"end_time", kT2},
        {"template_ids", {kID1}},
        {"active_users", 2},
        {"apps_usage",
         {{{"template_ids", {kID1}},
           {"type", "builtin"},
           {"display_name", "Code"},
           {"slug", "code"},
           {"icon", "/c.svg"},
           {"seconds", 60},
           {"times_used", 3}}}},
        {"parameters_usage",
         {{{"template_ids", {kID1}},
           {"display_name", "Region"},
           {"name", "region"},
           {"type", "string"},
           {"description", "where"},
           {"options", {{{"name", "EU"}, {"description", "Europe"}, {"value", "eu"}, {"icon", "/eu.png"}}}},
           {"values", {{{"value", "eu"}, {"count", 4}}}}}}}}},
      {"interval_reports",
       {{{"start_time", kT1},
         {"end_time", kT2},
         {"template_ids", {kID1}},
         {"interval", "week"},
         {"active_users", 1}}}}};
  // The three counts differ (1, 2, 3), so a swap between severities cannot go unnoticed. The row
  // with zero IDs gets this same answer: the client does not compare the IDs in an answer with
  // those it asked for.
  ordered_json scan = {{"workspace_id", kID1}, {"agent_id", kID2},
                       {"critical", 1},        {"high", 2},
                       {"medium", 3},          {"results_url", "https://xray/r"}};

  // Targets are compared exactly, so query parameters stand in alphabetical order, whatever the
  // order of the request's fields: limit before q, agent_id before workspace_id, end_time before
  // start_time. Path arguments are escaped as one segment, which turns the user "a/b?c" into
  // a%2Fb%3Fc; unescaped, it would split the path and start a query.
  return {
      // API keys. "at most" forms accept a lower code and reject the next one up.
      {"CreateToken",
       [](const Client& c, const Context& ctx) {
         // The lifetime is in nanoseconds: 3600 seconds times 1000000000 gives the 3600000000000
         // in the expected body. The int64_t is needed because that product does not fit in a
         // 32-bit int. The call returns the bare key string, not the object around it.
         return AsJSON(c.CreateToken(ctx, "me", {int64_t{3600} * 1000000000, "all", "ci"}));
       },
       "POST",
       "/api/v2/users/me/keys/tokens",
       ordered_json{{"lifetime", 3600000000000}, {"scope", "all"}, {"token_name", "ci"}},
       200,
       {{"key", "k1-secret"}},
       ordered_json("k1-secret"),
       202},
      {"CreateAPIKey",
       [](const Client& c, const Context& ctx) { return AsJSON(c.CreateAPIKey(ctx, "a/b?c")); },
       "POST",
       "/api/v2/users/a%2Fb%3Fc/keys",
       std::nullopt,
       201,
       {{"key", "k2-secret"}},
       ordered_json("k2-secret"),
       202},
      {"Tokens", [](const Client& c, const Context& ctx) { return AsJSON(c.Tokens(ctx, "me", {false})); }, "GET",
       "/api/v2/users/me/keys/tokens?include_all=false", std::nullopt, 200,
       [] {
         // In JSON a listed token is a flat key record with "username" added, while the C++ record
         // keeps the key in its own APIKey member. The lambda is called on the spot because the
         // extra key is set after the base object is built.
         ordered_json k = APIKeyJSON("k1", "ci");
         k["username"] = "admin";
         return ordered_json::array({k});
       }(),
       std::nullopt, 201},
      {"Tokens include_all", [](const Client& c, const Context& ctx) { return AsJSON(c.Tokens(ctx, "me", {true})); },
       "GET", "/api/v2/users/me/keys/tokens?include_all=true", std::nullopt, 200, ordered_json::array(), std::nullopt,
       201},
      {"APIKeyByID", [](const Client& c, const Context& ctx) { return AsJSON(c.APIKeyByID(ctx, "me", "k1")); }, "GET",
       "/api/v2/users/me/keys/k1", std::nullopt, 201, APIKeyJSON("k1", ""), std::nullopt, 202},
      {"APIKeyByName",
       [](const Client& c, const Context& ctx) { return AsJSON(c.APIKeyByName(ctx, "me", "my token")); }, "GET",
       "/api/v2/users/me/keys/tokens/my%20token", std::nullopt, 200, APIKeyJSON("k1", "my token"), std::nullopt, 404},
      {"DeleteAPIKey", [](const Client& c, const Context& ctx) { return AsJSON(c.DeleteAPIKey(ctx, "me", "k1")); },
       "DELETE", "/api/v2/users/me/keys/k1", std::nullopt, 204, nullptr, std::nullopt, 404},
      {"GetTokenConfig",
       [](const Client& c, const Context& ctx) { return AsJSON(c.GetTokenConfig(ctx, ID(kID1).String())); },
       "GET",
       std::string("/api/v2/users/") + kID1 + "/keys/tokens/tokenconfig",
       std::nullopt,
       200,
       {{"max_token_lifetime", 2592000000000000}},
       std::nullopt,
       201},

      // Audit.
      {"AuditLogs",
       [](const Client& c, const Context& ctx) {
         // The search text goes out as q, with its colon escaped to %3A, and the limit as its own
         // parameter. The next row sends an empty request: the zero limit is left out, but q is
         // still sent, as "?q=".
         AuditLogsRequest req;
         req.SearchQuery = "action:create";
         req.Pagination.Limit = 10;
         return AsJSON(c.AuditLogs(ctx, req));
       },
       "GET",
       "/api/v2/audit?limit=10&q=action%3Acreate",
       std::nullopt,
       200,
       {{"audit_logs",
         {{{"id", kID1},
           {"request_id", kID2},
           {"time", kT1},
           {"ip", "127.0.0.1"},
           {"user_agent", "ua"},
           {"resource_type", "organization"},
           {"resource_id", kID2},
           {"resource_target", "vorla"},
           {"resource_icon", ""},
           {"action", "write"},
           {"diff", {{"name", {{"old", "a"}, {"new", "b"}, {"secret", false}}}}},
           {"status_code", 200},
           {"additional_fields", {{"k", 1}}},
           {"description", "{user} updated organization"},
           {"resource_link", ""},
           {"is_deleted", false},
           {"organization_id", kID2},
           {"organization", {{"id", kID2}, {"name", "vorla"}, {"display_name", "Vorla"}, {"icon", ""}}},
           {"user", UserJSON()}}}},
        {"count", 1}},
       std::nullopt,
       201},
      {"AuditLogs without filter",
       [](const Client& c, const Context& ctx) { return AsJSON(c.AuditLogs(ctx, {})); },
       "GET",
       "/api/v2/audit?q=",
       std::nullopt,
       200,
       {{"audit_logs", ordered_json::array()}, {"count", 0}},
       std::nullopt,
       201},
      {"CreateTestAuditLog", [](const Client& c, const Context& ctx) { return AsJSON(c.CreateTestAuditLog(ctx, {})); },
       "POST", "/api/v2/audit/testgenerate",
       ordered_json{{"resource_id", kZero}, {"time", "0001-01-01T00:00:00Z"}, {"organization_id", kZero}}, 204, nullptr,
       std::nullopt, 403},
      {"CreateTestAuditLog full",
       [](const Client& c, const Context& ctx) {
         // Initialised by position: action, resource type, resource ID, additional fields, time,
         // build reason, organization ID. The row above sends the same type empty, and there the
         // empty texts and fields drop out of the body, while both IDs and the time are still
         // written as their zero values.
         CreateTestAuditLogRequest req{"create", "workspace_build", ID(kID1), {{"k", "v"}},
                                       T(kT1),   "autostart",       ID(kID2)};
         return AsJSON(c.CreateTestAuditLog(ctx, req));
       },
       "POST", "/api/v2/audit/testgenerate",
       ordered_json{{"action", "create"},
                    {"resource_type", "workspace_build"},
                    {"resource_id", kID1},
                    {"additional_fields", {{"k", "v"}}},
                    {"time", kT1},
                    {"build_reason", "autostart"},
                    {"organization_id", kID2}},
       204, nullptr, std::nullopt, 200},

      // Authorization, replicas, update check.
      {"AuthCheck",
       [](const Client& c, const Context& ctx) {
         // The object's members are set by position: resource type, owner, organization, resource
         // ID, any-organization flag. Empty strings and a false flag are left out of the body, so
         // the workspace check sends just its type and owner, and the organization check has no
         // owner_id.
         AuthorizationRequest req;
         // Checks is optional and starts out unset, so it needs a map before it can be indexed.
         // Left unset, it is sent as "checks": null, which is what the next row pins.
         req.Checks.emplace();
         (*req.Checks)["read-ws"] = {{"workspace", "me", "", "", false}, "read"};
         (*req.Checks)["org"] = {{"organization", "", kID2, kID1, true}, "update"};
         return AsJSON(c.AuthCheck(ctx, req));
       },
       "POST",
       "/api/v2/authcheck",
       ordered_json{
           {"checks",
            {{"org",
              {{"object",
                {{"resource_type", "organization"},
                 {"organization_id", kID2},
                 {"resource_id", kID1},
                 {"any_org", true}}},
               {"action", "update"}}},
             {"read-ws", {{"object", {{"resource_type", "workspace"}, {"owner_id", "me"}}}, {"action", "read"}}}}}},
       200,
       {{"org", false}, {"read-ws", true}},
       std::nullopt,
       201},
      {"AuthCheck without checks", [](const Client& c, const Context& ctx) { return AsJSON(c.AuthCheck(ctx, {})); },
       "POST", "/api/v2/authcheck", ordered_json{{"checks", nullptr}}, 200, ordered_json::object(), std::nullopt, 201},
      {"Replicas",
       [](const Client& c, const Context& ctx) { return AsJSON(c.Replicas(ctx)); },
       "GET",
       "/api/v2/replicas",
       std::nullopt,
       200,
       {{{"id", kID1},
         {"hostname", "h1"},
         {"created_at", kT1},
         {"relay_address", "http://r"},
         {"region_id", 1},
         {"error", ""},
         {"database_latency", 3}}},
       std::nullopt,
       201},
      {"UpdateCheck",
       [](const Client& c, const Context& ctx) { return AsJSON(c.UpdateCheck(ctx)); },
       "GET",
       "/api/v2/updatecheck",
       std::nullopt,
       200,
       {{"current", false}, {"version", "v2.20.0"}, {"url", "https://r"}},
       std::nullopt,
       500},

      // Authentication.
      {"HasFirstUser",
       [](const Client& c, const Context& ctx) { return AsJSON(c.HasFirstUser(ctx)); },
       "GET",
       "/api/v2/users/first",
       std::nullopt,
       200,
       {{"message", "yes"}},
       ordered_json(true),
       500},
      {"CreateFirstUser",
       [](const Client& c, const Context& ctx) {
         // Four strings in a row, in the order email, username, name, password. The compiler would
         // accept them in another order, so each has its own value to make a swap visible in the
         // body.
         return AsJSON(c.CreateFirstUser(ctx, {"a@x", "ann", "Ann", "pw"}));
       },
       "POST",
       "/api/v2/users/first",
       ordered_json{{"email", "a@x"}, {"username", "ann"}, {"name", "Ann"}, {"password", "pw"}},
       201,
       {{"user_id", kID1}, {"organization_id", kID2}},
       std::nullopt,
       200},
      {"LoginWithPassword",
       [](const Client& c, const Context& ctx) {
         // Logging in creates a session, and the expected code is 201; a 200 counts as a
         // rejection.
         return AsJSON(c.LoginWithPassword(ctx, {"a@x", "pw"}));
       },
       "POST",
       "/api/v2/users/login",
       ordered_json{{"email", "a@x"}, {"password", "pw"}},
       201,
       {{"session_token", "s-1"}},
       std::nullopt,
       200},
      {"RequestOneTimePasscode",
       [](const Client& c, const Context& ctx) { return AsJSON(c.RequestOneTimePasscode(ctx, {"a@x"})); }, "POST",
       "/api/v2/users/otp/request", ordered_json{{"email", "a@x"}}, 204, nullptr, std::nullopt, 200},
      {"ChangePasswordWithOneTimePasscode",
       [](const Client& c, const Context& ctx) {
         // The new password comes before the passcode in the struct. Both are plain strings, so
         // the order has to be kept by hand.
         return AsJSON(c.ChangePasswordWithOneTimePasscode(ctx, {"a@x", "new-pw", "123456"}));
       },
       "POST", "/api/v2/users/otp/change-password",
       ordered_json{{"email", "a@x"}, {"password", "new-pw"}, {"one_time_passcode", "123456"}}, 204, nullptr,
       std::nullopt, 200},
      {"ValidateUserPassword",
       [](const Client& c, const Context& ctx) { return AsJSON(c.ValidateUserPassword(ctx, {"pw"})); },
       "POST",
       "/api/v2/users/validate-password",
       ordered_json{{"password", "pw"}},
       200,
       {{"valid", false}, {"details", "too short"}},
       std::nullopt,
       201},
      {"ConvertLoginType",
       [](const Client& c, const Context& ctx) {
         // The target login type comes first, then the current password. The path is fixed to
         // "me": this call takes no user.
         return AsJSON(c.ConvertLoginType(ctx, {"oidc", "pw"}));
       },
       "POST",
       "/api/v2/users/me/convert-login",
       ordered_json{{"to_type", "oidc"}, {"password", "pw"}},
       201,
       {{"state_string", "st"}, {"expires_at", kT1}, {"to_type", "oidc"}, {"user_id", kID1}},
       std::nullopt,
       200},
      {"Logout",
       [](const Client& c, const Context& ctx) { return AsJSON(c.Logout(ctx)); },
       "POST",
       "/api/v2/users/logout",
       std::nullopt,
       401,
       {{"message", "no session"}},
       ordered_json(),
       0},
      {"AuthMethods", [](const Client& c, const Context& ctx) { return AsJSON(c.AuthMethods(ctx)); }, "GET",
       "/api/v2/users/authmethods", std::nullopt, 200, auth_methods, std::nullopt, 201},

      // Git SSH keys.
      {"GitSSHKey", [](const Client& c, const Context& ctx) { return AsJSON(c.GitSSHKey(ctx, "a/b?c")); }, "GET",
       "/api/v2/users/a%2Fb%3Fc/gitsshkey", std::nullopt, 200, ssh_key, std::nullopt, 201},
      {"RegenerateGitSSHKey",
       [](const Client& c, const Context& ctx) { return AsJSON(c.RegenerateGitSSHKey(ctx, "me")); }, "PUT",
       "/api/v2/users/me/gitsshkey", std::nullopt, 200, ssh_key, std::nullopt, 201},

      // Notifications.
      {"GetNotificationsSettings",
       [](const Client& c, const Context& ctx) { return AsJSON(c.GetNotificationsSettings(ctx)); },
       "GET",
       "/api/v2/notifications/settings",
       std::nullopt,
       200,
       {{"notifier_paused", true}},
       std::nullopt,
       201},
      {"PutNotificationsSettings",
       [](const Client& c, const Context& ctx) { return AsJSON(c.PutNotificationsSettings(ctx, {true})); }, "PUT",
       "/api/v2/notifications/settings", ordered_json{{"notifier_paused", true}}, 304, nullptr, ordered_json(), 204},
      {"UpdateNotificationTemplateMethod",
       [](const Client& c, const Context& ctx) {
         // Succeeds with 200 here and with 304 in the next row, so "changed" and "already so" look
         // the same to the caller. 204 is a rejection for both rows.
         return AsJSON(c.UpdateNotificationTemplateMethod(ctx, ID(kID1), "webhook"));
       },
       "PUT",
       std::string("/api/v2/notifications/templates/") + kID1 + "/method",
       ordered_json{{"method", "webhook"}},
       200,
       {{"message", "ok"}},
       ordered_json(),
       204},
      {"UpdateNotificationTemplateMethod empty",
       [](const Client& c, const Context& ctx) {
         // An empty method is left out, so the request carries an empty JSON object and not
         // "method": "".
         return AsJSON(c.UpdateNotificationTemplateMethod(ctx, ID(kID1), ""));
       },
       "PUT", std::string("/api/v2/notifications/templates/") + kID1 + "/method", ordered_json::object(), 304, nullptr,
       ordered_json(), 204},
      {"GetSystemNotificationTemplates",
       [](const Client& c, const Context& ctx) { return AsJSON(c.GetSystemNotificationTemplates(ctx)); }, "GET",
       "/api/v2/notifications/templates/system", std::nullopt, 200, ordered_json::array({tmpl}), std::nullopt, 201},
      {"GetUserNotificationPreferences",
       [](const Client& c, const Context& ctx) { return AsJSON(c.GetUserNotificationPreferences(ctx, ID(kID1))); },
       "GET", std::string("/api/v2/users/") + kID1 + "/notifications/preferences", std::nullopt, 200,
       ordered_json::array({pref}), std::nullopt, 404},
      {"UpdateUserNotificationPreferences",
       [](const Client& c, const Context& ctx) {
         // Keys are template IDs as text, and true means disabled. The IDs are map keys, so each
         // template can appear once per request.
         UpdateUserNotificationPreferences req;
         req.TemplateDisabledMap = std::map<std::string, bool>{{kID2, true}};
         return AsJSON(c.UpdateUserNotificationPreferences(ctx, ID(kID1), req));
       },
       "PUT", std::string("/api/v2/users/") + kID1 + "/notifications/preferences",
       ordered_json{{"template_disabled_map", {{kID2, true}}}}, 200, ordered_json::array({pref}), std::nullopt, 201},
      {"UpdateUserNotificationPreferences absent map",
       [](const Client& c, const Context& ctx) {
         // An unset map is sent as null and not as an empty object; the two are different bodies.
         return AsJSON(c.UpdateUserNotificationPreferences(ctx, ID(kID1), {}));
       },
       "PUT", std::string("/api/v2/users/") + kID1 + "/notifications/preferences",
       ordered_json{{"template_disabled_map", nullptr}}, 200, ordered_json::array(), std::nullopt, 201},
      {"GetNotificationDispatchMethods",
       [](const Client& c, const Context& ctx) { return AsJSON(c.GetNotificationDispatchMethods(ctx)); },
       "GET",
       "/api/v2/notifications/dispatch-methods",
       std::nullopt,
       200,
       {{"available", {"smtp", "webhook"}}, {"default", "smtp"}},
       std::nullopt,
       201},

      // External authentication.
      {"ExternalAuthByID",
       [](const Client& c, const Context& ctx) { return AsJSON(c.ExternalAuthByID(ctx, "github")); },
       "GET",
       "/api/v2/external-auth/github",
       std::nullopt,
       200,
       {{"authenticated", true},
        {"device", true},
        {"display_name", "GitHub"},
        {"user",
         {{"id", 9007199254740993}, {"login", "ann"}, {"avatar_url", ""}, {"profile_url", "p"}, {"name", "Ann"}}},
        {"app_installable", true},
        {"installations",
         {{{"id", 7},
           {"account", {{"id", 1}, {"login", "org"}, {"avatar_url", ""}, {"profile_url", ""}, {"name", ""}}},
           {"configure_url", "https://c"}}}},
        {"app_install_url", "https://i"}},
       std::nullopt,
       404},
      {"UnlinkExternalAuthByID",
       [](const Client& c, const Context& ctx) { return AsJSON(c.UnlinkExternalAuthByID(ctx, "a/b")); },
       "DELETE",
       "/api/v2/external-auth/a%2Fb",
       std::nullopt,
       200,
       {{"message", "gone"}},
       ordered_json(),
       204},
      {"ExternalAuthDeviceByID",
       [](const Client& c, const Context& ctx) { return AsJSON(c.ExternalAuthDeviceByID(ctx, "github")); },
       "GET",
       "/api/v2/external-auth/github/device",
       std::nullopt,
       200,
       {{"device_code", "dc"},
        {"user_code", "UC-1"},
        {"verification_uri", "https://v"},
        {"expires_in", 900},
        {"interval", 5}},
       std::nullopt,
       201},
      {"ExternalAuthDeviceExchange",
       [](const Client& c, const Context& ctx) { return AsJSON(c.ExternalAuthDeviceExchange(ctx, "github", {"dc"})); },
       "POST", "/api/v2/external-auth/github/device", ordered_json{{"device_code", "dc"}}, 204, nullptr, std::nullopt,
       200},
      {"ListExternalAuths",
       [](const Client& c, const Context& ctx) { return AsJSON(c.ListExternalAuths(ctx)); },
       "GET",
       "/api/v2/external-auth",
       std::nullopt,
       200,
       {{"providers",
         {{{"id", "github"},
           {"type", "github"},
           {"device", true},
           {"display_name", "GitHub"},
           {"display_icon", "/g.svg"},
           {"allow_refresh", true},
           {"allow_validate", false}}}},
        {"links",
         {{{"provider_id", "github"},
           {"created_at", kT1},
           {"updated_at", kT1},
           {"has_refresh_token", true},
           {"expires", kT2},
           {"authenticated", true},
           {"validate_error", ""}}}}},
       std::nullopt,
       201},

      // OAuth2 provider applications.
      {"OAuth2ProviderApps", [](const Client& c, const Context& ctx) { return AsJSON(c.OAuth2ProviderApps(ctx, {})); },
       "GET", "/api/v2/oauth2-provider/apps", std::nullopt, 200, ordered_json::array({AppJSON()}), std::nullopt, 201},
      {"OAuth2ProviderApps by user",
       [](const Client& c, const Context& ctx) { return AsJSON(c.OAuth2ProviderApps(ctx, {ID(kID2)})); }, "GET",
       std::string("/api/v2/oauth2-provider/apps?user_id=") + kID2, std::nullopt, 200, ordered_json::array(),
       std::nullopt, 201},
      {"OAuth2ProviderApp",
       [](const Client& c, const Context& ctx) { return AsJSON(c.OAuth2ProviderApp(ctx, ID(kID1))); }, "GET",
       std::string("/api/v2/oauth2-provider/apps/") + kID1, std::nullopt, 200, AppJSON(), std::nullopt, 404},
      {"PostOAuth2ProviderApp",
       [](const Client& c, const Context& ctx) {
         // Name, callback address and icon, by position. The empty icon is still sent, unlike the
         // empty fields of several other requests in this table.
         return AsJSON(c.PostOAuth2ProviderApp(ctx, {"app", "https://cb.example/cb", ""}));
       },
       "POST", "/api/v2/oauth2-provider/apps",
       ordered_json{{"name", "app"}, {"callback_url", "https://cb.example/cb"}, {"icon", ""}}, 201, AppJSON(),
       std::nullopt, 200},
      {"PutOAuth2ProviderApp",
       [](const Client& c, const Context& ctx) {
         // The ID goes into the path and the rest into the body, which has the same shape as on
         // creation. A change answers 200 where a creation answers 201, and each refuses the
         // other's code.
         return AsJSON(c.PutOAuth2ProviderApp(ctx, ID(kID1), {"app", "https://cb.example/cb", "/i.svg"}));
       },
       "PUT", std::string("/api/v2/oauth2-provider/apps/") + kID1,
       ordered_json{{"name", "app"}, {"callback_url", "https://cb.example/cb"}, {"icon", "/i.svg"}}, 200, AppJSON(),
       std::nullopt, 201},
      {"DeleteOAuth2ProviderApp",
       [](const Client& c, const Context& ctx) { return AsJSON(c.DeleteOAuth2ProviderApp(ctx, ID(kID1))); }, "DELETE",
       std::string("/api/v2/oauth2-provider/apps/") + kID1, std::nullopt, 204, nullptr, std::nullopt, 200},
      {"OAuth2ProviderAppSecrets",
       [](const Client& c, const Context& ctx) { return AsJSON(c.OAuth2ProviderAppSecrets(ctx, ID(kID1))); },
       "GET",
       std::string("/api/v2/oauth2-provider/apps/") + kID1 + "/secrets",
       std::nullopt,
       200,
       {{{"id", kID2}, {"last_used_at", nullptr}, {"client_secret_truncated", "vorla_"}},
        {{"id", kID1}, {"last_used_at", kT1}, {"client_secret_truncated", "vorla_"}}},
       std::nullopt,
       201},
      {"PostOAuth2ProviderAppSecret",
       [](const Client& c, const Context& ctx) { return AsJSON(c.PostOAuth2ProviderAppSecret(ctx, ID(kID1))); },
       "POST",
       std::string("/api/v2/oauth2-provider/apps/") + kID1 + "/secrets",
       std::nullopt,
       201,
       {{"id", kID2}, {"client_secret_full", "vorla_full-secret"}},
       std::nullopt,
       200},
      {"DeleteOAuth2ProviderAppSecret",
       [](const Client& c, const Context& ctx) {
         // Application first, secret second. Both are UUIDs, so a swap would compile and be seen
         // only in the path.
         return AsJSON(c.DeleteOAuth2ProviderAppSecret(ctx, ID(kID1), ID(kID2)));
       },
       "DELETE", std::string("/api/v2/oauth2-provider/apps/") + kID1 + "/secrets/" + kID2, std::nullopt, 204, nullptr,
       std::nullopt, 200},
      {"RevokeOAuth2ProviderApp outside /api/v2, zero ID still sent",
       [](const Client& c, const Context& ctx) { return AsJSON(c.RevokeOAuth2ProviderApp(ctx, UUID())); }, "DELETE",
       std::string("/oauth2/tokens?client_id=") + kZero, std::nullopt, 204, nullptr, std::nullopt, 200},

      // Insights: whole seconds (the fraction dropped), the time's own offset.
      {"UserLatencyInsights",
       [](const Client& c, const Context& ctx) {
         // The .900 must be cut off, not rounded: 10:00:00.900 is sent as 10:00:00Z and not
         // 10:00:01Z. With no templates chosen, template_ids is left out of the query.
         return AsJSON(c.UserLatencyInsights(ctx, {T("2024-01-02T10:00:00.900Z"), T(kT2), {}}));
       },
       "GET", "/api/v2/insights/user-latency?end_time=2024-03-05T00%3A00%3A00Z&start_time=2024-01-02T10%3A00%3A00Z",
       std::nullopt, 200, latency, std::nullopt, 201},
      {"UserActivityInsights",
       [](const Client& c, const Context& ctx) {
         // Each time keeps the offset it was given and is not turned into UTC. The plus of +05:30
         // must go out as %2B, since a bare plus in a query is commonly read as a space. The two
         // IDs share one parameter, joined by an escaped comma.
         return AsJSON(c.UserActivityInsights(
             ctx, {T("2024-01-02T10:00:00+05:30"), T("2024-01-09T00:00:00-03:30"), {ID(kID1), ID(kID2)}}));
       },
       "GET",
       std::string("/api/v2/insights/user-activity?end_time=2024-01-09T00%3A00%3A00-03%3A30"
                   "&start_time=2024-01-02T10%3A00%3A00%2B05%3A30&template_ids=") +
           kID1 + "%2C" + kID2,
       std::nullopt, 200, activity, std::nullopt, 400},
      {"TemplateInsights",
       [](const Client& c, const Context& ctx) {
         // A zero start time is not left out: it is sent as the first instant of year 1. Several
         // sections are joined by a comma into one parameter, just like template IDs.
         return AsJSON(
             c.TemplateInsights(ctx, {platform::Time(), T(kT2), {ID(kID1)}, "week", {"report", "interval_reports"}}));
       },
       "GET",
       std::string("/api/v2/insights/templates?end_time=2024-03-05T00%3A00%3A00Z&interval=week"
                   "&sections=report%2Cinterval_reports&start_time=0001-01-01T00%3A00%3A00Z&template_ids=") +
           kID1,
       std::nullopt, 200, templates, std::nullopt, 201},
      {"TemplateInsights without report",
       [](const Client& c, const Context& ctx) {
         // An empty interval, section list and template list leave their parameters out, so just
         // the two times remain. The empty answer must come back as an empty object, without a
         // null "report" in it.
         return AsJSON(c.TemplateInsights(ctx, {T(kT1), T(kT2), {}, "", {}}));
       },
       "GET", "/api/v2/insights/templates?end_time=2024-03-05T00%3A00%3A00Z&start_time=2024-03-04T05%3A06%3A07Z",
       std::nullopt, 200, ordered_json::object(), std::nullopt, 201},
      {"GetUserStatusCounts",
       [](const Client& c, const Context& ctx) {
         // The parameter called offset carries a full time, with its zone kept as +02:00, and not
         // a number.
         return AsJSON(c.GetUserStatusCounts(ctx, {T("2024-01-01T00:00:00+02:00")}));
       },
       "GET",
       "/api/v2/insights/user-status-counts?offset=2024-01-01T00%3A00%3A00%2B02%3A00",
       std::nullopt,
       200,
       {{"status_counts", {{"active", {{{"date", kT1}, {"count", 3}}}}, {"suspended", ordered_json::array()}}}},
       std::nullopt,
       201},

      // JFrog scans.
      {"PostJFrogXrayScan",
       [](const Client& c, const Context& ctx) { return AsJSON(c.PostJFrogXrayScan(ctx, {})); },
       "POST",
       "/api/v2/integrations/jfrog/xray-scan",
       ordered_json{{"workspace_id", kZero},
                    {"agent_id", kZero},
                    {"critical", 0},
                    {"high", 0},
                    {"medium", 0},
                    {"results_url", ""}},
       201,
       {{"message", "ok"}},
       ordered_json(),
       200},
      {"JFrogXRayScan",
       [](const Client& c, const Context& ctx) { return AsJSON(c.JFrogXRayScan(ctx, ID(kID1), ID(kID2))); }, "GET",
       std::string("/api/v2/integrations/jfrog/xray-scan?agent_id=") + kID2 + "&workspace_id=" + kID1, std::nullopt,
       200, scan, std::nullopt, 201},
      {"JFrogXRayScan zero IDs",
       [](const Client& c, const Context& ctx) { return AsJSON(c.JFrogXRayScan(ctx, UUID(), UUID())); }, "GET",
       std::string("/api/v2/integrations/jfrog/xray-scan?agent_id=") + kZero + "&workspace_id=" + kZero, std::nullopt,
       200, scan, std::nullopt, 404},
  };
}

// Runs each row of the table; an operation with no rules of its own needs just a row in Ops().
TEST_F(FamiliesTest, EveryOperation) { RunOperationTable(server(), *client, Ops()); }

// Pins which text each operation puts in front of an error when the request itself fails. The
// families differ here: some say "execute request: ", some "make request: ", and others pass the
// error on as it is. Callers may see these texts, so a change to one shows up as a failure of its
// row.
TEST_F(FamiliesTest, RequestFailureWrapping) {
  // A client of its own that points at an address where nothing listens, so a call fails before
  // there is an answer. The fixture's client is not used in this test.
  auto down = StandinClient(ClosedURL());
  struct Case {
    std::string name;
    std::function<Result<ordered_json>(const Client&, const Context&)> call;
    std::string prefix;  // "" for an error passed on unchanged
  };
  // One or more operations stand for each family. Logout is among them: it accepts every status
  // tried in the logout test below, but it still reports that no answer came at all.
  std::vector<Case> cases = {
      {"Replicas", [](const Client& c, const Context& ctx) { return AsJSON(c.Replicas(ctx)); }, "execute request: "},
      {"GitSSHKey", [](const Client& c, const Context& ctx) { return AsJSON(c.GitSSHKey(ctx, "me")); },
       "execute request: "},
      {"RegenerateGitSSHKey",
       [](const Client& c, const Context& ctx) { return AsJSON(c.RegenerateGitSSHKey(ctx, "me")); },
       "execute request: "},
      {"UserLatencyInsights",
       [](const Client& c, const Context& ctx) { return AsJSON(c.UserLatencyInsights(ctx, {})); }, "make request: "},
      {"GetUserStatusCounts",
       [](const Client& c, const Context& ctx) { return AsJSON(c.GetUserStatusCounts(ctx, {})); }, "make request: "},
      {"PostJFrogXrayScan", [](const Client& c, const Context& ctx) { return AsJSON(c.PostJFrogXrayScan(ctx, {})); },
       "make request: "},
      {"JFrogXRayScan", [](const Client& c, const Context& ctx) { return AsJSON(c.JFrogXRayScan(ctx, {}, {})); },
       "make request: "},
      {"CreateToken", [](const Client& c, const Context& ctx) { return AsJSON(c.CreateToken(ctx, "me", {})); }, ""},
      {"AuditLogs", [](const Client& c, const Context& ctx) { return AsJSON(c.AuditLogs(ctx, {})); }, ""},
      {"AuthCheck", [](const Client& c, const Context& ctx) { return AsJSON(c.AuthCheck(ctx, {})); }, ""},
      {"UpdateCheck", [](const Client& c, const Context& ctx) { return AsJSON(c.UpdateCheck(ctx)); }, ""},
      {"HasFirstUser", [](const Client& c, const Context& ctx) { return AsJSON(c.HasFirstUser(ctx)); }, ""},
      {"Logout", [](const Client& c, const Context& ctx) { return AsJSON(c.Logout(ctx)); }, ""},
      {"GetSystemNotificationTemplates",
       [](const Client& c, const Context& ctx) { return AsJSON(c.GetSystemNotificationTemplates(ctx)); }, ""},
      {"ListExternalAuths", [](const Client& c, const Context& ctx) { return AsJSON(c.ListExternalAuths(ctx)); }, ""},
      {"RevokeOAuth2ProviderApp",
       [](const Client& c, const Context& ctx) { return AsJSON(c.RevokeOAuth2ProviderApp(ctx, {})); }, ""},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    auto r = tc.call(*down, ctx);
    ASSERT_FALSE(r);
    // Passes the wanted prefix along; an empty one stands for an error without added text.
    ExpectRequestFailure(r.error(), tc.prefix);
  }
}

// A 404 can mean two things. With a non-empty build version header it comes from a real server
// without a first user, which is a plain "false"; without one it comes from something else, and
// the call must fail so that a wrong address is not taken for a fresh server.
TEST_F(FamiliesTest, HasFirstUser) {
  struct Case {
    std::string name;
    int status;
    ordered_json headers;
    // Checked just where want_error is empty; in the other rows the value has no effect.
    bool want;
    std::string want_error;  // "" for success; "api" for the API error
  };
  // The 200 row has no version header and still succeeds, so the header matters for a 404 alone.
  // The 500 row has the header and gives the API error, so the header does not turn other failures
  // into an answer.
  std::vector<Case> cases = {
      {"404 from a server without a first user", 404, {{"X-Vorla-Build-Version", "v2.19.0"}}, false, ""},
      {"header name in any case", 404, {{"x-vorla-BUILD-version", "v2.19.0"}}, false, ""},
      {"404 from something else", 404, ordered_json::object(), false,
       "missing build version header, not a vorla instance"},
      {"an empty build version is none",
       404,
       {{"X-Vorla-Build-Version", ""}},
       false,
       "missing build version header, not a vorla instance"},
      {"200", 200, ordered_json::object(), true, ""},
      {"500", 500, {{"X-Vorla-Build-Version", "v2.19.0"}}, false, "api"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    ASSERT_FALSE(server().Reset());
    // The same message is sent with every status. The 200 row therefore says that the user has not
    // been created and still yields true: the status decides, not the text.
    Script(tc.status, {{"message", "The initial user has not been created!"}}, tc.headers);
    auto r = client->HasFirstUser(ctx);
    if (tc.want_error.empty()) {
      ASSERT_TRUE(r) << r.error().Message();
      EXPECT_EQ(*r, tc.want);
    } else if (tc.want_error == "api") {
      ASSERT_FALSE(r);
      // The API error must be reachable from the returned error, so that callers can read its
      // status.
      const Error* api = platform::As<Error>(r.error());
      ASSERT_NE(api, nullptr) << r.error().Message();
      EXPECT_EQ(api->StatusCode(), tc.status);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().Message(), tc.want_error);
    }
  }
  // The stand-in's own answer: its admin is the first user.
  ASSERT_FALSE(server().Reset());
  auto r = client->HasFirstUser(ctx);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_TRUE(*r);
}

TEST_F(FamiliesTest, LogoutAcceptsAnyStatus) {
  // Covers success, a missing session, a wrong path and a server failure; none of them may surface
  // as an error.
  for (int status : {200, 204, 401, 404, 500}) {
    SCOPED_TRACE(status);
    ASSERT_FALSE(server().Reset());
    Script(status, {{"message", "whatever"}});
    // An empty error tests false, so EXPECT_FALSE here means that the call succeeded.
    EXPECT_FALSE(client->Logout(ctx));
  }
  // Against the stand-in: the session ends, and a second logout, now
  // refused with 401, still reports success.
  ASSERT_FALSE(server().Reset());
  EXPECT_FALSE(client->Logout(ctx));
  // Replicas serves as a probe: it needs a session, so its 401 proves that the logout took effect
  // on the server. Without this check a Logout that sent nothing would pass as well.
  auto after = client->Replicas(ctx);
  ASSERT_FALSE(after);
  const Error* api = platform::As<Error>(after.error());
  ASSERT_NE(api, nullptr);
  EXPECT_EQ(api->StatusCode(), 401);
  EXPECT_FALSE(client->Logout(ctx));
}

// Checks that 200 and 304 are both a success for changes to the notification settings and
// templates, and that a real rejection still comes through.
TEST_F(FamiliesTest, NotificationAnswers) {
  // The stand-in answers 304 when nothing changes.
  ASSERT_TRUE(client->GetNotificationsSettings(ctx));
  EXPECT_FALSE(client->PutNotificationsSettings(ctx, {true}));  // 200: paused now
  EXPECT_FALSE(client->PutNotificationsSettings(ctx, {true}));  // 304: was already
  auto settings = client->GetNotificationsSettings(ctx);
  ASSERT_TRUE(settings) << settings.error().Message();
  EXPECT_TRUE(settings->NotifierPaused);
  auto recs = Recorded();
  // One read, two writes and one more read make four requests. The second write changes nothing
  // but is still sent; the client does not skip it.
  ASSERT_EQ(recs.size(), 4u);

  auto templates = client->GetSystemNotificationTemplates(ctx);
  ASSERT_TRUE(templates) << templates.error().Message();
  ASSERT_FALSE(templates->empty());
  // Taken from the server's own list, so the test does not depend on a fixed template ID.
  const UUID tid = (*templates)[0].ID;
  EXPECT_FALSE(client->UpdateNotificationTemplateMethod(ctx, tid, "webhook"));  // 200
  EXPECT_FALSE(client->UpdateNotificationTemplateMethod(ctx, tid, "webhook"));  // 304
  // A fresh random ID matches no template. The 404 shows that accepting 304 does not make the call
  // accept other codes.
  auto unknown = client->UpdateNotificationTemplateMethod(ctx, UUID::New(), "webhook");
  // This call returns a bare error, so true means that it failed, the reverse of checking a
  // Result.
  ASSERT_TRUE(unknown);
  ASSERT_NE(platform::As<Error>(unknown), nullptr);
  EXPECT_EQ(platform::As<Error>(unknown)->StatusCode(), 404);

  UpdateUserNotificationPreferences prefs;
  prefs.TemplateDisabledMap = std::map<std::string, bool>{{tid.String(), true}};
  auto updated = client->UpdateUserNotificationPreferences(ctx, ID(standin::kAdminUserID), prefs);
  ASSERT_TRUE(updated) << updated.error().Message();
  // The answer lists one preference, the one just set, although the request is a map that could
  // hold more.
  ASSERT_EQ(updated->size(), 1u);
  EXPECT_EQ((*updated)[0].NotificationTemplateID, tid);
  EXPECT_TRUE((*updated)[0].Disabled);
  // Read back with a separate request, to show that the server stored the preference and did not
  // just echo it.
  auto read = client->GetUserNotificationPreferences(ctx, ID(standin::kAdminUserID));
  ASSERT_TRUE(read) << read.error().Message();
  EXPECT_EQ(read->size(), 1u);
}

// The template list is read to its end and then parsed, so a second document after the first is an
// error. The settings are decoded as a stream and stop after the first value. The two ways differ
// for the same kind of trailing text, and both are pinned here.
TEST_F(FamiliesTest, NotificationListsReadWholeAnswer) {
  struct Case {
    std::string name;
    std::string body;
    std::string want_prefix;  // "" for success
  };
  std::vector<Case> cases = {
      {"one document", "[]", ""},
      {"not JSON", "<html>", "unmarshal response body: "},
      {"a second document after the first", "[] []", "unmarshal response body: "},
      {"wrong shape", "{\"id\":1}", "unmarshal response body: "},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    ASSERT_FALSE(server().Reset());
    // Scripted directly with raw text, since "<html>" is not JSON. The content type still says
    // JSON in every row, so the failure comes from parsing the body and not from a check of the
    // media type.
    ASSERT_FALSE(server().Script(
        {{"path", "*"}, {"status", 200}, {"body", tc.body}, {"headers", {{"Content-Type", "application/json"}}}}));
    auto r = client->GetSystemNotificationTemplates(ctx);
    if (tc.want_prefix.empty()) {
      EXPECT_TRUE(r) << r.error().Message();
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().Message().rfind(tc.want_prefix, 0), 0u) << r.error().Message();
      // The cause must stay reachable beneath the "unmarshal response body: " text and not be
      // flattened into it.
      EXPECT_TRUE(platform::Unwrap(r.error()));
    }
  }
  // The settings read is a streamed decode: what follows the first value is
  // not read.
  ASSERT_FALSE(server().Reset());
  ASSERT_FALSE(server().Script({{"path", "*"},
                                {"status", 200},
                                {"body", "{\"notifier_paused\":true} trailing"},
                                {"headers", {{"Content-Type", "application/json"}}}}));
  auto s = client->GetNotificationsSettings(ctx);
  ASSERT_TRUE(s) << s.error().Message();
  // The word after the closing brace was not valid JSON, yet the value before it arrives intact.
  EXPECT_TRUE(s->NotifierPaused);
}

// Runs calls that send or receive a credential with full logging on, then searches the whole log
// for the secrets. Some are in the request, some in the answer, and the login has one in each.
TEST_F(FamiliesTest, CredentialsNeverLogged) {
  auto sink = std::make_shared<marl::CaptureSink>();
  // Debug level and body logging are both switched on, since the search for secrets says nothing
  // unless bodies really reach the log.
  client->SetLogger(marl::Make(sink).Leveled(marl::LevelDebug));
  client->SetLogBodies(true);
  struct Case {
    std::string name;
    // null means an answer without a body, which is scripted as 204 below.
    ordered_json answer;
    std::function<Result<ordered_json>(const Client&, const Context&)> call;
    std::vector<std::string> secrets;
  };
  // Each secret ends in its own number, so a failure names the exact field that got into the log.
  std::vector<Case> cases = {
      {"login",
       {{"session_token", "sess-SECRET-1"}},
       [](const Client& c, const Context& ctx) {
         return AsJSON(c.LoginWithPassword(ctx, {"a@x", "pw-SECRET-2"}));
       },
       {"sess-SECRET-1", "pw-SECRET-2"}},
      {"first user",
       {{"user_id", kID1}, {"organization_id", kID2}},
       [](const Client& c, const Context& ctx) {
         return AsJSON(c.CreateFirstUser(ctx, {"a@x", "ann", "Ann", "pw-SECRET-3"}));
       },
       {"pw-SECRET-3"}},
      {"one-time passcode",
       nullptr,
       [](const Client& c, const Context& ctx) {
         return AsJSON(c.ChangePasswordWithOneTimePasscode(ctx, {"a@x", "pw-SECRET-4", "otp-SECRET-5"}));
       },
       {"pw-SECRET-4", "otp-SECRET-5"}},
      {"token",
       {{"key", "key-SECRET-6"}},
       [](const Client& c, const Context& ctx) { return AsJSON(c.CreateToken(ctx, "me", {})); },
       {"key-SECRET-6"}},
      {"oauth2 client secret",
       {{"id", kID1}, {"client_secret_full", "client-SECRET-7"}},
       [](const Client& c, const Context& ctx) { return AsJSON(c.PostOAuth2ProviderAppSecret(ctx, ID(kID1))); },
       {"client-SECRET-7"}},
      {"device code",
       nullptr,
       [](const Client& c, const Context& ctx) {
         return AsJSON(c.ExternalAuthDeviceExchange(ctx, "github", {"dev-SECRET-8"}));
       },
       {"dev-SECRET-8"}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    ASSERT_FALSE(server().Reset());
    // Picks the code from the answer: 201 when there is a body, 204 when there is none. These
    // operations accept exactly those codes, or a range that includes them.
    Script(tc.answer.is_null() ? 204 : 201, tc.answer);
    auto r = tc.call(*client, ctx);
    ASSERT_TRUE(r) << r.error().Message();
  }
  // Read once after the last case, so that a secret logged late, during a later call, is caught
  // too.
  std::string logged = sink->Text();
  // This check and the next guard against an empty pass: with nothing logged, no secret would be
  // found either. The address a@x is sent in a body next to a password and must be visible.
  EXPECT_NE(logged.find("sdk response"), std::string::npos);
  EXPECT_NE(logged.find("a@x"), std::string::npos) << "bodies are logged, only credentials are masked";
  for (const auto& tc : cases) {
    for (const auto& secret : tc.secrets) EXPECT_EQ(logged.find(secret), std::string::npos) << secret;
  }
}

TEST_F(FamiliesTest, DecodingOfAnswers) {
  // A 201 login answer that does not decode gives no token, only the error.
  Script(201, "not a record");
  auto login = client->LoginWithPassword(ctx, {"a@x", "pw"});
  ASSERT_FALSE(login);
  // The status was accepted, so this is a decoding failure and not an API error, and StatusCode
  // cannot be asked for.
  EXPECT_EQ(platform::As<Error>(login.error()), nullptr);

  ASSERT_FALSE(server().Reset());
  // A sparse answer: the user is null and the installation has nothing but an ID. Both must
  // decode, with no user set and the other members at their defaults.
  Script(200, {{"authenticated", false}, {"user", nullptr}, {"installations", {{{"id", 3}}}}});
  auto ea = client->ExternalAuthByID(ctx, "github");
  ASSERT_TRUE(ea) << ea.error().Message();
  EXPECT_FALSE(ea->User.has_value());
  ASSERT_TRUE(ea->AppInstallations);
  ASSERT_EQ(ea->AppInstallations->size(), 1u);
  EXPECT_EQ((*ea->AppInstallations)[0].ID, 3);

  // Without terms of service the key stays out when written back.
  ASSERT_FALSE(server().Reset());
  auto methods = client->AuthMethods(ctx);
  ASSERT_TRUE(methods) << methods.error().Message();
  EXPECT_TRUE(methods->OIDC.AuthMethod.Enabled);
  EXPECT_EQ(methods->OIDC.SignInText, "Sign in with Standin");
  EXPECT_EQ(methods->OIDC.IconURL, "/icon/standin.svg");
  // Encoded again to see that the missing address is left out altogether and not written as an
  // empty string.
  auto text = EncodeJSON(*methods);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->find("terms_of_service_url"), std::string::npos) << *text;

  // A report answer without "report" is no report and no error.
  ASSERT_FALSE(server().Reset());
  // Holds the interval list but no "report" key, so the optional must stay unset instead of
  // holding a report full of zeros.
  Script(200, {{"interval_reports", ordered_json::array()}});
  auto report = client->TemplateInsights(ctx, {});
  ASSERT_TRUE(report) << report.error().Message();
  EXPECT_FALSE(report->Report.has_value());
}

// Whole round trips against the stand-in's own behaviour: generated IDs and
// times, 404 for what is not there, 409 for what already is.
int StatusOf(const platform::Error& err) {
  // -1 stands for an error that carries no API error. No HTTP status has that value, so a
  // comparison with an expected code fails cleanly instead of reading through a null pointer.
  const Error* api = platform::As<Error>(err);
  return api ? api->StatusCode() : -1;
}

// Follows one token from creation to deletion and checks that the client can tell "already there"
// (409) from "not there" (404).
TEST_F(FamiliesTest, APIKeyLifecycle) {
  auto key = client->CreateToken(ctx, "me", {int64_t{3600} * 1000000000, "all", "ci"});
  ASSERT_TRUE(key) << key.error().Message();
  // The key has the form id, dash, secret, and the ID is what stands before the first dash:
  // "k1-secret" would give "k1". The later calls need this ID, as CreateToken returns nothing but
  // the key.
  const std::string id = key->substr(0, key->find('-'));
  // The same name for the same user is refused even though the lifetime differs.
  auto dup = client->CreateToken(ctx, "me", {0, "all", "ci"});
  ASSERT_FALSE(dup);
  EXPECT_EQ(StatusOf(dup.error()), 409);

  // Asks for the user by name where the token was made for "me"; both lead to the same account.
  auto tokens = client->Tokens(ctx, "admin", {});
  ASSERT_TRUE(tokens) << tokens.error().Message();
  // Exactly one token, so the refused duplicate left nothing behind.
  ASSERT_EQ(tokens->size(), 1u);
  EXPECT_EQ((*tokens)[0].Username, "admin");
  // Created with 3600000000000 nanoseconds and reported as 3600 seconds: the two directions use
  // different units.
  EXPECT_EQ((*tokens)[0].APIKey.LifetimeSeconds, 3600);
  EXPECT_EQ((*tokens)[0].APIKey.UserID, ID(standin::kAdminUserID));
  auto byName = client->APIKeyByName(ctx, "me", "ci");
  ASSERT_TRUE(byName) << byName.error().Message();
  EXPECT_EQ(byName->ID, id);
  EXPECT_FALSE(byName->CreatedAt.IsZero());

  EXPECT_FALSE(client->DeleteAPIKey(ctx, "me", id));
  // The second deletion is an error and not a silent success, so code that repeats a deletion has
  // to expect a 404.
  EXPECT_EQ(StatusOf(client->DeleteAPIKey(ctx, "me", id)), 404);
  EXPECT_EQ(StatusOf(client->APIKeyByID(ctx, "me", id).error()), 404);
  EXPECT_EQ(StatusOf(client->CreateAPIKey(ctx, "nobody").error()), 404);
}

// The order of the steps matters: the secret needs its app, and the app goes last, because the
// calls before it name it in their path.
TEST_F(FamiliesTest, OAuth2AppLifecycle) {
  auto app = client->PostOAuth2ProviderApp(ctx, {"ide", "http://127.0.0.1/cb", ""});
  ASSERT_TRUE(app) << app.error().Message();
  EXPECT_FALSE(app->ID.IsNil());
  // A different callback address does not help: the name alone makes it a duplicate. The empty
  // name on the next line is refused with 400 and not with 409.
  EXPECT_EQ(StatusOf(client->PostOAuth2ProviderApp(ctx, {"ide", "http://x/cb", ""}).error()), 409);
  EXPECT_EQ(StatusOf(client->PostOAuth2ProviderApp(ctx, {"", "", ""}).error()), 400);

  auto secret = client->PostOAuth2ProviderAppSecret(ctx, app->ID);
  ASSERT_TRUE(secret) << secret.error().Message();
  // The full secret comes with the answer to its creation; the list read next offers a shortened
  // form.
  EXPECT_FALSE(secret->ClientSecretFull.empty());
  auto secrets = client->OAuth2ProviderAppSecrets(ctx, app->ID);
  ASSERT_TRUE(secrets) << secrets.error().Message();
  ASSERT_EQ(secrets->size(), 1u);
  // A secret that has not been used has no time of last use, which the record shows as an invalid
  // time and not as a zero one.
  EXPECT_FALSE((*secrets)[0].LastUsedAt.valid);
  // rfind at position 0 tests that the shortened form is the beginning of the full secret.
  EXPECT_EQ(secret->ClientSecretFull.rfind((*secrets)[0].ClientSecretTruncated, 0), 0u);

  // Revoking leaves the app and its secret in place: the deletions below still find both.
  EXPECT_FALSE(client->RevokeOAuth2ProviderApp(ctx, app->ID));
  // The zero ID is not stopped by the client; the server refuses it.
  EXPECT_EQ(StatusOf(client->RevokeOAuth2ProviderApp(ctx, UUID())), 404);
  EXPECT_FALSE(client->DeleteOAuth2ProviderAppSecret(ctx, app->ID, secret->ID));
  EXPECT_EQ(StatusOf(client->DeleteOAuth2ProviderAppSecret(ctx, app->ID, secret->ID)), 404);
  EXPECT_FALSE(client->DeleteOAuth2ProviderApp(ctx, app->ID));
  EXPECT_EQ(StatusOf(client->OAuth2ProviderApp(ctx, app->ID).error()), 404);
}

TEST_F(FamiliesTest, DeviceFlowAndScans) {
  auto device = client->ExternalAuthDeviceByID(ctx, "github");
  ASSERT_TRUE(device) << device.error().Message();
  EXPECT_FALSE(client->ExternalAuthDeviceExchange(ctx, "github", {device->DeviceCode}));
  auto linked = client->ExternalAuthByID(ctx, "github");
  ASSERT_TRUE(linked) << linked.error().Message();
  EXPECT_TRUE(linked->Authenticated);
  ASSERT_TRUE(linked->User.has_value());
  auto all = client->ListExternalAuths(ctx);
  ASSERT_TRUE(all) << all.error().Message();
  ASSERT_TRUE(all->Links);
  EXPECT_EQ(all->Links->size(), 1u);
  EXPECT_FALSE(client->UnlinkExternalAuthByID(ctx, "github"));
  // Unlinking twice is an error the second time, as with deleting a key.
  EXPECT_EQ(StatusOf(client->UnlinkExternalAuthByID(ctx, "github")), 404);
  EXPECT_EQ(StatusOf(client->ExternalAuthByID(ctx, "no/such").error()), 404);

  // Fresh IDs, so the first scan lookup finds nothing and the later one can see just what this
  // test stored.
  const UUID ws = UUID::New(), agent = UUID::New();
  EXPECT_EQ(StatusOf(client->JFrogXRayScan(ctx, ws, agent).error()), 404);
  // Workspace, agent, then the critical, high and medium counts, by position. High is 2, the value
  // checked after reading back.
  EXPECT_FALSE(client->PostJFrogXrayScan(ctx, {ws, agent, 1, 2, 3, "https://xray/r"}));
  auto scan = client->JFrogXRayScan(ctx, ws, agent);
  ASSERT_TRUE(scan) << scan.error().Message();
  EXPECT_EQ(scan->High, 2);
  EXPECT_EQ(scan->ResultsURL, "https://xray/r");

  // Additional fields, time, reason and organization are left empty; the workspace ID takes the
  // place of the resource ID, so the entry can be recognised below.
  EXPECT_FALSE(client->CreateTestAuditLog(ctx, {"create", "organization", ws, nullptr, {}, "", {}}));
  auto logs = client->AuditLogs(ctx, {"action:create", {}});
  ASSERT_TRUE(logs) << logs.error().Message();
  // The filter asks for created resources, and one match means that the calls earlier in this test
  // did not leave entries of that kind.
  EXPECT_EQ(logs->Count, 1);
  ASSERT_TRUE(logs->AuditLogs && logs->AuditLogs->size() == 1u);
  EXPECT_EQ((*logs->AuditLogs)[0].ResourceID, ws);
  ASSERT_TRUE((*logs->AuditLogs)[0].User.has_value());
  EXPECT_EQ((*logs->AuditLogs)[0].User->Reduced.Minimal.Username, "admin");
}

TEST_F(FamiliesTest, InsightsWindowChecked) {
  // The window runs from 5:06:07 on one day to midnight at its end, a little under 19 hours. The
  // request below passes the same two times in reverse, so the order is the sole reason for its
  // refusal.
  auto ok = client->UserLatencyInsights(ctx, {T(kT1), T(kT2), {ID(kID1)}});
  ASSERT_TRUE(ok) << ok.error().Message();
  ASSERT_TRUE(ok->Report.Users && ok->Report.Users->size() == 1u);
  // An exact comparison of doubles is fine here, since 40.25 has an exact binary form.
  EXPECT_EQ((*ok->Report.Users)[0].LatencyMS.P95, 40.25);
  // The stand-in refuses a window that ends before it starts.
  auto bad = client->UserActivityInsights(ctx, {T(kT2), T(kT1), {}});
  ASSERT_FALSE(bad);
  const Error* api = platform::As<Error>(bad.error());
  ASSERT_NE(api, nullptr);
  EXPECT_EQ(api->StatusCode(), 400);
  // The field errors of the server's body are kept in the API error, so a caller can point at the
  // input that was wrong.
  ASSERT_EQ(api->Validations.size(), 1u);
  EXPECT_EQ(api->Validations[0].Field, "end_time");
}

TEST(AuditWords, Readable) {
  struct Case {
    std::string value;
    std::string resource;  // FriendlyString
    std::string action;    // Friendly
  };
  // Both functions are asked about every word, though a word belongs to one vocabulary at most:
  // "write" is an action and unknown as a resource, "api_key" the reverse. Matching respects case,
  // so "WORKSPACE" and "Create" are unknown. The result is not always the word with its
  // underscores removed: "workspace_build" reads as "workspace".
  std::vector<Case> cases = {
      {"api_key", "token", "unknown"},
      {"workspace_build", "workspace", "unknown"},
      {"convert_login", "login type conversion", "unknown"},
      {"idp_sync_settings_organization", "settings", "unknown"},
      {"oauth2_provider_app_secret", "oauth2 app secret", "unknown"},
      {"WORKSPACE", "unknown", "unknown"},
      {"write", "unknown", "updated"},
      {"request_password_reset", "unknown", "password reset requested"},
      {"login", "unknown", "logged in"},
      {"Create", "unknown", "unknown"},
      {"", "unknown", "unknown"},
  };
  for (const auto& tc : cases) {
    EXPECT_EQ(FriendlyString(tc.value), tc.resource) << tc.value;
    EXPECT_EQ(Friendly(tc.value), tc.action) << tc.value;
  }
}

// Days knows exactly two intervals here, and matches them by case. An empty interval is an error
// for Days, although TemplateInsights accepts one and leaves the parameter out, so check for it
// before converting.
TEST(InsightsInterval, Days) {
  EXPECT_EQ(*Days("day"), 1);
  EXPECT_EQ(*Days("week"), 7);
  for (const char* bad : {"Week", "month", ""}) {
    auto r = Days(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().Message(), "developer error: unsupported report interval");
  }
}

}  // namespace
}  // namespace vorlasdk

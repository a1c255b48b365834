// The template version, template and provisioner listing endpoints against
// the stand-in's scripted answers: one table over every operation (method,
// exact target, body, an accepted and a rejected status, and the answer
// decoded and written back key for key), then the rules of their own: the
// request failure wrapping, the 304 of the settings update, the empty-name
// check, and answers with keys left out.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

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

using TemplateEndpointsTest = EndpointTest;

using vorlasdk::AsJSON;
// Joins the AsJSON overloads that the using-declaration above brings in; without it, this overload
// would hide them from ordinary name lookup inside the unnamed namespace. Taking the Result by
// value lets a call's return value be passed straight in, as the TemplateDAUs and
// TemplateDAUsLocalTZ cases do.
Result<ordered_json> AsJSON(Result<DAUsResponse> r) {
  // A failed call hands its error on untouched, so a case that expects a rejection sees the
  // client's own error and not one made here.
  if (!r) return r.error();
  // Its codec writes nlohmann::json, which sorts keys; build the wire order.
  ordered_json entries = ordered_json::array();
  // Entries starts as an explicit array, so an answer without days is written as [] and not null,
  // which the "east of UTC" case relies on. Because the target is an array, push_back turns the
  // two name/value pairs into one object, such as {"date":"2024-03-04","amount":3}, and appends
  // it.
  for (const auto& e : r->entries) entries.push_back({{"date", e.date}, {"amount", e.amount}});
  // Keys keep the order in which they are listed here, since ordered_json stores them by
  // insertion. That order has to follow the scripted answer, entries first and then
  // tz_hour_offset.
  return ordered_json{{"entries", entries}, {"tz_hour_offset", r->tz_hour_offset}};
}
// A job with every optional part filled in, so decoding and writing it back covers start, end and
// cancel times, error, worker and queue numbers at once. The mix is chosen for coverage and not as
// a state a real job reaches: it is both completed and canceled, with status "failed". The empty
// "owner" tag has to survive the round trip as an empty string.
ordered_json JobJSON() {
  // The braces decide the JSON type here. A list made up of pairs that start with a string becomes
  // an object, as for "tags" and "input", while {kID2} under "available_workers" becomes an array
  // of one string. Adding or dropping a brace level silently changes the shape.
  return {{"id", kID1},
          {"created_at", kT1},
          {"started_at", kT1},
          {"completed_at", kT2},
          {"canceled_at", kT2},
          {"error", "boom"},
          {"error_code", "REQUIRED_TEMPLATE_VARIABLES"},
          {"status", "failed"},
          {"worker_id", kID2},
          {"file_id", kID3},
          {"tags", {{"owner", ""}, {"scope", "organization"}}},
          {"queue_position", 2},
          {"queue_size", 5},
          {"organization_id", kID2},
          {"input", {{"template_version_id", kID3}, {"workspace_build_id", kID1}, {"error", "bad input"}}},
          {"type", "template_version_import"},
          {"available_workers", {kID2}}};
}

// The version record that the create, get, update and by-name cases all expect back. It nests
// JobJSON(), so a change to the job sample also changes these answers. Here the template, the
// warnings and matched_provisioners are present; AnswersWithKeysLeftOut covers a version where
// those keys are missing.
ordered_json VersionJSON() {
  // The three IDs of the version itself differ, so a codec that swapped id, template_id and
  // organization_id would show up in the written-back answer.
  return {{"id", kID1},
          {"template_id", kID2},
          {"organization_id", kID3},
          {"created_at", kT1},
          {"updated_at", kT2},
          {"name", "v1"},
          {"message", "first"},
          {"job", JobJSON()},
          {"readme", "# hi"},
          {"created_by", {{"id", kID2}, {"username", "ann"}, {"avatar_url", "/a.png"}}},
          {"archived", false},
          {"warnings", {"DEPRECATED_PARAMETERS"}},
          {"matched_provisioners", {{"count", 2}, {"available", 1}, {"most_recently_seen", kT1}}}};
}

// A group whose id equals its organization_id, the relation that IsEveryone() is tested for at the
// end of the file. Empty strings, the zero quota and the empty member list are kept as keys, so
// the codec must write them back and not drop them as unset.
ordered_json GroupJSON() {
  // The empty member list is spelled ordered_json::array() because empty braces would not produce
  // an empty JSON array.
  return {{"id", kID2},
          {"name", "Everyone"},
          {"display_name", ""},
          {"organization_id", kID2},
          {"members", ordered_json::array()},
          {"total_member_count", 3},
          {"avatar_url", ""},
          {"quota_allowance", 0},
          {"source", "user"},
          {"organization_name", "vorla"},
          {"organization_display_name", "Vorla"}};
}

// The template record returned by the template cases. Values are picked so that mixed-up fields
// are noticed: the three lifetimes at the end are 1, 2 and 3, and autostart is allowed while
// autostop is not. In build_time_stats the "delete" percentiles are null and the "start" ones are
// numbers, so both forms pass through the decoder in one record.
ordered_json TemplateJSON() {
  return {{"id", kID1},
          {"created_at", kT1},
          {"updated_at", kT2},
          {"organization_id", kID2},
          {"organization_name", "vorla"},
          {"organization_display_name", "Vorla"},
          {"organization_icon", "/o.svg"},
          {"name", "docker"},
          {"display_name", "Docker"},
          {"provisioner", "terraform"},
          {"active_version_id", kID3},
          {"active_user_count", 4},
          {"build_time_stats",
           {{"delete", {{"P50", nullptr}, {"P95", nullptr}}}, {"start", {{"P50", 1200}, {"P95", 9000}}}}},
          {"description", "d"},
          {"deprecated", true},
          {"deprecation_message", "use another"},
          {"icon", "/i.svg"},
          {"default_ttl_ms", 3600000},
          {"activity_bump_ms", 60000},
          {"autostop_requirement", {{"days_of_week", {"monday", "friday"}}, {"weeks", 2}}},
          {"autostart_requirement", {{"days_of_week", {"sunday"}}}},
          {"created_by_id", kID2},
          {"created_by_name", "admin"},
          {"allow_user_autostart", true},
          {"allow_user_autostop", false},
          {"allow_user_cancel_workspace_jobs", true},
          {"failure_ttl_ms", 1},
          {"time_til_dormant_ms", 2},
          {"time_til_dormant_autodelete_ms", 3},
          {"require_active_version", true},
          {"max_port_share_level", "authenticated"}};
}

// A busy daemon with a current job and no previous one. The null previous_job is a key of the
// answer, so it has to come back as an explicit null. This differs from the unset fields of a
// version, which are left out when written.
ordered_json DaemonJSON() {
  return {{"id", kID1},
          {"organization_id", kID2},
          {"key_id", kID3},
          {"created_at", kT1},
          {"last_seen_at", kT2},
          {"name", "d1"},
          {"version", "v2.19.0"},
          {"api_version", "1.4"},
          {"provisioners", {"echo", "terraform"}},
          {"tags", {{"scope", "organization"}}},
          {"key_name", "built-in"},
          {"status", "busy"},
          {"current_job", {{"id", kID3}, {"status", "running"}}},
          {"previous_job", nullptr}};
}

// Joins prefix, ID and suffix without any escaping, so expected targets must be written in their
// already encoded form. For example P(tv, kID1, "/cancel") gives "/api/v2/templateversions/", the
// ID, then "/cancel". A suffix that contains a second ID needs a std::string as its first piece,
// because two character pointers cannot be added.
std::string P(const std::string& a, const char* id, const std::string& b = "") { return a + id + b; }

// Builds the table that EveryOperation runs. An entry holds, in order: name, call, method, target,
// request body, accepted status, scripted answer, an optional further JSON value, and rejected
// status. The calls capture nothing, so they stay valid after the local samples below are gone.
// Many rejected statuses are themselves 2xx codes, such as 201 where 200 is accepted, which pins
// that the client checks for the exact status and not for success in general.
std::vector<OperationCase> Ops() {
  // A rich parameter with all its validation keys set, including a negative minimum. The extra
  // brace level around "options" makes it an array holding one option object; with one level fewer
  // it would be that object itself.
  ordered_json param = {{"name", "region"},
                        {"display_name", "Region"},
                        {"description", "**where**"},
                        {"description_plaintext", "where"},
                        {"type", "string"},
                        {"mutable", true},
                        {"default_value", "eu"},
                        {"icon", "/r.svg"},
                        {"options", {{{"name", "EU"}, {"description", "Europe"}, {"value", "eu"}, {"icon", ""}}}},
                        {"validation_error", "pick one"},
                        {"validation_regex", "^[a-z]+$"},
                        {"validation_min", -3},
                        {"validation_max", 7},
                        {"validation_monotonic", "increasing"},
                        {"required", false},
                        {"ephemeral", true}};
  // The sparse counterpart of param: no display_name and no validation keys, and options is null.
  // Both go into one answer array, so the decoder must not carry values from the first element
  // into the second, and the missing keys must stay missing when written back.
  ordered_json param_min = {{"name", "n"},       {"description", ""},  {"description_plaintext", ""},
                            {"type", "bool"},    {"mutable", false},   {"default_value", "false"},
                            {"icon", ""},        {"options", nullptr}, {"required", true},
                            {"ephemeral", false}};
  ordered_json external = {{"id", "github"},
                           {"type", "github"},
                           {"display_name", "GitHub"},
                           {"display_icon", "/g.svg"},
                           {"authenticate_url", "https://v/ea/github"},
                           {"authenticated", false},
                           {"optional", true}};
  // The value "eu" and the default "us" differ on purpose, so reading one into the other would be
  // caught.
  ordered_json variable = {{"name", "region"},      {"description", "d"}, {"type", "string"}, {"value", "eu"},
                           {"default_value", "us"}, {"required", true},   {"sensitive", true}};
  // Complements the matched_provisioners object in VersionJSON(), where most_recently_seen holds a
  // time. Here nothing is available and the time is null, and that null must be written back as a
  // key.
  ordered_json matched = {{"count", 1}, {"available", 0}, {"most_recently_seen", nullptr}};
  // The ACL answer uses the key "group" in the singular, while the answer of TemplateACLAvailable
  // uses "groups". The lambdas are called on the spot, each giving one record, and the braces
  // around the call make it an array of one.
  ordered_json acl = {{"users", {[] {
                         ordered_json u = UserJSON();
                         // The role sits beside the user's own keys and not in a nested object.
                         // Assigning a new key to an ordered_json appends it, so "role" comes
                         // last, and the codec has to write it there too.
                         u["role"] = "admin";
                         return u;
                       }()}},
                      {"group", {[] {
                         ordered_json g = GroupJSON();
                         g["role"] = "use";
                         return g;
                       }()}}};
  // UserJSON() returns a fresh value, so erasing keys here leaves the full user inside acl
  // untouched. This shorter form appears in the TemplateACLAvailable answer, whose users carry
  // neither organization IDs nor roles.
  ordered_json reduced = UserJSON();
  reduced.erase("organization_ids");
  reduced.erase("roles");
  // Shared by StarterTemplates and TemplateExamples. Both cases expect the same target, so the
  // organization ID given to TemplateExamples has no effect on the request.
  ordered_json example = {{"id", "docker"},   {"url", "https://e/docker"}, {"name", "Docker"}, {"description", "d"},
                          {"icon", "/d.svg"}, {"tags", {"docker"}},        {"markdown", "# D"}};
  // Both prefixes end in a slash because P() puts the ID directly behind them.
  const std::string tv = "/api/v2/templateversions/";
  const std::string tpl = "/api/v2/templates/";

  // A body slot of std::nullopt stands for a request without a body, which is not the same as an
  // empty object: "UpdateTemplateACL empty" expects {} to be sent. Cases whose answer is just a
  // message carry a null JSON value in the slot after the answer, where the cases that return a
  // record have std::nullopt.
  return {
      // Template versions.
      {"CreateTemplateVersion",
       [](const Client& c, const Context& ctx) {
         // Setting just the file shows what an almost empty request sends. template_id still goes
         // out as kZero, tags as null, and storage_method and provisioner as "file" and
         // "terraform" although the caller gave neither. The name, message, example ID and
         // variable values are dropped. The organization appears in the path and not in the body.
         CreateTemplateVersionRequest req;
         req.FileID = ID(kID1);
         return AsJSON(c.CreateTemplateVersion(ctx, ID(kID2), req));
       },
       "POST", P("/api/v2/organizations/", kID2, "/templateversions"),
       ordered_json{{"template_id", kZero},
                    {"storage_method", "file"},
                    {"file_id", kID1},
                    {"provisioner", "terraform"},
                    {"tags", nullptr}},
       201, VersionJSON(), std::nullopt, 200},
      {"CreateTemplateVersion full",
       [](const Client& c, const Context& ctx) {
         // The values are matched to members by position, so reordering the struct's members would
         // shift them. The tags are given as b, a and expected as a, b, since std::map iterates by
         // key. A variable with an empty value is still sent, as the "size" entry shows.
         CreateTemplateVersionRequest req{"v2",
                                          "second",
                                          ID(kID3),
                                          "file",
                                          ID(kID1),
                                          "ex",
                                          "echo",
                                          std::map<std::string, std::string>{{"b", "2"}, {"a", "<1>"}},
                                          {{"region", "eu"}, {"size", ""}}};
         return AsJSON(c.CreateTemplateVersion(ctx, ID(kID2), req));
       },
       "POST", P("/api/v2/organizations/", kID2, "/templateversions"),
       ordered_json{
           {"name", "v2"},
           {"message", "second"},
           {"template_id", kID3},
           {"storage_method", "file"},
           {"file_id", kID1},
           {"example_id", "ex"},
           {"provisioner", "echo"},
           {"tags", {{"a", "<1>"}, {"b", "2"}}},
           {"user_variable_values", {{{"name", "region"}, {"value", "eu"}}, {{"name", "size"}, {"value", ""}}}}},
       201, VersionJSON(), std::nullopt, 202},
      {"TemplateVersionByOrganizationAndName",
       [](const Client& c, const Context& ctx) {
         // Names are escaped as single path segments: the space becomes %20, the slash %2F and the
         // question mark %3F. Left raw, "a/b?c" would add a path segment and start a query string.
         return AsJSON(c.TemplateVersionByOrganizationAndName(ctx, ID(kID2), "my tpl", "a/b?c"));
       },
       "GET", P("/api/v2/organizations/", kID2, "/templates/my%20tpl/versions/a%2Fb%3Fc"), std::nullopt, 200,
       VersionJSON(), std::nullopt, 404},
      {"PreviousTemplateVersion",
       [](const Client& c, const Context& ctx) { return AsJSON(c.PreviousTemplateVersion(ctx, ID(kID2), "t", "v2")); },
       "GET", P("/api/v2/organizations/", kID2, "/templates/t/versions/v2/previous"), std::nullopt, 200, VersionJSON(),
       std::nullopt, 404},
      {"TemplateVersion", [](const Client& c, const Context& ctx) { return AsJSON(c.TemplateVersion(ctx, ID(kID1))); },
       "GET", P(tv, kID1), std::nullopt, 200, VersionJSON(), std::nullopt, 201},
      {"UpdateTemplateVersion empty message",
       [](const Client& c, const Context& ctx) {
         // An engaged but empty message is sent as "message":"", while the next case leaves the
         // message unset and expects the key to be absent. The name has no such distinction: it is
         // sent even when empty.
         return AsJSON(c.UpdateTemplateVersion(ctx, ID(kID1), {"v1", std::string()}));
       },
       "PATCH", P(tv, kID1), ordered_json{{"name", "v1"}, {"message", ""}}, 200, VersionJSON(), std::nullopt, 201},
      {"UpdateTemplateVersion no message",
       [](const Client& c, const Context& ctx) { return AsJSON(c.UpdateTemplateVersion(ctx, ID(kID1), {})); }, "PATCH",
       P(tv, kID1), ordered_json{{"name", ""}}, 200, VersionJSON(), std::nullopt, 409},
      {"CancelTemplateVersion",
       [](const Client& c, const Context& ctx) { return AsJSON(c.CancelTemplateVersion(ctx, ID(kID1))); },
       "PATCH",
       P(tv, kID1, "/cancel"),
       std::nullopt,
       200,
       {{"message", "canceled"}},
       ordered_json(),
       412},
      {"TemplateVersionRichParameters",
       [](const Client& c, const Context& ctx) { return AsJSON(c.TemplateVersionRichParameters(ctx, ID(kID1))); },
       "GET", P(tv, kID1, "/rich-parameters"), std::nullopt, 200, ordered_json::array({param, param_min}), std::nullopt,
       201},
      {"TemplateVersionExternalAuth",
       [](const Client& c, const Context& ctx) { return AsJSON(c.TemplateVersionExternalAuth(ctx, ID(kID1))); }, "GET",
       P(tv, kID1, "/external-auth"), std::nullopt, 200, ordered_json::array({external}), std::nullopt, 404},
      {"TemplateVersionVariables",
       [](const Client& c, const Context& ctx) { return AsJSON(c.TemplateVersionVariables(ctx, ID(kID1))); }, "GET",
       P(tv, kID1, "/variables"), std::nullopt, 200, ordered_json::array({variable}), std::nullopt, 400},
      {"CreateTemplateVersionDryRun",
       [](const Client& c, const Context& ctx) {
         // The two lists behave differently when nothing is given: unset rich parameter values are
         // sent as null, while an empty list of variable values leaves its key out of the body.
         return AsJSON(c.CreateTemplateVersionDryRun(ctx, ID(kID1), {"ws", std::nullopt, {}}));
       },
       "POST", P(tv, kID1, "/dry-run"), ordered_json{{"workspace_name", "ws"}, {"rich_parameter_values", nullptr}}, 201,
       JobJSON(), std::nullopt, 200},
      {"CreateTemplateVersionDryRun values",
       [](const Client& c, const Context& ctx) {
         // With both lists filled, each is sent as an array of name/value objects. The case is
         // also rejected with 400 where the one before is rejected with 200, so a client error and
         // an unexpected success are both tried for this operation.
         CreateTemplateVersionDryRunRequest req{"ws",
                                                std::vector<WorkspaceBuildParameter>{{"region", "eu"}},
                                                {{"size", "2"}}};
         return AsJSON(c.CreateTemplateVersionDryRun(ctx, ID(kID1), req));
       },
       "POST", P(tv, kID1, "/dry-run"),
       ordered_json{{"workspace_name", "ws"},
                    {"rich_parameter_values", {{{"name", "region"}, {"value", "eu"}}}},
                    {"user_variable_values", {{{"name", "size"}, {"value", "2"}}}}},
       201, JobJSON(), std::nullopt, 400},
      {"TemplateVersionDryRun",
       [](const Client& c, const Context& ctx) { return AsJSON(c.TemplateVersionDryRun(ctx, ID(kID1), ID(kID2))); },
       "GET", P(tv, kID1, std::string("/dry-run/") + kID2), std::nullopt, 200, JobJSON(), std::nullopt, 404},
      {"TemplateVersionDryRunMatchedProvisioners",
       [](const Client& c, const Context& ctx) {
         // The version ID comes first and the dry-run job's ID second, in the arguments and in the
         // path alike. Using two different IDs means swapped arguments would change the target and
         // fail the case.
         return AsJSON(c.TemplateVersionDryRunMatchedProvisioners(ctx, ID(kID1), ID(kID2)));
       },
       "GET", P(tv, kID1, std::string("/dry-run/") + kID2 + "/matched-provisioners"), std::nullopt, 200, matched,
       std::nullopt, 201},
      {"CancelTemplateVersionDryRun",
       [](const Client& c, const Context& ctx) {
         // Canceling is a PATCH without a body, on the same nested path as the dry-run lookups
         // with "/cancel" added.
         return AsJSON(c.CancelTemplateVersionDryRun(ctx, ID(kID1), ID(kID2)));
       },
       "PATCH",
       P(tv, kID1, std::string("/dry-run/") + kID2 + "/cancel"),
       std::nullopt,
       200,
       {{"message", "ok"}},
       ordered_json(),
       412},

      // Templates.
      {"Template", [](const Client& c, const Context& ctx) { return AsJSON(c.Template(ctx, ID(kID1))); }, "GET",
       P(tpl, kID1), std::nullopt, 200, TemplateJSON(), std::nullopt, 201},
      {"TemplateByName",
       [](const Client& c, const Context& ctx) { return AsJSON(c.TemplateByName(ctx, ID(kID2), "a/b c")); }, "GET",
       P("/api/v2/organizations/", kID2, "/templates/a%2Fb%20c"), std::nullopt, 200, TemplateJSON(), std::nullopt, 404},
      {"Templates empty filter", [](const Client& c, const Context& ctx) { return AsJSON(c.Templates(ctx, {})); },
       "GET", "/api/v2/templates?q=", std::nullopt, 200, ordered_json::array({TemplateJSON()}), std::nullopt, 201},
      {"Templates filter",
       [](const Client& c, const Context& ctx) {
         // The filter becomes one q value of space-separated terms. Decoded, the expected query is
         // organization:"<kID2>" exact_name:"a b" x y. The empty third field adds no term, and the
         // free text at the end is appended without quotes. Query encoding writes spaces as "+",
         // unlike the %20 used in path segments.
         return AsJSON(c.Templates(ctx, {ID(kID2), "a b", "", "x y"}));
       },
       "GET", std::string("/api/v2/templates?q=organization%3A%22") + kID2 + "%22+exact_name%3A%22a+b%22+x+y",
       std::nullopt, 200, ordered_json::array(), std::nullopt, 201},
      {"Templates fuzzy name quoted",
       [](const Client& c, const Context& ctx) {
         // A zero organization ID and empty strings add no terms, so the fuzzy name stands alone.
         // Quotes inside the value are escaped with a backslash before the query is encoded: say
         // "hi" becomes name:"say \"hi\"", and each inner quote then appears as %5C%22.
         return AsJSON(c.Templates(ctx, {UUID(), "", "say \"hi\"", ""}));
       },
       "GET", "/api/v2/templates?q=name%3A%22say+%5C%22hi%5C%22%22", std::nullopt, 200, ordered_json::array(),
       std::nullopt, 400},
      {"TemplatesByOrganization",
       [](const Client& c, const Context& ctx) { return AsJSON(c.TemplatesByOrganization(ctx, ID(kID2))); }, "GET",
       P("/api/v2/organizations/", kID2, "/templates"), std::nullopt, 200, ordered_json::array({TemplateJSON()}),
       std::nullopt, 404},
      {"CreateTemplate minimal",
       [](const Client& c, const Context& ctx) {
         // Shows which unset fields are sent anyway. allow_user_cancel_workspace_jobs and
         // max_port_share_level go out as null and the two plain flags as false, while the
         // lifetimes, the schedules and the descriptive texts are left out of the body entirely.
         CreateTemplateRequest req;
         req.Name = "docker";
         req.VersionID = ID(kID3);
         return AsJSON(c.CreateTemplate(ctx, ID(kID2), req));
       },
       "POST", P("/api/v2/organizations/", kID2, "/templates"),
       ordered_json{{"name", "docker"},
                    {"template_version_id", kID3},
                    {"allow_user_cancel_workspace_jobs", nullptr},
                    {"disable_everyone_group_access", false},
                    {"require_active_version", false},
                    {"max_port_share_level", nullptr}},
       201, TemplateJSON(), std::nullopt, 200},
      {"CreateTemplate full",
       [](const Client& c, const Context& ctx) {
         // The default lifetime is an engaged zero, so the body must contain "default_ttl_ms":0;
         // treating zero as unset would drop it. In the same way an autostart requirement with an
         // empty list is sent as []. The body names the dormancy settings dormant_ttl_ms and
         // delete_ttl_ms, whereas the update below uses time_til_dormant_ms and
         // time_til_dormant_autodelete_ms.
         CreateTemplateRequest req{"docker",
                                   "Docker",
                                   "d",
                                   "/i.svg",
                                   ID(kID3),
                                   int64_t{0},
                                   int64_t{60000},
                                   TemplateAutostopRequirement{std::vector<std::string>{"monday"}, 1},
                                   TemplateAutostartRequirement{std::vector<std::string>{}},
                                   false,
                                   true,
                                   false,
                                   int64_t{1},
                                   int64_t{2},
                                   int64_t{3},
                                   true,
                                   true,
                                   std::string("public")};
         return AsJSON(c.CreateTemplate(ctx, ID(kID2), req));
       },
       "POST", P("/api/v2/organizations/", kID2, "/templates"),
       ordered_json{{"name", "docker"},
                    {"display_name", "Docker"},
                    {"description", "d"},
                    {"icon", "/i.svg"},
                    {"template_version_id", kID3},
                    {"default_ttl_ms", 0},
                    {"activity_bump_ms", 60000},
                    {"autostop_requirement", {{"days_of_week", {"monday"}}, {"weeks", 1}}},
                    {"autostart_requirement", {{"days_of_week", ordered_json::array()}}},
                    {"allow_user_cancel_workspace_jobs", false},
                    {"allow_user_autostart", true},
                    {"allow_user_autostop", false},
                    {"failure_ttl_ms", 1},
                    {"dormant_ttl_ms", 2},
                    {"delete_ttl_ms", 3},
                    {"disable_everyone_group_access", true},
                    {"require_active_version", true},
                    {"max_port_share_level", "public"}},
       201, TemplateJSON(), std::nullopt, 409},
      {"UpdateTemplateMeta nothing set",
       [](const Client& c, const Context& ctx) { return AsJSON(c.UpdateTemplateMeta(ctx, ID(kID1), {})); }, "PATCH",
       P(tpl, kID1),
       ordered_json{{"update_workspace_last_used_at", false},
                    {"update_workspace_dormant_at", false},
                    {"disable_everyone_group_access", false}},
       200, TemplateJSON(), std::nullopt, 201},
      {"UpdateTemplateMeta everything set",
       [](const Client& c, const Context& ctx) {
         // The type has the same name as the Client method called below. The numbers 1 to 5 are
         // distinct, so a lifetime sent under the wrong key is noticed. A default autostop
         // requirement is sent with null days and 0 weeks, and an engaged empty deprecation
         // message as "". The preceding case shows the reverse: with nothing set, the body holds
         // just three false flags.
         vorlasdk::UpdateTemplateMeta m{"n",
                                        "N",
                                        "d",
                                        "/i",
                                        1,
                                        2,
                                        TemplateAutostopRequirement{},
                                        TemplateAutostartRequirement{std::vector<std::string>{"monday"}},
                                        true,
                                        true,
                                        true,
                                        3,
                                        4,
                                        5,
                                        true,
                                        true,
                                        true,
                                        std::string(),
                                        true,
                                        std::string("owner")};
         return AsJSON(c.UpdateTemplateMeta(ctx, ID(kID1), m));
       },
       "PATCH", P(tpl, kID1),
       ordered_json{{"name", "n"},
                    {"display_name", "N"},
                    {"description", "d"},
                    {"icon", "/i"},
                    {"default_ttl_ms", 1},
                    {"activity_bump_ms", 2},
                    {"autostop_requirement", {{"days_of_week", nullptr}, {"weeks", 0}}},
                    {"autostart_requirement", {{"days_of_week", {"monday"}}}},
                    {"allow_user_autostart", true},
                    {"allow_user_autostop", true},
                    {"allow_user_cancel_workspace_jobs", true},
                    {"failure_ttl_ms", 3},
                    {"time_til_dormant_ms", 4},
                    {"time_til_dormant_autodelete_ms", 5},
                    {"update_workspace_last_used_at", true},
                    {"update_workspace_dormant_at", true},
                    {"require_active_version", true},
                    {"deprecation_message", ""},
                    {"disable_everyone_group_access", true},
                    {"max_port_share_level", "owner"}},
       200, TemplateJSON(), std::nullopt, 400},
      {"DeleteTemplate",
       [](const Client& c, const Context& ctx) { return AsJSON(c.DeleteTemplate(ctx, ID(kID1))); },
       "DELETE",
       P(tpl, kID1),
       std::nullopt,
       200,
       {{"message", "deleted"}},
       ordered_json(),
       204},
      {"TemplateACL", [](const Client& c, const Context& ctx) { return AsJSON(c.TemplateACL(ctx, ID(kID1))); }, "GET",
       P(tpl, kID1, "/acl"), std::nullopt, 200, acl, std::nullopt, 404},
      {"UpdateTemplateACL empty",
       [](const Client& c, const Context& ctx) { return AsJSON(c.UpdateTemplateACL(ctx, ID(kID1), {})); },
       "PATCH",
       P(tpl, kID1, "/acl"),
       ordered_json::object(),
       200,
       {{"message", "ok"}},
       ordered_json(),
       201},
      {"UpdateTemplateACL entries",
       [](const Client& c, const Context& ctx) {
         // The first map holds user roles and the second group roles. Users are given as kID2,
         // kID1 but expected with kID1 first, so the body does not follow the order in which the
         // caller listed them. An empty role is sent as an empty string and not skipped.
         return AsJSON(c.UpdateTemplateACL(ctx, ID(kID1), {{{kID2, "admin"}, {kID1, ""}}, {{kID3, "use"}}}));
       },
       "PATCH",
       P(tpl, kID1, "/acl"),
       ordered_json{{"user_perms", {{kID1, ""}, {kID2, "admin"}}}, {"group_perms", {{kID3, "use"}}}},
       200,
       {{"message", "ok"}},
       ordered_json(),
       400},
      {"TemplateACLAvailable",
       [](const Client& c, const Context& ctx) { return AsJSON(c.TemplateACLAvailable(ctx, ID(kID1))); },
       "GET",
       P(tpl, kID1, "/acl/available"),
       std::nullopt,
       200,
       {{"users", ordered_json::array({reduced})}, {"groups", ordered_json::array({GroupJSON()})}},
       std::nullopt,
       201},
      {"UpdateActiveTemplateVersion",
       [](const Client& c, const Context& ctx) {
         // The version to activate travels in the body while the path holds the template ID, so
         // the two IDs must not be exchanged.
         return AsJSON(c.UpdateActiveTemplateVersion(ctx, ID(kID1), {ID(kID3)}));
       },
       "PATCH",
       P(tpl, kID1, "/versions"),
       ordered_json{{"id", kID3}},
       200,
       {{"message", "ok"}},
       ordered_json(),
       201},
      {"TemplateVersionsByTemplate",
       [](const Client& c, const Context& ctx) {
         // With no paging and archived versions not asked for, the target has no query string at
         // all, not even a trailing question mark.
         TemplateVersionsByTemplateRequest req;
         req.TemplateID = ID(kID1);
         return AsJSON(c.TemplateVersionsByTemplate(ctx, req));
       },
       "GET", P(tpl, kID1, "/versions"), std::nullopt, 200, ordered_json::array({VersionJSON()}), std::nullopt, 201},
      {"TemplateVersionsByTemplate archived and paged",
       [](const Client& c, const Context& ctx) {
         // The query keys are expected in alphabetical order, after_id, include_archived, limit,
         // regardless of the order in which the fields are set below. The template ID goes into
         // the path and not into the query.
         TemplateVersionsByTemplateRequest req;
         req.TemplateID = ID(kID1);
         req.IncludeArchived = true;
         req.Pagination.Limit = 10;
         req.Pagination.AfterID = ID(kID2);
         return AsJSON(c.TemplateVersionsByTemplate(ctx, req));
       },
       "GET", P(tpl, kID1, std::string("/versions?after_id=") + kID2 + "&include_archived=true&limit=10"), std::nullopt,
       200, ordered_json::array(), std::nullopt, 400},
      {"TemplateVersionByName",
       [](const Client& c, const Context& ctx) { return AsJSON(c.TemplateVersionByName(ctx, ID(kID1), "v/1")); }, "GET",
       P(tpl, kID1, "/versions/v%2F1"), std::nullopt, 200, VersionJSON(), std::nullopt, 404},
      {"ArchiveTemplateVersions",
       [](const Client& c, const Context& ctx) { return AsJSON(c.ArchiveTemplateVersions(ctx, ID(kID1), true)); },
       "POST",
       P(tpl, kID1, "/versions/archive"),
       ordered_json{{"all", true}},
       200,
       {{"template_id", kID1}, {"archived_ids", {kID2, kID3}}},
       std::nullopt,
       201},
      {"SetArchiveTemplateVersion archive",
       [](const Client& c, const Context& ctx) { return AsJSON(c.SetArchiveTemplateVersion(ctx, ID(kID1), true)); },
       "POST",
       P(tv, kID1, "/archive"),
       std::nullopt,
       200,
       {{"message", "ok"}},
       ordered_json(),
       400},
      {"SetArchiveTemplateVersion unarchive",
       [](const Client& c, const Context& ctx) { return AsJSON(c.SetArchiveTemplateVersion(ctx, ID(kID1), false)); },
       "POST",
       P(tv, kID1, "/unarchive"),
       std::nullopt,
       200,
       {{"message", "ok"}},
       ordered_json(),
       201},
      {"TemplateDAUs offset 0",
       [](const Client& c, const Context& ctx) { return AsJSON(c.TemplateDAUs(ctx, ID(kID1), 0)); },
       "GET",
       P(tpl, kID1, "/daus?tz_offset=0"),
       std::nullopt,
       200,
       {{"entries", {{{"date", "2024-03-04"}, {"amount", 3}}}}, {"tz_hour_offset", 0}},
       std::nullopt,
       201},
      {"TemplateDAUs east of UTC",
       [](const Client& c, const Context& ctx) { return AsJSON(c.TemplateDAUs(ctx, ID(kID1), -2)); },
       "GET",
       P(tpl, kID1, "/daus?tz_offset=-2"),
       std::nullopt,
       200,
       {{"entries", ordered_json::array()}, {"tz_hour_offset", -2}},
       std::nullopt,
       404},
      {"TemplateDAUsLocalTZ",
       [](const Client& c, const Context& ctx) { return AsJSON(c.TemplateDAUsLocalTZ(ctx, ID(kID1))); },
       "GET",
       P(tpl, kID1, "/daus?tz_offset=" + std::to_string(TimezoneOffsetHour(platform::Location::Local()))),
       std::nullopt,
       200,
       {{"entries", ordered_json::array()}, {"tz_hour_offset", 0}},
       std::nullopt,
       201},
      {"StarterTemplates", [](const Client& c, const Context& ctx) { return AsJSON(c.StarterTemplates(ctx)); }, "GET",
       "/api/v2/templates/examples", std::nullopt, 200, ordered_json::array({example}), std::nullopt, 201},
      {"TemplateExamples",
       [](const Client& c, const Context& ctx) { return AsJSON(c.TemplateExamples(ctx, ID(kID3))); }, "GET",
       "/api/v2/templates/examples", std::nullopt, 200, ordered_json::array({example}), std::nullopt, 500},

      // Provisioner listings.
      {"ProvisionerDaemons", [](const Client& c, const Context& ctx) { return AsJSON(c.ProvisionerDaemons(ctx)); },
       "GET", "/api/v2/organizations/default/provisionerdaemons", std::nullopt, 200,
       ordered_json::array({DaemonJSON()}), std::nullopt, 201},
      {"OrganizationProvisionerDaemons no tags",
       [](const Client& c, const Context& ctx) {
         // Missing tags are still sent, as the JSON literal null in the query, so the parameter is
         // present in every one of the three tag cases.
         return AsJSON(c.OrganizationProvisionerDaemons(ctx, ID(kID2), std::nullopt));
       },
       "GET", P("/api/v2/organizations/", kID2, "/provisionerdaemons?tags=null"), std::nullopt, 200,
       ordered_json::array(), std::nullopt, 201},
      {"OrganizationProvisionerDaemons empty tags",
       [](const Client& c, const Context& ctx) {
         // An empty map is different from no map: it is encoded as {}, which becomes %7B%7D, where
         // std::nullopt gives null.
         return AsJSON(c.OrganizationProvisionerDaemons(ctx, ID(kID2), ProvisionerDaemonTags{}));
       },
       "GET", P("/api/v2/organizations/", kID2, "/provisionerdaemons?tags=%7B%7D"), std::nullopt, 200,
       ordered_json::array({DaemonJSON()}), std::nullopt, 404},
      {"OrganizationProvisionerDaemons tags sorted and escaped",
       [](const Client& c, const Context& ctx) {
         return AsJSON(
             c.OrganizationProvisionerDaemons(ctx, ID(kID2), ProvisionerDaemonTags{{"b", "2"}, {"a", "<&>"}}));
       },
       "GET",
       P("/api/v2/organizations/", kID2,
         "/provisionerdaemons?tags=%7B%22a%22%3A%22%5Cu003c%5Cu0026%5Cu003e%22%2C%22b%22%3A%222%22%7D"),
       std::nullopt, 200, ordered_json::array(), std::nullopt, 400},
      {"OrganizationProvisionerJobs no options",
       [](const Client& c, const Context& ctx) { return AsJSON(c.OrganizationProvisionerJobs(ctx, ID(kID2))); }, "GET",
       P("/api/v2/organizations/", kID2, "/provisionerjobs?"), std::nullopt, 200, ordered_json::array({JobJSON()}),
       std::nullopt, 201},
      {"OrganizationProvisionerJobs zero options",
       [](const Client& c, const Context& ctx) {
         // Options left at their defaults must produce the same target as passing no options, with
         // the bare question mark at the end kept in both. The pointer refers to a local, which is
         // fine here because the call has finished before the lambda returns.
         OrganizationProvisionerJobsOptions o;
         return AsJSON(c.OrganizationProvisionerJobs(ctx, ID(kID2), &o));
       },
       "GET", P("/api/v2/organizations/", kID2, "/provisionerjobs?"), std::nullopt, 200, ordered_json::array(),
       std::nullopt, 404},
      {"OrganizationProvisionerJobs limit and statuses",
       [](const Client& c, const Context& ctx) {
         // The statuses are joined with a comma into one parameter, and the comma is then encoded,
         // so {"pending", "running"} becomes status=pending%2Crunning and not two status
         // parameters.
         OrganizationProvisionerJobsOptions o{5, {"pending", "running"}};
         return AsJSON(c.OrganizationProvisionerJobs(ctx, ID(kID2), &o));
       },
       "GET", P("/api/v2/organizations/", kID2, "/provisionerjobs?limit=5&status=pending%2Crunning"), std::nullopt, 200,
       ordered_json::array(), std::nullopt, 400},
      {"OrganizationProvisionerJob",
       [](const Client& c, const Context& ctx) {
         // The organization ID precedes the job ID in the arguments and in the path.
         return AsJSON(c.OrganizationProvisionerJob(ctx, ID(kID2), ID(kID1)));
       },
       "GET", P("/api/v2/organizations/", kID2, std::string("/provisionerjobs/") + kID1), std::nullopt, 200, JobJSON(),
       std::nullopt, 404},
  };
}

// The table is built while the test runs. This matters for TemplateDAUsLocalTZ, whose expected
// target is computed from the machine's own time zone with TimezoneOffsetHour and therefore does
// not assume a fixed offset.
TEST_F(TemplateEndpointsTest, EveryOperation) { RunOperationTable(server(), *client, Ops()); }

// Pins the exact text put in front of a failed request's error, which is not uniform: most of the
// wrapping routines use "execute request: ", Template uses "do request: ", the two provisioner job
// routines use "make request: ", and the rest add nothing. Changing a prefix in the client has to
// be matched here.
TEST_F(TemplateEndpointsTest, RequestFailureWrapping) {
  // The calls go through this separate client and not the fixture's, so the error arises from the
  // request itself and not from a scripted status.
  auto down = StandinClient(ClosedURL());
  // One ID serves as organization, template, version and job alike, since these cases are about
  // the error text and not the target.
  const UUID id = ID(kID1);
  // Each routine with the prefix it puts before the request's own error
  // ("" for an error passed on unchanged).
  auto failing = [](std::string name, std::string method, OperationCall call, std::string prefix) {
    // Sets just the name, method, call and prefix. Target, body, statuses and answer keep their
    // defaults, so these cases suit RunRequestFailures and not the full table runner.
    OperationCase op;
    op.name = std::move(name);
    op.method = std::move(method);
    op.call = std::move(call);
    op.wrap = std::move(prefix);
    return op;
  };
  // Arguments must get past the client's own checks, or the request would never be tried.
  // TemplateByName is therefore given "t": an empty name would fail earlier with the error tested
  // in EmptyTemplateNameSendsNothing, and the prefix would not be reached.
  std::vector<OperationCase> cases = {
      failing(
          "CreateTemplateVersion", "POST",
          [&](const Client& c, const Context& x) { return AsJSON(c.CreateTemplateVersion(x, id, {})); },
          "execute request: "),
      failing(
          "TemplateVersionByOrganizationAndName", "GET",
          [&](const Client& c, const Context& x) {
            return AsJSON(c.TemplateVersionByOrganizationAndName(x, id, "t", "v"));
          },
          "execute request: "),
      failing(
          "PreviousTemplateVersion", "GET",
          [&](const Client& c, const Context& x) { return AsJSON(c.PreviousTemplateVersion(x, id, "t", "v")); }, ""),
      failing(
          "TemplateVersion", "GET", [&](const Client& c, const Context& x) { return AsJSON(c.TemplateVersion(x, id)); },
          ""),
      failing(
          "CancelTemplateVersion", "PATCH",
          [&](const Client& c, const Context& x) { return AsJSON(c.CancelTemplateVersion(x, id)); }, ""),
      failing(
          "CreateTemplateVersionDryRun", "POST",
          [&](const Client& c, const Context& x) { return AsJSON(c.CreateTemplateVersionDryRun(x, id, {})); }, ""),
      failing(
          "Template", "GET", [&](const Client& c, const Context& x) { return AsJSON(c.Template(x, id)); },
          "do request: "),
      failing(
          "TemplateByName", "GET",
          [&](const Client& c, const Context& x) { return AsJSON(c.TemplateByName(x, id, "t")); }, "execute request: "),
      failing(
          "Templates", "GET", [&](const Client& c, const Context& x) { return AsJSON(c.Templates(x, {})); },
          "execute request: "),
      failing(
          "TemplatesByOrganization", "GET",
          [&](const Client& c, const Context& x) { return AsJSON(c.TemplatesByOrganization(x, id)); },
          "execute request: "),
      failing(
          "CreateTemplate", "POST",
          [&](const Client& c, const Context& x) { return AsJSON(c.CreateTemplate(x, id, {})); }, "execute request: "),
      failing(
          "TemplateDAUs", "GET", [&](const Client& c, const Context& x) { return AsJSON(c.TemplateDAUs(x, id, 0)); },
          "execute request: "),
      failing(
          "UpdateTemplateMeta", "PATCH",
          [&](const Client& c, const Context& x) { return AsJSON(c.UpdateTemplateMeta(x, id, {})); }, ""),
      failing(
          "UpdateActiveTemplateVersion", "PATCH",
          [&](const Client& c, const Context& x) { return AsJSON(c.UpdateActiveTemplateVersion(x, id, {})); }, ""),
      failing(
          "UpdateTemplateACL", "PATCH",
          [&](const Client& c, const Context& x) { return AsJSON(c.UpdateTemplateACL(x, id, {})); }, ""),
      failing(
          "DeleteTemplate", "DELETE",
          [&](const Client& c, const Context& x) { return AsJSON(c.DeleteTemplate(x, id)); }, ""),
      failing(
          "StarterTemplates", "GET", [&](const Client& c, const Context& x) { return AsJSON(c.StarterTemplates(x)); },
          ""),
      failing(
          "ProvisionerDaemons", "GET",
          [&](const Client& c, const Context& x) { return AsJSON(c.ProvisionerDaemons(x)); }, "execute request: "),
      failing(
          "OrganizationProvisionerDaemons", "GET",
          [&](const Client& c, const Context& x) {
            return AsJSON(c.OrganizationProvisionerDaemons(x, id, std::nullopt));
          },
          "execute request: "),
      failing(
          "OrganizationProvisionerJobs", "GET",
          [&](const Client& c, const Context& x) { return AsJSON(c.OrganizationProvisionerJobs(x, id)); },
          "make request: "),
      failing(
          "OrganizationProvisionerJob", "GET",
          [&](const Client& c, const Context& x) { return AsJSON(c.OrganizationProvisionerJob(x, id, id)); },
          "make request: "),
  };
  // The calls capture id by reference, so they have to run before this function returns. The list
  // must not be stored or handed to code that runs later.
  RunRequestFailures(*down, cases);
}

// A 304 means that the update changed nothing. UpdateTemplateMeta reports it as a failure with a
// fixed message, even though the server did not reject the request, so callers have to be ready
// for an error here.
TEST_F(TemplateEndpointsTest, SettingsUpdateNotModified) {
  Script(304, nullptr);
  auto r = client->UpdateTemplateMeta(ctx, ID(kID1), {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "template metadata not modified");
  // The conversion gives null because the error is not the SDK's Error type. Callers cannot
  // recognise this outcome by asking for a status code; what they have is the message.
  EXPECT_EQ(platform::As<Error>(r.error()), nullptr) << "a plain error without a status code";
}

// The name is checked before anything is sent, so the caller gets a clear message and no request
// goes to a path whose last segment is empty.
TEST_F(TemplateEndpointsTest, EmptyTemplateNameSendsNothing) {
  auto r = client->TemplateByName(ctx, ID(kID2), "");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "template name cannot be empty");
  EXPECT_TRUE(Recorded().empty());
}

TEST_F(TemplateEndpointsTest, AnswersWithKeysLeftOut) {
  // A version without a template or matched provisioners leaves both unset,
  // and an unfinished job has no times, worker or error.
  ScriptRaw(200, std::string(R"({"id":")") + kID1 + R"(","job":{"id":")" + kID2 +
                     R"(","status":"running","tags":null},"unknown":[1,2]})");
  // The scripted body also has a key the record does not know, "unknown" with an array value.
  // Decoding has to pass over it and still succeed.
  auto v = client->TemplateVersion(ctx, ID(kID1));
  // Stops the test on failure, since the lines below dereference the result. The message is read
  // from the error only when the assertion fails.
  ASSERT_TRUE(v) << v.error().Message();
  EXPECT_FALSE(v->TemplateID);
  EXPECT_FALSE(v->MatchedProvisioners);
  EXPECT_FALSE(v->Job.StartedAt);
  EXPECT_FALSE(v->Job.WorkerID);
  // The body holds "tags":null while the start time and the worker are missing altogether. Both
  // forms have to decode to an unset value.
  EXPECT_FALSE(v->Job.Tags);
  // The status was given and must have been read despite the many absent keys: "running" counts as
  // active.
  EXPECT_TRUE(JobStatusActive(v->Job.Status));
  // Written back, the unset keys stay out.
  ordered_json back = *v;
  // Checks for the absence of the key and not for a null value, because a null written in its
  // place would be a different answer to a reader that tells the two apart.
  for (const char* key : {"template_id", "matched_provisioners", "warnings"}) EXPECT_FALSE(back.contains(key)) << key;
  // The same rule applies one level down, in the job nested in the version.
  for (const char* key : {"started_at", "completed_at", "worker_id", "error", "available_workers"}) {
    EXPECT_FALSE(back["job"].contains(key)) << key;
  }

  // A null list is an empty list.
  ASSERT_FALSE(server().Reset());
  // The body is the bare word null where a list is expected.
  ScriptRaw(200, "null");
  auto vars = client->TemplateVersionVariables(ctx, ID(kID1));
  ASSERT_TRUE(vars) << vars.error().Message();
  // The call succeeds with a list of no elements, so callers can loop over it without a separate
  // test for null.
  EXPECT_TRUE(vars->empty());

  // A body that is not the record is the decoder's error, not an API error.
  ASSERT_FALSE(server().Reset());
  // The status is the accepted 200 and the body is valid JSON, so the failure can come only from
  // reading the ID as a UUID.
  ScriptRaw(200, R"({"id":"not-a-uuid"})");
  auto t = client->Template(ctx, ID(kID1));
  ASSERT_FALSE(t);
  // A null conversion keeps the two kinds of failure apart: callers who look for the SDK's Error
  // find one for a status the server sent, and none for an answer that could not be read.
  EXPECT_EQ(platform::As<Error>(t.error()), nullptr);
}

TEST(TemplateRecords, ActiveStatusesAndPortShareLevels) {
  // "canceling" still counts as active: the job has been asked to stop but has not yet ended.
  for (const char* s : {"pending", "running", "canceling"}) EXPECT_TRUE(JobStatusActive(s)) << s;
  // Beside the three finished statuses, this covers text that is not a known status. The
  // comparison is exact, so "Running" with a capital is not active, and an empty or unfamiliar
  // status such as "paused" is treated as not active rather than as an error.
  for (const char* s : {"succeeded", "canceled", "failed", "", "Running", "paused"}) {
    EXPECT_FALSE(JobStatusActive(s)) << s;
  }
  // Two checks with different ranges follow. "owner" is accepted as a template's maximum level but
  // refused as the level of a share, while "public" passes both. Case matters, so "Owner" is
  // refused, and so is an empty share level.
  for (const char* l : {"owner", "authenticated", "public"}) EXPECT_TRUE(ValidMaxLevel(l)) << l;
  EXPECT_FALSE(ValidMaxLevel("Owner"));
  EXPECT_FALSE(ValidPortShareLevel("owner"));
  EXPECT_TRUE(ValidPortShareLevel("public"));
  EXPECT_FALSE(ValidPortShareLevel(""));
  // The group is recognised by its IDs: with ID and organization ID both kID2 it is the everyone
  // group, and after the ID changes to kID1 it is not. The name is never set here, so it plays no
  // part in the result.
  TemplateGroup everyone;
  everyone.Group.ID = ID(kID2);
  everyone.Group.OrganizationID = ID(kID2);
  EXPECT_TRUE(everyone.IsEveryone());
  everyone.Group.ID = ID(kID1);
  EXPECT_FALSE(everyone.IsEveryone());
}

}  // namespace
}  // namespace vorlasdk

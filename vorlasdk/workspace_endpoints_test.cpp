// The workspace, build, agent, port-share and usage families against the
// stand-in: one table over every operation (method, exact target, body
// bytes, an accepted and a rejected status, the send-failure wraps), then
// the agent logs once and over a WebSocket.
#include <gtest/gtest.h>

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

using nlohmann::ordered_json;
using platform::Context;
using platform::UUID;
using namespace testdata;

// The stand-in family's own workspace and agent.
const char* const kWorkspaceID = "7b1d2c3e-4f50-4a6b-8c7d-9e0f1a2b3c4d";
const char* const kAgentID = "8c2e3d4f-5061-4b7c-9d8e-0f1a2b3c4d5e";

// Joins a path prefix, an ID and an optional tail. The prefix is made a std::string first because
// two plain character pointers cannot be added.
std::string P(const char* a, const char* id, const std::string& rest = "") { return std::string(a) + id + rest; }

// One agent with its nested values filled in: maps, lists of strings, lists of objects and a
// fractional number. ResourceJSON embeds it, BuildJSON embeds that resource and WorkspaceJSON
// embeds that build, so a key changed here reaches the agent, resource, build and workspace rows
// of the table at once.
ordered_json AgentJSON() {
  // In the brace form of nlohmann's library a list becomes an object when each element is a pair
  // that starts with a string, and an array otherwise. So {{"A", "1"}} is an object with the key
  // A, while {"quarnix"} is an array of one text. The extra braces around apps, log_sources and
  // scripts make arrays that hold one object each.
  return {{"id", kID1},
          {"created_at", kT1},
          {"updated_at", kT1},
          {"first_connected_at", kT1},
          {"status", "connected"},
          {"lifecycle_state", "ready"},
          {"name", "main"},
          {"resource_id", kID2},
          {"architecture", "amd64"},
          {"environment_variables", {{"A", "1"}}},
          {"operating_system", "linux"},
          {"logs_length", 3},
          {"logs_overflowed", false},
          {"directory", "/home"},
          {"version", "v2"},
          {"api_version", "1.0"},
          {"apps",
           {{{"id", kID2},
             {"url", "http://localhost:8080"},
             {"external", false},
             {"slug", "code"},
             {"display_name", "Code"},
             {"icon", "/c.svg"},
             {"subdomain", true},
             {"sharing_level", "owner"},
             {"healthcheck", {{"url", "http://localhost:8080/h"}, {"interval", 5}, {"threshold", 3}}},
             {"health", "healthy"},
             {"hidden", false},
             {"open_in", "tab"}}}},
          {"latency", {{"eu", {{"preferred", true}, {"latency_ms", 12.5}}}}},
          {"connection_timeout_seconds", 120},
          {"troubleshooting_url", ""},
          {"subsystems", {"quarnix"}},
          {"health", {{"healthy", false}, {"reason", "slow"}}},
          {"display_apps", {"vscode"}},
          {"log_sources",
           {{{"workspace_agent_id", kID1}, {"id", kID2}, {"created_at", kT1}, {"display_name", "s"}, {"icon", ""}}}},
          {"scripts",
           {{{"id", kID2},
             {"log_source_id", kID2},
             {"log_path", "/l"},
             {"script", "echo"},
             {"cron", ""},
             {"run_on_start", true},
             {"run_on_stop", false},
             {"start_blocks_login", false},
             {"timeout", 60000000000},
             {"display_name", "hi"}}}},
          {"startup_script_behavior", "blocking"}};
}

// The job inside BuildJSON. Its ID is the job_id that ResourceJSON names, and its input names the
// ID of BuildJSON, so the nested records agree; change these IDs together.
ordered_json JobJSON() {
  // The empty tag map is spelled out with ordered_json::object(), which leaves no doubt between an
  // empty object, an empty array and null.
  return {{"id", kID2},
          {"created_at", kT1},
          {"status", "succeeded"},
          {"file_id", kID1},
          {"tags", ordered_json::object()},
          {"queue_position", 0},
          {"queue_size", 0},
          {"organization_id", kID1},
          {"input", {{"workspace_build_id", kID1}}},
          {"type", "workspace_build"}};
}

// The resource inside BuildJSON, also used alone as the one element of the template version's
// resource list.
ordered_json ResourceJSON() {
  // The braces around AgentJSON() matter: they make an array of one agent, where the bare call
  // would put a single object under "agents".
  return {{"id", kID2},
          {"created_at", kT1},
          {"job_id", kID2},
          {"workspace_transition", "start"},
          {"type", "vm"},
          {"name", "dev"},
          {"hide", false},
          {"icon", ""},
          {"agents", {AgentJSON()}},
          {"metadata", {{{"key", "k"}, {"value", "v"}, {"sensitive", true}}}},
          {"daily_cost", 2}};
}

// A full build, made of the job and the resource above. It serves as the answer for creating,
// reading and listing builds and as the latest build of WorkspaceJSON. Of its two deadlines one is
// a time and the other null, so both forms pass through the decoder.
ordered_json BuildJSON() {
  // The build number is a JSON number in this answer, although the lookup by user, workspace and
  // number in the table passes it as the text "12".
  return {{"id", kID1},
          {"created_at", kT1},
          {"updated_at", kT1},
          {"workspace_id", kID2},
          {"workspace_name", "dev"},
          {"workspace_owner_id", kID1},
          {"workspace_owner_name", "ann"},
          {"workspace_owner_avatar_url", ""},
          {"template_version_id", kID2},
          {"template_version_name", "v1"},
          {"build_number", 7},
          {"transition", "start"},
          {"initiator_id", kID1},
          {"initiator_name", "ann"},
          {"job", JobJSON()},
          {"reason", "initiator"},
          {"resources", {ResourceJSON()}},
          {"deadline", kT1},
          {"max_deadline", nullptr},
          {"status", "running"},
          {"daily_cost", 2},
          {"matched_provisioners", {{"count", 1}, {"available", 1}, {"most_recently_seen", kT1}}}};
}

// The outermost record, with a whole build under "latest_build". The rows that read or create a
// workspace answer with it, so they also exercise the decoding of builds, jobs, resources and
// agents.
ordered_json WorkspaceJSON() {
  // Times again come in both forms: dormant_at is set, while deleting_at and next_start_at are
  // null. The empty list of failing agents needs ordered_json::array(), since braces alone cannot
  // express an empty array.
  return {{"id", kID1},
          {"created_at", kT1},
          {"updated_at", kT1},
          {"owner_id", kID2},
          {"owner_name", "ann"},
          {"owner_avatar_url", ""},
          {"organization_id", kID2},
          {"organization_name", "vorla"},
          {"template_id", kID2},
          {"template_name", "t"},
          {"template_display_name", "T"},
          {"template_icon", ""},
          {"template_allow_user_cancel_workspace_jobs", true},
          {"template_active_version_id", kID2},
          {"template_require_active_version", false},
          {"latest_build", BuildJSON()},
          {"outdated", false},
          {"name", "dev"},
          {"autostart_schedule", "CRON_TZ=UTC 0 9 * * 1-5"},
          {"ttl_ms", 3600000},
          {"last_used_at", kT1},
          {"deleting_at", nullptr},
          {"dormant_at", kT1},
          {"health", {{"healthy", true}, {"failing_agents", ordered_json::array()}}},
          {"automatic_updates", "never"},
          {"allow_renames", false},
          {"favorite", true},
          {"next_start_at", nullptr}};
}

// The answer shared by the workspace timings and the build timings: three lists with one entry
// each. The agent ID in it is the plain text "a1", so that field has to accept text that is not a
// UUID.
ordered_json TimingsJSON() {
  return {{"provisioner_timings",
           {{{"job_id", kID1},
             {"started_at", kT1},
             {"ended_at", kT1},
             {"stage", "plan"},
             {"source", "terraform"},
             {"action", "create"},
             {"resource", "vm"}}}},
          {"agent_script_timings",
           {{{"started_at", kT1},
             {"ended_at", kT1},
             {"exit_code", 1},
             {"stage", "start"},
             {"status", "ok"},
             {"display_name", "s"},
             {"workspace_agent_id", "a1"},
             {"workspace_agent_name", "main"}}}},
          {"agent_connection_timings",
           {{{"started_at", kT1},
             {"ended_at", kT1},
             {"stage", "connect"},
             {"workspace_agent_id", "a1"},
             {"workspace_agent_name", "main"}}}}};
}

using Op = OperationCase;
// Wraps one client call in a lambda of the shape the table needs, whether the call returns a
// Result or only a platform::Error. The macro has a single parameter, so commas in an argument
// list are fine only because they stand inside the call's own parentheses.
#define CALL(expr) [](const Client& c, const Context& ctx) { return AsJSON(expr); }

// A row holds a name, the call, the method, the exact target, the request body or nullopt, the
// accepted status, the answer, a field that is nullopt throughout, the rejected status and, where
// given, the prefix of a send failure. The rejected status is often another success code, which
// shows that the match is exact: UpdateWorkspace takes 204 and refuses 200, and
// CancelWorkspaceBuild does the reverse. PutExtendWorkspace has two rows because it takes 200 and
// also 304.
std::vector<Op> Ops() {
  // Built once because many rows answer with it. The lambdas made by CALL capture nothing, so
  // these locals can be used for targets and answers but not inside a call.
  ordered_json ws = WorkspaceJSON();
  // Ends at the ID without a slash, so a row can append a further segment such as "/ttl" or go
  // straight on with a query.
  const std::string wsp = std::string("/api/v2/workspaces/") + kID1;
  // Builds have a root of their own: they are created and listed below the workspace, but read and
  // cancelled here by build ID.
  const std::string bp = std::string("/api/v2/workspacebuilds/") + kID1;
  // Targets are compared in escaped form. A blank is %20 in a path but + in a query, and a slash
  // inside a name becomes %2F so that it adds no segment. Unset values differ by operation: an
  // offset of -1 is left out, yet "q" is sent empty, "since" is sent as year 1, and an unset
  // template version goes out as the zero UUID. In the build with all keys, the eight state bytes,
  // a leading zero byte included, travel as the base64 text "AP8gc3RhdGU=".
  return {
      // Workspaces.
      {"Workspace", CALL(c.Workspace(ctx, ID(kID1))), "GET", wsp, std::nullopt, 200, ws, std::nullopt, 404, ""},
      {"DeletedWorkspace", CALL(c.DeletedWorkspace(ctx, ID(kID1))), "GET", wsp + "?include_deleted=true", std::nullopt,
       200, ws, std::nullopt, 404, ""},
      {"Workspaces empty filter",
       CALL(c.Workspaces(ctx, {})),
       "GET",
       "/api/v2/workspaces?q=",
       std::nullopt,
       200,
       {{"workspaces", ordered_json::array()}, {"count", 0}},
       std::nullopt,
       400,
       ""},
      {"Workspaces filter",
       CALL(c.Workspaces(ctx, {.Owner = "alice",
                               .Template = "t",
                               .Name = "n",
                               .Status = "running",
                               .Offset = -1,
                               .Limit = 5,
                               .FilterQuery = "outdated:true"})),
       "GET",
       "/api/v2/"
       "workspaces?limit=5&q=owner%3A%22alice%22+name%3A%22n%22+template%3A%22t%22+status%3A%22running%22+outdated%"
       "3Atrue",
       std::nullopt,
       200,
       {{"workspaces", {ws}}, {"count", 1}},
       std::nullopt,
       400},
      {"WorkspaceByOwnerAndName", CALL(c.WorkspaceByOwnerAndName(ctx, "ann", "my ws", {})), "GET",
       "/api/v2/users/ann/workspace/my%20ws?include_deleted=false", std::nullopt, 200, ws, std::nullopt, 404},
      {"WorkspaceByOwnerAndName deleted", CALL(c.WorkspaceByOwnerAndName(ctx, "ann", "dev", {.IncludeDeleted = true})),
       "GET", "/api/v2/users/ann/workspace/dev?include_deleted=true", std::nullopt, 200, ws, std::nullopt, 404},
      {"CreateUserWorkspace", CALL(c.CreateUserWorkspace(ctx, "me", {.TemplateVersionID = ID(kID2), .Name = "dev"})),
       "POST", "/api/v2/users/me/workspaces",
       ordered_json{{"template_id", kZero}, {"template_version_id", kID2}, {"name", "dev"}}, 201, ws, std::nullopt, 200,
       ""},
      {"CreateWorkspace",
       CALL(c.CreateWorkspace(ctx, ID(kID1), "ann",
                              {.TemplateID = ID(kID2),
                               .Name = "dev",
                               .AutostartSchedule = "0 9 * * *",
                               .TTLMillis = 60000,
                               .RichParameterValues = {{"region", "eu"}},
                               .AutomaticUpdates = "always"})),
       "POST", "/api/v2/users/ann/workspaces",
       ordered_json{{"template_id", kID2},
                    {"template_version_id", kZero},
                    {"name", "dev"},
                    {"autostart_schedule", "0 9 * * *"},
                    {"ttl_ms", 60000},
                    {"rich_parameter_values", {{{"name", "region"}, {"value", "eu"}}}},
                    {"automatic_updates", "always"}},
       201, ws, std::nullopt, 200, ""},
      {"UpdateWorkspace", CALL(c.UpdateWorkspace(ctx, ID(kID1), {"new"})), "PATCH", wsp, ordered_json{{"name", "new"}},
       204, nullptr, std::nullopt, 200, "update workspace: "},
      {"UpdateWorkspaceAutostart", CALL(c.UpdateWorkspaceAutostart(ctx, ID(kID1), {})), "PUT", wsp + "/autostart",
       ordered_json::object(), 204, nullptr, std::nullopt, 200, "update workspace autostart: "},
      {"UpdateWorkspaceTTL", CALL(c.UpdateWorkspaceTTL(ctx, ID(kID1), {})), "PUT", wsp + "/ttl",
       ordered_json{{"ttl_ms", nullptr}}, 204, nullptr, std::nullopt, 200, "update workspace time until shutdown: "},
      {"PutExtendWorkspace", CALL(c.PutExtendWorkspace(ctx, ID(kID1), {*platform::ParseRFC3339(kT1)})), "PUT",
       wsp + "/extend", ordered_json{{"deadline", kT1}}, 200, nullptr, std::nullopt, 204,
       "extend workspace time until shutdown: "},
      {"PutExtendWorkspace 304", CALL(c.PutExtendWorkspace(ctx, ID(kID1), {*platform::ParseRFC3339(kT1)})), "PUT",
       wsp + "/extend", ordered_json{{"deadline", kT1}}, 304, nullptr, std::nullopt, 400},
      {"UpdateWorkspaceDormancy", CALL(c.UpdateWorkspaceDormancy(ctx, ID(kID1), {false})), "PUT", wsp + "/dormant",
       ordered_json{{"dormant", false}}, 304, nullptr, std::nullopt, 204, "update workspace lock: "},
      {"UpdateWorkspaceAutomaticUpdates", CALL(c.UpdateWorkspaceAutomaticUpdates(ctx, ID(kID1), {"always"})), "PUT",
       wsp + "/autoupdates", ordered_json{{"automatic_updates", "always"}}, 204, nullptr, std::nullopt, 200,
       "update workspace automatic updates: "},
      {"FavoriteWorkspace", CALL(c.FavoriteWorkspace(ctx, ID(kID1))), "PUT", wsp + "/favorite", std::nullopt, 204,
       nullptr, std::nullopt, 200, ""},
      {"UnfavoriteWorkspace", CALL(c.UnfavoriteWorkspace(ctx, ID(kID1))), "DELETE", wsp + "/favorite", std::nullopt,
       204, nullptr, std::nullopt, 200, ""},
      {"WorkspaceQuota",
       CALL(c.WorkspaceQuota(ctx, "default", "me")),
       "GET",
       "/api/v2/organizations/default/members/me/workspace-quota",
       std::nullopt,
       200,
       {{"credits_consumed", 3}, {"budget", 10}},
       std::nullopt,
       404,
       ""},
      {"ResolveAutostart",
       CALL(c.ResolveAutostart(ctx, "a/b?c")),
       "GET",
       "/api/v2/workspaces/a%2Fb%3Fc/resolve-autostart",
       std::nullopt,
       200,
       {{"parameter_mismatch", true}},
       std::nullopt,
       404,
       ""},
      {"WorkspaceTimings", CALL(c.WorkspaceTimings(ctx, ID(kID1))), "GET", wsp + "/timings", std::nullopt, 200,
       TimingsJSON(), std::nullopt, 404, ""},

      // Builds.
      {"CreateWorkspaceBuild", CALL(c.CreateWorkspaceBuild(ctx, ID(kID1), {.Transition = "stop"})), "POST",
       wsp + "/builds", ordered_json{{"template_version_id", kZero}, {"transition", "stop"}}, 201, BuildJSON(),
       std::nullopt, 200, ""},
      {"CreateWorkspaceBuild all keys",
       CALL(c.CreateWorkspaceBuild(ctx, ID(kID1),
                                   {.TemplateVersionID = ID(kID2),
                                    .Transition = "start",
                                    .DryRun = true,
                                    .ProvisionerState = {std::string("\x00\xff state", 8)},
                                    .Orphan = true,
                                    .RichParameterValues = {{"a", "b"}},
                                    .LogLevel = "debug"})),
       "POST", wsp + "/builds",
       ordered_json{{"template_version_id", kID2},
                    {"transition", "start"},
                    {"dry_run", true},
                    {"state", "AP8gc3RhdGU="},
                    {"orphan", true},
                    {"rich_parameter_values", {{{"name", "a"}, {"value", "b"}}}},
                    {"log_level", "debug"}},
       201, BuildJSON(), std::nullopt, 200},
      {"WorkspaceBuild", CALL(c.WorkspaceBuild(ctx, ID(kID1))), "GET", bp, std::nullopt, 200, BuildJSON(), std::nullopt,
       404, ""},
      {"WorkspaceBuildByUsernameAndWorkspaceNameAndBuildNumber",
       CALL(c.WorkspaceBuildByUsernameAndWorkspaceNameAndBuildNumber(ctx, "ann", "my/ws", "12")), "GET",
       "/api/v2/users/ann/workspace/my%2Fws/builds/12", std::nullopt, 200, BuildJSON(), std::nullopt, 404, ""},
      {"WorkspaceBuilds zero", CALL(c.WorkspaceBuilds(ctx, {.WorkspaceID = ID(kID1)})), "GET",
       wsp + "/builds?since=0001-01-01T00%3A00%3A00Z", std::nullopt, 200, ordered_json::array(), std::nullopt, 404, ""},
      {"WorkspaceBuilds paged",
       CALL(c.WorkspaceBuilds(ctx, {.WorkspaceID = ID(kID1),
                                    .Pagination = {.AfterID = ID(kID2), .Limit = 2, .Offset = 1},
                                    .Since = platform::ParseRFC3339("2024-03-04T05:06:07.9+02:00")->In(7200)})),
       "GET",
       wsp + "/builds?after_id=" + kID2 + "&limit=2&offset=1&since=2024-03-04T05%3A06%3A07%2B02%3A00",
       std::nullopt,
       200,
       {BuildJSON()},
       std::nullopt,
       404},
      {"CancelWorkspaceBuild", CALL(c.CancelWorkspaceBuild(ctx, ID(kID1))), "PATCH", bp + "/cancel", std::nullopt, 200,
       nullptr, std::nullopt, 204, ""},
      {"WorkspaceBuildParameters",
       CALL(c.WorkspaceBuildParameters(ctx, ID(kID1))),
       "GET",
       bp + "/parameters",
       std::nullopt,
       200,
       {{{"name", "region"}, {"value", "eu"}}},
       std::nullopt,
       404,
       ""},
      {"WorkspaceBuildTimings", CALL(c.WorkspaceBuildTimings(ctx, ID(kID1))), "GET", bp + "/timings", std::nullopt, 200,
       TimingsJSON(), std::nullopt, 404, ""},
      {"TemplateVersionResources",
       CALL(c.TemplateVersionResources(ctx, ID(kID1))),
       "GET",
       P("/api/v2/templateversions/", kID1, "/resources"),
       std::nullopt,
       200,
       {ResourceJSON()},
       std::nullopt,
       404,
       ""},
      {"TemplateVersionDryRunResources", CALL(c.TemplateVersionDryRunResources(ctx, ID(kID1), ID(kID2))), "GET",
       P("/api/v2/templateversions/", kID1, std::string("/dry-run/") + kID2 + "/resources"), std::nullopt, 200,
       ordered_json::array(), std::nullopt, 404, ""},

      // Agents.
      {"WorkspaceAgent", CALL(c.WorkspaceAgent(ctx, ID(kID1))), "GET", P("/api/v2/workspaceagents/", kID1),
       std::nullopt, 200, AgentJSON(), std::nullopt, 404, ""},
      {"WorkspaceAgentListeningPorts",
       CALL(c.WorkspaceAgentListeningPorts(ctx, ID(kID1))),
       "GET",
       P("/api/v2/workspaceagents/", kID1, "/listening-ports"),
       std::nullopt,
       200,
       {{"ports", {{{"process_name", "node"}, {"network", "tcp"}, {"port", 65535}}}}},
       std::nullopt,
       404,
       ""},
      {"IssueReconnectingPTYSignedToken",
       CALL(c.IssueReconnectingPTYSignedToken(ctx, {"https://vorla/pty", ID(kID2)})),
       "POST",
       "/api/v2/applications/reconnecting-pty-signed-token",
       ordered_json{{"url", "https://vorla/pty"}, {"agentID", kID2}},
       200,
       {{"signed_token", "tok"}},
       std::nullopt,
       201,
       ""},

      // Port shares.
      {"GetWorkspaceAgentPortShares",
       CALL(c.GetWorkspaceAgentPortShares(ctx, ID(kID1))),
       "GET",
       wsp + "/port-share",
       std::nullopt,
       200,
       {{"shares",
         {{{"workspace_id", kID1},
           {"agent_name", "main"},
           {"port", 8080},
           {"share_level", "public"},
           {"protocol", "https"}}}}},
       std::nullopt,
       404,
       ""},
      {"UpsertWorkspaceAgentPortShare",
       CALL(c.UpsertWorkspaceAgentPortShare(ctx, ID(kID1), {"main", 0, "", ""})),
       "POST",
       wsp + "/port-share",
       ordered_json{{"agent_name", "main"}, {"port", 0}, {"share_level", ""}, {"protocol", ""}},
       200,
       {{"workspace_id", kID1}, {"agent_name", "main"}, {"port", 0}, {"share_level", ""}, {"protocol", ""}},
       std::nullopt,
       201,
       ""},
      {"DeleteWorkspaceAgentPortShare", CALL(c.DeleteWorkspaceAgentPortShare(ctx, ID(kID1), {"main", 8080})), "DELETE",
       wsp + "/port-share", ordered_json{{"agent_name", "main"}, {"port", 8080}}, 200, nullptr, std::nullopt, 204, ""},

      // Usage.
      {"PostWorkspaceUsageWithBody", CALL(c.PostWorkspaceUsageWithBody(ctx, ID(kID1), {ID(kID2), "vscode"})), "POST",
       wsp + "/usage", ordered_json{{"agent_id", kID2}, {"app_name", "vscode"}}, 204, nullptr, std::nullopt, 200,
       "post workspace usage: "},
      {"PostWorkspaceUsage", CALL(c.PostWorkspaceUsage(ctx, ID(kID1))), "POST", wsp + "/usage", std::nullopt, 204,
       nullptr, std::nullopt, 200, "post workspace usage: "},
  };
}

using WorkspaceEndpointsTest = EndpointTest;

// An operation added to the client gets its coverage by a new row in Ops(); this test and the next
// need no change.
TEST_F(WorkspaceEndpointsTest, EveryOperation) { RunOperationTable(server(), *client, Ops()); }

// Goes through the same rows with a client on ClosedURL(), so the requests cannot be sent. What
// counts here is the error text, with a prefix such as "update workspace: " for some operations
// and an empty one for others.
TEST_F(WorkspaceEndpointsTest, SendFailures) {
  auto down = StandinClient(ClosedURL());
  RunRequestFailures(*down, Ops());
}

TEST_F(WorkspaceEndpointsTest, FullNameAndChecks) {
  Workspace w;
  w.Name = "dev";
  // The slash stays when the owner name is empty, so the result is "/dev" and not "dev".
  EXPECT_EQ(w.FullName(), "/dev");
  w.OwnerName = "alice";
  EXPECT_EQ(w.FullName(), "alice/dev");
  // The two lifecycle checks give opposite answers for these states: "created" counts as starting
  // and not as shutting down, "off" the other way round.
  EXPECT_FALSE(LifecycleShuttingDown("created"));
  EXPECT_TRUE(LifecycleShuttingDown("off"));
  EXPECT_FALSE(LifecycleStarting("off"));
  EXPECT_TRUE(LifecycleStarting("created"));
  EXPECT_TRUE(AgentSubsystemValid("spindrel"));
  // Names are matched by exact case, so a capital first letter is enough to make a valid name
  // invalid.
  EXPECT_FALSE(AgentSubsystemValid("Spindrel"));
  EXPECT_TRUE(ValidPortProtocol("https"));
  // An upper-case protocol is refused, so callers must pass the lower-case form.
  EXPECT_FALSE(ValidPortProtocol("HTTP"));
}

// The state is returned byte for byte, without JSON decoding. An empty body is a valid empty state
// rather than an error, and a body that is not JSON must come back unchanged.
TEST_F(WorkspaceEndpointsTest, BuildStateIsTheBodyAsItIs) {
  // The length 11 is given because the text starts with a zero byte; without it the string would
  // end there and be empty, and the case would repeat the first one.
  for (const std::string& body : {std::string(""), std::string("\x00\x01{not json", 11)}) {
    // Reset and Script return an error that is empty on success, so ASSERT_FALSE here means that
    // the step worked.
    ASSERT_FALSE(server().Reset());
    ASSERT_FALSE(server().Script(
        {{"method", "GET"}, {"path", P("/api/v2/workspacebuilds/", kID1, "/state")}, {"status", 200}, {"body", body}}));
    auto got = client->WorkspaceBuildState(ctx, ID(kID1));
    // Has to be an ASSERT: the next line reads the value, which a failed result does not have.
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(*got, body);
  }
}

// Without following, the logs come from one plain GET and are delivered as one list on a channel
// that is then closed. The cases after that show the two failures of the call itself: an answer of
// the wrong shape and a request that cannot be sent.
TEST_F(WorkspaceEndpointsTest, AgentLogsOnce) {
  struct Case {
    int64_t after;
    std::string target;
    size_t lines;
  };
  // The agent has three lines, and `after` excludes the line it names: 0 gives all three and adds
  // no query, 2 leaves one line, and 3 leaves none.
  for (const Case& c : std::vector<Case>{{0, P("/api/v2/workspaceagents/", kAgentID, "/logs"), 3},
                                         {2, P("/api/v2/workspaceagents/", kAgentID, "/logs?after=2"), 1},
                                         {3, P("/api/v2/workspaceagents/", kAgentID, "/logs?after=3"), 0}}) {
    SCOPED_TRACE(c.target);
    // Also clears the recorded requests, which the count of one further down relies on.
    ASSERT_FALSE(server().Reset());
    auto s = client->WorkspaceAgentLogsAfter(ctx, ID(kAgentID), c.after, false);
    ASSERT_TRUE(s) << s.error().Message();
    // TryRecv does not wait, so the list must already be in the channel when the call returns.
    auto list = s->Logs.TryRecv();
    // A list must arrive even when it has no lines, as in the case after 3; an empty list is not
    // the same as a closed channel.
    ASSERT_TRUE(list);
    EXPECT_EQ(list->size(), c.lines);
    EXPECT_FALSE(s->Logs.Recv());  // closed after its one list
    // Closing twice must succeed both times, so a caller may close again without keeping track.
    EXPECT_FALSE(s->Close());
    EXPECT_FALSE(s->Close());
    auto recs = server().Requests();
    ASSERT_TRUE(recs);
    // Reading the logs once must cost exactly one request.
    ASSERT_EQ(recs->size(), 1u);
    EXPECT_EQ(recs->at(0).raw_path, c.target);
  }
  // Not a list of lines.
  ASSERT_FALSE(server().Script(
      {{"path", "*"}, {"status", 200}, {"body", "{\"id\":1}"}, {"headers", {{"Content-Type", "application/json"}}}}));
  // The scripted body is an object where a list is expected, so the call fails as a whole and
  // returns no stream.
  auto bad = client->WorkspaceAgentLogsAfter(ctx, ID(kAgentID), 0, false);
  ASSERT_FALSE(bad);
  // rfind with position 0 can match only at the start, so a result of 0 means that the message
  // begins with this prefix.
  EXPECT_EQ(bad.error().Message().rfind("decode startup logs: ", 0), 0u) << bad.error().Message();
  // Unsent: "execute request".
  auto down = StandinClient(ClosedURL());
  // With nothing to answer the request, the error must carry this operation's own prefix and name
  // the GET.
  auto unsent = down->WorkspaceAgentLogsAfter(ctx, ID(kAgentID), 0, false);
  ASSERT_FALSE(unsent);
  ExpectRequestFailure(unsent.error(), "execute request: ", "GET");
}

TEST_F(WorkspaceEndpointsTest, AgentLogsFollowed) {
  auto s = client->WorkspaceAgentLogsAfter(ctx, ID(kAgentID), 1, true);
  ASSERT_TRUE(s) << s.error().Message();
  std::vector<int64_t> ids;
  // Recv waits for the next list and returns an empty value once the stream has ended, so this
  // loop finishes only because the server closes the connection.
  while (auto list = s->Logs.Recv()) {
    // Lines are gathered across lists, so the test does not depend on how the server groups them.
    for (const auto& l : *list) ids.push_back(l.ID);
  }
  EXPECT_EQ(ids, (std::vector<int64_t>{2, 3}));
  s->Close().IgnoreError();  // the server has closed already
  auto recs = server().Requests();
  ASSERT_TRUE(recs);
  ASSERT_EQ(recs->size(), 1u);
  // The raw text is compared, so order and form count: "follow" has no value and stands after
  // "after", whereas the build log request puts it first.
  EXPECT_EQ(recs->at(0).raw_path, P("/api/v2/workspaceagents/", kAgentID, "/logs?after=1&follow"));
  // The WebSocket request carries the session token in a cookie and not in the usual header, so
  // both sides are checked.
  EXPECT_FALSE(recs->at(0).HasHeader("Vorla-Session-Token"));
  EXPECT_NE(recs->at(0).Header("Cookie").find(std::string("vorla_session_token=") + standin::kAdminToken),
            std::string::npos);

  // A refused upgrade is the API error of the answer.
  client->SetSessionToken("wrong");
  // The client keeps the wrong token from here on, so calls that need a valid session must come
  // before this point.
  auto refused = client->WorkspaceAgentLogsAfter(ctx, ID(kAgentID), 0, true);
  ASSERT_FALSE(refused);
  const Error* api = platform::As<Error>(refused.error());
  // As gives null when the error is of another type, so this check must come before the status and
  // message are read.
  ASSERT_NE(api, nullptr) << refused.error().Message();
  EXPECT_EQ(api->StatusCode(), 401);
  EXPECT_EQ(api->APIMessage(), "You must be authenticated to access this resource.");
}

TEST_F(WorkspaceEndpointsTest, BuildAndItsLogStream) {
  // An empty request has no transition, and the server answers it with 400 as an API error.
  auto bad = client->CreateWorkspaceBuild(ctx, ID(kWorkspaceID), {});
  ASSERT_FALSE(bad);
  ASSERT_NE(platform::As<Error>(bad.error()), nullptr);
  EXPECT_EQ(platform::As<Error>(bad.error())->StatusCode(), 400);

  auto build = client->CreateWorkspaceBuild(ctx, ID(kWorkspaceID), {.Transition = "start"});
  ASSERT_TRUE(build) << build.error().Message();
  EXPECT_EQ(build->Job.Type, "workspace_build");
  // Starting after 0 asks for the whole log.
  auto logs = client->WorkspaceBuildLogsAfter(ctx, build->ID, 0);
  ASSERT_TRUE(logs) << logs.error().Message();
  std::vector<int64_t> ids;
  while (auto line = logs->Logs.Recv()) ids.push_back(line->ID);
  logs->Close().IgnoreError();  // the server ended the stream
  // Checked after the channel has run dry, because an empty Recv alone does not tell a normal end
  // from a broken stream.
  EXPECT_FALSE(logs->Err());
  // Has to be an ASSERT, since the IDs at positions 1 to 3 are used below.
  ASSERT_EQ(ids.size(), 4u);
  // The record from the create call is a snapshot, so the build is read again once its log has
  // ended.
  auto again = client->WorkspaceBuild(ctx, build->ID);
  ASSERT_TRUE(again) << again.error().Message();
  // The job and the build have separate states: the job that started the workspace has succeeded,
  // while the build itself counts as running.
  EXPECT_EQ(again->Job.Status, "succeeded");
  EXPECT_EQ(again->Status, "running");

  // From a given log ID on.
  auto rest = client->WorkspaceBuildLogsAfter(ctx, build->ID, ids[1]);
  ASSERT_TRUE(rest) << rest.error().Message();
  std::vector<int64_t> later;
  while (auto line = rest->Logs.Recv()) later.push_back(line->ID);
  rest->Close().IgnoreError();
  // The given line is excluded: starting after the second of four lines leaves the third and
  // fourth.
  EXPECT_EQ(later, (std::vector<int64_t>{ids[2], ids[3]}));
  auto recs = server().Requests();
  ASSERT_TRUE(recs);
  // back() is the latest request, so the list must be fetched before the next call adds another.
  // Here "follow" comes before "after".
  EXPECT_EQ(recs->back().raw_path,
            "/api/v2/workspacebuilds/" + build->ID.String() + "/logs?follow&after=" + std::to_string(ids[1]));

  // A workspace ID names no build, so the request for the stream is refused and the call returns
  // the 404 as an API error.
  auto missing = client->WorkspaceBuildLogsAfter(ctx, ID(kWorkspaceID), 0);
  ASSERT_FALSE(missing);
  ASSERT_NE(platform::As<Error>(missing.error()), nullptr) << missing.error().Message();
  EXPECT_EQ(platform::As<Error>(missing.error())->StatusCode(), 404);
}

TEST_F(WorkspaceEndpointsTest, PortSharesRoundTrip) {
  const UUID w = ID(kWorkspaceID);
  auto up = client->UpsertWorkspaceAgentPortShare(ctx, w, {"main", 8080, "public", "https"});
  ASSERT_TRUE(up) << up.error().Message();
  auto list = client->GetWorkspaceAgentPortShares(ctx, w);
  ASSERT_TRUE(list);
  // Expecting exactly one share also relies on this workspace having none at the start.
  ASSERT_EQ(list->Shares.size(), 1u);
  // The listed share must equal the one returned by the upsert in all its fields.
  EXPECT_EQ(list->Shares[0], *up);
  // A deletion names only the agent and the port; share level and protocol play no part in finding
  // the share.
  ASSERT_FALSE(client->DeleteWorkspaceAgentPortShare(ctx, w, {"main", 8080}));
  // Deleting again is an error with 404, so a caller that repeats a deletion must expect it.
  platform::Error again = client->DeleteWorkspaceAgentPortShare(ctx, w, {"main", 8080});
  ASSERT_TRUE(again);
  ASSERT_NE(platform::As<Error>(again), nullptr);
  EXPECT_EQ(platform::As<Error>(again)->StatusCode(), 404);
}

}  // namespace
}  // namespace vorlasdk

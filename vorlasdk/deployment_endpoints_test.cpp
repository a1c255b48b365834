// The deployment and server-information endpoints against the stand-in:
// the operation table (request, accepted and rejected answers, wrapping of
// request failures), then the stand-in's own answers, the configuration
// decoded into one record, and the build information's media-type rule.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "test/standin/standin.h"
#include "vorlasdk/client.h"
#include "vorlasdk/error.h"
#include "vorlasdk/operation_table_testing.h"

namespace vorlasdk {
namespace {

using nlohmann::ordered_json;
using platform::Context;

class DeploymentEndpointsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An Error converts to true when it holds a failure, so ASSERT_FALSE means success here; a
    // Result is the other way round. A fatal failure in SetUp keeps the test body from running, so
    // no test goes on with state left by an earlier one.
    ASSERT_FALSE(server().Reset());
    client = StandinClient(server().URL());
  }
  // The same server object serves each test, which is why a change such as the renamed application
  // in StandinAnswers has to be undone by Reset.
  static standin::Server& server() { return standin::Shared(); }
  Context ctx = Context::Background();
  std::unique_ptr<Client> client;
};

// Whole seconds in UTC, so no fraction or zone offset is involved when the text is read into a
// platform::Time and written back.
const char* const kT = "2024-03-04T05:06:07Z";

// Builds the cases by value, so both runs of the table can use one list. A case holds the call,
// the request it should send, the accepted answer, an expected result where that differs from the
// answer, a rejecting status and the prefix expected on a request failure.
std::vector<OperationCase> Operations() {
  // The counters within each nested record all differ (1 to 7, then 1 to 4), so two swapped keys
  // would show. 1.5 and 9.25 are exact in binary and survive the trip through double unchanged.
  const ordered_json stats = {
      {"aggregated_from", kT},
      {"collected_at", kT},
      {"next_update_at", kT},
      {"workspaces",
       {{"pending", 1},
        {"building", 2},
        {"running", 3},
        {"failed", 4},
        {"stopped", 5},
        {"connection_latency_ms", {{"P50", 1.5}, {"P95", 9.25}}},
        {"rx_bytes", 6},
        {"tx_bytes", 7}}},
      {"session_count", {{"vscode", 1}, {"ssh", 2}, {"jetbrains", 3}, {"reconnecting_pty", 4}}}};
  // The announcement banner has only "enabled" because an empty message and colour are left out
  // when a BannerConfig is written. The service banner fills all three keys, and one support link
  // is present because an empty list would be omitted.
  const ordered_json appearance = {
      {"application_name", "Vorla"},
      {"logo_url", "https://logo.invalid/x.png"},
      {"docs_url", "https://docs.invalid"},
      {"service_banner", {{"enabled", true}, {"message", "hi"}, {"background_color", "#fff"}}},
      {"announcement_banners", ordered_json::array({{{"enabled", false}}})},
      {"support_links", ordered_json::array({{{"name", "Bugs"}, {"target", "https://b.invalid"}, {"icon", "bug"}}})}};
  // LogoURL, the banner colour and the announcement list stay unset on purpose, to show how each
  // kind of empty field is sent.
  UpdateAppearanceConfig update;
  update.ApplicationName = "Vorla";
  update.ServiceBanner.Enabled = true;
  update.ServiceBanner.Message = "maintenance";
  // "logo_url" has no omit mark, so it is sent as an empty string, and the empty list is sent as
  // [] rather than null. "background_color" is marked kOmitEmpty and so is missing.
  const ordered_json update_body = {{"application_name", "Vorla"},
                                    {"logo_url", ""},
                                    {"service_banner", {{"enabled", true}, {"message", "maintenance"}}},
                                    {"announcement_banners", ordered_json::array()}};
  const ordered_json build = {{"external_url", "https://x.invalid"},
                              {"version", "v2.3.4-devel+abc1234"},
                              {"dashboard_url", "https://d.invalid"},
                              {"telemetry", true},
                              {"workspace_proxy", false},
                              {"agent_api_version", "2.0"},
                              {"provisioner_api_version", "1.1"},
                              {"upgrade_message", "upgrade"},
                              {"deployment_id", "dep"}};
  // The offset matches the -5 passed by the DeploymentDAUs case and the tz_offset=-5 in its
  // expected path.
  const ordered_json daus = {{"entries", ordered_json::array({{{"amount", 2}, {"date", "2024-03-04"}}})},
                             {"tz_hour_offset", -5}};
  // Three cases give an expected result: UpdateAppearance returns only an error, so null is
  // expected, while SafeExperiments and AppHost unwrap one key, as {"host": "*.apps.invalid"}
  // becomes the bare string. That lambda captures `update` by copy because it runs after this
  // function has returned.
  return {
      {"DeploymentStats", [](const Client& c, const Context& x) { return AsJSON(c.DeploymentStats(x)); }, "GET",
       "/api/v2/deployment/stats", std::nullopt, 200, stats, std::nullopt, 500, "execute request: "},
      {"Appearance", [](const Client& c, const Context& x) { return AsJSON(c.Appearance(x)); }, "GET",
       "/api/v2/appearance", std::nullopt, 200, appearance, std::nullopt, 403, ""},
      {"UpdateAppearance",
       [update](const Client& c, const Context& x) { return AsJSON(c.UpdateAppearance(x, update)); }, "PUT",
       "/api/v2/appearance", std::optional<ordered_json>(update_body), 200, ordered_json::object(), ordered_json(), 400,
       ""},
      {"BuildInfo", [](const Client& c, const Context& x) { return AsJSON(c.BuildInfo(x)); }, "GET",
       "/api/v2/buildinfo", std::nullopt, 200, build, std::nullopt, 502, ""},
      {"Experiments", [](const Client& c, const Context& x) { return AsJSON(c.Experiments(x)); }, "GET",
       "/api/v2/experiments", std::nullopt, 200, ordered_json::array({"a", "b"}), std::nullopt, 500, ""},
      {"SafeExperiments",
       [](const Client& c, const Context& x) { return AsJSON(c.SafeExperiments(x)); },
       "GET",
       "/api/v2/experiments/available",
       std::nullopt,
       200,
       {{"safe", ordered_json::array({"x"})}},
       ordered_json::array({"x"}),
       500,
       ""},
      {"DeploymentDAUs",
       [](const Client& c, const Context& x) -> platform::Result<ordered_json> {
         auto r = c.DeploymentDAUs(x, -5);
         if (!r) return r.error();
         // This result is converted through plain json and then reparsed as ordered_json. Plain
         // json sorts its keys, which here gives the order `daus` already has: "entries" before
         // "tz_hour_offset".
         nlohmann::json j = *r;
         return ordered_json::parse(j.dump());
       },
       "GET", "/api/v2/insights/daus?tz_offset=-5", std::nullopt, 200, daus, std::nullopt, 400, "execute request: "},
      {"AppHost",
       [](const Client& c, const Context& x) { return AsJSON(c.AppHost(x)); },
       "GET",
       "/api/v2/applications/host",
       std::nullopt,
       200,
       {{"host", "*.apps.invalid"}},
       ordered_json("*.apps.invalid"),
       500,
       ""},
      {"SSHConfiguration",
       [](const Client& c, const Context& x) { return AsJSON(c.SSHConfiguration(x)); },
       "GET",
       "/api/v2/deployment/ssh",
       std::nullopt,
       200,
       {{"hostname_prefix", "vorla."}, {"ssh_config_options", {{"ForwardAgent", "yes"}}}},
       std::nullopt,
       500,
       ""},
  };
}

TEST_F(DeploymentEndpointsTest, OperationTable) {
  auto ops = Operations();
  RunOperationTable(server(), *client, ops);
  // The same cases run again with a client that gets no answer at all, so the errors come from
  // sending the request and not from a status.
  auto down = StandinClient(ClosedURL());
  RunRequestFailures(*down, ops);
  // The configuration has a result of its own; its request failure is wrapped.
  ExpectRequestFailure(down->DeploymentConfig(ctx).error, "execute request: ");
}

TEST_F(DeploymentEndpointsTest, StandinAnswers) {
  auto stats = client->DeploymentStats(ctx);
  ASSERT_TRUE(stats) << stats.error().Message();
  EXPECT_EQ(stats->Workspaces.Running, 3);
  EXPECT_DOUBLE_EQ(stats->Workspaces.ConnectionLatencyMS.P95, 80.25);

  UpdateAppearanceConfig up;
  // The other fields go out empty, since the update always carries the whole record.
  up.ApplicationName = "Renamed";
  ASSERT_FALSE(client->UpdateAppearance(ctx, up));
  auto app = client->Appearance(ctx);
  ASSERT_TRUE(app) << app.error().Message();
  EXPECT_EQ(app->ApplicationName, "Renamed");
  ASSERT_EQ(app->SupportLinks.size(), 1u);
  EXPECT_EQ(app->SupportLinks[0].Icon, "docs");

  auto info = client->BuildInfo(ctx);
  ASSERT_TRUE(info) << info.error().Message();
  EXPECT_EQ(info->Version, "v2.19.0+standin");
  // The build metadata after "+" is dropped: "v2.19.0+standin" becomes "v2.19.0".
  EXPECT_EQ(info->CanonicalVersion(), "v2.19.0");

  auto exps = client->Experiments(ctx);
  ASSERT_TRUE(exps);
  EXPECT_TRUE(exps->Enabled("auto-fill"));
  // "web-push" is available but not switched on, so the two experiment endpoints give different
  // lists and mixing them up would fail here.
  EXPECT_FALSE(exps->Enabled("web-push"));
  auto safe = client->SafeExperiments(ctx);
  ASSERT_TRUE(safe);
  EXPECT_EQ(*safe, (std::vector<std::string>{"auto-fill", "web-push"}));

  auto daus = client->DeploymentDAUs(ctx, -5);
  ASSERT_TRUE(daus) << daus.error().Message();
  EXPECT_EQ(daus->tz_hour_offset, -5);
  // The offset depends on the zone of the machine running the test, so only success is checked.
  auto local = client->DeploymentDAUsLocalTZ(ctx);
  ASSERT_TRUE(local) << local.error().Message();

  auto host = client->AppHost(ctx);
  ASSERT_TRUE(host);
  EXPECT_EQ(*host, "*.apps.standin.invalid");
  auto ssh = client->SSHConfiguration(ctx);
  ASSERT_TRUE(ssh);
  EXPECT_EQ(ssh->SSHConfigOptions.at("ForwardAgent"), "yes");

  // Without a session the stand-in refuses, and the API error says so.
  auto anon = StandinClient(server().URL());
  anon->SetSessionToken("");
  auto refused = anon->DeploymentStats(ctx);
  ASSERT_FALSE(refused);
  EXPECT_EQ(platform::As<Error>(refused.error())->StatusCode(), 401);
}

TEST_F(DeploymentEndpointsTest, ConfigDecodesIntoOneRecord) {
  DeploymentConfigResult got = client->DeploymentConfig(ctx);
  ASSERT_FALSE(got.error) << got.error.Message();
  ASSERT_TRUE(got.config.Values);
  const DeploymentValues& v = *got.config.Values;
  EXPECT_EQ(v.AccessURL.String(), "https://vorla.standin.invalid");
  EXPECT_EQ(v.WildcardAccessURL.Value(), "*.apps.standin.invalid");
  // Sixty seconds print with both units, as "1m0s".
  EXPECT_EQ(v.AutobuildPollInterval.String(), "1m0s");
  EXPECT_EQ(v.Prometheus.AggregateAgentStatsBy.Value(), (std::vector<std::string>{"agent_name", "username"}));
  EXPECT_EQ(v.OIDC.GroupMapping.value.at("admins"), "Administrators");
  ASSERT_EQ(v.Support.Links.value.size(), 1u);
  EXPECT_EQ(v.Support.Links.value[0].Target, "https://docs.vorla.invalid");
  ASSERT_EQ(v.ExternalAuthConfigs.value.size(), 1u);
  EXPECT_EQ(v.ExternalAuthConfigs.value[0].Scopes, (std::vector<std::string>{"repo"}));
  EXPECT_EQ(v.SSHConfig.SSHConfigOptions.Value(), (std::vector<std::string>{"ForwardAgent yes"}));
  // "options" came after "config": its values win and land in the same record.
  EXPECT_EQ(v.HTTPAddress.Value(), "0.0.0.0:3000");
  EXPECT_FALSE(v.Telemetry.Enable.Value());
  // The options point into the record held by `Values`, so that record must live as long as the
  // set is used.
  tolvan::OptionSet& opts = got.config.Options;
  // The 179 options bound by DeploymentValues::Options() plus the one unknown option checked
  // below.
  ASSERT_EQ(opts.size(), 180u);
  EXPECT_EQ(opts.ByName("HTTP Address")->value_source, tolvan::ValueSource::kEnv);
  // The option this client does not know is kept, its value set aside.
  tolvan::Option* unknown = opts.ByName("A Setting Of A Newer Server");
  ASSERT_NE(unknown, nullptr);
  EXPECT_EQ(unknown->flag, "newer");
  // The whole table still refers to the one record.
  EXPECT_EQ(opts.ByName("OIDC Client ID")->value->String(), "standin");
}

TEST_F(DeploymentEndpointsTest, ConfigOrderAndFailures) {
  // A later "config" overrides what "options" set.
  ASSERT_FALSE(server().Script({{"method", "GET"},
                                {"path", "/api/v2/deployment/config"},
                                {"status", 200},
                                {"headers", {{"Content-Type", "application/json"}}},
                                {"body", R"({"options":[{"name":"HTTP Address","value":"a:1"}],)"
                                         R"("config":{"http_address":"b:2"}})"}}));
  DeploymentConfigResult got = client->DeploymentConfig(ctx);
  ASSERT_FALSE(got.error) << got.error.Message();
  // Keys must be applied in the order of the text: "options" sets "a:1", then "config" replaces it
  // with "b:2". A parser that sorted keys would visit "config" first and end with "a:1".
  EXPECT_EQ(got.config.Values->HTTPAddress.Value(), "b:2");

  // A value of the wrong kind stops decoding; what came before it is kept.
  // (Settings in "config" are plain fields: the option checks apply to
  // "options" and the other sources.)
  ASSERT_FALSE(server().Script({{"method", "GET"},
                                {"path", "/api/v2/deployment/config"},
                                {"status", 200},
                                {"headers", {{"Content-Type", "application/json"}}},
                                {"body", R"({"config":{"http_address":"c:3","in_memory_database":"yes"}})"}}));
  got = client->DeploymentConfig(ctx);
  ASSERT_TRUE(got.error);
  EXPECT_NE(got.error.Message().find("in_memory_database"), std::string::npos) << got.error.Message();
  ASSERT_TRUE(got.config.Values);
  // "http_address" stands before the bad key in the body, so it was already stored when decoding
  // stopped.
  EXPECT_EQ(got.config.Values->HTTPAddress.Value(), "c:3");

  // Through "options" the check of the wrapped value applies.
  ASSERT_FALSE(server().Script({{"method", "GET"},
                                {"path", "/api/v2/deployment/config"},
                                {"status", 200},
                                {"headers", {{"Content-Type", "application/json"}}},
                                {"body", R"({"options":[{"name":"Wildcard Access URL","value":"nope"}]})"}}));
  got = client->DeploymentConfig(ctx);
  ASSERT_TRUE(got.error);
  // "nope" is a single label, and the message quotes the refused value.
  EXPECT_NE(got.error.Message().find("hostname pattern must contain at least two labels/segments: \"nope\""),
            std::string::npos)
      << got.error.Message();

  // A rejected answer is the API error and no record.
  ASSERT_FALSE(server().Script({{"method", "GET"},
                                {"path", "/api/v2/deployment/config"},
                                {"status", 403},
                                {"headers", {{"Content-Type", "application/json"}}},
                                {"body", R"({"message":"Forbidden."})"}}));
  got = client->DeploymentConfig(ctx);
  ASSERT_TRUE(got.error);
  ASSERT_NE(platform::As<Error>(got.error), nullptr);
  EXPECT_EQ(platform::As<Error>(got.error)->StatusCode(), 403);
  // Unlike a decoding failure, a refused request leaves the record pointer null, so callers must
  // check it before use.
  EXPECT_FALSE(got.config.Values);

  // Not JSON at all.
  ASSERT_FALSE(server().Script({{"method", "GET"},
                                {"path", "/api/v2/deployment/config"},
                                {"status", 200},
                                {"headers", {{"Content-Type", "application/json"}}},
                                {"body", "[1,2"}}));
  got = client->DeploymentConfig(ctx);
  // The body is a cut-off array; just the presence of an error is checked, not its type or what
  // the record holds.
  EXPECT_TRUE(got.error);
}

TEST_F(DeploymentEndpointsTest, BuildInfoRejectsNonJSON) {
  ASSERT_FALSE(server().Script({{"method", "GET"},
                                {"path", "/api/v2/buildinfo"},
                                {"status", 200},
                                {"headers", {{"Content-Type", "text/html"}}},
                                {"body", "<html>proxy login</html>"}}));
  auto info = client->BuildInfo(ctx);
  ASSERT_FALSE(info);
  const Error* api = platform::As<Error>(info.error());
  ASSERT_NE(api, nullptr) << info.error().Message();
  // The error keeps the status the server really sent, so an API error can carry 200 and a caller
  // cannot infer success from the code alone.
  EXPECT_EQ(api->StatusCode(), 200);
  EXPECT_NE(info.error().Message().find("unexpected non-JSON response \"text/html\""), std::string::npos)
      << info.error().Message();
}

}  // namespace
}  // namespace vorlasdk

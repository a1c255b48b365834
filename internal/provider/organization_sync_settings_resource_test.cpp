// CLI scenarios of vorlad_organization_sync_settings against the stand-in.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/provider/claim_mapping.h"
#include "internal/provider/scenario_testutil.h"

namespace provider {
namespace {

using nlohmann::json;
using scenario::AdminClient;
using scenario::BodyOf;
using scenario::Mentions;
using scenario::RequestsTo;
using scenario::SettleCase;
using scenario::Upper;
using scenario::Workspace;

// Receives the whole settings, mapping included. It is a prefix of kConfig, so the checks below
// depend on RequestsTo comparing full paths.
constexpr const char* kSettings = "/api/v2/settings/idpsync/organization";
constexpr const char* kConfig = "/api/v2/settings/idpsync/organization/config";

class OrganizationSyncSettingsResourceTest : public scenario::ScenarioTest {};

TEST_F(OrganizationSyncSettingsResourceTest, Lifecycle) {
  // A mapping on the server that no configuration names.
  auto seeded = AdminClient()->PatchOrganizationIDPSyncMapping(
      platform::Context::Background(),
      vorlasdk::PatchOrganizationIDPSyncMappingRequest{
          .Add = std::vector<vorlasdk::IDPSyncMapping<platform::UUID>>{
              {.Given = "seed", .Gets = *platform::UUID::Parse(standin::kDefaultOrgID)}}});
  // The seeded entry gives the first apply something to ignore: it must not appear in the state or
  // in a plan while the configuration has no mapping.
  ASSERT_TRUE(seeded) << seeded.error().Message();

  Workspace w;
  w.Write(R"(resource "vorlad_organization_sync_settings" "s" {
  field          = "orgs"
  assign_default = false
})");
  w.Apply();
  // Without a mapping only the field and the switch are sent.
  std::vector<standin::Recorded> config = RequestsTo("PATCH", kConfig);
  ASSERT_EQ(config.size(), 1u);
  EXPECT_EQ(BodyOf(config[0]), json({{"field", "orgs"}, {"assign_default", false}}));
  // No request to the whole-settings path means that the seeded mapping was not overwritten.
  EXPECT_TRUE(RequestsTo("PATCH", kSettings).empty());
  json v = w.Values("vorlad_organization_sync_settings.s");
  EXPECT_EQ(v["field"], "orgs");
  // The server does hold a mapping at this point, but an unconfigured one reads back as null and
  // the plan after it is empty.
  EXPECT_TRUE(v["mapping"].is_null());
  std::string out;
  EXPECT_EQ(w.PlanExitCode(&out), 0) << out;

  // With a mapping the whole settings are replaced; a claim value with an
  // empty list is not sent and does not come back as a change.
  w.Write(std::string(R"(resource "vorlad_organization_sync_settings" "s" {
  field          = "orgs"
  assign_default = true
  mapping = {
    eng  = [")") +
          standin::kDefaultOrgID + R"("]
    none = []
  }
})");
  tfcli::Output plan = w.Run("plan");
  EXPECT_NE(plan.output.find("updated in-place"), std::string::npos) << plan.output;
  w.Apply();
  std::vector<standin::Recorded> whole = RequestsTo("PATCH", kSettings);
  ASSERT_EQ(whole.size(), 1u);
  // The switch is called organization_assign_default in this body and assign_default in the config
  // request. "none" is missing, and so is "seed", because the configured mapping takes the place
  // of the old one.
  EXPECT_EQ(BodyOf(whole[0]), json({{"field", "orgs"},
                                    {"mapping", {{"eng", {standin::kDefaultOrgID}}}},
                                    {"organization_assign_default", true}}));
  EXPECT_EQ(w.PlanExitCode(&out), 0) << out;

  // Reset behind Terraform's back: the next plan puts the settings back.
  auto reset = AdminClient()->PatchOrganizationIDPSyncConfig(
      platform::Context::Background(),
      vorlasdk::PatchOrganizationIDPSyncConfigRequest{.Field = "", .AssignDefault = false});
  ASSERT_TRUE(reset) << reset.error().Message();
  // Exit code 2 stands for pending changes: the server now has an empty field and false, against
  // "orgs" and true in the configuration.
  EXPECT_EQ(w.PlanExitCode(&out), 2) << out;
  EXPECT_NE(out.find("updated in-place"), std::string::npos) << out;
  w.Apply();
  EXPECT_EQ(w.PlanExitCode(&out), 0) << out;

  // Destroy resets the field and the switch and leaves the mapping alone.
  tfcli::Output d = w.Run("destroy -auto-approve");
  EXPECT_EQ(d.status, 0) << d.output;
  config = RequestsTo("PATCH", kConfig);
  // The log also holds the config patch of the first apply, so the destroy is identified as the
  // last request and not by a fixed index.
  ASSERT_FALSE(config.empty());
  EXPECT_EQ(BodyOf(config.back()), json({{"field", ""}, {"assign_default", false}}));
  auto after = AdminClient()->OrganizationIDPSyncSettings(platform::Context::Background());
  ASSERT_TRUE(after);
  EXPECT_EQ(after->Field, "");
  ASSERT_TRUE(after->Mapping.has_value());
  // The entry from the second configuration outlives the resource, since the reset request carries
  // no mapping.
  EXPECT_EQ(after->Mapping->count("eng"), 1u);
}

TEST_F(OrganizationSyncSettingsResourceTest, Failures) {
  // An empty field is refused by the schema, before any request.
  Workspace w;
  w.Write(R"(resource "vorlad_organization_sync_settings" "s" {
  field          = ""
  assign_default = true
})");
  tfcli::Output r = w.Run("plan");
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(Mentions(r.output, "string length must be at least 1")) << r.output;
  // The refusal came from validation, so nothing was written to the deployment.
  EXPECT_TRUE(RequestsTo("PATCH", kConfig).empty());

  // A rejected patch is reported under its own summary and saves nothing.
  ASSERT_FALSE(standin::Shared().Script(
      {{"method", "PATCH"}, {"path", kConfig}, {"status", 403}, {"json", {{"message", "not allowed"}}}}));
  w.Write(R"(resource "vorlad_organization_sync_settings" "s" {
  field          = "orgs"
  assign_default = true
})");
  // The same workspace is used again, now with a valid field, so this failure comes from the
  // scripted 403 and not from the schema.
  r = w.Run("apply -auto-approve");
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(Mentions(r.output, "failed to create organization sync")) << r.output;
  EXPECT_TRUE(Mentions(r.output, "not allowed")) << r.output;
  // A null value shows that the failed create left no resource in the state.
  EXPECT_TRUE(w.Values("vorlad_organization_sync_settings.s").is_null());
}

namespace tf = platform::tfplugin;
namespace fw = platform::tfframework;

constexpr const char* kA = "6a0a9a4e-1f49-4c0a-9b57-0f2f3e8d1c01";
// Sorts before kA as text, so the list {kA, kB} used below would come out changed if the
// conversion reordered it.
constexpr const char* kB = "3f0c2b1a-5d6e-4f70-8a91-b2c3d4e5f601";

// Builds the attribute as the framework would hold it, a map of string lists. An empty vector
// becomes an empty list and an empty argument an empty map; neither is null, so the test of a null
// attribute uses MapNull instead.
fw::types::Map Mapping(const std::map<std::string, std::vector<std::string>>& m) {
  std::map<std::string, tf::Value> out;
  for (const auto& [k, ids] : m) {
    std::vector<tf::Value> l;
    for (const std::string& id : ids) l.push_back(tf::Value::String(id));
    out.emplace(k, tf::Value::List(tf::Type::String(), std::move(l)));
  }
  return fw::types::MapValue(tf::Type::List(tf::Type::String()), std::move(out));
}

TEST(ClaimMappingTest, ToServerDropsEmptyListsAndStaysPresent) {
  std::map<std::string, std::vector<platform::UUID>> out;
  // Two claims go in and one comes out: "none" has no IDs and is dropped, while "x" keeps its IDs
  // in the configured order.
  ASSERT_FALSE(claimMappingToServer(Mapping({{"x", {kA, kB}}, {"none", {}}}), &out).HasError());
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out["x"], (std::vector<platform::UUID>{*platform::UUID::Parse(kA), *platform::UUID::Parse(kB)}));
  // The variable still holds "x" from the first call, so the empty result shows that the function
  // replaces the previous contents. A null attribute is accepted without an error.
  ASSERT_FALSE(claimMappingToServer(fw::types::MapNull(tf::Type::List(tf::Type::String())), &out).HasError());
  EXPECT_TRUE(out.empty());
}

TEST(ClaimMappingTest, FromServer) {
  // The same UUID as kA in capitals, to tell the prior spelling from the canonical one.
  const std::string upperA = "6A0A9A4E-1F49-4C0A-9B57-0F2F3E8D1C01";
  using Server = std::map<std::string, std::vector<platform::UUID>>;
  // A case gives the server's mapping, where nullopt means that none was sent, the prior
  // attribute, and the expected one. An empty list survives only if the prior value has it: "gone"
  // comes from the server alone and disappears, while "none" is in the prior value and stays.
  // Capitals are kept for the same ID, but once the server names kB instead of kA the canonical
  // text is used.
  struct Case {
    std::string name;
    std::optional<Server> server;
    fw::types::Map prior;
    fw::types::Map want;
  } cases[] = {
      {"absent mapping", std::nullopt, Mapping({}), Mapping({})},
      {"server lists in order, empty ones left out",
       Server{{"x", {*platform::UUID::Parse(kB), *platform::UUID::Parse(kA)}}, {"gone", {}}}, Mapping({}),
       Mapping({{"x", {kB, kA}}})},
      {"an empty list of the prior value stays", Server{{"x", {*platform::UUID::Parse(kA)}}}, Mapping({{"none", {}}}),
       Mapping({{"x", {kA}}, {"none", {}}})},
      {"the prior spelling of the same IDs stays", Server{{"x", {*platform::UUID::Parse(kA)}}},
       Mapping({{"x", {upperA}}}), Mapping({{"x", {upperA}}})},
      {"other IDs take the canonical text", Server{{"x", {*platform::UUID::Parse(kB)}}}, Mapping({{"x", {upperA}}}),
       Mapping({{"x", {kB}}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The raw values are compared, and the resulting map is printed in readable form when they
    // differ.
    EXPECT_EQ(claimMappingFromServer(c.server, c.prior).raw(), c.want.raw())
        << claimMappingFromServer(c.server, c.prior).ToString();
  }
}

// One deployment has one set of these settings: the cases run one by one.
TEST_F(OrganizationSyncSettingsResourceTest, Settles) {
  const std::string org = standin::kDefaultOrgID;
  // The first two cases should behave alike, as an attribute set to null counts as omitted. The
  // third combines what the server would not give back literally: capitals, braces and an empty
  // list, along with a key outside ASCII.
  const std::vector<SettleCase> cases = {
      {"mapping omitted", R"(resource "vorlad_organization_sync_settings" "s" {
  field          = "orgs"
  assign_default = true
})"},
      {"mapping null", R"(resource "vorlad_organization_sync_settings" "s" {
  field          = "orgs"
  assign_default = true
  mapping        = null
})"},
      {"mapping in capitals and braces, non-ASCII claim", R"(resource "vorlad_organization_sync_settings" "s" {
  field          = "orgs"
  assign_default = false
  mapping = {
    "équipe" = [")" + Upper(org) + R"("]
    braced   = ["{)" + org + R"(}"]
    none     = []
  }
})"},
  };
  for (const SettleCase& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases write the same settings, so without the reset one case would start from the values
    // and mapping of the one before.
    ASSERT_FALSE(standin::Shared().Reset());
    scenario::ExpectSettles({c}, [](const Workspace&) {
      // Changes the field in every case. The switch is already true in the first two, so there the
      // field alone differs; in the third the switch changes as well. The mapping is not touched
      // by this request.
      auto r = AdminClient()->PatchOrganizationIDPSyncConfig(
          platform::Context::Background(),
          vorlasdk::PatchOrganizationIDPSyncConfigRequest{.Field = "changed", .AssignDefault = true});
      // A failed ASSERT in a lambda leaves only the lambda, so ExpectSettles still runs on after
      // it.
      ASSERT_TRUE(r) << r.error().Message();
    });
  }
}

}  // namespace
}  // namespace provider

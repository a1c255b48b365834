// CLI scenarios of vorlad_provisioner_key against the stand-in.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/provider/scenario_testutil.h"

namespace provider {
namespace {

using scenario::AdminClient;
using scenario::DeleteFromStore;
using scenario::SettleCase;
using scenario::Upper;

using nlohmann::json;
using scenario::BodyOf;
using scenario::Mentions;
using scenario::RequestsTo;
using scenario::Workspace;

const std::string kKeys = std::string("/api/v2/organizations/") + standin::kDefaultOrgID + "/provisionerkeys";

class ProvisionerKeyResourceTest : public scenario::ScenarioTest {};

std::string KeyConfig(const std::string& tags) {
  return std::string(R"(resource "vorlad_provisioner_key" "k" {
  organization_id = ")") +
         standin::kDefaultOrgID + R"("
  name            = "builders"
)" + tags +
         "}\n";
}

TEST_F(ProvisionerKeyResourceTest, LifecycleReplacesOnEveryChange) {
  Workspace w;
  w.Write(KeyConfig(""));
  tfcli::Output r = w.Run("apply -auto-approve");
  ASSERT_EQ(r.status, 0) << r.output;
  std::vector<standin::Recorded> creates = RequestsTo("POST", kKeys);
  ASSERT_EQ(creates.size(), 1u);
  // No tags configured: "tags" travels as null.
  EXPECT_EQ(BodyOf(creates[0]), json({{"name", "builders"}, {"tags", nullptr}}));
  json v = w.Values("vorlad_provisioner_key.k");
  const std::string key = v["key"];
  EXPECT_FALSE(key.empty());
  EXPECT_EQ(w.Run("show").output.find(key), std::string::npos) << "the key is shown although sensitive";
  std::string out;
  EXPECT_EQ(w.PlanExitCode(&out), 0) << out;

  // Changing only the tags replaces the key.
  w.Write(KeyConfig("  tags = {}\n"));
  tfcli::Output plan = w.Run("plan");
  EXPECT_NE(plan.output.find("must be replaced"), std::string::npos) << plan.output;
  r = w.Run("apply -auto-approve");
  ASSERT_EQ(r.status, 0) << r.output;
  creates = RequestsTo("POST", kKeys);
  ASSERT_EQ(creates.size(), 2u);
  EXPECT_EQ(BodyOf(creates[1]), json({{"name", "builders"}, {"tags", json::object()}}));
  EXPECT_EQ(RequestsTo("DELETE", kKeys + "/builders").size(), 1u);
  const std::string second = w.Values("vorlad_provisioner_key.k")["key"];
  EXPECT_NE(second, key);
  EXPECT_EQ(w.PlanExitCode(&out), 0) << out;

  // The server is never asked on refresh: a key deleted there stays in the
  // state, and destroying it finds nothing left to do.
  ASSERT_FALSE(AdminClient()->DeleteProvisionerKey(platform::Context::Background(),
                                                   *platform::UUID::Parse(standin::kDefaultOrgID), "builders"));
  EXPECT_EQ(w.PlanExitCode(&out), 0) << out;
  tfcli::Output d = w.Run("destroy -auto-approve");
  EXPECT_EQ(d.status, 0) << d.output;
  // The replacement's, ours, and the destroy's (answered 404).
  EXPECT_EQ(RequestsTo("DELETE", kKeys + "/builders").size(), 3u);
  EXPECT_TRUE(w.Values("vorlad_provisioner_key.k").is_null());
}

TEST_F(ProvisionerKeyResourceTest, DestroyAndCreateFailures) {
  Workspace w;
  w.Write(KeyConfig("  tags = { os = \"linux\" }\n"));
  ASSERT_EQ(w.Run("apply -auto-approve").status, 0);
  EXPECT_EQ(BodyOf(RequestsTo("POST", kKeys).at(0))["tags"], json({{"os", "linux"}}));
  tfcli::Output d = w.Run("destroy -auto-approve");
  EXPECT_EQ(d.status, 0) << d.output;
  EXPECT_EQ(RequestsTo("DELETE", kKeys + "/builders").size(), 1u);

  // A 200 where 201 is expected is a failed create.
  ASSERT_FALSE(standin::Shared().Script(
      {{"method", "POST"}, {"path", kKeys}, {"status", 200}, {"json", {{"key", "not-really"}}}}));
  tfcli::Output r = w.Run("apply -auto-approve");
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(Mentions(r.output, "Unable to create provisioner_key, got error: ")) << r.output;
  EXPECT_TRUE(w.Values("vorlad_provisioner_key.k").is_null());

  // There is no import.
  tfcli::Output imp = w.Run("import vorlad_provisioner_key.k whatever");
  EXPECT_NE(imp.status, 0);
}

TEST_F(ProvisionerKeyResourceTest, Settles) {
  const std::string org = standin::kDefaultOrgID;
  const std::vector<SettleCase> cases = {
      {"tags omitted", R"(resource "vorlad_provisioner_key" "omitted" {
  organization_id = ")" + org +
                           R"("
  name            = "omitted"
})"},
      {"organization in capitals, tags empty", R"(resource "vorlad_provisioner_key" "upper" {
  organization_id = ")" + Upper(org) + R"("
  name            = "upper"
  tags            = {}
})"},
      {"organization in braces, tags null", R"(resource "vorlad_provisioner_key" "braced" {
  organization_id = "{)" + org + R"(}"
  name            = "braced"
  tags            = null
})"},
      {"non-ASCII tag value", R"(resource "vorlad_provisioner_key" "text" {
  organization_id = ")" + org + R"("
  name            = "text"
  tags            = { region = "Zürich", empty = "" }
})"},
  };
  // The keys deleted on the server: the refresh never asks, and destroy
  // finds nothing left to do.
  scenario::ExpectSettles(cases, [](const Workspace&) {
    json store = scenario::Store();
    for (const auto& [id, k] : store["provisioner_keys"].items()) DeleteFromStore("provisioner_keys", id);
  });
}

// Another spelling of the same organization changes the text in the state
// and keeps the key.
TEST_F(ProvisionerKeyResourceTest, OrganizationSpellingKeepsTheKey) {
  const std::string org = standin::kDefaultOrgID;
  Workspace w;
  auto config = [&](const std::string& spelled) {
    return "resource \"vorlad_provisioner_key\" \"k\" {\n  organization_id = \"" + spelled +
           "\"\n  name = \"spelled\"\n}\n";
  };
  w.Write(config(org));
  w.Apply();
  const std::string key = w.Values("vorlad_provisioner_key.k")["key"];
  w.Write(config(Upper(org)));
  w.Apply();
  EXPECT_EQ(w.Values("vorlad_provisioner_key.k")["key"], key);
  EXPECT_EQ(w.Values("vorlad_provisioner_key.k")["organization_id"], Upper(org));
  EXPECT_EQ(RequestsTo("POST", kKeys).size(), 1u) << "the key was replaced";
  w.Destroy();
}

}  // namespace
}  // namespace provider

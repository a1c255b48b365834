// CLI scenarios of vorlad_provisioner_key against the stand-in.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/provider/identity_testutil.h"

namespace provider {
namespace {

using identitytest::AdminClient;
using identitytest::BodyOf;
using identitytest::Mentions;
using identitytest::PlanExitCode;
using identitytest::RequestsTo;
using identitytest::TerraformRun;
using identitytest::TerraformWorkspace;
using nlohmann::json;

const std::string kKeys = std::string("/api/v2/organizations/") + standin::kDefaultOrgID + "/provisionerkeys";

class ProvisionerKeyResourceTest : public identitytest::StandinTest {};

std::string KeyConfig(const std::string& tags) {
  return std::string(R"(resource "vorlad_provisioner_key" "k" {
  organization_id = ")") + standin::kDefaultOrgID + R"("
  name            = "builders"
)" + tags + "}\n";
}

TEST_F(ProvisionerKeyResourceTest, LifecycleReplacesOnEveryChange) {
  TerraformWorkspace w;
  w.Write(KeyConfig(""));
  TerraformRun r = w.Run("apply", "-auto-approve");
  ASSERT_EQ(r.code, 0) << r.out;
  std::vector<standin::Recorded> creates = RequestsTo("POST", kKeys);
  ASSERT_EQ(creates.size(), 1u);
  // No tags configured: "tags" travels as null.
  EXPECT_EQ(BodyOf(creates[0]), json({{"name", "builders"}, {"tags", nullptr}}));
  json v = w.Values("vorlad_provisioner_key.k");
  const std::string key = v["key"];
  EXPECT_FALSE(key.empty());
  EXPECT_EQ(w.Run("show").out.find(key), std::string::npos) << "the key is shown although sensitive";
  std::string out;
  EXPECT_EQ(PlanExitCode(w, &out), 0) << out;

  // Changing only the tags replaces the key.
  w.Write(KeyConfig("  tags = {}\n"));
  TerraformRun plan = w.Run("plan");
  EXPECT_NE(plan.out.find("must be replaced"), std::string::npos) << plan.out;
  r = w.Run("apply", "-auto-approve");
  ASSERT_EQ(r.code, 0) << r.out;
  creates = RequestsTo("POST", kKeys);
  ASSERT_EQ(creates.size(), 2u);
  EXPECT_EQ(BodyOf(creates[1]), json({{"name", "builders"}, {"tags", json::object()}}));
  EXPECT_EQ(RequestsTo("DELETE", kKeys + "/builders").size(), 1u);
  const std::string second = w.Values("vorlad_provisioner_key.k")["key"];
  EXPECT_NE(second, key);
  EXPECT_EQ(PlanExitCode(w, &out), 0) << out;

  // The server is never asked on refresh: a key deleted there stays in the
  // state, and destroying it reports the server's answer.
  ASSERT_FALSE(AdminClient()->DeleteProvisionerKey(platform::Context::Background(),
                                                   *platform::UUID::Parse(standin::kDefaultOrgID), "builders"));
  EXPECT_EQ(PlanExitCode(w, &out), 0) << out;
  TerraformRun d = w.Run("destroy", "-auto-approve");
  EXPECT_NE(d.code, 0);
  EXPECT_TRUE(Mentions(d.out, "Unable to delete provisionerkey, got error: ")) << d.out;
  EXPECT_TRUE(Mentions(d.out, "404")) << d.out;
  EXPECT_EQ(w.Values("vorlad_provisioner_key.k")["key"], second);
}

TEST_F(ProvisionerKeyResourceTest, DestroyAndCreateFailures) {
  TerraformWorkspace w;
  w.Write(KeyConfig("  tags = { os = \"linux\" }\n"));
  ASSERT_EQ(w.Run("apply", "-auto-approve").code, 0);
  EXPECT_EQ(BodyOf(RequestsTo("POST", kKeys).at(0))["tags"], json({{"os", "linux"}}));
  TerraformRun d = w.Run("destroy", "-auto-approve");
  EXPECT_EQ(d.code, 0) << d.out;
  EXPECT_EQ(RequestsTo("DELETE", kKeys + "/builders").size(), 1u);

  // A 200 where 201 is expected is a failed create.
  ASSERT_FALSE(standin::Shared().Script(
      {{"method", "POST"}, {"path", kKeys}, {"status", 200}, {"json", {{"key", "not-really"}}}}));
  TerraformRun r = w.Run("apply", "-auto-approve");
  EXPECT_NE(r.code, 0);
  EXPECT_TRUE(Mentions(r.out, "Unable to create provisioner_key, got error: ")) << r.out;
  EXPECT_TRUE(w.Values("vorlad_provisioner_key.k").is_null());

  // There is no import.
  TerraformRun imp = w.Run("import", "vorlad_provisioner_key.k whatever");
  EXPECT_NE(imp.code, 0);
}

}  // namespace
}  // namespace provider

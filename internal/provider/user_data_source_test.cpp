// The vorlad_user data source through the CLI against the stand-in.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "internal/provider/scenario_testutil.h"
#include "platform/base/format.h"
#include "platform/base/uuid.h"
#include "test/standin/standin.h"
#include "test/tfcli/tfcli.h"

namespace provider {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::UnorderedElementsAre;
using namespace scenario;  // NOLINT

// Runs the data source through real apply and plan commands and inspects the results. One test
// covers both halves: it first reads the same user by name, by ID and by upper-case ID and expects
// identical values, then feeds in configurations that must fail and looks for the matching
// message.
class UserDataSourceTest : public ScenarioTest {
 protected:
  Workspace w_;
};

TEST_F(UserDataSourceTest, UserDataSource) {
  // The upper-case copy shows that letter case in a configured ID affects neither the lookup nor
  // the ID check, and that the state still holds the ID in its usual form.
  std::string upper = standin::kAdminUserID;
  // The cast to unsigned char is needed because std::toupper is undefined for negative char
  // values.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  w_.Write(std::string(R"(
data "vorlad_user" "by_name" {
  username = "admin"
}
data "vorlad_user" "by_id" {
  id = ")") +
           standin::kAdminUserID + R"("
}
data "vorlad_user" "by_upper_id" {
  id = ")" +
           upper + R"("
}
output "by_name" { value = data.vorlad_user.by_name }
output "by_id" { value = data.vorlad_user.by_id }
output "by_upper_id" { value = data.vorlad_user.by_upper_id }
)");
  w_.Apply();
  json outputs = w_.Show()["values"]["outputs"];
  // All three lookups must agree on every value, so one set of expectations serves them.
  for (const char* o : {"by_name", "by_id", "by_upper_id"}) {
    SCOPED_TRACE(o);
    const json& v = outputs[o]["value"];
    EXPECT_EQ(v["id"], standin::kAdminUserID);
    EXPECT_EQ(v["username"], "admin");
    EXPECT_EQ(v["name"], "Admin");
    EXPECT_EQ(v["email"], "admin@vorla.example");
    EXPECT_EQ(v["roles"], json::array({"owner"}));
    EXPECT_EQ(v["login_type"], "password");
    EXPECT_EQ(v["suspended"], false);
    EXPECT_EQ(v["organization_ids"], json::array({standin::kDefaultOrgID}));
    EXPECT_EQ(v["created_at"], 1704164645);  // 2024-01-02T03:04:05Z
  }

  struct Case {
    std::string attrs;
    std::string error;
  };
  // The first and last cases are stopped by configuration checks; the middle two pass those and
  // fail inside Read, one on the lookup and one on the user name comparison.
  const std::vector<Case> failing = {
      {"", "At least one of these attributes must be configured"},
      {"username = \"nobody\"", "User with identifier \"nobody\" not found."},
      {std::string("id = \"") + standin::kAdminUserID + "\"\n  username = \"other\"",
       "Retrieved User's username does not match the provided username"},
      {"id = \"not-a-uuid\"", "Invalid UUID"},
  };
  for (const Case& c : failing) {
    SCOPED_TRACE(c.error);
    w_.Write("data \"vorlad_user\" \"x\" {\n  " + c.attrs + "\n}\n");
    // A plan is enough, since Terraform reads a data source while planning when its configuration
    // is fully known.
    tfcli::Output r = w_.Run("plan");
    EXPECT_NE(r.status, 0);
    EXPECT_THAT(r.output, HasSubstr(c.error));
  }
}

}  // namespace
}  // namespace provider

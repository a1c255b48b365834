// CLI scenarios of the vorlad_group data source against the stand-in.
#include <string>

#include <gtest/gtest.h>

#include "internal/provider/scenario_testutil.h"

namespace provider {
namespace {

using nlohmann::json;
using scenario::AdminClient;
using scenario::Mentions;
using scenario::Workspace;

// Gives each test a server with one group, "readers", in the default organization, whose single
// member is the admin user. The expected values in LookupForms repeat what is set up here, so the
// two change together.
class GroupDataSourceTest : public scenario::ScenarioTest {
 protected:
  void SetUp() override {
    scenario::ScenarioTest::SetUp();
    // A fatal assertion in the base SetUp returns from that function only; without this check the
    // code below would go on without a working server.
    if (HasFatalFailure()) return;
    auto made = AdminClient()->CreateGroup(
        platform::Context::Background(), *platform::UUID::Parse(standin::kDefaultOrgID),
        vorlasdk::CreateGroupRequest{.Name = "readers", .DisplayName = "Readers", .QuotaAllowance = 7});
    ASSERT_TRUE(made) << made.error().Message();
    groupID = made->ID.String();
    // The member is added in a second call, by the ID that the creation returned.
    auto added = AdminClient()->PatchGroup(
        platform::Context::Background(), made->ID,
        vorlasdk::PatchGroupRequest{.AddUsers = std::vector<std::string>{standin::kAdminUserID}});
    ASSERT_TRUE(added) << added.error().Message();
  }
  // Known only once SetUp has run, so the cases that need it are put together inside the test
  // body.
  std::string groupID;
};

// Applies one configuration per way of naming the group and expects the same full result from
// each.
TEST_F(GroupDataSourceTest, LookupForms) {
  struct Case {
    std::string name;
    std::string body;
  } cases[] = {
      {"by id", "id = \"" + groupID + "\""},
      {"by name in the default organization", "name = \"readers\""},
      {"by name and organization",
       std::string("name = \"readers\"\n  organization_id = \"") + standin::kDefaultOrgID + "\""},
      // Both given: the ID decides and the name is the group's own.
      {"by id with another name", "id = \"" + groupID + "\"\n  name = \"ignored\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new workspace for each case, so that the configuration and state of one lookup play no
    // part in the next.
    Workspace w;
    w.Write("data \"vorlad_group\" \"g\" {\n  " + c.body + "\n}\n");
    tfcli::Output r = w.Run("apply -auto-approve");
    ASSERT_EQ(r.status, 0) << r.output;
    json v = w.Values("data.vorlad_group.g");
    // Fatal, because the lines below index into the value, and nlohmann's operator[] throws for a
    // text key on a value such as an array or a string.
    ASSERT_TRUE(v.is_object());
    EXPECT_EQ(v["id"], groupID);
    EXPECT_EQ(v["name"], "readers");
    EXPECT_EQ(v["organization_id"], standin::kDefaultOrgID);
    EXPECT_EQ(v["display_name"], "Readers");
    EXPECT_EQ(v["quota_allowance"], 7);
    EXPECT_EQ(v["source"], "user");
    // The size is asserted before element 0 is taken.
    ASSERT_EQ(v["members"].size(), 1u);
    const json& m = v["members"][0];
    EXPECT_EQ(m["id"], standin::kAdminUserID);
    EXPECT_EQ(m["username"], "admin");
    EXPECT_EQ(m["email"], "admin@vorla.example");
    EXPECT_EQ(m["status"], "active");
    EXPECT_EQ(m["login_type"], "password");
    // 2024-01-02T03:04:05.123456Z, the fraction dropped.
    EXPECT_EQ(m["created_at"], 1704164645);
    // Equal to the creation time in this setup; the value comes from the server's own data and not
    // from the time of the run.
    EXPECT_EQ(m["last_seen_at"], 1704164645);
  }
}

// The first two cases get as far as the server and fail in Read. The third gives an organization
// without `id` or `name` and is stopped by the config validator, and the fourth fails on the form
// of the ID.
TEST_F(GroupDataSourceTest, MissingAndInvalidLookups) {
  struct Case {
    std::string body;
    std::string want;
  } cases[] = {
      {"name = \"nosuch\"",
       std::string("Group with name nosuch not found in organization with ID ") + standin::kDefaultOrgID},
      {"id = \"0b6c1f2e-3d4a-4b5c-8d9e-0f1a2b3c4d5e\"",
       "Group with ID 0b6c1f2e-3d4a-4b5c-8d9e-0f1a2b3c4d5e not found."},
      {"organization_id = \"" + std::string(standin::kDefaultOrgID) + "\"", "Missing Attribute Configuration"},
      {"id = \"not-a-uuid\"", "Invalid UUID"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    Workspace w;
    w.Write("data \"vorlad_group\" \"g\" {\n  " + c.body + "\n}\n");
    // A plan is enough: Terraform reads a data source while planning when its configuration is
    // fully known. Status 1 is its exit code for an error.
    tfcli::Output r = w.Run("plan");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_TRUE(Mentions(r.output, c.want)) << r.output;
  }
}

}  // namespace
}  // namespace provider

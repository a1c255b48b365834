// CLI scenarios of the vorlad_organization data source against the stand-in.
#include <string>

#include <gtest/gtest.h>

#include "internal/provider/scenario_testutil.h"

namespace provider {
namespace {

using nlohmann::json;
using scenario::AdminClient;
using scenario::Mentions;
using scenario::Workspace;

class OrganizationDataSourceTest : public scenario::ScenarioTest {};

// The stand-in's default organization under the name the default lookup
// asks for.
json DefaultOrg(bool is_default) {
  return {{"id", standin::kDefaultOrgID},
          {"name", "vorla"},
          {"display_name", "Vorla"},
          {"icon", ""},
          {"description", ""},
          {"created_at", "1970-01-01T00:01:00Z"},
          {"updated_at", "1970-01-01T00:02:00.9Z"},
          {"is_default", is_default}};
}

TEST_F(OrganizationDataSourceTest, LookupForms) {
  ASSERT_FALSE(standin::Shared().Script(
      {{"method", "GET"}, {"path", "/api/v2/organizations/default"}, {"status", 200}, {"json", DefaultOrg(true)}}));
  struct Case {
    std::string name;
    std::string body;
  } cases[] = {
      {"by id", std::string("id = \"") + standin::kDefaultOrgID + "\""},
      {"by name", "name = \"vorla\""},
      {"the default", "is_default = true"},
  };
  // One organization is reached in three ways, so the checks on id, name, is_default and members
  // are shared; the two times tell which answer was used.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace w;
    w.Write("data \"vorlad_organization\" \"o\" {\n  " + c.body + "\n}\n");
    tfcli::Output r = w.Run("apply -auto-approve");
    ASSERT_EQ(r.status, 0) << r.output;
    json v = w.Values("data.vorlad_organization.o");
    ASSERT_TRUE(v.is_object());
    EXPECT_EQ(v["id"], standin::kDefaultOrgID);
    EXPECT_EQ(v["name"], "vorla");
    EXPECT_EQ(v["is_default"], true);
    EXPECT_EQ(v["members"], json::array({standin::kAdminUserID}));
    if (c.name == "the default") {
      EXPECT_EQ(v["created_at"], 60);
      EXPECT_EQ(v["updated_at"], 120);
    } else {
      EXPECT_EQ(v["created_at"], 1704164645);
    }
  }
}

TEST_F(OrganizationDataSourceTest, Refusals) {
  // The default path answers with is_default false, which the first row must refuse.
  ASSERT_FALSE(standin::Shared().Script(
      {{"method", "GET"}, {"path", "/api/v2/organizations/default"}, {"status", 200}, {"json", DefaultOrg(false)}}));
  // Asking for "renamed" yields an organization named "vorla", as the third row expects.
  ASSERT_FALSE(standin::Shared().Script(
      {{"method", "GET"}, {"path", "/api/v2/organizations/renamed"}, {"status", 200}, {"json", DefaultOrg(true)}}));
  struct Case {
    std::string body;
    std::string want;
  } cases[] = {
      {"is_default = true", "Found organization was not the default organization"},
      {"name = \"nosuch\"", "Organization with name \"nosuch\" not found."},
      {"name = \"renamed\"", "Organization name vorla does not match requested name \"renamed\""},
      {"id = \"0b6c1f2e-3d4a-4b5c-8d9e-0f1a2b3c4d5e\"",
       "Organization with ID 0b6c1f2e-3d4a-4b5c-8d9e-0f1a2b3c4d5e not found."},
      {"name = \"vorla\"\n  id = \"" + std::string(standin::kDefaultOrgID) + "\"", "Invalid Attribute Combination"},
      {"", "Missing Attribute Configuration"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    Workspace w;
    w.Write("data \"vorlad_organization\" \"o\" {\n  " + c.body + "\n}\n");
    // A plan is enough, since Terraform reads a data source with known arguments while planning.
    tfcli::Output r = w.Run("plan");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_TRUE(Mentions(r.output, c.want)) << r.output;
  }
  // The combination checks send nothing.
  EXPECT_TRUE(scenario::RequestsTo("GET", std::string("/api/v2/organizations/") + standin::kDefaultOrgID + "/members/")
                  .empty());
}

}  // namespace
}  // namespace provider

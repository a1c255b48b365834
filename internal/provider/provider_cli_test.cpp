// The provider's own configuration and its executable, through the CLI.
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

// GoogleTest builds a new fixture for each test, so tests do not share w_, but the cases looped
// over inside one test do.
class ProviderCliTest : public ScenarioTest {
 protected:
  Workspace w_;
};

// Terraform reads a data source during plan, so a plan over this text has to configure the
// provider and query the server, without creating anything.
const char kAdminData[] = R"(
data "vorlad_user" "admin" {
  username = "admin"
}
)";

// Each case writes a provider block, changes the environment, runs a real plan, and then checks
// the exit status, the error text and, where it is given, the number of lookups of the current
// user. That number shows whether Configure stopped before the network, as with a missing token
// (0), or reached the server, as with a wrong token (1).
TEST_F(ProviderCliTest, ProviderConfiguration) {
  const std::string url = standin::Shared().URL();
  const std::string port = url.substr(url.rfind(':') + 1);
  struct Case {
    const char* name;
    std::string provider;
    // The value "<unset>" removes the variable, while "" sets it to the empty text. Variables not
    // named here are left as the workspace has them.
    std::map<std::string, std::string> env;
    std::string error;  // empty: the plan succeeds
    int me_lookups;     // GET /api/v2/users/me during the run, -1: not checked
  };
  const std::vector<Case> cases = {
      {"from the environment", "provider \"vorlad\" {}\n", {}, "", -1},
      {"from the block",
       "provider \"vorlad\" {\n  url = \"" + url + "\"\n  token = \"" + standin::kAdminToken + "\"\n}\n",
       {{"VORLA_URL", "<unset>"}, {"VORLA_SESSION_TOKEN", "<unset>"}},
       "",
       -1},
      {"empty url text falls back", "provider \"vorlad\" {\n  url = \"\"\n  token = \"\"\n}\n", {}, "", -1},
      {"localhost gets http",
       "provider \"vorlad\" {\n  url = \"localhost:" + port + "\"\n}\n",
       {{"VORLA_URL", "<unset>"}},
       "",
       -1},
      {"other hosts get https",
       "provider \"vorlad\" {\n  url = \"127.0.0.1:" + port + "\"\n}\n",
       {{"VORLA_URL", "<unset>"}},
       "failed to get default organization ID: ",
       -1},
      {"url unset",
       "provider \"vorlad\" {}\n",
       {{"VORLA_URL", "<unset>"}, {"VORLA_SESSION_TOKEN", "<unset>"}},
       "url or $VORLA_URL is required",
       0},
      {"token unset",
       "provider \"vorlad\" {}\n",
       {{"VORLA_SESSION_TOKEN", "<unset>"}},
       "token or $VORLA_SESSION_TOKEN is required",
       0},
      // An empty VORLA_URL becomes "https://": no host, so nothing is sent.
      {"empty VORLA_URL is refused",
       "provider \"vorlad\" {}\n",
       {{"VORLA_URL", ""}},
       "url is not a valid URL: \"https://\" has no host",
       0},
      {"wrong token",
       "provider \"vorlad\" {}\n",
       {{"VORLA_SESSION_TOKEN", "nope"}},
       "failed to get default organization ID: ",
       1},
      {"default organization looked up", "provider \"vorlad\" {}\n", {}, "", 1},
      {"default organization configured",
       "provider \"vorlad\" {\n  default_organization_id = \"" + std::string(standin::kDefaultOrgID) + "\"\n}\n",
       {},
       "",
       0},
      {"default organization not a UUID",
       "provider \"vorlad\" {\n  default_organization_id = \"x\"\n}\n",
       {},
       "invalid UUID length: 1",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Run before each case so that the count at the end covers this case's plan alone.
    ASSERT_FALSE(standin::Shared().Reset());
    tfcli::EnvChanges env;
    for (const auto& [k, v] : c.env) {
      // Unset and empty have to stay apart, because Configure answers them differently: an unset
      // VORLA_URL gives "url or $VORLA_URL is required", an empty one gives the "has no host"
      // error.
      if (v == "<unset>") {
        env[k] = std::nullopt;
      } else {
        env[k] = v;
      }
    }
    w_.Write(kAdminData, c.provider);
    tfcli::Output r = w_.Run("plan", env);
    if (c.error.empty()) {
      EXPECT_EQ(r.status, 0) << r.output;
    } else {
      EXPECT_NE(r.status, 0) << r.output;
      EXPECT_THAT(r.output, HasSubstr(c.error));
    }
    if (c.me_lookups >= 0) {
      // Terraform configures the provider once per plan.
      EXPECT_EQ(CountRequests("GET", "/api/v2/users/me"), c.me_lookups);
    }
  }
}

// The scripted reply is a valid user with an empty organization list, so the lookup itself
// succeeds and Configure fails at its check of the list. ConfigureDefaultOrganization covers the
// variant where the list is null.
TEST_F(ProviderCliTest, UserWithoutOrganizations) {
  ASSERT_FALSE(standin::Shared().Script({{"method", "GET"},
                                         {"path", "/api/v2/users/me"},
                                         {"status", 200},
                                         {"json",
                                          {{"id", standin::kAdminUserID},
                                           {"username", "admin"},
                                           {"email", "admin@vorla.example"},
                                           {"organization_ids", json::array()},
                                           {"roles", json::array()}}}}));
  w_.Write(kAdminData);
  tfcli::Output r = w_.Run("plan");
  EXPECT_NE(r.status, 0);
  EXPECT_THAT(r.output, HasSubstr("Client Error"));
  EXPECT_THAT(r.output, HasSubstr("User is not associated with any organizations"));

  // A configured default organization asks the server nothing at start.
  w_.Write(kAdminData,
           "provider \"vorlad\" {\n  default_organization_id = \"" + std::string(standin::kDefaultOrgID) + "\"\n}\n");
  r = w_.Run("plan");
  EXPECT_EQ(r.status, 0) << r.output;
}

// Follows a client request from the SDK logger that Configure installs, through the provider's log
// sink, into Terraform's own log file.
TEST_F(ProviderCliTest, ClientRequestsReachTerraformLog) {
  const std::filesystem::path log = w_.dir() / "tf.log";
  w_.env()["TF_LOG"] = "DEBUG";
  // Terraform writes its log to this file instead of stderr, which keeps it out of r.output.
  w_.env()["TF_LOG_PATH"] = log.string();
  w_.Write(kAdminData);
  tfcli::Output r = w_.Run("plan");
  ASSERT_EQ(r.status, 0) << r.output;
  std::ifstream in(log);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  // Without this flag the test would pass on a log that has no request lines, because the checks
  // in the loop would never run.
  bool found = false;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("sdk request") == std::string::npos) continue;
    found = true;
    // The level comes from the logger Configure sets on the client, which is made at debug level.
    EXPECT_THAT(line, HasSubstr("[DEBUG]")) << line;
    EXPECT_THAT(line, HasSubstr("/api/v2/users/")) << line;
  }
  EXPECT_TRUE(found) << "no sdk request line in the log";
  EXPECT_THAT(text, HasSubstr("sdk response"));
  // Checked against the whole log and not only the request lines, so the token may not turn up in
  // any other message either.
  EXPECT_THAT(text, Not(HasSubstr(standin::kAdminToken)));
}

// The executable's own command line, without terraform.
TEST(ExecutableTest, CommandLine) {
  // The output field is a fragment to look for, not the full text. Flag errors are expected to
  // exit with 2, and a start outside Terraform with 1.
  struct Case {
    std::string args;
    int status;
    std::string output;
  };
  const std::vector<Case> cases = {
      {"-help", 0, "-debug"},
      {"-nope", 2, "flag provided but not defined: -nope"},
      {"-debug=maybe", 2, "invalid boolean value"},
      {"", 1, "This binary is a plugin."},  // no magic cookie: not started by terraform
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    tfcli::Command cmd;
    cmd.argv = tfcli::SplitArgs(c.args);
    // SplitArgs yields the arguments alone, so the executable's path goes in front as argv[0]. For
    // the empty case the path is the whole command line.
    cmd.argv.insert(cmd.argv.begin(), VORLAD_PROVIDER_PATH);
    // Removed so that a cookie inherited from the surrounding environment cannot make the last
    // case look like a start by Terraform.
    cmd.env["TF_PLUGIN_MAGIC_COOKIE"] = std::nullopt;
    // A plugin that did start serving would wait for its host, so the limit turns such a hang into
    // a failed assertion.
    cmd.limit = std::chrono::seconds(20);
    tfcli::Output run = tfcli::Exec(cmd);
    ASSERT_FALSE(run.timed_out) << run.output;
    const std::string& out = run.output;
    EXPECT_EQ(run.status, c.status) << out;
    EXPECT_THAT(out, HasSubstr(c.output));
  }
}

}  // namespace
}  // namespace provider

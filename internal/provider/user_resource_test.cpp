// The vorlad_user resource through the CLI against the stand-in.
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

// GoogleTest builds a new fixture object for every test, so each test gets its own w_. Within a
// test every apply starts from the state the previous step left, so steps cannot be reordered or
// dropped on their own.
class UserResourceTest : public ScenarioTest {
 protected:
  Workspace w_;
};

// Leaves login_type out, so that the test can see the default, "none". Name, roles and suspension
// are all set because each of them costs the create a request of its own.
const char kUserV1[] = R"(
resource "vorlad_user" "x" {
  username  = "alice"
  name      = "Alice Liddell"
  email     = "alice@vorla.example"
  roles     = ["template-admin", "auditor"]
  suspended = true
}
)";

// Differs from the first text in ways that matter later: the login type changes, which forces a
// replacement, and name and suspended are left out, so their defaults apply. The e-mail address
// stays the same.
const char kUserV2[] = R"(
resource "vorlad_user" "x" {
  username   = "alice2"
  email      = "alice@vorla.example"
  roles      = ["owner"]
  login_type = "password"
  password   = "SomeSecret-123"
}
)";

// Carries one user through create, replacement, update in place, activation, refused e-mail
// change, outside deletion and destroy. The ids kept along the way, id and then id2, are what
// tells a replacement from an update, since the user name changes in both.
TEST_F(UserResourceTest, UserLifecycle) {
  w_.Write(kUserV1);
  w_.Apply();
  auto users = ServerUsers();
  // The presence is asserted before the lookups because operator[] would add an empty entry for a
  // missing name, and the checks after it would then fail with misleading values.
  ASSERT_TRUE(users.count("alice"));
  {
    // Create, then profile, roles and (asked for) the suspension, in order.
    const std::string base = "/api/v2/users";
    const std::string uid = users["alice"]["id"];
    // The whole list is compared, so an extra or repeated change fails the test as well as a wrong
    // order.
    EXPECT_EQ(Changes(), (std::vector<std::string>{"POST " + base, "PUT " + base + "/" + uid + "/profile",
                                                   "PUT " + base + "/" + uid + "/roles",
                                                   "PUT " + base + "/" + uid + "/status/suspend"}));
  }
  ASSERT_TRUE(users.count("alice"));
  EXPECT_EQ(users["alice"]["name"], "Alice Liddell");
  EXPECT_EQ(users["alice"]["status"], "suspended");
  EXPECT_EQ(users["alice"]["login_type"], "none");
  EXPECT_THAT(RoleNames(users["alice"]), UnorderedElementsAre("template-admin", "auditor"));
  json state = w_.Resource("vorlad_user.x");
  const std::string id = state["values"]["id"];
  EXPECT_EQ(id, users["alice"]["id"]);
  EXPECT_EQ(state["values"]["login_type"], "none");
  EXPECT_EQ(state["values"]["suspended"], true);

  // A changed login type replaces the user; the new one is active and its
  // profile name defaults to the user name.
  w_.Write(kUserV2);
  w_.Apply();
  users = ServerUsers();
  EXPECT_FALSE(users.count("alice"));
  ASSERT_TRUE(users.count("alice2"));
  EXPECT_EQ(users["alice2"]["name"], "alice2");
  EXPECT_NE(users["alice2"]["status"], "suspended");
  EXPECT_THAT(RoleNames(users["alice2"]), UnorderedElementsAre("owner"));
  const std::string id2 = w_.Resource("vorlad_user.x")["values"]["id"];
  // A new id proves that alice was replaced and not just renamed to alice2.
  EXPECT_NE(id2, id);
  // Changes() still holds the requests of the first apply, so the one status call expected here is
  // the suspension of alice. A status call for alice2 would make it 2.
  int statusCalls = 0;
  for (const std::string& c : Changes()) statusCalls += c.find("/status/") != std::string::npos;
  EXPECT_EQ(statusCalls, 1) << "an active user was created with a status call";

  // An update in place: name, roles, suspension; the password is sent again.
  w_.Write(R"(
resource "vorlad_user" "x" {
  username   = "alice3"
  name       = "Alice"
  email      = "alice@vorla.example"
  login_type = "password"
  password   = "SomeSecret-123"
  suspended  = true
}
)");
  w_.Apply();
  users = ServerUsers();
  ASSERT_TRUE(users.count("alice3"));
  // The id is still id2, so the rename went through as an update in place.
  EXPECT_EQ(users["alice3"]["id"], id2);
  EXPECT_EQ(users["alice3"]["name"], "Alice");
  EXPECT_EQ(users["alice3"]["status"], "suspended");
  // The configuration no longer mentions roles, and the "owner" role is gone: leaving roles out
  // means no roles, not "keep what the server has".
  EXPECT_TRUE(RoleNames(users["alice3"]).empty());
  // The path holds id2, so calls for other users do not count. The password text is the same as in
  // the previous configuration, so the request cannot come from a difference in it.
  EXPECT_GE(CountRequests("PUT", "/api/v2/users/" + id2 + "/password"), 1);

  // Unsuspending activates.
  w_.Write(R"(
resource "vorlad_user" "x" {
  username   = "alice3"
  name       = "Alice"
  email      = "alice@vorla.example"
  login_type = "password"
  password   = "SomeSecret-123"
}
)");
  // Leaving suspended out works like false here: the user suspended by the previous step becomes
  // active again.
  w_.Apply();
  EXPECT_EQ(ServerUsers()["alice3"]["status"], "active");

  // The server cannot change an e-mail address: the plan warns, the update
  // in place refuses before any request.
  w_.Write(R"(
resource "vorlad_user" "x" {
  username   = "alice3"
  name       = "Alice"
  email      = "other@vorla.example"
  login_type = "password"
  password   = "SomeSecret-123"
}
)");
  tfcli::Output r = w_.Run("plan");
  // A plain plan exits with 0 even when it finds changes, so 0 together with the text below means
  // a warning and not an error.
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_THAT(r.output, HasSubstr("Warning: Cannot Change User Email"));
  // Taken after the plan and before the refused apply, so that the comparison below covers the
  // apply alone.
  const int changesBefore = static_cast<int>(Changes().size());
  r = w_.Run("apply -auto-approve");
  EXPECT_NE(r.status, 0);
  EXPECT_THAT(r.output, HasSubstr("Error: Cannot Change User Email"));
  EXPECT_EQ(static_cast<int>(Changes().size()), changesBefore) << "the refused update sent a request";

  // Deleted behind Terraform's back: the refresh warns, the apply recreates.
  w_.Write(R"(
resource "vorlad_user" "x" {
  username   = "alice3"
  name       = "Alice"
  email      = "alice@vorla.example"
  login_type = "password"
  password   = "SomeSecret-123"
}
)");
  // Goes through the API client and not the CLI, so the Terraform state still holds id2 after the
  // user is gone. An Error converts to true when it holds a failure, hence ASSERT_FALSE.
  ASSERT_FALSE(AdminClient()->DeleteUser(platform::Context::Background(), *platform::UUID::Parse(id2)));
  r = w_.Run("plan -detailed-exitcode");
  // With -detailed-exitcode, 0 means no changes, 1 an error and 2 a plan with changes. The 2 shows
  // that the missing user did not fail the refresh and is planned to be made again.
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_THAT(r.output, HasSubstr("not found. Marking as"));
  w_.Apply();
  users = ServerUsers();
  ASSERT_TRUE(users.count("alice3"));
  // The user name is unchanged, so only the id can show that this is a new user.
  EXPECT_NE(users["alice3"]["id"], id2);

  r = w_.Run("destroy -auto-approve");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_FALSE(ServerUsers().count("alice3"));
}

// Covers the password rule from both sides: login type "password" without a password, and another
// login type with one.
TEST_F(UserResourceTest, CreateChecksPasswordBeforeAnyChange) {
  struct Case {
    const char* attrs;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"login_type = \"password\"", "Password is required when login_type is 'password'"},
      {"login_type = \"github\"\n  password = \"x\"", "Password is only allowed when login_type is 'password'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    ASSERT_FALSE(standin::Shared().Reset());
    w_.Write(std::string("resource \"vorlad_user\" \"x\" {\n  username = \"bob\"\n  email = \"b@x.example\"\n  ") +
             c.attrs + "\n}\n");
    tfcli::Output r = w_.Run("apply -auto-approve");
    EXPECT_NE(r.status, 0);
    EXPECT_THAT(r.output, HasSubstr("Data Error"));
    EXPECT_THAT(r.output, HasSubstr(c.error));
    // No POST means the refusal came before the user existed, so nothing is left behind on the
    // server.
    EXPECT_EQ(CountRequests("POST", "/api/v2/users"), 0);
  }
}

TEST_F(UserResourceTest, EmptyNameAndImportedLoginType) {
  // A configured empty name is what the plan promises, so it is what the
  // server gets.
  w_.Write(R"(
resource "vorlad_user" "x" {
  username   = "erin"
  name       = ""
  email      = "erin@vorla.example"
  login_type = "password"
  password   = "Erin-Secret-1"
}
)");
  w_.Apply();
  // An empty name is a value of its own. It must not fall back to the user name, as an omitted
  // name does for alice2 above.
  EXPECT_EQ(ServerUsers()["erin"]["name"], "");

  // Imported under a configuration that leaves the login type out: the
  // default differs from the server's and cannot be applied in place, so
  // the plan replaces the user rather than promise an update it cannot make.
  ASSERT_EQ(w_.Run("state rm vorlad_user.x").status, 0);
  // The "state rm" above only makes Terraform forget erin; the user stays on the server with login
  // type "password" and can be imported below.
  w_.Write(R"(
resource "vorlad_user" "x" {
  username = "erin"
  name     = ""
  email    = "erin@vorla.example"
}
)");
  ASSERT_EQ(w_.Run("import vorlad_user.x erin").status, 0);
  tfcli::Output r = w_.Run("plan");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_THAT(r.output, HasSubstr("must be replaced"));
  w_.Apply();
  // The login type went from "password" to "none", which proves that the apply carried out the
  // planned replacement.
  EXPECT_EQ(ServerUsers()["erin"]["login_type"], "none");
  ASSERT_EQ(w_.Run("destroy -auto-approve").status, 0);
}

TEST_F(UserResourceTest, UpdateResendsPasswordAndAcceptsTheSameOne) {
  // Only the name is a parameter, so two applies with different names differ in nothing but the
  // name, and the password is the same each time.
  const char* config = R"(
resource "vorlad_user" "x" {
  username   = "frank"
  name       = "%s"
  email      = "frank@vorla.example"
  login_type = "password"
  password   = "Frank-Secret-1"
}
)";
  w_.Write(platform::Sprintf(config, "Frank"));
  w_.Apply();
  const std::string id = w_.Resource("vorlad_user.x")["values"]["id"];
  // Scripted only now because the path needs the id, which is known after the first apply. The
  // update has to accept this 400 as success; the second script below has the same status with
  // another message and must fail, so the message decides.
  ASSERT_FALSE(standin::Shared().Script({{"method", "PUT"},
                                         {"path", "/api/v2/users/" + id + "/password"},
                                         {"status", 400},
                                         {"json", {{"message", "New password cannot match old password."}}}}));
  w_.Write(platform::Sprintf(config, "Frank F"));
  w_.Apply();
  EXPECT_EQ(ServerUsers()["frank"]["name"], "Frank F");
  // Exactly one over both applies: the create sets the password without this call, and the update,
  // which changed only the name, sends it once.
  EXPECT_EQ(CountRequests("PUT", "/api/v2/users/" + id + "/password"), 1);

  // Any other refusal fails the update.
  ASSERT_FALSE(standin::Shared().Script({{"method", "PUT"},
                                         {"path", "/api/v2/users/" + id + "/password"},
                                         {"status", 400},
                                         {"json", {{"message", "Password is too weak."}}}}));
  // The name has to change again. With an unchanged configuration Terraform would plan no update,
  // and the scripted refusal would never be met.
  w_.Write(platform::Sprintf(config, "Frank G"));
  tfcli::Output r = w_.Run("apply -auto-approve");
  EXPECT_NE(r.status, 0);
  EXPECT_THAT(r.output, HasSubstr("Unable to update password, got error: "));
  ASSERT_FALSE(standin::Shared().Reset());
}

// A create takes several requests. When one after the POST fails, the user already exists, so it
// must be saved in the state or Terraform would lose track of it.
TEST_F(UserResourceTest, FailureAfterCreateKeepsTheUserTainted) {
  w_.Write(R"(
resource "vorlad_user" "x" {
  username = "carol"
  email    = "carol@vorla.example"
  roles    = ["auditor"]
}
)");
  // The wildcard is needed because the id is not known before the create. The POST is not matched,
  // so the user is made, and the first PUT, the profile, gets the 500. With "times" at 1 the later
  // apply can succeed.
  ASSERT_FALSE(standin::Shared().Script({{"method", "PUT"},
                                         {"path", "/api/v2/users/*"},
                                         {"status", 500},
                                         {"json", {{"message", "boom"}}},
                                         {"times", 1}}));
  tfcli::Output r = w_.Run("apply -auto-approve");
  EXPECT_NE(r.status, 0);
  EXPECT_THAT(r.output, HasSubstr("Unable to update newly created user profile, got error: "));
  json state = w_.Resource("vorlad_user.x");
  ASSERT_FALSE(state.is_null()) << "the created user is not tracked";
  EXPECT_EQ(state["values"]["id"], ServerUsers()["carol"]["id"]);
  r = w_.Run("plan");
  // Terraform taints a resource whose create reports an error but still returns a state, and a
  // tainted resource is replaced by the next apply.
  EXPECT_THAT(r.output, HasSubstr("tainted"));
  w_.Apply();  // replaces the tainted user
  w_.ExpectNoChanges();
  auto users = ServerUsers();
  ASSERT_TRUE(users.count("carol"));
  // Roles are sent after the profile, so finding them shows that the second create got past the
  // step that failed before.
  EXPECT_THAT(RoleNames(users["carol"]), UnorderedElementsAre("auditor"));
  ASSERT_EQ(w_.Run("destroy -auto-approve").status, 0);
}

TEST_F(UserResourceTest, ImportByIDAndUserName) {
  w_.Write(R"(
resource "vorlad_user" "x" {
  username = "dave"
  name     = "Dave"
  email    = "dave@vorla.example"
  roles    = ["user-admin"]
}
)");
  w_.Apply();
  const std::string id = w_.Resource("vorlad_user.x")["values"]["id"];
  std::string upper = id;
  // std::toupper is undefined for negative values other than EOF, so the char goes through
  // unsigned char first.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  struct Case {
    const char* name;
    std::string import_id;
    std::string state_id;
  };
  // The state keeps a UUID as it was typed, so the import in capitals leaves capitals in the
  // state. A user name is looked up and gives the id in the server's spelling.
  const std::vector<Case> cases = {
      {"by UUID", id, id},
      {"by UUID in capitals", upper, upper},
      {"by user name", "dave", id},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Terraform refuses to import to an address that is already in the state, so each case first
    // drops the entry left by the apply or by the case before.
    ASSERT_EQ(w_.Run("state rm vorlad_user.x").status, 0);
    tfcli::Output r = w_.Run("import vorlad_user.x " + c.import_id);
    ASSERT_EQ(r.status, 0) << r.output;
    json state = w_.Resource("vorlad_user.x");
    EXPECT_EQ(state["values"]["id"], c.state_id);
    EXPECT_EQ(state["values"]["username"], "dave");
    EXPECT_EQ(state["values"]["name"], "Dave");
    EXPECT_EQ(state["values"]["login_type"], "none");
    // For the capitals case this also shows that a difference in letter case alone is not planned
    // as a change.
    w_.ExpectNoChanges();
  }
  ASSERT_EQ(w_.Run("state rm vorlad_user.x").status, 0);
  tfcli::Output r = w_.Run("import vorlad_user.x nobody-here");
  EXPECT_NE(r.status, 0);
  EXPECT_THAT(r.output, HasSubstr("Invalid import ID format, expected a single UUID or a valid username"));
  // The state was emptied for the failed import. Without this import the destroy would have
  // nothing to delete and dave would stay on the server.
  ASSERT_EQ(w_.Run("import vorlad_user.x " + id).status, 0);
  ASSERT_EQ(w_.Run("destroy -auto-approve").status, 0);
}

// The e-mail refusal stops only an update in place: a replacement (asked
// for, or forced by a new login type) and a destroy go through.
TEST_F(UserResourceTest, EmailChangeByReplacementAndDestroy) {
  // Neither login type used below is "password", so the configuration must not carry a password.
  auto config = [](const std::string& email, const std::string& login) {
    return "resource \"vorlad_user\" \"a\" {\n  username = \"mailer\"\n  email = \"" + email + "\"\n  login_type = \"" +
           login + "\"\n}\n";
  };
  w_.Write(config("one@vorla.example", "none"));
  w_.Apply();
  const std::string first = w_.Values("vorlad_user.a")["id"];

  w_.Write(config("two@vorla.example", "none"));
  // Without -replace the new address would be planned as an update in place, and that is refused.
  w_.Apply("-replace=vorlad_user.a");
  EXPECT_NE(w_.Values("vorlad_user.a")["id"], first);
  EXPECT_EQ(ServerUsers()["mailer"]["email"], "two@vorla.example");

  w_.Write(config("three@vorla.example", "github"));
  // No -replace this time: going from "none" to "github" forces the replacement by itself, and the
  // new address goes along with it.
  w_.Apply();
  EXPECT_EQ(ServerUsers()["mailer"]["email"], "three@vorla.example");
  EXPECT_EQ(ServerUsers()["mailer"]["login_type"], "github");

  // Changed outside Terraform: the configuration no longer matches the
  // state, and destroy still runs.
  PatchStore("users", ServerUsers()["mailer"]["id"], {{"email", "outside@vorla.example"}});
  tfcli::Output r = w_.Run("destroy -auto-approve");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_FALSE(ServerUsers().count("mailer"));
}

TEST_F(UserResourceTest, Settles) {
  // The cases cover the different ways to give no value, omitted, empty and null, because each may
  // come back from the server in another form than the one configured.
  const std::vector<SettleCase> cases = {
      {"optional attributes omitted", R"(resource "vorlad_user" "omitted" {
  username = "omitted"
  email    = "omitted@vorla.example"
})"},
      {"empty texts and empty roles", R"(resource "vorlad_user" "empty" {
  username = "empty"
  name     = ""
  email    = "empty@vorla.example"
  roles    = []
})"},
      {"null and a password", R"(resource "vorlad_user" "nulls" {
  username   = "nulls"
  name       = null
  email      = "nulls@vorla.example"
  roles      = null
  login_type = "password"
  password   = "Nulls-Secret-1"
  suspended  = null
})"},
      {"non-ASCII text, suspended", R"(resource "vorlad_user" "text" {
  username  = "text"
  name      = "Zoë Ångström 日本"
  email     = "text@vorla.example"
  roles     = ["auditor"]
  suspended = true
})"},
  };
  ExpectSettles(cases, [](const Workspace&) {
    for (const auto& [name, u] : ServerUsers()) {
      // The admin account is not made by any of these configurations, so it is left alone. Every
      // other user is renamed whatever its user name, which lets one callback serve all the cases.
      if (name != "admin") PatchStore("users", u["id"], {{"name", "Renamed Outside"}});
    }
  });
}

}  // namespace
}  // namespace provider

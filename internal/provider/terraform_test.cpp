// Scenarios through the real terraform CLI: the built provider, handed to
// terraform with a dev_overrides CLI configuration, against the stand-in
// Vorla API. Skipped when terraform is not on PATH.
#include <filesystem>
#include <fstream>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/base/format.h"
#include "platform/http/client.h"
#include "platform/http/url.h"
#include "test/standin/standin.h"
#include "test/tfcli/tfcli.h"
#include "vorlasdk/client.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::UnorderedElementsAre;

using CliRun = tfcli::Output;

class ProviderCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip leaves SetUp before work_ exists, which is why TearDown has to cope with a null
    // pointer.
    TFCLI_REQUIRE_TERRAFORM("provider CLI scenarios SKIPPED");
    // Reset returns an error, so false means success. Without it, requests recorded for an earlier
    // test would be counted in this one.
    ASSERT_FALSE(standin::Shared().Reset());
    work_ = std::make_unique<tfcli::Workdir>("/tmp/vorlad-cli-");
    ASSERT_TRUE(work_->ok());
    dir_ = work_->path();
    // A dev_overrides entry names the directory that holds the provider binary, not the binary,
    // hence parent_path().
    work_->WriteCliConfig("registry.terraform.io/vorla/vorlad", fs::path(VORLAD_PROVIDER_PATH).parent_path());
    // Terraform() reads this map at every run, so a test can change entries between two commands.
    env_ = {{"VORLA_URL", standin::Shared().URL()}, {"VORLA_SESSION_TOKEN", standin::kAdminToken}};
  }

  void TearDown() override {
    if (!work_) return;
    // The search covers scenarios that expect a failing command too: a nonzero exit caused by a
    // broken provider must not pass for the error the test wanted.
    std::vector<std::string> bad = tfcli::ProviderFaultTexts();
    bad.push_back("Provider returned invalid result");
    for (const std::string& b : bad) {
      EXPECT_THAT(work_->transcript(), Not(HasSubstr(b)));
    }
    // Comes after the search so that a fault text found there also keeps the directory for
    // inspection.
    if (HasFailure()) work_->Keep();
  }

  // `body` follows the terraform block; `provider` is the provider block.
  void WriteConfig(const std::string& body, const std::string& provider = "provider \"vorlad\" {}\n") {
    // Each call replaces the whole configuration. A resource missing from the new text is
    // therefore one that the next apply destroys.
    work_->WriteMain(tfcli::RequiredProviders("vorlad", "vorla/vorlad") + provider + body);
  }

  // Runs `terraform <args>` in the test's directory with env_ (an empty
  // value is set empty; a name mapped to "<unset>" is removed).
  CliRun Terraform(const std::string& args) {
    tfcli::EnvChanges env;
    for (const auto& [k, v] : env_) {
      if (v == "<unset>") {
        // nullopt removes the variable, while an empty string leaves it set. The provider tells
        // the two apart: an unset VORLA_URL is reported as required, an empty one is taken as the
        // value.
        env[k] = std::nullopt;
      } else {
        env[k] = v;
      }
    }
    return work_->Run(args, env);
  }

  void Apply() {
    CliRun r = Terraform("apply -input=false -auto-approve");
    // A fatal assertion returns from this helper only. The calling test goes on, with the failure
    // recorded.
    ASSERT_EQ(r.status, 0) << r.output;
  }

  // After every apply: the plan finds nothing to do.
  void ExpectNoChanges() {
    // With -detailed-exitcode, 0 means no changes, 1 an error and 2 pending changes, so one
    // comparison rules out both a failed plan and a difference.
    CliRun r = Terraform("plan -input=false -detailed-exitcode");
    EXPECT_EQ(r.status, 0) << r.output;
  }

  json ShowJSON() {
    CliRun r = Terraform("show -json");
    EXPECT_EQ(r.status, 0) << r.output;
    // The false argument turns off exceptions: text that is not JSON yields a discarded value,
    // which the next line reports together with the output.
    json j = json::parse(r.output, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << r.output;
    return j;
  }

  // The state entry of `address`, or null.
  json Resource(const std::string& address) {
    json j = ShowJSON();
    // Indexing a non-const json adds a missing key as null, and iterating over null visits
    // nothing. A state without resources therefore ends at the null result below. Resources of
    // child modules are not searched.
    for (const json& res : j["values"]["root_module"]["resources"]) {
      if (res["address"] == address) return res;
    }
    return json();
  }

  // The stand-in's users by user name.
  std::map<std::string, json> ServerUsers() {
    std::map<std::string, json> out;
    auto body = standin::Shared().Call("GET", "/__standin/store", "");
    EXPECT_TRUE(body);
    if (!body) return out;
    json store = json::parse(*body);
    // The store is keyed by ID and this map by user name, so a renamed user is found under the new
    // name only. The result is a snapshot; tests fetch it again after each apply.
    for (const auto& [id, u] : store["users"].items()) out[u["username"]] = u;
    return out;
  }

  // Keeps the server's order, so callers compare without regard to order.
  std::vector<std::string> RoleNames(const json& user) {
    std::vector<std::string> out;
    for (const json& r : user["roles"]) out.push_back(r["name"]);
    return out;
  }

  int CountRequests(const std::string& method, const std::string& path) {
    auto recs = standin::Shared().Requests();
    EXPECT_TRUE(recs);
    int n = 0;
    if (recs) {
      // The comparison adds 0 or 1. The path must match in full, and the count runs from the last
      // reset, not from the last command.
      for (const auto& r : *recs) n += r.method == method && r.path == path;
    }
    return n;
  }

  // The requests that change something, as "METHOD path", in order, since
  // the stand-in was last reset.
  std::vector<std::string> Changes() {
    auto recs = standin::Shared().Requests();
    EXPECT_TRUE(recs);
    std::vector<std::string> out;
    if (recs) {
      for (const auto& r : *recs) {
        if (r.method != "GET") out.push_back(r.method + " " + r.path);
      }
    }
    return out;
  }

  // A client of our own, for changes behind Terraform's back.
  std::shared_ptr<vorlasdk::Client> AdminClient() {
    auto c = std::make_shared<vorlasdk::Client>(*platform::http::URL::Parse(standin::Shared().URL()),
                                                std::make_shared<platform::http::Client>());
    c->SetSessionToken(standin::kAdminToken);
    return c;
  }

  // Null until SetUp has passed the terraform check.
  std::unique_ptr<tfcli::Workdir> work_;
  fs::path dir_;
  std::map<std::string, std::string> env_;
};

// A plan reads this data source, which makes Terraform configure the provider and so reach the
// start-up checks. It looks the user up by name and adds nothing to the count of /users/me
// requests, as the case that expects 0 shows.
const char kAdminData[] = R"(
data "vorlad_user" "admin" {
  username = "admin"
}
)";

TEST_F(ProviderCliTest, ProviderConfiguration) {
  const std::string url = standin::Shared().URL();
  const std::string port = url.substr(url.rfind(':') + 1);
  struct Case {
    const char* name;
    std::string provider;
    std::map<std::string, std::string> env;
    std::string error;  // empty: the plan succeeds
    int me_lookups;     // GET /api/v2/users/me during the run, -1: not checked
  };
  const std::vector<Case> cases = {
      {"from the environment", "provider \"vorlad\" {}\n", {}, "", -1},
      {"from the block",
       "provider \"vorlad\" {\n  url = \"" + url + "\"\n  token = \"" + standin::kAdminToken + "\"\n}\n",
       {{"VORLA_URL", "<unset>"}, {"VORLA_SESSION_TOKEN", "<unset>"}}, "", -1},
      {"empty url text falls back",
       "provider \"vorlad\" {\n  url = \"\"\n  token = \"\"\n}\n", {}, "", -1},
      {"localhost gets http", "provider \"vorlad\" {\n  url = \"localhost:" + port + "\"\n}\n",
       {{"VORLA_URL", "<unset>"}}, "", -1},
      {"other hosts get https", "provider \"vorlad\" {\n  url = \"127.0.0.1:" + port + "\"\n}\n",
       {{"VORLA_URL", "<unset>"}}, "failed to get default organization ID: ", -1},
      {"url unset", "provider \"vorlad\" {}\n", {{"VORLA_URL", "<unset>"}, {"VORLA_SESSION_TOKEN", "<unset>"}},
       "url or $VORLA_URL is required", 0},
      {"token unset", "provider \"vorlad\" {}\n", {{"VORLA_SESSION_TOKEN", "<unset>"}},
       "token or $VORLA_SESSION_TOKEN is required", 0},
      {"empty VORLA_URL is taken", "provider \"vorlad\" {}\n", {{"VORLA_URL", ""}},
       "failed to get default organization ID: ", -1},
      {"wrong token", "provider \"vorlad\" {}\n", {{"VORLA_SESSION_TOKEN", "nope"}},
       "failed to get default organization ID: ", 1},
      {"default organization looked up", "provider \"vorlad\" {}\n", {}, "", 1},
      {"default organization configured",
       "provider \"vorlad\" {\n  default_organization_id = \"" + std::string(standin::kDefaultOrgID) + "\"\n}\n",
       {}, "", 0},
      {"default organization not a UUID", "provider \"vorlad\" {\n  default_organization_id = \"x\"\n}\n", {},
       "invalid UUID length: 1", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Sets the request count back to zero; otherwise the lookups of earlier cases would add up in
    // me_lookups.
    ASSERT_FALSE(standin::Shared().Reset());
    std::map<std::string, std::string> saved = env_;
    // Laid over the defaults from SetUp, so a case lists just what differs. The saved map is put
    // back right after the run, before the checks.
    for (const auto& [k, v] : c.env) env_[k] = v;
    WriteConfig(kAdminData, c.provider);
    CliRun r = Terraform("plan -input=false");
    env_ = saved;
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

TEST_F(ProviderCliTest, UserWithoutOrganizations) {
  // Replaces the server's answer with a valid user whose organization list is empty, so the
  // failure comes from the missing organization and not from a malformed reply.
  ASSERT_FALSE(standin::Shared().Script({{"method", "GET"},
                                         {"path", "/api/v2/users/me"},
                                         {"status", 200},
                                         {"json",
                                          {{"id", standin::kAdminUserID},
                                           {"username", "admin"},
                                           {"email", "admin@vorla.example"},
                                           {"organization_ids", json::array()},
                                           {"roles", json::array()}}}}));
  WriteConfig(kAdminData);
  CliRun r = Terraform("plan -input=false");
  EXPECT_NE(r.status, 0);
  EXPECT_THAT(r.output, HasSubstr("Client Error"));
  EXPECT_THAT(r.output, HasSubstr("User is not associated with any organizations"));

  // A configured default organization asks the server nothing at start.
  WriteConfig(kAdminData, "provider \"vorlad\" {\n  default_organization_id = \"" +
                              std::string(standin::kDefaultOrgID) + "\"\n}\n");
  r = Terraform("plan -input=false");
  EXPECT_EQ(r.status, 0) << r.output;
}

// Leaves out login_type to exercise its default, and asks for a suspension, which takes a request
// of its own after the create.
const char kUserV1[] = R"(
resource "vorlad_user" "x" {
  username  = "alice"
  name      = "Alice Liddell"
  email     = "alice@vorla.example"
  roles     = ["template-admin", "auditor"]
  suspended = true
}
)";

// Leaves out name and suspended so that their defaults are applied to the replacement user.
const char kUserV2[] = R"(
resource "vorlad_user" "x" {
  username   = "alice2"
  email      = "alice@vorla.example"
  roles      = ["owner"]
  login_type = "password"
  password   = "SomeSecret-123"
}
)";

// One user is taken through create, replacement, update, reactivation, a refused change, outside
// deletion and destroy. Each step starts from the state the one before left behind, so the steps
// cannot be reordered or run alone.
TEST_F(ProviderCliTest, UserLifecycle) {
  WriteConfig(kUserV1);
  Apply();
  ExpectNoChanges();
  auto users = ServerUsers();
  // Checked before indexing, because operator[] would insert a null entry for a missing user and
  // hide the real cause behind a JSON type error.
  ASSERT_TRUE(users.count("alice"));
  {
    // Create, then profile, roles and (asked for) the suspension, in order.
    const std::string base = "/api/v2/users";
    // The server assigns the ID, so the expected paths can be put together only after the create.
    const std::string uid = users["alice"]["id"];
    // The whole list is compared, so an extra, missing or reordered request fails. The plan run
    // after the apply is covered as well: it must have sent nothing but reads.
    EXPECT_EQ(Changes(), (std::vector<std::string>{"POST " + base, "PUT " + base + "/" + uid + "/profile",
                                                   "PUT " + base + "/" + uid + "/roles",
                                                   "PUT " + base + "/" + uid + "/status/suspend"}));
  }
  ASSERT_TRUE(users.count("alice"));
  EXPECT_EQ(users["alice"]["name"], "Alice Liddell");
  EXPECT_EQ(users["alice"]["status"], "suspended");
  // The configuration names no login type; "none" is the default that reached the server.
  EXPECT_EQ(users["alice"]["login_type"], "none");
  EXPECT_THAT(RoleNames(users["alice"]), UnorderedElementsAre("template-admin", "auditor"));
  json state = Resource("vorlad_user.x");
  const std::string id = state["values"]["id"];
  EXPECT_EQ(id, users["alice"]["id"]);
  EXPECT_EQ(state["values"]["login_type"], "none");
  EXPECT_EQ(state["values"]["suspended"], true);

  // A changed login type replaces the user; the new one is active and its
  // profile name defaults to the user name.
  WriteConfig(kUserV2);
  Apply();
  ExpectNoChanges();
  users = ServerUsers();
  // By default Terraform destroys the old object before it creates the new one, so the replacement
  // can reuse the same e-mail address.
  EXPECT_FALSE(users.count("alice"));
  ASSERT_TRUE(users.count("alice2"));
  EXPECT_EQ(users["alice2"]["name"], "alice2");
  EXPECT_NE(users["alice2"]["status"], "suspended");
  EXPECT_THAT(RoleNames(users["alice2"]), UnorderedElementsAre("owner"));
  const std::string id2 = Resource("vorlad_user.x")["values"]["id"];
  // A new ID proves a replacement; a rename in place would have kept the old one.
  EXPECT_NE(id2, id);
  int statusCalls = 0;
  // Counts from the start of the test. The suspension of the first user accounts for the 1, so the
  // replacement must have added none.
  for (const std::string& c : Changes()) statusCalls += c.find("/status/") != std::string::npos;
  EXPECT_EQ(statusCalls, 1) << "an active user was created with a status call";

  // An update in place: name, roles, suspension; the password is sent again.
  WriteConfig(R"(
resource "vorlad_user" "x" {
  username   = "alice3"
  name       = "Alice"
  email      = "alice@vorla.example"
  login_type = "password"
  password   = "SomeSecret-123"
  suspended  = true
}
)");
  Apply();
  ExpectNoChanges();
  users = ServerUsers();
  ASSERT_TRUE(users.count("alice3"));
  // The user name, name, roles and suspension changed, yet the ID is the same: these are updates
  // in place.
  EXPECT_EQ(users["alice3"]["id"], id2);
  EXPECT_EQ(users["alice3"]["name"], "Alice");
  EXPECT_EQ(users["alice3"]["status"], "suspended");
  // The new configuration leaves out roles, and that takes the earlier "owner" away rather than
  // leaving it alone.
  EXPECT_TRUE(RoleNames(users["alice3"]).empty());
  EXPECT_GE(CountRequests("PUT", "/api/v2/users/" + id2 + "/password"), 1);

  // Unsuspending activates.
  WriteConfig(R"(
resource "vorlad_user" "x" {
  username   = "alice3"
  name       = "Alice"
  email      = "alice@vorla.example"
  login_type = "password"
  password   = "SomeSecret-123"
}
)");
  Apply();
  ExpectNoChanges();
  // Leaving out suspended means false, so dropping the line is enough to reactivate the user.
  EXPECT_EQ(ServerUsers()["alice3"]["status"], "active");

  // The server cannot change an e-mail address: the plan refuses.
  WriteConfig(R"(
resource "vorlad_user" "x" {
  username   = "alice3"
  name       = "Alice"
  email      = "other@vorla.example"
  login_type = "password"
  password   = "SomeSecret-123"
}
)");
  // Only the e-mail address differs from the applied configuration. A plan is enough to get the
  // refusal, so nothing has been changed when it appears.
  CliRun r = Terraform("plan -input=false");
  EXPECT_NE(r.status, 0);
  EXPECT_THAT(r.output, HasSubstr("Cannot Change User Email"));

  // Deleted behind Terraform's back: the refresh warns, the apply recreates.
  WriteConfig(R"(
resource "vorlad_user" "x" {
  username   = "alice3"
  name       = "Alice"
  email      = "alice@vorla.example"
  login_type = "password"
  password   = "SomeSecret-123"
}
)");
  // Deletes the user through the API while Terraform's state still lists it. The call returns an
  // error, so false means it worked.
  ASSERT_FALSE(AdminClient()->DeleteUser(platform::Context::Background(), *platform::UUID::Parse(id2)));
  // Status 2 stands for pending changes. A provider that treated the missing user as an error
  // would make the plan end with 1.
  r = Terraform("plan -input=false -detailed-exitcode");
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_THAT(r.output, HasSubstr("not found. Marking as"));
  Apply();
  ExpectNoChanges();
  users = ServerUsers();
  ASSERT_TRUE(users.count("alice3"));
  // The recreated user has the same name but a new ID, so it is not the deleted one brought back.
  EXPECT_NE(users["alice3"]["id"], id2);

  r = Terraform("destroy -input=false -auto-approve");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_FALSE(ServerUsers().count("alice3"));
}

TEST_F(ProviderCliTest, CreateChecksPasswordBeforeAnyChange) {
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
    WriteConfig(std::string("resource \"vorlad_user\" \"x\" {\n  username = \"bob\"\n  email = \"b@x.example\"\n  ") +
                c.attrs + "\n}\n");
    CliRun r = Terraform("apply -input=false -auto-approve");
    EXPECT_NE(r.status, 0);
    EXPECT_THAT(r.output, HasSubstr("Data Error"));
    EXPECT_THAT(r.output, HasSubstr(c.error));
    // No POST was sent, so the refusal came before the server could create a user that would then
    // need cleaning up.
    EXPECT_EQ(CountRequests("POST", "/api/v2/users"), 0);
  }
}

TEST_F(ProviderCliTest, EmptyNameAndImportedLoginType) {
  // A configured empty name is what the plan promises, so it is what the
  // server gets.
  WriteConfig(R"(
resource "vorlad_user" "x" {
  username   = "erin"
  name       = ""
  email      = "erin@vorla.example"
  login_type = "password"
  password   = "Erin-Secret-1"
}
)");
  Apply();
  ExpectNoChanges();
  // An empty name and a missing one are different inputs: a missing name becomes the user name, as
  // for "alice2" in the lifecycle test, while "" is sent as it is.
  EXPECT_EQ(ServerUsers()["erin"]["name"], "");

  // Imported under a configuration that leaves the login type out: the
  // default differs from the server's and cannot be applied in place, so
  // the plan replaces the user rather than promise an update it cannot make.
  ASSERT_EQ(Terraform("state rm vorlad_user.x").status, 0);
  // Written before the import, because terraform import needs a resource block for the address.
  // login_type is left out, so the default "none" meets the server's "password".
  WriteConfig(R"(
resource "vorlad_user" "x" {
  username = "erin"
  name     = ""
  email    = "erin@vorla.example"
}
)");
  // The earlier state rm made Terraform forget the user without deleting it, so the import finds a
  // live one.
  ASSERT_EQ(Terraform("import -input=false vorlad_user.x erin").status, 0);
  // Without -detailed-exitcode, a plan with changes still exits with 0; the replacement has to be
  // found in the text.
  CliRun r = Terraform("plan -input=false");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_THAT(r.output, HasSubstr("must be replaced"));
  Apply();
  ExpectNoChanges();
  EXPECT_EQ(ServerUsers()["erin"]["login_type"], "none");
  ASSERT_EQ(Terraform("destroy -input=false -auto-approve").status, 0);
}

TEST_F(ProviderCliTest, UpdateResendsPasswordAndAcceptsTheSameOne) {
  // The name is the only part that varies. Changing it triggers an update in which the password
  // stays the same.
  const char* config = R"(
resource "vorlad_user" "x" {
  username   = "frank"
  name       = "%s"
  email      = "frank@vorla.example"
  login_type = "password"
  password   = "Frank-Secret-1"
}
)";
  WriteConfig(platform::Sprintf(config, "Frank"));
  Apply();
  const std::string id = Resource("vorlad_user.x")["values"]["id"];
  // The ID is part of the path, so the answer can be scripted only after the first apply. It makes
  // the server refuse the resent password as identical to the old one, which the provider must
  // take as success.
  ASSERT_FALSE(standin::Shared().Script({{"method", "PUT"},
                                         {"path", "/api/v2/users/" + id + "/password"},
                                         {"status", 400},
                                         {"json", {{"message", "New password cannot match old password."}}}}));
  WriteConfig(platform::Sprintf(config, "Frank F"));
  Apply();
  ExpectNoChanges();
  EXPECT_EQ(ServerUsers()["frank"]["name"], "Frank F");
  // The count includes the first apply, so 1 also shows that the create did not use this request
  // and that the update sent the password once, without a retry.
  EXPECT_EQ(CountRequests("PUT", "/api/v2/users/" + id + "/password"), 1);

  // Any other refusal fails the update.
  ASSERT_FALSE(standin::Shared().Script({{"method", "PUT"},
                                         {"path", "/api/v2/users/" + id + "/password"},
                                         {"status", 400},
                                         {"json", {{"message", "Password is too weak."}}}}));
  // Another new name is needed, or the plan would find nothing to do and no password would be
  // sent. The status is again 400 and only the message differs, so the message decides between
  // accepting and failing.
  WriteConfig(platform::Sprintf(config, "Frank G"));
  CliRun r = Terraform("apply -input=false -auto-approve");
  EXPECT_NE(r.status, 0);
  EXPECT_THAT(r.output, HasSubstr("Unable to update password, got error: "));
  ASSERT_FALSE(standin::Shared().Reset());
}

TEST_F(ProviderCliTest, FailureAfterCreateKeepsTheUserTainted) {
  WriteConfig(R"(
resource "vorlad_user" "x" {
  username = "carol"
  email    = "carol@vorla.example"
  roles    = ["auditor"]
}
)");
  // The pattern matches each change to an existing user, but "times" limits it to one request. The
  // profile is sent first after the create, so that step fails, and the later replacement gets
  // normal answers.
  ASSERT_FALSE(standin::Shared().Script(
      {{"method", "PUT"}, {"path", "/api/v2/users/*"}, {"status", 500}, {"json", {{"message", "boom"}}}, {"times", 1}}));
  CliRun r = Terraform("apply -input=false -auto-approve");
  EXPECT_NE(r.status, 0);
  EXPECT_THAT(r.output, HasSubstr("Unable to update newly created user profile, got error: "));
  json state = Resource("vorlad_user.x");
  // The apply failed after the server had created the user. If the state did not hold it,
  // Terraform could neither replace nor destroy it, and the user would be left on the server.
  ASSERT_FALSE(state.is_null()) << "the created user is not tracked";
  EXPECT_EQ(state["values"]["id"], ServerUsers()["carol"]["id"]);
  r = Terraform("plan -input=false");
  EXPECT_THAT(r.output, HasSubstr("tainted"));
  Apply();  // replaces the tainted user
  ExpectNoChanges();
  auto users = ServerUsers();
  ASSERT_TRUE(users.count("carol"));
  // Roles are sent after the profile, so their presence shows that the replacement got past the
  // step that failed before.
  EXPECT_THAT(RoleNames(users["carol"]), UnorderedElementsAre("auditor"));
  ASSERT_EQ(Terraform("destroy -input=false -auto-approve").status, 0);
}

TEST_F(ProviderCliTest, ImportByIDAndUserName) {
  WriteConfig(R"(
resource "vorlad_user" "x" {
  username = "dave"
  name     = "Dave"
  email    = "dave@vorla.example"
  roles    = ["user-admin"]
}
)");
  Apply();
  const std::string id = Resource("vorlad_user.x")["values"]["id"];
  std::string upper = id;
  // The cast to unsigned char is required: std::toupper is undefined for a negative char value.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  struct Case {
    const char* name;
    std::string import_id;
    std::string state_id;
  };
  // The state keeps a UUID in the spelling given to the import, so the capitals case expects
  // capitals. A user name is resolved to the server's ID.
  const std::vector<Case> cases = {
      {"by UUID", id, id},
      {"by UUID in capitals", upper, upper},
      {"by user name", "dave", id},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An import is refused when the address is already in the state, so each case first drops the
    // entry. The user on the server is not touched.
    ASSERT_EQ(Terraform("state rm vorlad_user.x").status, 0);
    CliRun r = Terraform("import -input=false vorlad_user.x " + c.import_id);
    ASSERT_EQ(r.status, 0) << r.output;
    json state = Resource("vorlad_user.x");
    EXPECT_EQ(state["values"]["id"], c.state_id);
    EXPECT_EQ(state["values"]["username"], "dave");
    EXPECT_EQ(state["values"]["name"], "Dave");
    EXPECT_EQ(state["values"]["login_type"], "none");
    // Run for the ID in capitals too: a different spelling must not be planned as a change.
    ExpectNoChanges();
  }
  ASSERT_EQ(Terraform("state rm vorlad_user.x").status, 0);
  // The text is neither a UUID nor the name of an existing user, so both readings of an import ID
  // fail.
  CliRun r = Terraform("import -input=false vorlad_user.x nobody-here");
  EXPECT_NE(r.status, 0);
  EXPECT_THAT(r.output, HasSubstr("Invalid import ID format, expected a single UUID or a valid username"));
  // The failed import left the state empty. The user is imported once more so that destroy has
  // something to delete.
  ASSERT_EQ(Terraform("import -input=false vorlad_user.x " + id).status, 0);
  ASSERT_EQ(Terraform("destroy -input=false -auto-approve").status, 0);
}

TEST_F(ProviderCliTest, UserDataSource) {
  std::string upper = standin::kAdminUserID;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  WriteConfig(std::string(R"(
data "vorlad_user" "by_name" {
  username = "admin"
}
data "vorlad_user" "by_id" {
  id = ")") + standin::kAdminUserID + R"("
}
data "vorlad_user" "by_upper_id" {
  id = ")" + upper + R"("
}
output "by_name" { value = data.vorlad_user.by_name }
output "by_id" { value = data.vorlad_user.by_id }
output "by_upper_id" { value = data.vorlad_user.by_upper_id }
)");
  // There are no resources, but an apply is still needed: it writes the outputs to the state,
  // which is where ShowJSON reads them.
  Apply();
  ExpectNoChanges();
  json outputs = ShowJSON()["values"]["outputs"];
  for (const char* o : {"by_name", "by_id", "by_upper_id"}) {
    SCOPED_TRACE(o);
    const json& v = outputs[o]["value"];
    // The ID comes back in the server's spelling for the lookup in capitals as well, unlike an
    // import, which keeps the spelling it was given.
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
  // An id and a username may be given together, but then they must belong to the same user: the
  // third case finds admin by ID and fails because the name is "other".
  const std::vector<Case> failing = {
      {"", "At least one of these attributes must be configured"},
      {"username = \"nobody\"", "User with identifier \"nobody\" not found."},
      {std::string("id = \"") + standin::kAdminUserID + "\"\n  username = \"other\"",
       "Retrieved User's username does not match the provided username"},
      {"id = \"not-a-uuid\"", "Invalid UUID"},
  };
  for (const Case& c : failing) {
    SCOPED_TRACE(c.error);
    WriteConfig("data \"vorlad_user\" \"x\" {\n  " + c.attrs + "\n}\n");
    CliRun r = Terraform("plan -input=false");
    EXPECT_NE(r.status, 0);
    EXPECT_THAT(r.output, HasSubstr(c.error));
  }
}

TEST_F(ProviderCliTest, ClientRequestsReachTerraformLog) {
  const fs::path log = dir_ / "tf.log";
  env_["TF_LOG"] = "DEBUG";
  // Sends the log to a file, apart from the command's own output, so the search below sees log
  // lines only.
  env_["TF_LOG_PATH"] = log.string();
  WriteConfig(kAdminData);
  CliRun r = Terraform("plan -input=false");
  ASSERT_EQ(r.status, 0) << r.output;
  std::ifstream in(log);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  bool found = false;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // Each request line is checked on its own, so the level and the path must stand on the same
    // line as the message.
    if (line.find("sdk request") == std::string::npos) continue;
    found = true;
    EXPECT_THAT(line, HasSubstr("[DEBUG]")) << line;
    EXPECT_THAT(line, HasSubstr("/api/v2/users/")) << line;
  }
  // Without this check the test would pass on a log with no request lines, since the expectations
  // in the loop would never run.
  EXPECT_TRUE(found) << "no sdk request line in the log";
  EXPECT_THAT(text, HasSubstr("sdk response"));
  // Searches the whole log, not only the request lines, because the token could also appear in a
  // response or a configuration message.
  EXPECT_THAT(text, Not(HasSubstr(standin::kAdminToken)));
}

// The executable's own command line, without terraform.
TEST(ExecutableTest, CommandLine) {
  struct Case {
    std::string args;
    int status;
    std::string output;
  };
  // The exit statuses differ by cause: 0 for help, 2 for a flag error and 1 for a start without
  // the plugin cookie.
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
    // The split arguments hold no program name, so the path goes in front as argv[0]. For the
    // empty case it is the whole command.
    cmd.argv.insert(cmd.argv.begin(), VORLAD_PROVIDER_PATH);
    // Removed explicitly because the test's own environment could pass one on, and the last case
    // depends on its absence.
    cmd.env["TF_PLUGIN_MAGIC_COOKIE"] = std::nullopt;
    // A binary that started serving would wait instead of exiting; the limit turns that into a
    // failed test rather than a hang.
    cmd.limit = std::chrono::seconds(20);
    tfcli::Output run = tfcli::Exec(cmd);
    // Checked before the status, since the exit status of a process stopped at the limit says
    // nothing about its command line handling.
    ASSERT_FALSE(run.timed_out) << run.output;
    const std::string& out = run.output;
    EXPECT_EQ(run.status, c.status) << out;
    EXPECT_THAT(out, HasSubstr(c.output));
  }
}

}  // namespace

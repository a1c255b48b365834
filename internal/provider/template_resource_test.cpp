// CLI scenarios of vorlad_template against the stand-in: versions built by
// the stand-in's import jobs from small directories in the workspace.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/provider/scenario_testutil.h"
#include "platform/base/uuid.h"

namespace provider {
namespace {

using scenario::BodyOf;
using scenario::CountRequests;
using scenario::Mentions;
using scenario::RequestsTo;
using scenario::Workspace;

// Request counts in these tests run on through a whole scenario, so the expected numbers rise, as
// in 1, 2, 3 builds, and don't start again after each apply. A number that stays put between two
// applies therefore proves that the second one built nothing.
class TemplateResourceTest : public scenario::ScenarioTest {
 protected:
  // The base set-up runs first, so the short timings are posted after whatever it prepares. A test
  // that needs other behaviour calls Controls again later in its body.
  void SetUp() override {
    scenario::ScenarioTest::SetUp();
    // Short build time lines keep the scenarios quick.
    Controls(R"({"pending_ms": 10, "line_interval_ms": 5, "log_lines": 3})");
  }
  // The fatal assertion needs a void function and returns from this helper alone. A refused
  // control is recorded as a failure, but the calling test still runs on.
  static void Controls(const std::string& json) {
    auto r = standin::Shared().Call("POST", "/__standin/provisioner", json);
    ASSERT_TRUE(r) << r.error().Message();
  }
  // A template directory under the workspace.
  static std::string Dir(const Workspace& w, const std::string& name, const std::string& content) {
    // A second call with the same name reuses the directory and overwrites main.tf. The stream is
    // a temporary that closes at the end of its statement, so the content is on disk before the
    // path is returned.
    std::filesystem::path d = w.dir() / name;
    std::filesystem::create_directories(d);
    std::ofstream(d / "main.tf") << content;
    return d.string();
  }
  // Only posts under the default organization match this path. A build in another organization
  // leaves the count as it was, which the replacement test relies on.
  static int VersionCreates() {
    return CountRequests("POST", std::string("/api/v2/organizations/") + standin::kDefaultOrgID + "/templateversions");
  }
};

// The extra text lands inside the resource block before the versions, so it must consist of whole
// attribute lines. The address is fixed as vorlad_template.t and the name as tpl, which the
// lookups and imports below depend on.
std::string Template(const std::string& versions, const std::string& extra = "") {
  return "resource \"vorlad_template\" \"t\" {\n  name = \"tpl\"\n" + extra + "  versions = [" + versions + "]\n}\n";
}

// The trailing comma lets calls be joined with + to make a longer list; HCL accepts the one left
// after the last element.
std::string Version(const std::string& dir, bool active, const std::string& extra = "") {
  return "{\n directory = \"" + dir + "\"\n active = " + (active ? "true" : "false") + "\n" + extra + "},";
}

TEST_F(TemplateResourceTest, OneActiveVersionThenChangesBuildOnlyWhatChanged) {
  Workspace w;
  const std::string a = Dir(w, "a", "# one\n");
  w.Write(Template(Version(a, true)));
  w.Apply();
  nlohmann::json v = w.Values("vorlad_template.t");
  ASSERT_TRUE(v.is_object());
  EXPECT_EQ(v["organization_id"], standin::kDefaultOrgID);
  EXPECT_EQ(v["display_name"], "tpl");
  ASSERT_EQ(v["versions"].size(), 1u);
  const std::string first = v["versions"][0]["id"];
  EXPECT_FALSE(v["versions"][0]["name"].get<std::string>().empty());
  EXPECT_EQ(VersionCreates(), 1);
  // Creating the template with one active version must send exactly one PATCH to its versions
  // path.
  EXPECT_EQ(CountRequests("PATCH", "/api/v2/templates/" + v["id"].get<std::string>() + "/versions"), 1);

  // One changed file: exactly one new version, made active.
  std::ofstream(std::filesystem::path(a) / "main.tf") << "# two\n";
  w.Apply();
  v = w.Values("vorlad_template.t");
  EXPECT_EQ(VersionCreates(), 2);
  // The edit gives the directory another hash, so the old record no longer matches and the version
  // has to come back under a new ID.
  EXPECT_NE(v["versions"][0]["id"], first);
  EXPECT_TRUE(v["versions"][0]["active"].get<bool>());

  // A second version, active: the first is kept, the second built.
  const std::string kept = v["versions"][0]["id"];
  const std::string b = Dir(w, "b", "# b\n");
  // Directory a is untouched, so its hash still finds the recorded version and its ID stays.
  // Turning it inactive is allowed here because b is active in the same plan.
  w.Write(Template(Version(a, false) + Version(b, true)));
  w.Apply();
  v = w.Values("vorlad_template.t");
  EXPECT_EQ(VersionCreates(), 3);
  EXPECT_EQ(v["versions"][0]["id"], kept);
  EXPECT_FALSE(v["versions"][0]["active"].get<bool>());
  EXPECT_TRUE(v["versions"][1]["active"].get<bool>());

  // A message-only change is applied without a build.
  w.Write(Template(Version(a, false, " message = \"notes\"\n") + Version(b, true)));
  w.Apply();
  EXPECT_EQ(VersionCreates(), 3);
  // The changed message has to reach the server as one PATCH on the kept version itself.
  EXPECT_EQ(CountRequests("PATCH", "/api/v2/templateversions/" + kept), 1);

  w.Destroy();
  EXPECT_EQ(CountRequests("DELETE", "/api/v2/templates/" + v["id"].get<std::string>()), 1);
}

TEST_F(TemplateResourceTest, ChangedAndRemovedVariablesRebuildAndValuesStayOutOfTheLog) {
  Workspace w;
  const std::string a = Dir(w, "a", "variable \"token\" {}\n");
  // The directory stays the same in all three configurations, so its hash never changes. Any
  // further build must come from the comparison of the variables alone.
  auto config = [&](const std::string& vars) { return Template(Version(a, true, vars)); };
  w.Write(config(" tf_vars = [{ name = \"token\", value = \"s3cret-one\" }, { name = \"x\", value = \"y\" }]\n"));
  const std::filesystem::path log = w.dir() / "tf.log";
  // Terraform appends to the file named by TF_LOG_PATH, so one file gathers all three applies and
  // the check at the end covers both secret values.
  w.env()["TF_LOG"] = "INFO";
  w.env()["TF_LOG_PATH"] = log.string();
  w.Apply();
  EXPECT_EQ(VersionCreates(), 1);

  w.Write(config(" tf_vars = [{ name = \"token\", value = \"s3cret-two\" }, { name = \"x\", value = \"y\" }]\n"));
  w.Apply();
  EXPECT_EQ(VersionCreates(), 2);
  // A removed variable is a change too.
  w.Write(config(" tf_vars = [{ name = \"token\", value = \"s3cret-two\" }]\n"));
  w.Apply();
  EXPECT_EQ(VersionCreates(), 3);
  std::vector<standin::Recorded> creates = RequestsTo(
      "POST", std::string("/api/v2/organizations/") + standin::kDefaultOrgID + "/templateversions");
  ASSERT_EQ(creates.size(), 3u);
  // The third request must hold only the variable that is still configured. The directory has no
  // file besides main.tf that could add values of its own.
  EXPECT_EQ(BodyOf(creates[2])["user_variable_values"],
            nlohmann::json::array({{{"name", "token"}, {"value", "s3cret-two"}}}));

  std::ifstream in(log);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // These two positive searches show that the log was written and holds the build's lines. Without
  // them the search for the secret would also succeed on an empty or missing file.
  EXPECT_NE(text.find("waiting for template version import job."), std::string::npos);
  EXPECT_NE(text.find("job_stage"), std::string::npos) << "the build log is relayed";
  // Both values begin with s3cret, so one search covers the old and the new one.
  EXPECT_EQ(text.find("s3cret"), std::string::npos) << "a variable value reached the log";
}

TEST_F(TemplateResourceTest, FailingBuildReportsProvisionerErrorAndKeepsTheTemplate) {
  Workspace w;
  const std::string a = Dir(w, "a", "# a\n");
  w.Write(Template(Version(a, true)));
  w.Apply();
  const std::string id = w.Values("vorlad_template.t")["id"];
  Controls(R"({"fail": "boom in the import"})");
  std::ofstream(std::filesystem::path(a) / "main.tf") << "# changed\n";
  // Run hands back the exit status and output for inspection, as this apply is expected to fail.
  tfcli::Output r = w.Run("apply -auto-approve -input=false");
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(Mentions(r.output, "Provisioner Error")) << r.output;
  EXPECT_TRUE(Mentions(r.output, "boom in the import")) << r.output;
  // A failed update must leave the resource in the state under its old ID, or the next apply would
  // create a second template.
  EXPECT_EQ(w.Values("vorlad_template.t")["id"], id) << "the template left the state";

  // Once the builds work again the next apply finishes the change.
  Controls(R"({"fail": ""})");
  // The edited main.tf is still on disk, so the change is still pending and this apply has to
  // carry it out on the same template.
  w.Apply();
  EXPECT_EQ(w.Values("vorlad_template.t")["id"], id);
}

TEST_F(TemplateResourceTest, SettingsAccessListAndImport) {
  Workspace w;
  const std::string a = Dir(w, "a", "# a\n");
  // The user ID is configured in capitals. Terraform rejects an apply whose result differs from
  // the planned value, so the state must keep this spelling even if the server answers with
  // another.
  const std::string upper = scenario::Upper(standin::kAdminUserID);
  w.Write(Template(Version(a, true),
                   "  description = \"first\"\n  max_port_share_level = \"OWNER\"\n  deprecation_message = \"old\"\n"
                   "  acl = { users = [{ id = \"" +
                       upper + "\", role = \"admin\" }], groups = [] }\n"));
  w.Apply();
  nlohmann::json v = w.Values("vorlad_template.t");
  const std::string id = v["id"];
  EXPECT_EQ(v["deprecation_message"], "old");
  EXPECT_EQ(v["acl"]["users"][0]["id"], upper);

  // Settings changed and the access list removed from management.
  w.Write(Template(Version(a, true), "  description = \"second\"\n  default_ttl_ms = 60000\n"));
  w.Apply();
  v = w.Values("vorlad_template.t");
  EXPECT_EQ(v["description"], "second");
  EXPECT_EQ(v["default_ttl_ms"], 60000);

  // Import by ID and by organization and name into a fresh workspace.
  for (const std::string& importID : {id, std::string("vorla/tpl")}) {
    Workspace w2;
    const std::string d = Dir(w2, "a", "# a\n");
    w2.Write(Template(Version(d, true), "  description = \"second\"\n  default_ttl_ms = 60000\n"));
    tfcli::Output r = w2.Run("import vorlad_template.t " + importID);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(w2.Values("vorlad_template.t")["id"], id);
    EXPECT_EQ(w2.Values("vorlad_template.t")["description"], "second");
  }
}

TEST_F(TemplateResourceTest, AccessListEntriesRemovedAndDataSourceLookups) {
  Workspace w;
  const std::string a = Dir(w, "a", "# a\n");
  // An empty argument gives an access list with no users, which is still a managed list and
  // differs from leaving acl out altogether.
  auto acl = [](const std::string& users) { return "  acl = { users = [" + users + "], groups = [] }\n"; };
  w.Write(Template(Version(a, true), acl(std::string("{ id = \"") + standin::kAdminUserID + "\", role = \"use\" }")));
  w.Apply();
  const std::string id = w.Values("vorlad_template.t")["id"];
  // This asks the server through the admin client and not the Terraform state, since the state
  // could show an entry as gone while the server still has it.
  auto serverACL = [&] {
    auto r = scenario::AdminClient()->TemplateACL(platform::Context::Background(), *platform::UUID::Parse(id));
    EXPECT_TRUE(r) << r.error().Message();
    // 99 matches neither of the expected sizes, 1 and 0, so a failed call can't pass for an empty
    // list.
    return r ? r->Users.value_or(std::vector<vorlasdk::TemplateUser>{}).size() : size_t{99};
  };
  EXPECT_EQ(serverACL(), 1u);
  w.Write(Template(Version(a, true), acl("")));
  w.Apply();
  EXPECT_EQ(serverACL(), 0u) << "the removed entry is still on the server";

  // The data source by ID and by organization and name.
  w.Write(Template(Version(a, true), acl("")) + R"(
data "vorlad_template" "by_id" { id = vorlad_template.t.id }
data "vorlad_template" "by_name" {
  name            = vorlad_template.t.name
  organization_id = ")" +
          std::string(standin::kDefaultOrgID) + R"("
}
data "vorlad_template" "default_org" { name = vorlad_template.t.name }
)");
  w.Apply();
  // The third lookup gives no organization, yet it must resolve to the default one and report its
  // ID like the other two.
  for (const char* addr :
       {"data.vorlad_template.by_id", "data.vorlad_template.by_name", "data.vorlad_template.default_org"}) {
    nlohmann::json d = w.Values(addr);
    EXPECT_EQ(d["id"], id) << addr;
    EXPECT_EQ(d["name"], "tpl") << addr;
    EXPECT_EQ(d["organization_id"], standin::kDefaultOrgID) << addr;
    EXPECT_EQ(d["active_version_id"], w.Values("vorlad_template.t")["versions"][0]["id"]) << addr;
  }

  // A template that is not there is an error naming it.
  Workspace w2;
  w2.Write(R"(data "vorlad_template" "x" { name = "nothing-here" })");
  // A plan is enough, because Terraform reads a data source during planning when its arguments are
  // all known.
  tfcli::Output r = w2.Run("plan");
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(Mentions(r.output, "nothing-here")) << r.output;
}

TEST_F(TemplateResourceTest, ReplaceBuildsTheNewHalfFromScratch) {
  Workspace w;
  const std::string a = Dir(w, "a", "# a\n");
  w.Write(Template(Version(a, true)));
  w.Apply();
  const std::string id = w.Values("vorlad_template.t")["id"];
  // The configuration and directory are unchanged, so the recorded version would match by hash.
  // The replacement must still ignore it and build again, which brings the count to 2.
  tfcli::Output r = w.Run("apply -auto-approve -input=false -replace=vorlad_template.t");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(w.Values("vorlad_template.t")["id"], id);
  EXPECT_EQ(VersionCreates(), 2);
  w.ExpectNoChanges();

  // The organization in capitals names the same one: no replacement.
  const std::string id2 = w.Values("vorlad_template.t")["id"];
  const std::string org = "resource \"vorlad_organization\" \"o\" { name = \"second\" }\n";
  w.Write(org +
          Template(Version(a, true), "  organization_id = \"" + scenario::Upper(standin::kDefaultOrgID) + "\"\n"));
  w.Apply();
  EXPECT_EQ(w.Values("vorlad_template.t")["id"], id2);
  // Another organization replaces the template.
  w.Write(org + Template(Version(a, true), "  organization_id = vorlad_organization.o.id\n"));
  w.Apply();
  nlohmann::json v = w.Values("vorlad_template.t");
  EXPECT_NE(v["id"], id2);
  EXPECT_EQ(v["organization_id"], w.Values("vorlad_organization.o")["id"]);
  // The third build was posted under the second organization's path, which VersionCreates doesn't
  // count, so the number stays at 2.
  EXPECT_EQ(VersionCreates(), 2) << "the default organization's count";
}

// Ctrl-C during a build: terraform asks the provider to stop, and the wait
// for the build ends at once instead of when the job does.
TEST_F(TemplateResourceTest, InterruptDuringABuildEndsTheApply) {
  Workspace w;
  const std::string a = Dir(w, "a", "# a\n");
  w.Write(Template(Version(a, true)));
  // 600000 ms is ten minutes, far over the 45 seconds allowed below, so the apply can't pass by
  // the job simply finishing.
  Controls(R"({"pending_ms": 600000})");
  const char* path = std::getenv("PATH");
  std::string real;
  // The real binary is found by absolute path before PATH changes. If the wrapper called plain
  // terraform, it would find itself again.
  for (const std::string& dir : {std::string("/usr/local/bin"), std::string("/usr/bin")}) {
    if (std::filesystem::exists(dir + "/terraform")) {
      real = dir + "/terraform";
      break;
    }
  }
  ASSERT_FALSE(real.empty());
  // terraform behind a wrapper that interrupts it after ten seconds, when
  // the build is long under way even on a loaded machine. In the foreground
  // the wrapper signals terraform alone, once: signalled again through its
  // process group, terraform would take it as a second interrupt and quit
  // without waiting for the provider.
  const std::filesystem::path bin = w.dir() / "bin";
  std::filesystem::create_directories(bin);
  // The interrupt is sent after 10 seconds and a kill only 60 seconds later, at 70. A run that
  // ends within the 45-second limit has therefore stopped by itself.
  std::ofstream(bin / "terraform") << "#!/bin/sh\nexec timeout --foreground -s INT -k 60 10 " << real << " \"$@\"\n";
  std::filesystem::permissions(bin / "terraform", std::filesystem::perms::owner_all);
  // The old value is copied before setenv, which may invalidate the pointer that getenv returned.
  const std::string saved = path ? path : "";
  setenv("PATH", (bin.string() + ":" + saved).c_str(), 1);
  const auto start = std::chrono::steady_clock::now();
  tfcli::Output r = w.Run("apply -auto-approve -input=false");
  const auto took = std::chrono::steady_clock::now() - start;
  // PATH is put back before the checks, so a failed expectation doesn't leave the wrapper in place
  // for later tests.
  setenv("PATH", saved.c_str(), 1);
  EXPECT_NE(r.status, 0) << r.output;
  EXPECT_LT(took, std::chrono::seconds(45)) << r.output;
  EXPECT_EQ(VersionCreates(), 1) << "the interrupt came before the build";
  EXPECT_TRUE(Mentions(r.output, "Provisioner Error")) << r.output;
}

TEST_F(TemplateResourceTest, CreationNeedsAnActiveVersion) {
  Workspace w;
  const std::string a = Dir(w, "a", "# a\n");
  w.Write(Template(Version(a, false)));
  tfcli::Output r = w.Run("plan");
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(Mentions(r.output, "At least one template version must be active")) << r.output;
  // This version is active, so the error about a missing active version can't hide the one about
  // the repeated variable.
  w.Write(
      Template(Version(a, true, " tf_vars = [{ name = \"x\", value = \"1\" }, { name = \"x\", value = \"2\" }]\n")));
  r = w.Run("plan");
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(Mentions(r.output, "`x` appears twice")) << r.output;
}

}  // namespace
}  // namespace provider

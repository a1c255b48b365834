// Scenarios through the real terraform CLI against the test provider
// (testdata/fwprovider): what Terraform itself checks of a provider's plans
// and applies, end to end. Skipped when terraform is not on PATH.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "test/tfcli/tfcli.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;
using CliRun = tfcli::Output;

// Each test gets a new Workdir and drives it through the same path: WriteConfig writes the
// configuration, Terraform runs a command, and the checks compare the plan JSON, the state JSON
// and the provider's own store file. The store file carries objects from one command to the next,
// so the commands in a test build on each other and their order matters.
class TerraformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TFCLI_REQUIRE_TERRAFORM("CLI scenarios skipped");
    work_ = std::make_unique<tfcli::Workdir>("/tmp/fwtest-");
    // A fatal failure in SetUp keeps the test body from running, so no test works in a directory
    // that was not made.
    ASSERT_TRUE(work_->ok());
    dir_ = work_->path();
    // The CLI configuration takes the directory that holds the provider binary, not the binary
    // itself. The address has to agree with the source that WriteConfig requires.
    work_->WriteCliConfig("registry.terraform.io/vorla/fwtest", fs::path(FWTEST_PROVIDER_PATH).parent_path());
    // No configuration here sets the provider's `store` attribute, so the provider falls back to
    // this variable.
    work_->env()["FWTEST_STORE"] = (dir_ / "store.json").string();
  }

  void TearDown() override {
    // A skipped test never creates work_, but TearDown still runs.
    if (!work_) return;
    // This scans the output of the whole test, so a provider fault is caught even when the test's
    // own expectations held.
    for (const std::string& bad : tfcli::ProviderFaultTexts()) {
      EXPECT_THAT(work_->transcript(), Not(HasSubstr(bad)));
    }
    // Comes after the scan above so that a fault found there also keeps the directory.
    if (HasFailure()) work_->Keep();
  }

  void WriteConfig(const std::string& resources) {
    work_->WriteMain(tfcli::RequiredProviders("fwtest", "vorla/fwtest") + resources);
  }

  // Runs `terraform <args>` in the test's directory, bounded in time.
  CliRun Terraform(const std::string& args) { return work_->Run(args); }

  // A failed assertion here ends only this helper; the calling test goes on.
  void Apply() {
    CliRun r = Terraform("apply -no-color -input=false -auto-approve");
    ASSERT_EQ(r.status, 0) << r.output;
  }

  // With no argument this shows the current state; with the name of a saved plan file it shows
  // that plan. The checks are EXPECTs because ASSERT cannot be used in a function that returns a
  // value.
  json ShowJSON(const std::string& what = "") {
    CliRun r = Terraform("show -no-color -json " + what);
    EXPECT_EQ(r.status, 0) << r.output;
    // The last argument turns exceptions off: bad JSON gives a discarded value, which the next
    // line reports with the raw output.
    json j = json::parse(r.output, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << r.output;
    return j;
  }

  // The state's values of fwtest_thing.x.
  json StateValues() {
    json j = ShowJSON();
    for (const json& res : j["values"]["root_module"]["resources"]) {
      if (res["address"] == "fwtest_thing.x") return res["values"];
    }
    ADD_FAILURE() << "fwtest_thing.x is not in the state: " << j.dump();
    return json();
  }

  // Reads the provider's file directly, so a test can tell what the provider stored from what
  // Terraform recorded. A missing or broken file gives a discarded value instead of throwing.
  json Store() {
    std::ifstream in(dir_ / "store.json");
    return json::parse(in, nullptr, false);
  }

  // An empty plan: exit code 0 with -detailed-exitcode.
  void ExpectNoChanges() {
    // With this flag 1 means an error and 2 means pending changes, so expecting 0 rules out both.
    // The plan also refreshes first, which makes the provider read the object again.
    CliRun r = Terraform("plan -no-color -input=false -detailed-exitcode");
    EXPECT_EQ(r.status, 0) << r.output;
  }

  std::unique_ptr<tfcli::Workdir> work_;
  fs::path dir_;
};

// Attributes with a default must be known in the plan, and computed ones without a default must be
// unknown until apply. The second half changes only the name and checks which values become
// unknown again.
TEST_F(TerraformTest, DefaultsAndUnknownsOnNestedAttributes) {
  WriteConfig(R"(
resource "fwtest_thing" "x" {
  name     = "alpha"
  settings = { color = "red" }
  ports    = [{ number = 80 }, { number = 443, protocol = "udp" }]
  rule { action = "allow" }
}
)");
  // The plan is saved so that the JSON checked below and the later apply come from the same plan.
  CliRun plan = Terraform("plan -no-color -input=false -out=p.tfplan");
  ASSERT_EQ(plan.status, 0) << plan.output;
  json change = ShowJSON("p.tfplan")["resource_changes"][0]["change"];
  const json& after = change["after"];
  // after_unknown follows the shape of after and holds true where a value is known only after
  // apply.
  const json& unknown = change["after_unknown"];
  EXPECT_EQ(after["kind"], "basic");
  EXPECT_EQ(after["size"], 1);
  EXPECT_EQ(after["settings"]["label"], "none");
  EXPECT_EQ(after["settings"]["color"], "red");
  EXPECT_EQ(after["ports"][0]["protocol"], "tcp");
  EXPECT_EQ(after["ports"][1]["protocol"], "udp");
  EXPECT_EQ(unknown["id"], true);
  EXPECT_EQ(unknown["zone"], true);
  EXPECT_EQ(unknown["settings"]["revision"], true);
  EXPECT_EQ(unknown["ports"][0]["handle"], true);
  EXPECT_EQ(unknown["ports"][1]["handle"], true);
  EXPECT_EQ(unknown["rule"][0]["note"], true);
  // A known attribute may be left out of after_unknown. The contains check goes first because
  // operator[] on a const object must not be given a missing key.
  EXPECT_FALSE(unknown["settings"].contains("label") && unknown["settings"]["label"] == true);

  CliRun apply = Terraform("apply -no-color -input=false p.tfplan");
  ASSERT_EQ(apply.status, 0) << apply.output;
  json v = StateValues();
  EXPECT_EQ(v["settings"]["revision"], 1);
  // Handles and notes are derived from configured values: port 443 gives "h-443" and action
  // "allow" gives "noted-allow".
  EXPECT_EQ(v["ports"][1]["handle"], "h-443");
  EXPECT_EQ(v["rule"][0]["note"], "noted-allow");
  ExpectNoChanges();

  // An update re-marks the computed values the configuration leaves unset,
  // but keeps the ID (UseStateForUnknown).
  WriteConfig(R"(
resource "fwtest_thing" "x" {
  name     = "alpha2"
  settings = { color = "red" }
  ports    = [{ number = 80 }, { number = 443, protocol = "udp" }]
  rule { action = "allow" }
}
)");
  plan = Terraform("plan -no-color -input=false -out=p2.tfplan");
  ASSERT_EQ(plan.status, 0) << plan.output;
  change = ShowJSON("p2.tfplan")["resource_changes"][0]["change"];
  // Only the name differs from the applied configuration, so this must be an update in place.
  EXPECT_EQ(change["actions"], json::array({"update"}));
  EXPECT_EQ(change["after"]["id"], v["id"]);
  EXPECT_EQ(change["after_unknown"]["revision"], true);
  EXPECT_EQ(change["after_unknown"]["settings"]["revision"], true);
  apply = Terraform("apply -no-color -input=false p2.tfplan");
  ASSERT_EQ(apply.status, 0) << apply.output;
  // The first apply stored revision 1, and the update adds one.
  EXPECT_EQ(StateValues()["revision"], 2);
  ExpectNoChanges();
}

TEST_F(TerraformTest, RequiresReplaceIsPlannedAndAppliedAsReplacement) {
  WriteConfig(R"(
resource "fwtest_thing" "x" {
  name = "alpha"
  zone = "zone-a"
}
)");
  Apply();
  // Kept to show later that the replacement is a new object and that the old one is gone from the
  // store.
  std::string first_id = StateValues()["id"];

  // Leaving the zone out does not ask for replacement (configured only).
  WriteConfig(R"(
resource "fwtest_thing" "x" {
  name = "alpha"
}
)");
  ExpectNoChanges();

  WriteConfig(R"(
resource "fwtest_thing" "x" {
  name = "alpha"
  zone = "zone-b"
}
)");
  CliRun plan = Terraform("plan -no-color -input=false -out=p.tfplan");
  ASSERT_EQ(plan.status, 0) << plan.output;
  json rc = ShowJSON("p.tfplan")["resource_changes"][0];
  // The order matters: the old object is deleted before the new one is created.
  EXPECT_EQ(rc["change"]["actions"], json::array({"delete", "create"}));
  // This is a list of paths, each itself a list of steps; here there is one path with the single
  // step "zone".
  EXPECT_EQ(rc["change"]["replace_paths"], json::parse(R"([["zone"]])"));
  // The create half is planned without the old object's private state (the
  // test resource refuses a new object that arrives with one).
  CliRun apply = Terraform("apply -no-color -input=false p.tfplan");
  ASSERT_EQ(apply.status, 0) << apply.output;
  json v = StateValues();
  EXPECT_EQ(v["zone"], "zone-b");
  EXPECT_NE(v["id"], first_id);
  // The provider really deleted the old object, rather than Terraform just dropping it from the
  // state.
  EXPECT_FALSE(Store()["objects"].contains(first_id));
  ExpectNoChanges();
}

TEST_F(TerraformTest, ValidatorErrorsCarryTheirPaths) {
  WriteConfig(R"(
resource "fwtest_thing" "x" {
  name     = "ab"
  owner_id = "not-a-uuid"
  tags     = ["ok", "waytoolongtag"]
  kind     = "deluxe"
  rule { action = "ALLOW" }
  rule { action = "maybe" }
}
)");
  CliRun r = Terraform("validate -no-color -json");
  // validate exits with 1 when it finds errors but still prints its JSON, so the output is parsed
  // all the same.
  EXPECT_EQ(r.status, 1) << r.output;
  json j = json::parse(r.output, nullptr, false);
  ASSERT_FALSE(j.is_discarded()) << r.output;
  std::vector<std::pair<std::string, std::string>> got;
  for (const json& d : j["diagnostics"]) {
    if (d["severity"] != "error") continue;
    got.emplace_back(d["summary"], d["detail"]);
    // Terraform found the configured attribute from the diagnostic's path.
    std::string code = d["snippet"].value("code", "");
    // rule[1] is the second block, the one with "maybe". The first block's "ALLOW" passes because
    // that validator ignores case.
    if (got.back().second.find("rule[1].action") != std::string::npos) {
      EXPECT_THAT(code, HasSubstr("maybe"));
    } else if (got.back().second.find("owner_id") != std::string::npos) {
      EXPECT_THAT(code, HasSubstr("owner_id"));
    }
  }
  using P = std::pair<std::string, std::string>;
  // The order of the diagnostics does not matter, but there must be exactly these five. The list
  // block is addressed by index, as rule[1], while a set element has no index and is addressed by
  // its value, as in tags[Value("waytoolongtag")].
  EXPECT_THAT(got,
              ::testing::UnorderedElementsAre(
                  P{"Invalid Attribute Value Length", "Attribute name string length must be between 3 and 20, got: 2"},
                  P{"Invalid UUID",
                    "The provided value cannot be parsed as a UUID\n\nPath: owner_id\nError: "
                    "invalid UUID length: 10"},
                  P{"Invalid Attribute Value Length",
                    "Attribute tags[Value(\"waytoolongtag\")] string length must be at most "
                    "8, got: 13"},
                  P{"Invalid Attribute Value Match",
                    "Attribute kind value must be one of: [\"basic\" \"premium\"], got: "
                    "\"deluxe\""},
                  P{"Invalid Attribute Value Match",
                    "Attribute rule[1].action value must be one of: [\"allow\" \"deny\"], "
                    "got: \"maybe\""}))
      << r.output;

  // The plain output points at the configuration of each attribute.
  CliRun plain = Terraform("validate -no-color");
  EXPECT_EQ(plain.status, 1);
  EXPECT_THAT(plain.output, HasSubstr("owner_id = \"not-a-uuid\""));
}

TEST_F(TerraformTest, PrivateStateSurvivesPlanApplyRefreshAndNextPlan) {
  WriteConfig(R"(
resource "fwtest_thing" "x" {
  name = "alpha"
}
)");
  Apply();
  ExpectNoChanges();
  WriteConfig(R"(
resource "fwtest_thing" "x" {
  name = "alpha2"
}
)");
  Apply();  // Update refuses to run without the private state
  // A refresh-only apply rewrites the state from Read alone, so the private state has to survive
  // without an update writing it again.
  CliRun refresh = Terraform("apply -refresh-only -no-color -input=false -auto-approve");
  ASSERT_EQ(refresh.status, 0) << refresh.output;
  ExpectNoChanges();

  json log = Store()["log"];
  ASSERT_FALSE(log.empty());
  std::vector<std::string> seen;
  for (const json& e : log) {
    // A call that saw no private state is logged with JSON null, which dumps as "null" and is
    // caught by the loop below.
    seen.push_back(e["call"].get<std::string>() + " " + e["private"].dump());
  }
  // Every read and plan of the existing object saw the private state: the
  // creation's record until the update, the update's afterwards.
  for (const std::string& s : seen) EXPECT_THAT(s, Not(HasSubstr("null"))) << s;
  // The last command was a plan, which reads first and plans second, and one update has run by
  // then.
  EXPECT_EQ(seen.back(), R"(plan {"updates":1})");
  EXPECT_THAT(seen, ::testing::Contains(R"(read {"updates":1})"));
  EXPECT_THAT(seen, ::testing::Contains(R"(plan {"updates":0})"));
}

TEST_F(TerraformTest, FailedUpdateLeavesTheStateAsItWas) {
  WriteConfig(R"(
resource "fwtest_thing" "x" {
  name = "one"
}
)");
  Apply();
  json before = StateValues();
  WriteConfig(R"(
resource "fwtest_thing" "x" {
  name        = "two"
  fail_update = true
}
)");
  CliRun r = Terraform("apply -no-color -input=false -auto-approve");
  EXPECT_NE(r.status, 0);
  EXPECT_THAT(r.output, HasSubstr("Update refused"));
  json after = StateValues();
  // The whole object is compared, so a partly applied update would show in any attribute, not just
  // in the name.
  EXPECT_EQ(after, before);
  EXPECT_EQ(after["name"], "one");
  EXPECT_EQ(after["revision"], 1);
}

// A create that fails once the object exists must hand the object back, even
// when the error's text is not UTF-8 (a Latin-1 error page, a cut inside a
// character): Terraform keeps it tainted and shows the diagnostic.
TEST_F(TerraformTest, CreateFailingWithNonUTF8TextKeepsTheObjectTainted) {
  WriteConfig(R"(
resource "fwtest_thing" "x" {
  name = "half-made"
}
)");
  // The name "half-made" makes the provider's Create report an error after it has stored the
  // object.
  CliRun r = Terraform("apply -no-color -input=false -auto-approve");
  EXPECT_NE(r.status, 0);
  EXPECT_THAT(r.output, HasSubstr("Setup failed: r\uFFFDponse du serveur"));
  // The lone byte E9 becomes one U+FFFD, the valid pair C3 BB stays as û, and the cut sequence E2
  // 82 at the end becomes a single U+FFFD.
  EXPECT_THAT(r.output, HasSubstr("The server said: donn\uFFFDes refus\uFFFDes (co\u00FBt 5 \uFFFD"));
  EXPECT_THAT(r.output, Not(HasSubstr("invalid UTF-8")));

  json stored = Store()["objects"];
  ASSERT_EQ(stored.size(), 1u) << stored.dump();
  json state = ShowJSON();
  const json& resources = state["values"]["root_module"]["resources"];
  ASSERT_EQ(resources.size(), 1u) << state.dump();
  EXPECT_EQ(resources[0]["address"], "fwtest_thing.x");
  EXPECT_EQ(resources[0]["tainted"], true);
  // The ID in the state is the key in the store, so Terraform can still find the half-made object
  // and replace it.
  EXPECT_EQ(resources[0]["values"]["id"], stored.begin().key());

  CliRun plan = Terraform("plan -no-color -input=false");
  EXPECT_EQ(plan.status, 0) << plan.output;
  EXPECT_THAT(plan.output, HasSubstr("is tainted, so must be replaced"));
}

TEST_F(TerraformTest, ImportThenEmptyPlan) {
  // Seeds the store before any provider process starts. The temporary stream is closed at the end
  // of this statement, so the file is complete when terraform runs.
  std::ofstream(dir_ / "store.json") << R"({
  "next_id": 10, "log": [],
  "objects": {"imp-1": {"id": "imp-1", "name": "imported", "zone": "zone-c", "kind": "premium",
    "size": 3, "owner_id": "7a1e1a47-42f6-4c5c-9f33-0a6e2b0e7d51", "tags": ["a", "b"],
    "settings": {"label": "none", "revision": 4, "color": null},
    "ports": null, "rule": [{"action": "deny", "note": "noted-deny"}],
    "fail_update": null, "revision": 4}}
})";
  WriteConfig(R"(
resource "fwtest_thing" "x" {
  name     = "imported"
  zone     = "zone-c"
  kind     = "premium"
  size     = 3
  owner_id = "7a1e1a47-42f6-4c5c-9f33-0a6e2b0e7d51"
  tags     = ["b", "a"]
  rule { action = "deny" }
}
)");
  CliRun imp = Terraform("import -no-color -input=false fwtest_thing.x imp-1");
  ASSERT_EQ(imp.status, 0) << imp.output;
  EXPECT_THAT(imp.output, HasSubstr("Import successful"));
  // Import itself supplies only the ID, so the 4 shows that Read loaded the stored object.
  EXPECT_EQ(StateValues()["settings"]["revision"], 4);
  // The tags are configured as b, a and stored as a, b; they form a set, so the order makes no
  // difference.
  ExpectNoChanges();

  // Importing an object the store does not hold fails after the read.
  WriteConfig(R"(
resource "fwtest_thing" "x" {
  name = "imported"
}
resource "fwtest_thing" "y" {
  name = "missing"
}
)");
  // Uses the address y because x is already in the state.
  CliRun missing = Terraform("import -no-color -input=false fwtest_thing.y nope");
  EXPECT_NE(missing.status, 0);
  EXPECT_THAT(missing.output, HasSubstr("Cannot import non-existent remote object"));
}

TEST_F(TerraformTest, DataSourceAndDestroy) {
  WriteConfig(R"(
data "fwtest_echo" "e" {
  input = "hello"
}
resource "fwtest_thing" "x" {
  name = data.fwtest_echo.e.output
}
)");
  Apply();
  // The input is known, so the data source is read while planning and its output can name the
  // resource.
  EXPECT_EQ(StateValues()["name"], "hello");
  CliRun d = Terraform("destroy -no-color -input=false -auto-approve");
  ASSERT_EQ(d.status, 0) << d.output;
  EXPECT_TRUE(Store()["objects"].empty());
}

}  // namespace

// The test provider under the real terraform CLI: validate, apply, a plan
// without changes, update, replacement, import, destroy, and the provider's
// log lines in Terraform's log. Skipped (loudly) without terraform on PATH.
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test/tfcli/tfcli.h"

namespace {

namespace fs = std::filesystem;
using tfcli::ReadFile;
using tfcli::WriteFile;
using CliRun = tfcli::Output;

class TerraformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TFCLI_REQUIRE_TERRAFORM("the plugin server was NOT tested against the real CLI");
    work_ = std::make_unique<tfcli::Workdir>("/tmp/tfplugin-cli-");
    ASSERT_TRUE(work_->ok());
    dir_ = work_->path();
    files_ = dir_ / "files";
    fs::create_directory(files_);
    work_->WriteCliConfig("registry.terraform.io/vorla/tftest", fs::path(TFTEST_PROVIDER_PATH).parent_path());
  }

  void Config(const std::string& name, const std::string& content) {
    work_->WriteMain(R"(terraform {
  required_providers {
    tftest = { source = "registry.terraform.io/vorla/tftest" }
  }
}

provider "tftest" {
  directory = ")" + files_.string() +
                     R"("
}

resource "tftest_file" "a" {
  name    = ")" + name +
                     R"("
  content = ")" + content +
                     R"("
  labels = {
    team = { value = "blue" }
  }
  meta {
    owner = "me"
  }
}

data "tftest_file" "a" {
  name       = tftest_file.a.name
  depends_on = [tftest_file.a]
}

output "read_back" {
  value = data.tftest_file.a.content
}

output "nested" {
  value = try("${tftest_file.a.labels["team"].value}/${tftest_file.a.meta[0].owner}", "unknown")
}
)");
  }

  // Runs terraform in the test directory with a bounded time.
  CliRun Terraform(std::vector<std::string> args, const tfcli::EnvChanges& extra_env = {}) {
    return work_->Run(std::move(args), extra_env);
  }

  std::unique_ptr<tfcli::Workdir> work_;
  fs::path dir_;
  fs::path files_;
};

TEST_F(TerraformTest, Lifecycle) {
  // validate: the attribute-path error points at the content line.
  Config("a.txt", "bad");
  CliRun v = Terraform({"validate"});
  EXPECT_EQ(v.status, 1) << v.output;
  EXPECT_NE(v.output.find("Error: Invalid content"), std::string::npos) << v.output;
  EXPECT_NE(v.output.find("with tftest_file.a"), std::string::npos) << v.output;
  EXPECT_NE(v.output.find(R"(content = "bad")"), std::string::npos) << v.output;
  EXPECT_NE(v.output.find(R"(The content must not be "bad".)"), std::string::npos) << v.output;

  Config("a.txt", "hello");
  CliRun ok = Terraform({"validate"});
  EXPECT_EQ(ok.status, 0) << ok.output;

  // apply creates the file; the data source reads it back.
  CliRun a = Terraform({"apply", "-auto-approve"});
  ASSERT_EQ(a.status, 0) << a.output;
  EXPECT_NE(a.output.find("1 added, 0 changed, 0 destroyed"), std::string::npos) << a.output;
  EXPECT_NE(a.output.find(R"(read_back = "hello")"), std::string::npos) << a.output;
  EXPECT_NE(a.output.find(R"(nested = "blue/me")"), std::string::npos) << a.output;
  EXPECT_EQ(ReadFile(files_ / "a.txt"), "hello");

  // A second plan finds nothing to do.
  CliRun p = Terraform({"plan", "-detailed-exitcode"});
  EXPECT_EQ(p.status, 0) << p.output;
  EXPECT_NE(p.output.find("No changes."), std::string::npos) << p.output;

  // A change in place.
  Config("a.txt", "changed");
  CliRun pc = Terraform({"plan", "-detailed-exitcode"});
  EXPECT_EQ(pc.status, 2) << pc.output;
  CliRun u = Terraform({"apply", "-auto-approve"});
  ASSERT_EQ(u.status, 0) << u.output;
  EXPECT_NE(u.output.find("0 added, 1 changed, 0 destroyed"), std::string::npos) << u.output;
  EXPECT_EQ(ReadFile(files_ / "a.txt"), "changed");

  // A drift outside Terraform shows up on refresh and is put right.
  WriteFile(files_ / "a.txt", "drifted");
  CliRun d = Terraform({"apply", "-auto-approve"});
  ASSERT_EQ(d.status, 0) << d.output;
  EXPECT_EQ(ReadFile(files_ / "a.txt"), "changed");

  // A new name replaces the file.
  Config("b.txt", "changed");
  CliRun r = Terraform({"apply", "-auto-approve"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("must be replaced"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("1 added, 0 changed, 1 destroyed"), std::string::npos) << r.output;
  EXPECT_FALSE(fs::exists(files_ / "a.txt"));
  EXPECT_EQ(ReadFile(files_ / "b.txt"), "changed");

  // Import after forgetting the resource; the read fills in the content.
  CliRun rm = Terraform({"state", "rm", "tftest_file.a"});
  ASSERT_EQ(rm.status, 0) << rm.output;
  CliRun i = Terraform({"import", "tftest_file.a", "b.txt"});
  ASSERT_EQ(i.status, 0) << i.output;
  EXPECT_NE(i.output.find("Import successful!"), std::string::npos) << i.output;
  // The file's content came back through the read; labels and the meta
  // block live only in state, so the plan puts them back in place.
  CliRun pi = Terraform({"plan", "-detailed-exitcode"});
  EXPECT_EQ(pi.status, 2) << pi.output;
  EXPECT_NE(pi.output.find("0 to add, 1 to change, 0 to destroy"), std::string::npos) << pi.output;
  EXPECT_EQ(pi.output.find(R"(content = "changed" ->)"), std::string::npos) << pi.output;
  CliRun ai = Terraform({"apply", "-auto-approve"});
  ASSERT_EQ(ai.status, 0) << ai.output;
  EXPECT_NE(ai.output.find(R"(nested = "blue/me")"), std::string::npos) << ai.output;
  CliRun pa = Terraform({"plan", "-detailed-exitcode"});
  EXPECT_EQ(pa.status, 0) << pa.output;

  // Importing what does not exist is refused by Terraform after our read.
  CliRun rm2 = Terraform({"state", "rm", "tftest_file.a"});
  ASSERT_EQ(rm2.status, 0) << rm2.output;
  CliRun ig = Terraform({"import", "tftest_file.a", "missing.txt"});
  EXPECT_NE(ig.status, 0) << ig.output;
  EXPECT_NE(ig.output.find("Cannot import non-existent remote object"), std::string::npos) << ig.output;
  CliRun i2 = Terraform({"import", "tftest_file.a", "b.txt"});
  ASSERT_EQ(i2.status, 0) << i2.output;

  CliRun x = Terraform({"destroy", "-auto-approve"});
  ASSERT_EQ(x.status, 0) << x.output;
  EXPECT_NE(x.output.find("1 destroyed"), std::string::npos) << x.output;
  EXPECT_FALSE(fs::exists(files_ / "b.txt"));
}

TEST_F(TerraformTest, ProviderLogReachesTerraformsLog) {
  Config("a.txt", "logged");
  fs::path log = dir_ / "terraform.log";
  CliRun a = Terraform({"apply", "-auto-approve"}, {{"TF_LOG", "trace"}, {"TF_LOG_PATH", log.string()}});
  ASSERT_EQ(a.status, 0) << a.output;
  std::string text = ReadFile(log);
  // Terraform writes our JSON lines as its own, with our fields as key=value.
  std::string line;
  std::stringstream ss(text);
  bool found = false;
  while (std::getline(ss, line)) {
    if (line.find("created file") == std::string::npos) continue;
    found = true;
    EXPECT_NE(line.find("[INFO]"), std::string::npos) << line;
    EXPECT_NE(line.find("@module=provider"), std::string::npos) << line;
    EXPECT_NE(line.find("@caller=fileprovider/main.cpp:"), std::string::npos) << line;
    EXPECT_NE(line.find("tf_rpc=ApplyResourceChange"), std::string::npos) << line;
    EXPECT_NE(line.find("tf_resource_type=tftest_file"), std::string::npos) << line;
    EXPECT_NE(line.find("bytes=6"), std::string::npos) << line;
    EXPECT_NE(line.find("path=" + (files_ / "a.txt").string()), std::string::npos) << line;
    EXPECT_NE(line.find("tf_req_id="), std::string::npos) << line;
  }
  EXPECT_TRUE(found) << "no provider line in Terraform's log";
  EXPECT_NE(text.find("[TRACE] provider.terraform-provider-tftest: Received request"), std::string::npos);
  // Nothing of ours was logged raw (as a line Terraform could not parse).
  EXPECT_EQ(text.find("provider.terraform-provider-tftest: {"), std::string::npos);
}

// The provider says its schema is optional: Terraform asks the first process
// of a run for it and serves the later ones from its cache.
TEST_F(TerraformTest, SchemaIsAskedForOncePerRun) {
  Config("a.txt", "once");
  fs::path log = dir_ / "terraform.log";
  CliRun a = Terraform({"apply", "-auto-approve"}, {{"TF_LOG", "trace"}, {"TF_LOG_PATH", log.string()}});
  ASSERT_EQ(a.status, 0) << a.output;
  std::string line;
  std::stringstream ss(ReadFile(log));
  int launches = 0, schema_calls = 0;
  while (std::getline(ss, line)) {
    if (line.find("provider: plugin started") != std::string::npos &&
        line.find("terraform-provider-tftest") != std::string::npos) {
      ++launches;
    }
    if (line.find("provider.terraform-provider-tftest: Received request") != std::string::npos &&
        line.find("tf_rpc=GetProviderSchema") != std::string::npos) {
      ++schema_calls;
    }
  }
  EXPECT_GE(launches, 2);
  EXPECT_EQ(schema_calls, 1);
}

}  // namespace

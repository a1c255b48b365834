// The test provider under the real terraform CLI: validate, apply, a plan
// without changes, update, replacement, import, destroy, and the provider's
// log lines in Terraform's log. Skipped (loudly) without terraform on PATH.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

extern "C" char** environ;

namespace {

namespace fs = std::filesystem;

std::string FindTerraform() {
  const char* path = std::getenv("PATH");
  if (!path) return {};
  std::stringstream ss(path);
  std::string dir;
  while (std::getline(ss, dir, ':')) {
    std::string p = dir + "/terraform";
    if (!dir.empty() && access(p.c_str(), X_OK) == 0) return p;
  }
  return {};
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

struct CliRun {
  int status = -1;
  std::string output;
};

class TerraformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    terraform_ = FindTerraform();
    if (terraform_.empty()) {
      GTEST_SKIP() << "SKIPPED: terraform is not on PATH; the plugin server was NOT tested against "
                      "the real CLI";
    }
    char tmpl[] = "/tmp/tfplugin-cli-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    files_ = dir_ / "files";
    fs::create_directory(files_);
    WriteFile(dir_ / "cli.tfrc",
              "provider_installation {\n  dev_overrides {\n    \"registry.terraform.io/vorla/tftest\" = \"" +
                  fs::path(TFTEST_PROVIDER_PATH).parent_path().string() + "\"\n  }\n  direct {}\n}\n");
  }

  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  void Config(const std::string& name, const std::string& content) {
    WriteFile(dir_ / "main.tf", R"(terraform {
  required_providers {
    tftest = { source = "registry.terraform.io/vorla/tftest" }
  }
}

provider "tftest" {
  directory = ")" + files_.string() + R"("
}

resource "tftest_file" "a" {
  name    = ")" + name + R"("
  content = ")" + content + R"("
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
  CliRun Terraform(std::vector<std::string> args, std::vector<std::string> extra_env = {}) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string_view kv = *e;
      if (kv.rfind("TF_", 0) == 0 || kv.rfind("CHECKPOINT_", 0) == 0) continue;
      env.emplace_back(kv);
    }
    env.push_back("TF_CLI_CONFIG_FILE=" + (dir_ / "cli.tfrc").string());
    env.push_back("CHECKPOINT_DISABLE=1");
    env.push_back("TF_IN_AUTOMATION=1");
    env.push_back("TF_DATA_DIR=" + (dir_ / ".terraform").string());
    for (auto& e : extra_env) env.push_back(e);
    args.insert(args.begin(), {terraform_, "-chdir=" + dir_.string()});
    args.push_back("-no-color");

    int pipefd[2];
    EXPECT_EQ(pipe(pipefd), 0);
    pid_t pid = fork();
    if (pid == 0) {
      dup2(pipefd[1], 1);
      dup2(pipefd[1], 2);
      close(pipefd[0]);
      std::vector<char*> argv, envp;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      for (auto& e : env) envp.push_back(e.data());
      envp.push_back(nullptr);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    close(pipefd[1]);
    CliRun r;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        kill(pid, SIGKILL);
        r.output += "\n[test: terraform timed out]";
        break;
      }
      pollfd p{pipefd[0], POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) < 0) break;
      char buf[8192];
      ssize_t n = read(pipefd[0], buf, sizeof buf);
      if (n <= 0) break;
      r.output.append(buf, static_cast<size_t>(n));
    }
    close(pipefd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
  }

  std::string terraform_;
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
  CliRun a = Terraform({"apply", "-auto-approve"}, {"TF_LOG=trace", "TF_LOG_PATH=" + log.string()});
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

}  // namespace

// The harness the CLI scenarios share: the real terraform binary, run in a
// scratch directory with a dev_overrides CLI configuration that points at a
// provider built here, no checkpoint calls, no colour, bounded in time.
//
//   TFCLI_REQUIRE_TERRAFORM("the provider is not tested against the CLI");
//   tfcli::Workdir w("/tmp/mytest-");
//   w.WriteCliConfig("registry.terraform.io/vorla/x", "/path/to/bin-dir");
//   w.WriteMain(tfcli::RequiredProviders("x", "vorla/x") + body);
//   tfcli::Output r = w.Run("apply -input=false -auto-approve");
//   EXPECT_EQ(r.status, 0) << r.output;
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tfcli {

// The terraform executable on PATH, or "" when there is none.
std::string FindTerraform();

// Fails the running test (from a test body or SetUp) when terraform is
// missing, saying what was not tested with `why`: a run without terraform
// must not pass as if the CLI scenarios had run.
#define TFCLI_REQUIRE_TERRAFORM(why)                                                             \
  do {                                                                                           \
    if (::tfcli::FindTerraform().empty()) GTEST_FAIL() << "terraform is not on PATH; " << (why); \
  } while (0)

struct Output {
  int status = -1;  // exit code; -1 when killed or not started
  bool timed_out = false;
  std::string output;  // stdout and stderr interleaved as they arrived
  std::string stdout_text;
  std::string stderr_text;
};

// Environment changes over the inherited one: a value sets the variable, an
// empty optional removes it.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

struct Command {
  std::vector<std::string> argv;  // argv[0] is the executable's path
  std::filesystem::path dir;      // working directory; empty: the current one
  EnvChanges env;
  // Leave out the inherited TF_* and CHECKPOINT_* variables, so that the
  // caller's own Terraform settings do not leak into a scenario.
  bool drop_terraform_env = false;
  std::chrono::milliseconds limit = std::chrono::seconds(120);
};

// Runs `cmd` to its end or its time limit (then its whole process group is
// killed, the provider processes terraform started included).
Output Exec(const Command& cmd);

// Splits a command line at blanks; '...' quotes (as ShellQuote makes) keep
// their text whole.
std::vector<std::string> SplitArgs(const std::string& line);

// `s` quoted for a POSIX shell (and for SplitArgs).
std::string ShellQuote(const std::string& s);

std::string ReadFile(const std::filesystem::path& p);
void WriteFile(const std::filesystem::path& p, const std::string& text);

// The terraform block requiring provider `name` from `source`.
std::string RequiredProviders(const std::string& name, const std::string& source);

// The texts with which Terraform reports a provider breaking its protocol
// promises (a result that differs from the plan, an invalid plan, ...).
const std::vector<std::string>& ProviderFaultTexts();

// The first of ProviderFaultTexts() in `output`, or "".
std::string FindProviderFault(const std::string& output);

// A scratch directory for one scenario, removed when done unless Keep().
class Workdir {
 public:
  // `prefix` is a path prefix such as "/tmp/name-"; a unique suffix is added.
  explicit Workdir(const std::string& prefix);
  ~Workdir();
  Workdir(const Workdir&) = delete;
  Workdir& operator=(const Workdir&) = delete;

  bool ok() const { return !dir_.empty(); }
  const std::filesystem::path& path() const { return dir_; }

  // cli.tfrc mapping provider `address` to the binaries in `plugin_dir`.
  void WriteCliConfig(const std::string& address, const std::filesystem::path& plugin_dir);
  void WriteMain(const std::string& text) const;

  // Variables for every run in this directory.
  EnvChanges& env() { return env_; }

  // terraform <args> -no-color here (-no-color is added when missing), with
  // env() and then `extra` applied.
  Output Run(std::vector<std::string> args, const EnvChanges& extra = {}) const;
  Output Run(const std::string& args, const EnvChanges& extra = {}) const { return Run(SplitArgs(args), extra); }

  // Everything the runs printed so far.
  const std::string& transcript() const { return transcript_; }

  // Leaves the directory in place (for looking at after a failure).
  void Keep() { keep_ = true; }

 private:
  std::filesystem::path dir_;
  EnvChanges env_;
  mutable std::string transcript_;
  bool keep_ = false;
};

}  // namespace tfcli

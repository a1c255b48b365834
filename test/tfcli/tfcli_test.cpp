// The harness's own plumbing, with /bin/sh standing in for terraform.
#include "test/tfcli/tfcli.h"

#include <stdlib.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tfcli {
namespace {

// Runs of blanks separate words without producing empty ones, while a quoted pair '' does produce
// one empty word. The cases with ShellQuote check that SplitArgs undoes its quoting, also for a
// blank or a single quote inside the word.
TEST(SplitArgsTest, BlanksAndQuotes) {
  struct Case {
    std::string line;
    std::vector<std::string> want;
  } cases[] = {
      {"", {}},
      {"  plan   -input=false ", {"plan", "-input=false"}},
      {"import a.b " + ShellQuote("vorla/x y"), {"import", "a.b", "vorla/x y"}},
      {ShellQuote("it's"), {"it's"}},
      {"''", {""}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SplitArgs(c.line), c.want) << c.line;
  }
}

TEST(ExecTest, StatusStreamsAndEnvironment) {
  // Both variables are set in the test's own process, so that the child would inherit them if Exec
  // left the environment alone.
  setenv("TFCLI_TEST_DROPPED", "x", 1);
  setenv("TF_TFCLI_TEST", "x", 1);
  Command cmd;
  // The form ${NAME-unset} prints "unset" only for an absent variable. One that was merely emptied
  // would print [] and fail the test.
  cmd.argv = {"/bin/sh", "-c",
              "echo out; echo err >&2; echo \"[$TFCLI_SET][${TFCLI_TEST_DROPPED-unset}]"
              "[${TF_TFCLI_TEST-unset}]\"; pwd; exit 3"};
  cmd.dir = "/";
  cmd.env = {{"TFCLI_SET", "v"}, {"TFCLI_TEST_DROPPED", std::nullopt}};
  cmd.drop_terraform_env = true;
  Output r = Exec(cmd);
  EXPECT_EQ(r.status, 3);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.stdout_text, "out\n[v][unset][unset]\n/\n");
  EXPECT_EQ(r.stderr_text, "err\n");
  // Only the size of the combined output is compared, so the test demands no particular
  // interleaving of the two streams.
  EXPECT_EQ(r.output.size(), r.stdout_text.size() + r.stderr_text.size());
  unsetenv("TFCLI_TEST_DROPPED");
  unsetenv("TF_TFCLI_TEST");
}

TEST(ExecTest, TimeLimitKillsTheWholeGroup) {
  // The grandchild keeps the pipes open: only killing the group ends the run.
  Command cmd;
  cmd.argv = {"/bin/sh", "-c", "sleep 30 & sleep 30"};
  cmd.limit = std::chrono::milliseconds(300);
  auto start = std::chrono::steady_clock::now();
  Output r = Exec(cmd);
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.status, -1);
  // Ten seconds leaves a slow machine ample room over the 300 ms limit, yet stays well below the
  // 30 seconds that waiting for the sleeps would take.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(ProviderFaultTest, FindsTheTexts) {
  EXPECT_EQ(FindProviderFault("Apply complete!"), "");
  EXPECT_EQ(FindProviderFault("Error: Provider produced inconsistent result after apply"),
            "Provider produced inconsistent result");
  EXPECT_EQ(FindProviderFault("Error: Provider produced inconsistent final plan"), "inconsistent final plan");
}

TEST(WorkdirTest, ConfigFilesAndRemoval) {
  std::filesystem::path where;
  {
    // The inner scope ends the Workdir before the last check, and the copied path outlives it.
    Workdir w("/tmp/tfcli-test-");
    ASSERT_TRUE(w.ok());
    where = w.path();
    w.WriteCliConfig("registry.terraform.io/vorla/x", "/opt/bin");
    w.WriteMain(RequiredProviders("x", "vorla/x"));
    EXPECT_NE(ReadFile(where / "cli.tfrc").find("\"registry.terraform.io/vorla/x\" = \"/opt/bin\""), std::string::npos);
    EXPECT_EQ(ReadFile(where / "main.tf"),
              "terraform {\n  required_providers {\n    x = { source = \"vorla/x\" }\n  }\n}\n");
  }
  EXPECT_FALSE(std::filesystem::exists(where));
}

}  // namespace
}  // namespace tfcli

// A Terraform cycle through the real CLI: `terraform apply` (create N),
// `plan` (refresh N, nothing to do) and `destroy` of N `vorlad_user` against
// the stand-in Vorla API, beside the same commands on N `terraform_data`
// (Terraform's built-in resource, served inside Terraform: the floor). The
// provider comes from the build directory through a dev_overrides CLI
// configuration; nothing touches the network. The two sides' commands are
// interleaved, the order alternating by round; the figures are medians.
//
//   cycle_bench [rounds] [N...]     (defaults: 3 rounds, N = 1, 50 and 200)
//
// With more than one N it also splits the provider's time over
// terraform_data into a part per command (the smallest N) and a part per
// object.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/bench_util.h"
#include "test/standin/standin.h"
#include "test/tfcli/tfcli.h"

namespace {

namespace fs = std::filesystem;

const char* const kCommands[] = {"apply", "plan", "destroy"};

// One side of the comparison: a scratch directory with its configuration.
struct Side {
  std::string name;
  std::unique_ptr<tfcli::Workdir> work;
  tfcli::EnvChanges env;
  // Command -> seconds, one per round.
  std::map<std::string, std::vector<double>> secs;
  std::map<std::string, std::vector<double>> requests;
};

std::string UsersConfig(int n) {
  return tfcli::RequiredProviders("vorlad", "vorla/vorlad") + "provider \"vorlad\" {}\n\n" +
         "resource \"vorlad_user\" \"u\" {\n  count    = " + std::to_string(n) +
         "\n  username = \"bench-${count.index}\"\n  email    = \"bench-${count.index}@vorla.example\"\n}\n";
}

std::string DataConfig(int n) {
  return "resource \"terraform_data\" \"u\" {\n  count = " + std::to_string(n) +
         "\n  input = {\n    username = \"bench-${count.index}\"\n    email    = "
         "\"bench-${count.index}@vorla.example\"\n  }\n}\n";
}

std::vector<std::string> Args(const std::string& command) {
  if (command == "plan") return {"plan", "-input=false", "-detailed-exitcode", "-no-color"};
  return {command, "-input=false", "-auto-approve", "-no-color"};
}

// Runs `command` on `side`, timing it; exits the program when it fails.
double Run(const Side& side, const std::string& command) {
  tfcli::Command cmd;
  cmd.argv.push_back(tfcli::FindTerraform());
  for (auto& a : Args(command)) cmd.argv.push_back(a);
  cmd.dir = side.work->path();
  cmd.drop_terraform_env = true;
  cmd.env = side.env;
  cmd.env["TF_CLI_CONFIG_FILE"] = (side.work->path() / "cli.tfrc").string();
  cmd.env["CHECKPOINT_DISABLE"] = "1";
  cmd.env["TF_IN_AUTOMATION"] = "1";
  cmd.limit = std::chrono::minutes(10);
  auto start = std::chrono::steady_clock::now();
  tfcli::Output r = tfcli::Exec(cmd);
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // plan -detailed-exitcode: 0 is "no changes"; after an apply anything else
  // is a fault.
  if (r.status != 0) {
    std::fprintf(stderr, "terraform %s on %s failed (exit %d)%s:\n%s\n", command.c_str(), side.name.c_str(), r.status,
                 r.timed_out ? ", timed out" : "", r.output.c_str());
    std::exit(1);
  }
  std::string fault = tfcli::FindProviderFault(r.output);
  if (!fault.empty()) {
    std::fprintf(stderr, "terraform %s on %s: %s\n%s\n", command.c_str(), side.name.c_str(), fault.c_str(),
                 r.output.c_str());
    std::exit(1);
  }
  return s;
}

size_t RequestCount(standin::Server& server) {
  auto r = server.Requests();
  if (!r) {
    std::fprintf(stderr, "stand-in requests: %s\n", r.error().Message().c_str());
    std::exit(1);
  }
  return r->size();
}

size_t UserCount(standin::Server& server) {
  auto r = server.Call("GET", "/__standin/store", "");
  if (!r) {
    std::fprintf(stderr, "stand-in store: %s\n", r.error().Message().c_str());
    std::exit(1);
  }
  nlohmann::json j = nlohmann::json::parse(*r, nullptr, false);
  return j.is_object() && j["users"].is_object() ? j["users"].size() : 0;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  std::vector<int> sizes;
  for (int i = 2; i < argc; ++i) sizes.push_back(std::max(1, std::atoi(argv[i])));
  if (sizes.empty()) sizes = {1, 50, 200};
  std::sort(sizes.begin(), sizes.end());
  sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
  if (tfcli::FindTerraform().empty()) {
    std::fprintf(stderr, "terraform is not on PATH\n");
    return 1;
  }
  auto started = standin::Server::Start();
  if (!started) {
    std::fprintf(stderr, "stand-in: %s\n", started.error().Message().c_str());
    return 1;
  }
  standin::Server& server = **started;
  const fs::path plugin_dir = fs::path(VORLA_BIN_TERRAFORM_PROVIDER_VORLAD).parent_path();
  const size_t base_users = UserCount(server);

  std::printf("terraform apply / plan / destroy of N objects, medians of %d interleaved rounds\n", rounds);
  std::printf("  provider: %s (dev_overrides), stand-in on %s\n", VORLA_BIN_TERRAFORM_PROVIDER_VORLAD,
              server.URL().c_str());
  std::vector<std::string> summary;
  // Median seconds by N, side (0: ours, 1: the floor) and command.
  std::map<int, std::map<std::string, double>> medians[2];
  for (int n : sizes) {
    Side ours, floor;
    ours.name = "vorlad_user";
    floor.name = "terraform_data";
    for (Side* s : {&ours, &floor}) {
      s->work = std::make_unique<tfcli::Workdir>("/tmp/cycle_bench-");
      if (!s->work->ok()) {
        std::fprintf(stderr, "cannot make a scratch directory\n");
        return 1;
      }
      s->work->WriteCliConfig("registry.terraform.io/vorla/vorlad", plugin_dir);
    }
    ours.work->WriteMain(UsersConfig(n));
    floor.work->WriteMain(DataConfig(n));
    ours.env["VORLA_URL"] = server.URL();
    ours.env["VORLA_SESSION_TOKEN"] = standin::kAdminToken;

    for (int r = 0; r < rounds; ++r) {
      if (platform::Error e = server.Reset()) {
        std::fprintf(stderr, "stand-in reset: %s\n", e.Message().c_str());
        return 1;
      }
      for (const char* c : kCommands) {
        const std::string command = c;
        for (int k = 0; k < 2; ++k) {
          bool first = (k == 0) == (r % 2 == 0);
          Side& side = first ? ours : floor;
          size_t before = RequestCount(server);
          side.secs[command].push_back(Run(side, command));
          side.requests[command].push_back(static_cast<double>(RequestCount(server) - before));
        }
        size_t users = UserCount(server) - base_users;
        size_t want = command == "destroy" ? 0 : static_cast<size_t>(n);
        if (users != want) {
          std::fprintf(stderr, "after %s the stand-in holds %zu users, not %zu\n", c, users, want);
          return 1;
        }
      }
    }

    std::printf("\nN = %d\n  %-10s %14s %16s %8s %14s\n", n, "command", "vorlad_user", "terraform_data", "ratio",
                "API requests");
    double ours_total = 0, floor_total = 0;
    for (const char* c : kCommands) {
      double o = bench::Median(ours.secs[c]), f = bench::Median(floor.secs[c]);
      medians[0][n][c] = o;
      medians[1][n][c] = f;
      ours_total += o;
      floor_total += f;
      std::printf("  %-10s %12.2f s %14.2f s %7.2fx %14.0f\n", c, o, f, o / f, bench::Median(ours.requests[c]));
      summary.push_back(std::string(c) + " ratio N=" + std::to_string(n) + ": " + std::to_string(o / f));
    }
    std::printf("  %-10s %12.2f s %14.2f s %7.2fx\n", "cycle", ours_total, floor_total, ours_total / floor_total);
    summary.push_back("cycle ratio N=" + std::to_string(n) + ": " + std::to_string(ours_total / floor_total));
  }
  if (sizes.size() >= 2) {
    // What the provider adds over terraform_data: at the smallest N nearly
    // all of it is per command (its launches and configuration), beyond
    // that it grows with each object.
    int a = sizes.front();
    std::printf("\nthe provider's time over terraform_data: at N = %d (fixed), and per object beyond it\n", a);
    std::printf("  %-10s %12s", "command", "fixed (s)");
    for (size_t i = 1; i < sizes.size(); ++i) std::printf("   per object to N=%-4d", sizes[i]);
    std::printf("\n");
    for (const char* c : kCommands) {
      auto extra = [&](int n) { return medians[0][n][c] - medians[1][n][c]; };
      std::printf("  %-10s %12.2f", c, extra(a));
      for (size_t i = 1; i < sizes.size(); ++i) {
        std::printf("   %15.2f ms", (extra(sizes[i]) - extra(a)) * 1000 / (sizes[i] - a));
      }
      std::printf("\n");
    }
  }
  std::printf("\n");
  for (const auto& s : summary) std::printf("%s\n", s.c_str());
  return 0;
}

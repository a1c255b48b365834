// Test helpers for the CLI scenarios of the identity resources: a scratch
// directory in which the real terraform binary runs against the stand-in
// server, with this test program serving as the provider.
//
// Terraform starts the provider from the dev_overrides directory, where a
// link names this very test program. Started that way (the plugin cookie is
// in the environment), the program serves the provider instead of running
// its tests; the served provider's lists hold the provider's own factories
// and, should the lists not name them yet, the identity resources and data
// sources these scenarios exercise.
//
//   TerraformWorkspace w;
//   w.Write(R"(resource "vorlad_group" "g" { name = "a" })");
//   TerraformRun r = w.Run("apply", "-auto-approve");
//   EXPECT_EQ(r.code, 0) << r.out;
#pragma once

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "internal/provider/group_data_source.h"
#include "internal/provider/group_resource.h"
#include "internal/provider/organization_data_source.h"
#include "internal/provider/organization_resource.h"
#include "internal/provider/organization_sync_settings_resource.h"
#include "internal/provider/provider.h"
#include "internal/provider/provisioner_key_resource.h"
#include "internal/provider/workspace_proxy_resource.h"
#include "platform/http/client.h"
#include "platform/http/url.h"
#include "platform/tfframework/provider.h"
#include "test/standin/standin.h"
#include "test/tfcli/tfcli.h"
#include "vorlasdk/client.h"

namespace provider::identitytest {

namespace fw = platform::tfframework;

// The provider's lists, completed with the identity factories they lack.
class IdentityTestProvider : public VorladProvider {
 public:
  IdentityTestProvider() : VorladProvider(kVersion) {}

  std::vector<fw::ResourceFactory> Resources(const platform::Context& ctx) override {
    std::vector<fw::ResourceFactory> out = VorladProvider::Resources(ctx);
    Complete(&out, {NewGroupResource, NewWorkspaceProxyResource, NewOrganizationResource,
                    NewProvisionerKeyResource, NewOrganizationSyncSettingsResource});
    return out;
  }
  std::vector<fw::DataSourceFactory> DataSources(const platform::Context& ctx) override {
    std::vector<fw::DataSourceFactory> out = VorladProvider::DataSources(ctx);
    Complete(&out, {NewGroupDataSource, NewOrganizationDataSource});
    return out;
  }

 private:
  template <class F>
  static void Complete(std::vector<F>* list, const std::vector<F>& wanted) {
    auto name = [](const F& f) {
      fw::MetadataResponse md;
      f()->Metadata(platform::Context::Background(), fw::MetadataRequest{.provider_type_name = "vorlad"}, &md);
      return md.type_name;
    };
    std::set<std::string> have;
    for (const F& f : *list) have.insert(name(f));
    for (const F& f : wanted) {
      if (!have.count(name(f))) list->push_back(f);
    }
  }
};

// Serves the provider once every static object exists (global test set-up
// runs from main), with stdout back on the descriptor Terraform reads the
// handshake from; never returns.
class ServeProviderEnvironment : public testing::Environment {
 public:
  explicit ServeProviderEnvironment(int stdout_fd) : stdout_fd_(stdout_fd) {}
  void SetUp() override {
    fflush(stdout);
    dup2(stdout_fd_, STDOUT_FILENO);
    close(stdout_fd_);
    platform::Error err = fw::Serve([] { return std::make_unique<IdentityTestProvider>(); },
                                    {.address = kRegistryAddress});
    if (err) fprintf(stderr, "%s\n", err.Message().c_str());
    fflush(stdout);
    fflush(stderr);
    _exit(err ? 1 : 0);
  }

 private:
  int stdout_fd_;
};

// Started as a plugin: keep the test runner's banner off the handshake line
// until the environment serves.
inline const bool kServesAsProvider = [] {
  if (getenv("TF_PLUGIN_MAGIC_COOKIE") == nullptr) return false;
  int saved = dup(STDOUT_FILENO);
  int devnull = open("/dev/null", O_WRONLY);
  dup2(devnull, STDOUT_FILENO);
  close(devnull);
  testing::AddGlobalTestEnvironment(new ServeProviderEnvironment(saved));
  return true;
}();

inline bool HaveTerraform() {
  // The use keeps the hook above in every program that runs a scenario.
  if (kServesAsProvider) return false;
  return !tfcli::FindTerraform().empty();
}

#define IDENTITY_REQUIRE_TERRAFORM()                                                 \
  do {                                                                              \
    if (!::provider::identitytest::HaveTerraform())                                \
      GTEST_SKIP() << "SKIPPED LOUDLY: terraform is not on PATH; CLI scenarios need it"; \
  } while (0)

struct TerraformRun {
  int code = -1;
  std::string out;  // stdout and stderr together
};

using tfcli::ShellQuote;

class TerraformWorkspace {
 public:
  TerraformWorkspace() : work_("/tmp/idres-tf-") {
    if (!work_.ok()) {
      ADD_FAILURE() << "cannot make a scratch directory under /tmp";
      return;
    }
    dir_ = work_.path().string();
    std::filesystem::create_directories(dir_ + "/plugins");
    std::filesystem::create_symlink(std::filesystem::read_symlink("/proc/self/exe"),
                                    dir_ + "/plugins/terraform-provider-vorlad");
    work_.WriteCliConfig("registry.terraform.io/vorla/vorlad", dir_ + "/plugins");
  }
  TerraformWorkspace(const TerraformWorkspace&) = delete;
  TerraformWorkspace& operator=(const TerraformWorkspace&) = delete;

  const std::string& dir() const { return dir_; }

  // The configuration: the provider block (URL and token from the
  // environment) plus `body`.
  void Write(const std::string& body) {
    work_.WriteMain(tfcli::RequiredProviders("vorlad", "vorla/vorlad") + "provider \"vorlad\" {}\n\n" + body + "\n");
  }

  // terraform <command> <args> -no-color in the working directory, against
  // the stand-in.
  TerraformRun Run(const std::string& command, const std::string& args = "") const {
    tfcli::Output o = work_.Run(command + " " + args, {{"VORLA_URL", standin::Shared().URL()},
                                                       {"VORLA_SESSION_TOKEN", standin::kAdminToken}});
    return TerraformRun{o.status, o.output};
  }

  // `terraform show -json` of the state: the values of the resource or data
  // source at `address` (e.g. "vorlad_group.g", "data.vorlad_group.g").
  nlohmann::json Values(const std::string& address) const {
    TerraformRun r = Run("show", "-json");
    nlohmann::json doc = nlohmann::json::parse(r.out, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded()) return nullptr;
    for (const auto& res : doc["values"]["root_module"]["resources"]) {
      if (res.value("address", "") == address) return res["values"];
    }
    return nullptr;
  }

 private:
  tfcli::Workdir work_;
  std::string dir_;
};

// `plan -detailed-exitcode`: 0 when nothing would change.
inline int PlanExitCode(const TerraformWorkspace& w, std::string* out = nullptr) {
  TerraformRun r = w.Run("plan", "-detailed-exitcode");
  if (out) *out = r.out;
  return r.code;
}

// A client on the stand-in for changes made behind Terraform's back.
inline std::shared_ptr<vorlasdk::Client> AdminClient() {
  auto c = std::make_shared<vorlasdk::Client>(*platform::http::URL::Parse(standin::Shared().URL()),
                                              std::make_shared<platform::http::Client>());
  c->SetSessionToken(standin::kAdminToken);
  return c;
}

// The recorded requests of `method` whose path is `path`, in order.
inline std::vector<standin::Recorded> RequestsTo(const std::string& method, const std::string& path) {
  std::vector<standin::Recorded> out;
  platform::Result<std::vector<standin::Recorded>> all = standin::Shared().Requests();
  if (!all) return out;
  for (const standin::Recorded& r : *all) {
    if (r.method == method && r.path == path) out.push_back(r);
  }
  return out;
}

// Whether `text` holds `want`, whitespace aside: Terraform wraps long
// diagnostic details across lines.
inline bool Mentions(const std::string& text, const std::string& want) {
  auto squeeze = [](const std::string& s) {
    std::string out;
    for (char c : s) {
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') out += c;
    }
    return out;
  };
  return squeeze(text).find(squeeze(want)) != std::string::npos;
}

inline nlohmann::json BodyOf(const standin::Recorded& r) {
  return nlohmann::json::parse(r.body, nullptr, /*allow_exceptions=*/false);
}

// The fixture of every scenario: skipped loudly without terraform, and
// started on a freshly reset stand-in.
class StandinTest : public testing::Test {
 protected:
  void SetUp() override {
    IDENTITY_REQUIRE_TERRAFORM();
    ASSERT_FALSE(standin::Shared().Reset());
  }
};

// Applies the workspace's configuration, expects success and returns what
// terraform printed.
inline std::string Apply(const TerraformWorkspace& w) {
  TerraformRun r = w.Run("apply", "-auto-approve");
  EXPECT_EQ(r.code, 0) << r.out;
  return r.out;
}

}  // namespace provider::identitytest

// The harness of the provider's scenarios through the real terraform CLI:
// the built provider binary, handed to terraform with a dev_overrides CLI
// configuration, against the stand-in Vorla API on loopback.
//
//   class GroupTest : public scenario::ScenarioTest {};
//   TEST_F(GroupTest, X) {
//     scenario::Workspace w;
//     w.Write(R"(resource "vorlad_group" "g" { name = "a" })");
//     w.Apply();                      // apply, then a plan that finds nothing
//     tfcli::Output r = w.Run("plan");
//   }
//
// Every run's output is checked for the texts with which Terraform reports
// a provider that broke its promises; finding one fails the test.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "test/standin/standin.h"
#include "test/tfcli/tfcli.h"
#include "vorlasdk/client.h"

namespace provider::scenario {

// The provider block every scenario uses unless it writes its own.
inline constexpr const char kProviderBlock[] = "provider \"vorlad\" {}\n";

class Workspace {
 public:
  Workspace();
  ~Workspace();
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  const std::filesystem::path& dir() const { return work_.path(); }

  // main.tf: the terraform block, `provider` and `body`.
  void Write(const std::string& body, const std::string& provider = kProviderBlock) const;

  // Variables for every later run (the stand-in's URL and the admin token
  // are set; an empty optional unsets a variable).
  tfcli::EnvChanges& env() { return env_; }

  // terraform <args> -no-color in the workspace. A successful apply (not
  // refresh-only, not a destroy) is followed by a plan that must find
  // nothing to do.
  tfcli::Output Run(const std::string& args, const tfcli::EnvChanges& extra = {}) const;

  // apply -auto-approve, expected to succeed (and, as every apply, followed
  // by the empty-plan check). Returns the apply's output.
  std::string Apply(const std::string& args = "") const;
  // plan -detailed-exitcode is 0.
  void ExpectNoChanges() const;
  // The exit code of plan -detailed-exitcode (0: nothing to do, 2: changes).
  int PlanExitCode(std::string* out = nullptr) const;
  // destroy -auto-approve, expected to succeed.
  void Destroy() const;

  // terraform show -json.
  nlohmann::json Show() const;
  // The state entry (address, values, ...) of `address`, or null.
  nlohmann::json Resource(const std::string& address) const;
  // The state values of `address` ("vorlad_group.g"), or null.
  nlohmann::json Values(const std::string& address) const { return Resource(address)["values"]; }

  const std::string& transcript() const { return work_.transcript(); }

 private:
  tfcli::Workdir work_;
  // Passwords the configurations hold, kept out of the trace log.
  mutable std::vector<std::string> secrets_;
  tfcli::EnvChanges env_;
};

// One configuration of a "settles" table: resource blocks whose addresses
// differ from every other case's.
struct SettleCase {
  std::string name;
  std::string hcl;
};

// Applies `cases` together (each apply is followed by a plan that must find
// nothing to do); a refresh-only plan must find nothing either; then
// `change` alters the objects on the server outside Terraform, and the same
// holds after the next apply; destroy then succeeds and empties the state.
// `preamble` is written before the cases (shared data sources, locals).
void ExpectSettles(const std::vector<SettleCase>& cases, const std::function<void(const Workspace&)>& change,
                   const std::string& preamble = "");

// Every scenario's fixture: fails (never skips) without terraform, and
// starts on a freshly reset stand-in.
class ScenarioTest : public testing::Test {
 protected:
  void SetUp() override;
};

// The stand-in's store as GET /__standin/store gives it.
nlohmann::json Store();
// Merges `fields` into the stored object `id` of `collection` ("users",
// "groups", ...): a change made on the server outside Terraform.
void PatchStore(const std::string& collection, const std::string& id, const nlohmann::json& fields);
// Removes the stored object `id` of `collection`.
void DeleteFromStore(const std::string& collection, const std::string& id);
// The stand-in's users by user name.
std::map<std::string, nlohmann::json> ServerUsers();
// The role names of a stored user.
std::vector<std::string> RoleNames(const nlohmann::json& user);

// The recorded requests of `method` to `path`, in order.
std::vector<standin::Recorded> RequestsTo(const std::string& method, const std::string& path);
int CountRequests(const std::string& method, const std::string& path);
// The requests that change something, as "METHOD path", in order.
std::vector<std::string> Changes();
nlohmann::json BodyOf(const standin::Recorded& r);

// A client on the stand-in for changes made behind Terraform's back.
std::shared_ptr<vorlasdk::Client> AdminClient();

// Whether `text` holds `want`, whitespace aside: Terraform wraps long
// diagnostic details across lines.
bool Mentions(const std::string& text, const std::string& want);

// `s` in capitals.
std::string Upper(std::string s);

}  // namespace provider::scenario

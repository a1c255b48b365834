#include "internal/provider/scenario_testutil.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <regex>

#include "platform/http/client.h"
#include "platform/http/url.h"

namespace provider::scenario {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Terraform's texts for a provider that broke its promises, and ours for a
// result the framework refused.
std::vector<std::string> FaultTexts() {
  std::vector<std::string> bad = tfcli::ProviderFaultTexts();
  bad.push_back("Provider returned invalid result");
  return bad;
}

}  // namespace

Workspace::Workspace() : work_("/tmp/vorlad-scenario-") {
  if (!work_.ok()) {
    ADD_FAILURE() << "cannot make a scratch directory under /tmp";
    return;
  }
  work_.WriteCliConfig("registry.terraform.io/vorla/vorlad", fs::path(VORLAD_PROVIDER_PATH).parent_path());
  env_["VORLA_URL"] = standin::Shared().URL();
  env_["VORLA_SESSION_TOKEN"] = standin::kAdminToken;
  // Every run logs at trace level into one file; no credential may reach it.
  env_["TF_LOG"] = "trace";
  env_["TF_LOG_PATH"] = (work_.path() / "terraform.log").string();
}

Workspace::~Workspace() {
  if (!work_.ok()) return;
  for (const std::string& b : FaultTexts()) {
    EXPECT_EQ(work_.transcript().find(b), std::string::npos) << "terraform reported \"" << b << "\"";
  }
  std::ifstream in(work_.path() / "terraform.log");
  std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A test that names a log of its own checks that one.
  if (in.is_open() && !work_.transcript().empty()) {
    EXPECT_NE(log.find("[TRACE]"), std::string::npos) << "no trace log was written";
  }
  EXPECT_EQ(log.find(standin::kAdminToken), std::string::npos) << "the session token reached the trace log";
  for (const std::string& s : secrets_) {
    EXPECT_EQ(log.find(s), std::string::npos) << "a configured password reached the trace log";
  }
  if (testing::Test::HasFailure()) work_.Keep();
}

void Workspace::Write(const std::string& body, const std::string& provider) const {
  static const std::regex kPassword(R"re(password\s*=\s*"([^"]{6,})")re");
  for (std::sregex_iterator it(body.begin(), body.end(), kPassword), end; it != end; ++it) {
    secrets_.push_back((*it)[1].str());
  }
  work_.WriteMain(tfcli::RequiredProviders("vorlad", "vorla/vorlad") + provider + "\n" + body + "\n");
}

tfcli::Output Workspace::Run(const std::string& args, const tfcli::EnvChanges& extra) const {
  tfcli::EnvChanges env = env_;
  for (const auto& [k, v] : extra) env[k] = v;
  std::vector<std::string> argv = tfcli::SplitArgs(args);
  // Scripts never wait for an answer.
  if (!argv.empty() && (argv[0] == "apply" || argv[0] == "plan" || argv[0] == "destroy" || argv[0] == "import" ||
                        argv[0] == "refresh")) {
    argv.insert(argv.begin() + 1, "-input=false");
  }
  tfcli::Output r = work_.Run(argv, env);
  // Every successful apply is held to its promise: the next plan finds
  // nothing to do.
  const bool apply = !argv.empty() && argv[0] == "apply" &&
                     std::find(argv.begin(), argv.end(), "-refresh-only") == argv.end() &&
                     std::find(argv.begin(), argv.end(), "-destroy") == argv.end();
  if (apply && r.status == 0) {
    tfcli::Output plan = work_.Run(std::vector<std::string>{"plan", "-input=false", "-detailed-exitcode"}, env);
    EXPECT_EQ(plan.status, 0) << "the plan after a successful apply is not empty\n" << plan.output;
  }
  return r;
}

std::string Workspace::Apply(const std::string& args) const {
  tfcli::Output r = Run("apply -auto-approve " + args);
  EXPECT_EQ(r.status, 0) << r.output;
  return r.output;
}

int Workspace::PlanExitCode(std::string* out) const {
  tfcli::Output r = Run("plan -detailed-exitcode");
  if (out) *out = r.output;
  return r.status;
}

void Workspace::ExpectNoChanges() const {
  std::string out;
  EXPECT_EQ(PlanExitCode(&out), 0) << out;
}

void Workspace::Destroy() const {
  tfcli::Output r = Run("destroy -auto-approve");
  EXPECT_EQ(r.status, 0) << r.output;
}

json Workspace::Show() const {
  tfcli::Output r = Run("show -json");
  EXPECT_EQ(r.status, 0) << r.output;
  json j = json::parse(r.stdout_text, nullptr, /*allow_exceptions=*/false);
  EXPECT_FALSE(j.is_discarded()) << r.output;
  return j.is_discarded() ? json() : j;
}

json Workspace::Resource(const std::string& address) const {
  json j = Show();
  if (!j.is_object() || !j.contains("values")) return json();
  for (const json& res : j["values"]["root_module"]["resources"]) {
    if (res.value("address", "") == address) return res;
  }
  return json();
}

void ExpectSettles(const std::vector<SettleCase>& cases, const std::function<void(const Workspace&)>& change,
                   const std::string& preamble) {
  Workspace w;
  std::string hcl = preamble;
  std::string names;
  for (const SettleCase& c : cases) {
    hcl += "\n# " + c.name + "\n" + c.hcl + "\n";
    names += (names.empty() ? "" : ", ") + c.name;
  }
  SCOPED_TRACE("cases: " + names);
  w.Write(hcl);
  // Each apply below is followed by the harness's empty-plan check.
  auto settled = [&](const char* when) {
    SCOPED_TRACE(when);
    // Terraform's exit code of a refresh-only plan says 2 even when it
    // finds nothing, so its report decides.
    tfcli::Output r = w.Run("plan -refresh-only");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("No changes."), std::string::npos) << "the refresh changes the state\n" << r.output;
    EXPECT_EQ(r.output.find("changed outside of Terraform"), std::string::npos) << r.output;
  };
  tfcli::Output r = w.Run("apply -auto-approve");
  ASSERT_EQ(r.status, 0) << r.output;
  settled("after the first apply");
  change(w);
  if (testing::Test::HasFatalFailure()) return;
  r = w.Run("apply -auto-approve");
  ASSERT_EQ(r.status, 0) << r.output;
  settled("after a change on the server");
  r = w.Run("destroy -auto-approve");
  ASSERT_EQ(r.status, 0) << r.output;
  json state = w.Show();
  EXPECT_FALSE(state.contains("values") && state["values"].contains("root_module") &&
               !state["values"]["root_module"].value("resources", json::array()).empty())
      << state.dump();
}

void ScenarioTest::SetUp() {
  // CI must not pass without having driven the provider through terraform.
  ASSERT_FALSE(tfcli::FindTerraform().empty()) << "terraform is not on PATH: the provider's CLI scenarios cannot run";
  ASSERT_FALSE(standin::Shared().Reset());
}

json Store() {
  platform::Result<std::string> body = standin::Shared().Call("GET", "/__standin/store", "");
  EXPECT_TRUE(body) << body.error().Message();
  if (!body) return json();
  return json::parse(*body, nullptr, false);
}

void PatchStore(const std::string& collection, const std::string& id, const json& fields) {
  platform::Result<std::string> r = standin::Shared().Call("POST", "/__standin/store/" + collection + "/" + id,
                                                           json{{"set", fields}}.dump());
  EXPECT_TRUE(r) << r.error().Message();
}

void DeleteFromStore(const std::string& collection, const std::string& id) {
  platform::Result<std::string> r = standin::Shared().Call("POST", "/__standin/store/" + collection + "/" + id,
                                                           R"({"delete": true})");
  EXPECT_TRUE(r) << r.error().Message();
}

std::map<std::string, json> ServerUsers() {
  std::map<std::string, json> out;
  json store = Store();
  if (!store.is_object()) return out;
  for (const auto& [id, u] : store["users"].items()) out[u["username"]] = u;
  return out;
}

std::vector<std::string> RoleNames(const json& user) {
  std::vector<std::string> out;
  for (const json& r : user["roles"]) out.push_back(r["name"]);
  return out;
}

std::vector<standin::Recorded> RequestsTo(const std::string& method, const std::string& path) {
  std::vector<standin::Recorded> out;
  platform::Result<std::vector<standin::Recorded>> all = standin::Shared().Requests();
  EXPECT_TRUE(all) << all.error().Message();
  if (!all) return out;
  for (const standin::Recorded& r : *all) {
    if (r.method == method && r.path == path) out.push_back(r);
  }
  return out;
}

int CountRequests(const std::string& method, const std::string& path) {
  return static_cast<int>(RequestsTo(method, path).size());
}

std::vector<std::string> Changes() {
  std::vector<std::string> out;
  platform::Result<std::vector<standin::Recorded>> all = standin::Shared().Requests();
  EXPECT_TRUE(all) << all.error().Message();
  if (!all) return out;
  for (const standin::Recorded& r : *all) {
    if (r.method != "GET") out.push_back(r.method + " " + r.path);
  }
  return out;
}

json BodyOf(const standin::Recorded& r) { return json::parse(r.body, nullptr, /*allow_exceptions=*/false); }

std::shared_ptr<vorlasdk::Client> AdminClient() {
  auto c = std::make_shared<vorlasdk::Client>(*platform::http::URL::Parse(standin::Shared().URL()),
                                              std::make_shared<platform::http::Client>());
  c->SetSessionToken(standin::kAdminToken);
  return c;
}

bool Mentions(const std::string& text, const std::string& want) {
  auto squeeze = [](const std::string& s) {
    std::string out;
    for (char c : s) {
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') out += c;
    }
    return out;
  };
  return squeeze(text).find(squeeze(want)) != std::string::npos;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace provider::scenario

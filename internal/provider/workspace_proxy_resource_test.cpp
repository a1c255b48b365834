// CLI scenarios of vorlad_workspace_proxy against the stand-in.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/provider/scenario_testutil.h"

namespace provider {
namespace {

using scenario::AdminClient;
using scenario::PatchStore;
using scenario::SettleCase;

using nlohmann::json;
using scenario::BodyOf;
using scenario::Mentions;
using scenario::RequestsTo;
using scenario::Workspace;

class WorkspaceProxyResourceTest : public scenario::ScenarioTest {};

// The extra text is pasted in as raw configuration before the closing brace, so it must end with
// its own newline. Without it, display_name is left out.
std::string ProxyConfig(const std::string& icon, const std::string& extra = "") {
  return R"(resource "vorlad_workspace_proxy" "p" {
  name = "eu"
  icon = ")" +
         icon + "\"\n" + extra + "}\n";
}

// Takes one proxy through creation, an in-place update, deletion from outside, re-creation and
// destroy. The steps build on each other: the ID and token read after the first apply are what the
// later checks compare with.
TEST_F(WorkspaceProxyResourceTest, Lifecycle) {
  Workspace w;
  w.Write(ProxyConfig("/emojis/1f1ea.png"));
  tfcli::Output r = w.Run("apply -auto-approve");
  ASSERT_EQ(r.status, 0) << r.output;
  std::vector<standin::Recorded> creates = RequestsTo("POST", "/api/v2/workspaceproxies");
  ASSERT_EQ(creates.size(), 1u);
  // The omitted display name is unknown in the plan and so arrives as the empty text.
  EXPECT_EQ(BodyOf(creates[0]), json({{"name", "eu"}, {"display_name", ""}, {"icon", "/emojis/1f1ea.png"}}));
  json v = w.Values("vorlad_workspace_proxy.p");
  const std::string id = v["id"];
  const std::string token = v["session_token"];
  EXPECT_FALSE(token.empty());
  EXPECT_EQ(v["display_name"], "eu");  // the stand-in's choice
  EXPECT_EQ(v["icon"], "/emojis/1f1ea.png");
  std::string out;
  // The exit code tells the outcomes apart: 0 for no changes, 1 for an error and 2 for pending
  // changes. A 0 here shows that the stored display name "eu" does not clash with its absence from
  // the configuration.
  EXPECT_EQ(w.PlanExitCode(&out), 0) << out;

  // Only the icon changes: the plan's name and display name, the state's ID
  // and no new token are sent; ID and token stay.
  w.Write(ProxyConfig("/emojis/1f1eb.png"));
  tfcli::Output plan = w.Run("plan");
  EXPECT_NE(plan.output.find("updated in-place"), std::string::npos) << plan.output;
  r = w.Run("apply -auto-approve");
  ASSERT_EQ(r.status, 0) << r.output;
  // The path holds the first ID, so finding one request here also proves that the update went to
  // the same proxy.
  std::vector<standin::Recorded> patches = RequestsTo("PATCH", "/api/v2/workspaceproxies/" + id);
  ASSERT_EQ(patches.size(), 1u);
  json body = BodyOf(patches[0]);
  EXPECT_EQ(body["id"], id);
  EXPECT_EQ(body["name"], "eu");
  // The configuration still names no display name; "eu" comes from the state through the plan
  // modifier. Without that modifier the body would carry "" instead.
  EXPECT_EQ(body["display_name"], "eu");
  EXPECT_EQ(body["icon"], "/emojis/1f1eb.png");
  EXPECT_EQ(body["regenerate_token"], false);
  v = w.Values("vorlad_workspace_proxy.p");
  EXPECT_EQ(v["id"], id);
  EXPECT_EQ(v["session_token"], token);
  EXPECT_EQ(v["icon"], "/emojis/1f1eb.png");
  EXPECT_EQ(v["display_name"], "eu");
  EXPECT_EQ(w.PlanExitCode(&out), 0) << out;

  // Deleted behind Terraform's back: the next plan creates it anew.
  ASSERT_FALSE(AdminClient()->DeleteWorkspaceProxyByID(platform::Context::Background(), *platform::UUID::Parse(id)));
  // The refresh finds no proxy and drops it from the state, so the plan has a creation pending and
  // ends with 2 rather than 1.
  EXPECT_EQ(w.PlanExitCode(&out), 2) << out;
  EXPECT_TRUE(Mentions(out, "Workspace proxy with ID " + id + " not found. Marking as deleted.")) << out;
  r = w.Run("apply -auto-approve");
  ASSERT_EQ(r.status, 0) << r.output;
  v = w.Values("vorlad_workspace_proxy.p");
  // A new ID and a new token show that a second proxy was created and that the old token was not
  // carried over.
  EXPECT_NE(v["id"], id);
  EXPECT_NE(v["session_token"], token);

  tfcli::Output d = w.Run("destroy -auto-approve");
  EXPECT_EQ(d.status, 0) << d.output;
  // The values were read again after the re-creation, so this looks for the second proxy's ID, not
  // the first one's.
  EXPECT_EQ(RequestsTo("DELETE", "/api/v2/workspaceproxies/" + v["id"].get<std::string>()).size(), 1u);
}

// A server error during refresh must end the plan with an error, and the proxy must keep its place
// in the state.
TEST_F(WorkspaceProxyResourceTest, ReadFailureKeepsTheState) {
  Workspace w;
  w.Write(ProxyConfig("/icon.png", "  display_name = \"Europe\"\n"));
  ASSERT_EQ(w.Run("apply -auto-approve").status, 0);
  const std::string id = w.Values("vorlad_workspace_proxy.p")["id"];
  ASSERT_FALSE(standin::Shared().Script({{"method", "GET"},
                                         {"path", "/api/v2/workspaceproxies/" + id},
                                         {"status", 500},
                                         {"json", {{"message", "proxy store down"}}}}));
  std::string out;
  EXPECT_EQ(w.PlanExitCode(&out), 1) << out;
  EXPECT_TRUE(Mentions(out, "Failed to read workspace proxy: ")) << out;
  EXPECT_TRUE(Mentions(out, "proxy store down")) << out;
  EXPECT_EQ(w.Values("vorlad_workspace_proxy.p")["id"], id);
  EXPECT_NE(w.Run("import vorlad_workspace_proxy.q " + id).status, 0);
}

// The display name is the value that may be left to the server, so the cases vary how it is given:
// left out, empty, null and with non-ASCII text. The second case also gives an empty icon, for
// which the server stores its default.
TEST_F(WorkspaceProxyResourceTest, Settles) {
  const std::vector<SettleCase> cases = {
      {"display name omitted", R"(resource "vorlad_workspace_proxy" "omitted" {
  name = "omitted"
  icon = "/emojis/1f1ea.png"
})"},
      {"display name empty (the server stores the name)", R"(resource "vorlad_workspace_proxy" "empty" {
  name         = "empty"
  display_name = ""
  icon         = ""
})"},
      {"display name null", R"(resource "vorlad_workspace_proxy" "nulled" {
  name         = "nulled"
  display_name = null
  icon         = "/icon.png"
})"},
      {"non-ASCII display name", R"(resource "vorlad_workspace_proxy" "text" {
  name         = "text"
  display_name = "Prøxy ☂ 東京"
  icon         = "/emojis/1f1ef.png"
})"},
  };
  // The callback changes every stored proxy directly in the store, behind Terraform's back, to a
  // display name that no case configures.
  scenario::ExpectSettles(cases, [](const Workspace&) {
    json store = scenario::Store();
    for (const auto& [id, p] : store["workspace_proxies"].items()) {
      PatchStore("workspace_proxies", id, {{"display_name", "Changed Outside"}});
    }
  });
}

// A refresh answered with an empty object, or with another proxy, fails and
// keeps the state (the proxy is not orphaned under the all-zero ID).
TEST_F(WorkspaceProxyResourceTest, ReadAnswerOfAnotherObjectKeepsTheState) {
  Workspace w;
  w.Write(ProxyConfig("/emojis/1f1ea.png"));
  w.Apply();
  // The whole set of values is kept, not just the ID, so a half-applied answer, such as the name
  // "other" in the state, would be noticed too.
  const json before = w.Values("vorlad_workspace_proxy.p");
  const std::string id = before["id"];
  struct Case {
    const char* name;
    json answer;
    const char* want;
  };
  // The first answer has no ID at all, while the second has a well-formed ID of something else, so
  // a check for a missing ID alone would not catch it. Each case expects its own message.
  const std::vector<Case> cases = {
      {"empty object", json::object(), "the server's answer names no workspace proxy"},
      {"another proxy",
       {{"id", standin::kDefaultOrgID}, {"name", "other"}},
       "the server answered with workspace proxy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The answer is scripted for one request only, so it is used up by this refresh and does not
    // spill into the next case or the closing checks.
    ASSERT_FALSE(standin::Shared().Script(
        {{"method", "GET"}, {"path", "/api/v2/workspaceproxies/" + id}, {"json", c.answer}, {"times", 1}}));
    // A refresh-only apply reads the proxy without planning changes to it, so the failure has to
    // come from the read.
    tfcli::Output r = w.Run("apply -refresh-only -auto-approve");
    EXPECT_NE(r.status, 0) << r.output;
    EXPECT_TRUE(Mentions(r.output, c.want)) << r.output;
    EXPECT_EQ(w.Values("vorlad_workspace_proxy.p"), before);
  }
  // With the scripted answers used up, an ordinary read must match the state again, which shows
  // that the failed refreshes left nothing behind.
  w.ExpectNoChanges();
  w.Destroy();
}

}  // namespace
}  // namespace provider

// CLI scenarios of vorlad_group against the stand-in.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/provider/scenario_testutil.h"

namespace provider {
namespace {

using scenario::AdminClient;
using scenario::BodyOf;
using scenario::PatchStore;
using scenario::RequestsTo;
using scenario::SettleCase;
using scenario::Upper;
using scenario::Workspace;

// Drives the real terraform command line through whole scenarios of the group resource and checks
// each from several sides: the values terraform stores in state, the requests the server recorded,
// and the exit code and text of the next plan. A scenario usually writes a configuration, applies
// it, and then either rewrites it, changes the server through the admin client or the store, or
// scripts a server answer before running terraform again. The order matters, since request paths
// contain the group ID that only the apply reveals. A plan exit code of 0 means that nothing would
// change, 2 that something would, and 1 that planning failed.
class GroupResourceTest : public scenario::ScenarioTest {};

// The steps build on one another: the first ID must survive the update, must be gone after the
// outside delete, and must differ from that of the recreated group.
TEST_F(GroupResourceTest, LifecycleWithManagedMembers) {
  Workspace w;
  w.Write(std::string(R"(
resource "vorlad_group" "g" {
  name            = "eng"
  display_name    = "Engineering"
  quota_allowance = 3
  members         = [")") +
          standin::kAdminUserID + R"("]
})");
  w.Apply();
  nlohmann::json v = w.Values("vorlad_group.g");
  ASSERT_TRUE(v.is_object());
  const std::string id = v["id"];
  EXPECT_EQ(v["organization_id"], standin::kDefaultOrgID);
  EXPECT_EQ(v["display_name"], "Engineering");
  EXPECT_EQ(v["avatar_url"], "");
  EXPECT_EQ(v["members"], nlohmann::json::array({standin::kAdminUserID}));

  // Creation takes two requests: a POST without the members, then a PATCH that adds them. The POST
  // body is compared whole, so an added or dropped field fails here; avatar_url goes out as empty
  // text although the configuration omits it.
  std::vector<standin::Recorded> creates = RequestsTo(
      "POST", std::string("/api/v2/organizations/") + standin::kDefaultOrgID + "/groups");
  ASSERT_EQ(creates.size(), 1u);
  EXPECT_EQ(
      BodyOf(creates[0]),
      nlohmann::json({{"name", "eng"}, {"display_name", "Engineering"}, {"avatar_url", ""}, {"quota_allowance", 3}}));
  std::vector<standin::Recorded> patches = RequestsTo("PATCH", "/api/v2/groups/" + id);
  ASSERT_EQ(patches.size(), 1u);
  EXPECT_EQ(BodyOf(patches[0])["add_users"], nlohmann::json::array({standin::kAdminUserID}));
  EXPECT_TRUE(BodyOf(patches[0])["remove_users"].is_null());

  std::string out;
  EXPECT_EQ(w.PlanExitCode(&out), 0) << out;

  // In place: new display name, quota and avatar, and every member removed.
  w.Write(R"(
resource "vorlad_group" "g" {
  name            = "engineering"
  display_name    = "Eng"
  avatar_url      = "/emojis/1f3e1.png"
  quota_allowance = 5
  members         = []
})");
  // The plan runs before the apply because only its text tells an in-place update from a
  // replacement. The name changes too, from "eng" to "engineering", so a rename must not force a
  // new group.
  tfcli::Output plan = w.Run("plan");
  EXPECT_NE(plan.output.find("updated in-place"), std::string::npos) << plan.output;
  w.Apply();
  EXPECT_EQ(w.Values("vorlad_group.g")["id"], id);
  // The list is fetched anew and still holds the PATCH made at creation, so the update is the last
  // entry. With the administrator in state and an empty set planned, the difference is one user to
  // remove and none to add.
  patches = RequestsTo("PATCH", "/api/v2/groups/" + id);
  ASSERT_FALSE(patches.empty());
  nlohmann::json body = BodyOf(patches.back());
  EXPECT_EQ(body["remove_users"], nlohmann::json::array({standin::kAdminUserID}));
  // Indexing a mutable JSON object with a missing key yields null, so this accepts both an absent
  // add_users and an explicit null.
  EXPECT_TRUE(body["add_users"].is_null());
  EXPECT_EQ(body["name"], "engineering");
  EXPECT_EQ(body["display_name"], "Eng");
  EXPECT_EQ(body["avatar_url"], "/emojis/1f3e1.png");
  EXPECT_EQ(body["quota_allowance"], 5);
  EXPECT_EQ(w.PlanExitCode(&out), 0) << out;

  // Deleted behind Terraform's back: the next plan creates it anew.
  ASSERT_FALSE(AdminClient()->DeleteGroup(platform::Context::Background(), *platform::UUID::Parse(id)));
  // Code 2 rather than 1: the refresh must treat the missing group as a change to plan, with a
  // message, and not as an error that stops the plan.
  EXPECT_EQ(w.PlanExitCode(&out), 2) << out;
  EXPECT_TRUE(scenario::Mentions(out, "Group with ID " + id + " not found. Marking as deleted.")) << out;
  EXPECT_NE(out.find("will be created"), std::string::npos) << out;

  w.Apply();
  const std::string again = w.Values("vorlad_group.g")["id"];
  EXPECT_NE(again, id);
  tfcli::Output d = w.Run("destroy -auto-approve");
  EXPECT_EQ(d.status, 0) << d.output;
  EXPECT_EQ(RequestsTo("DELETE", "/api/v2/groups/" + again).size(), 1u);
  EXPECT_FALSE(AdminClient()->Group(platform::Context::Background(), *platform::UUID::Parse(again)));
}

// Leaving members out makes them null, which differs from the empty set in the lifecycle scenario:
// an empty set removes everyone, null leaves the membership alone.
TEST_F(GroupResourceTest, UnmanagedMembersAreNeitherSentNorRead) {
  Workspace w;
  w.Write(R"(resource "vorlad_group" "g" { name = "ops" })");
  w.Apply();
  nlohmann::json v = w.Values("vorlad_group.g");
  const std::string id = v["id"];
  EXPECT_TRUE(v["members"].is_null());
  EXPECT_EQ(v["display_name"], "");
  EXPECT_EQ(v["quota_allowance"], 0);
  std::vector<standin::Recorded> patches = RequestsTo("PATCH", "/api/v2/groups/" + id);
  ASSERT_EQ(patches.size(), 1u);
  // Creation sends its PATCH even with no members to add. The key's presence is checked separately
  // because the null check on the next line would also pass if the key were missing.
  EXPECT_TRUE(BodyOf(patches[0]).contains("add_users"));
  EXPECT_TRUE(BodyOf(patches[0])["add_users"].is_null());

  // A member added on the server stays out of the state and the plan.
  auto added = AdminClient()->PatchGroup(
      platform::Context::Background(), *platform::UUID::Parse(id),
      vorlasdk::PatchGroupRequest{.AddUsers = std::vector<std::string>{standin::kAdminUserID}});
  ASSERT_TRUE(added) << added.error().Message();
  std::string out;
  // The server now reports one member while the configuration has none. Had the refresh copied
  // that member into state, the plan would no longer be empty.
  EXPECT_EQ(w.PlanExitCode(&out), 0) << out;

  w.Write(R"(resource "vorlad_group" "g" {
  name         = "ops"
  display_name = "Operations"
})");
  w.Apply();
  patches = RequestsTo("PATCH", "/api/v2/groups/" + id);
  // The admin client's own PATCH went to the same path, so only the last entry is the provider's
  // update. A list in remove_users here would mean that the update claims the member added on the
  // server.
  nlohmann::json body = BodyOf(patches.back());
  EXPECT_TRUE(body.contains("add_users") && body["add_users"].is_null()) << body;
  EXPECT_TRUE(body.contains("remove_users") && body["remove_users"].is_null()) << body;
  EXPECT_TRUE(w.Values("vorlad_group.g")["members"].is_null());
  EXPECT_EQ(w.PlanExitCode(&out), 0) << out;
}

// The group is made through the client, so terraform has no earlier state for it and the import
// must fill in everything the later plan compares.
TEST_F(GroupResourceTest, ImportByIDAndByOrganizationAndName) {
  auto made = AdminClient()->CreateGroup(platform::Context::Background(),
                                         *platform::UUID::Parse(standin::kDefaultOrgID),
                                         vorlasdk::CreateGroupRequest{.Name = "imported", .DisplayName = "Imported"});
  ASSERT_TRUE(made) << made.error().Message();
  const std::string id = made->ID.String();
  const std::string config = R"(resource "vorlad_group" "g" {
  name         = "imported"
  display_name = "Imported"
})";
  for (const std::string& importID : {id, std::string("vorla/imported")}) {
    SCOPED_TRACE(importID);
    // Each form of the ID gets its own workspace, because terraform refuses to import to an
    // address that its state already holds.
    Workspace w;
    w.Write(config);
    tfcli::Output r = w.Run("import vorlad_group.g " + tfcli::ShellQuote(importID));
    ASSERT_EQ(r.status, 0) << r.output;
    nlohmann::json v = w.Values("vorlad_group.g");
    EXPECT_EQ(v["id"], id);
    EXPECT_EQ(v["name"], "imported");
    EXPECT_EQ(v["organization_id"], standin::kDefaultOrgID);
    // Import cannot know whether members will be configured, so it leaves them null; the
    // configuration without members then plans no change.
    EXPECT_TRUE(v["members"].is_null());
    std::string out;
    EXPECT_EQ(w.PlanExitCode(&out), 0) << out;
  }
}

TEST_F(GroupResourceTest, ImportRefusals) {
  // One refused import ID and the message it must produce. The cases fail at successive stages:
  // "a/b/c" has too many parts, "not-a-uuid" has no slash and fails to parse, "nosuchorg/x" stops
  // at the organization, "vorla/nosuchgroup" gets past it and stops at the group, and the last two
  // are well-formed UUIDs, one unknown and one refused for its source.
  struct Case {
    std::string id;
    std::string want;
  } cases[] = {
      {"a/b/c", "Invalid import ID format, expected a single UUID or `<organization-name>/<group-name>`"},
      {"not-a-uuid", "Unable to parse import group ID as UUID, got error: "},
      {"nosuchorg/x", "Failed to get organization with name nosuchorg: "},
      {"vorla/nosuchgroup", "Failed to get group with name nosuchgroup: "},
      {"3f0c2b1a-0000-4f70-8a91-b2c3d4e5f601", "Unable to get imported group, got error: "},
      {"7e57ab1e-0000-4000-8000-000000000001", "Cannot import groups created via OIDC"},
  };
  // Makes the last case's ID resolve to a group whose source is "oidc", so that the import gets
  // past the lookup and is refused for the source alone. The path and the ID in the body must both
  // match that case.
  ASSERT_FALSE(standin::Shared().Script({{"method", "GET"},
                                         {"path", "/api/v2/groups/7e57ab1e-0000-4000-8000-000000000001"},
                                         {"status", 200},
                                         {"json",
                                          {{"id", "7e57ab1e-0000-4000-8000-000000000001"},
                                           {"name", "synced"},
                                           {"organization_id", standin::kDefaultOrgID},
                                           {"members", nlohmann::json::array()},
                                           {"source", "oidc"}}}}));
  // One workspace can serve all the cases because a refused import leaves the address free. The
  // resource block is needed since terraform imports only to an address that the configuration
  // declares.
  Workspace w;
  w.Write(R"(resource "vorlad_group" "g" { name = "x" })");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    tfcli::Output r = w.Run("import vorlad_group.g " + tfcli::ShellQuote(c.id));
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.output.find("Client Error"), std::string::npos) << r.output;
    EXPECT_TRUE(scenario::Mentions(r.output, c.want)) << r.output;
  }
}

TEST_F(GroupResourceTest, ChangedOrganizationReplacesTheGroup) {
  Workspace w;
  // Left without its closing brace so that each Write can finish the group block, first as it is
  // and then with an organization_id line. The first apply already creates the second
  // organization, so its ID is known when the replacement is planned.
  const std::string base = R"(
resource "vorlad_organization" "o" { name = "second" }
resource "vorlad_group" "g" {
  name = "team"
)";
  w.Write(base + "}\n");
  w.Apply();
  const std::string first = w.Values("vorlad_group.g")["id"];
  w.Write(base + "  organization_id = vorlad_organization.o.id\n}\n");
  tfcli::Output plan = w.Run("plan");
  EXPECT_NE(plan.output.find("must be replaced"), std::string::npos) << plan.output;
  w.Apply();
  nlohmann::json v = w.Values("vorlad_group.g");
  EXPECT_NE(v["id"], first);
  EXPECT_EQ(v["organization_id"], w.Values("vorlad_organization.o")["id"]);
  std::string out;
  EXPECT_EQ(w.PlanExitCode(&out), 0) << out;
  // The group refers to the organization, so terraform deletes the group first and the
  // organization after it.
  EXPECT_EQ(w.Run("destroy -auto-approve").status, 0);
}

// Once the group exists, a failure to set its members still records it (and
// Terraform taints it) instead of leaving it on the server untracked.
TEST_F(GroupResourceTest, FailedMemberPatchKeepsTheCreatedGroup) {
  // The wildcard is needed because the group's ID does not exist until the apply runs. Only PATCH
  // is scripted, so the POST before it still creates the group.
  ASSERT_FALSE(standin::Shared().Script({{"method", "PATCH"},
                                         {"path", "/api/v2/groups/*"},
                                         {"status", 400},
                                         {"json", {{"message", "members refused"}}}}));
  Workspace w;
  w.Write(std::string(R"(resource "vorlad_group" "g" {
  name    = "half"
  members = [")") +
          standin::kAdminUserID + R"("]
})");
  tfcli::Output r = w.Run("apply -auto-approve");
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(scenario::Mentions(r.output, "Unable to add members to group, got error: ")) << r.output;
  nlohmann::json v = w.Values("vorlad_group.g");
  ASSERT_TRUE(v.is_object());
  // The state records the empty membership left after the refusal, not the planned administrator.
  EXPECT_EQ(v["members"], nlohmann::json::array());
  EXPECT_NE(w.Run("show").output.find("tainted"), std::string::npos);
}

// A server that fills in a display name the configuration leaves out: the
// apply takes the server's and the next plan is empty.
TEST_F(GroupResourceTest, ServerChosenDisplayNameStaysConsistent) {
  const std::string id = "0b6c1f2e-3d4a-4b5c-8d9e-0f1a2b3c4d5e";
  const nlohmann::json group = {{"id", id},
                                {"name", "filled"},
                                {"display_name", "Filled By Server"},
                                {"organization_id", standin::kDefaultOrgID},
                                {"members", nlohmann::json::array()},
                                {"total_member_count", 0},
                                {"avatar_url", ""},
                                {"quota_allowance", 0},
                                {"source", "user"},
                                {"organization_name", "vorla"},
                                {"organization_display_name", "Vorla"}};
  standin::Server& s = standin::Shared();
  ASSERT_FALSE(s.Script({{"method", "POST"},
                         {"path", std::string("/api/v2/organizations/") + standin::kDefaultOrgID + "/groups"},
                         {"status", 201},
                         {"json", group}}));
  for (const char* m : {"GET", "PATCH"}) {
    ASSERT_FALSE(s.Script({{"method", m}, {"path", "/api/v2/groups/" + id}, {"status", 200}, {"json", group}}));
  }
  ASSERT_FALSE(s.Script(
      {{"method", "DELETE"}, {"path", "/api/v2/groups/" + id}, {"status", 200}, {"json", {{"message", "deleted"}}}}));
  Workspace w;
  w.Write(R"(resource "vorlad_group" "g" { name = "filled" })");
  w.Apply();
  EXPECT_EQ(w.Values("vorlad_group.g")["display_name"], "Filled By Server");
  std::string out;
  EXPECT_EQ(w.PlanExitCode(&out), 0) << out;
  EXPECT_EQ(w.Run("destroy -auto-approve").status, 0);
}

TEST_F(GroupResourceTest, Settles) {
  const std::string org = standin::kDefaultOrgID;
  // Each case pairs a title with a configuration. Several write the same organization UUID
  // differently, in capitals, braces, parentheses or as a URN, and the provider has to treat them
  // all as one organization.
  const std::vector<SettleCase> cases = {
      {"optional attributes omitted", R"(resource "vorlad_group" "omitted" { name = "omitted" })"},
      {"empty texts and null", R"(resource "vorlad_group" "empty" {
  name            = "empty"
  display_name    = ""
  avatar_url      = ""
  quota_allowance = null
  members         = null
})"},
      {"organization in capitals", R"(resource "vorlad_group" "upper" {
  name            = "upper"
  organization_id = ")" + Upper(org) + R"("
})"},
      {"organization in braces", R"(resource "vorlad_group" "braced" {
  name            = "braced"
  organization_id = "{)" + org + R"(}"
})"},
      {"organization in other outer characters",
       "resource \"vorlad_group\" \"outer\" {\n  name = \"outer\"\n  organization_id = \"(" + org + ")\"\n}"},
      {"organization as URN, members in capitals", R"(resource "vorlad_group" "urn" {
  name            = "urn"
  organization_id = "urn:uuid:)" + org + R"("
  members         = [")" + Upper(standin::kAdminUserID) +
                                                       R"("]
})"},
      {"non-ASCII display name", R"(resource "vorlad_group" "text" {
  name         = "text"
  display_name = "Grüße ☃ 日本"
})"},
  };
  scenario::ExpectSettles(cases, [](const Workspace&) {
    // Every group's display name changed behind Terraform's back (as a
    // server that fills one in would).
    nlohmann::json store = scenario::Store();
    // The IDs of the groups are not known here, so every group in the store is patched. The loop
    // walks a copy of the store, which the patches do not alter.
    for (const auto& [id, g] : store["groups"].items()) PatchStore("groups", id, {{"display_name", "Filled"}});
  });
}

// The organization ID is compared as a UUID: another spelling of the same
// organization is an update of the text, never a replacement.
TEST_F(GroupResourceTest, OrganizationIDComparedAsUUID) {
  const std::string org = standin::kDefaultOrgID;
  Workspace w;
  w.Write(R"(resource "vorlad_group" "g" {
  name            = "spelled"
  organization_id = ")" +
          Upper(org) + R"("
})");
  w.Apply();
  const std::string id = w.Values("vorlad_group.g")["id"];
  // The state keeps the spelling that was configured, not the lower-case form, as terraform
  // requires an applied value to equal the configured one.
  EXPECT_EQ(w.Values("vorlad_group.g")["organization_id"], Upper(org));
  w.Write(R"(resource "vorlad_group" "g" {
  name            = "spelled"
  organization_id = "{)" +
          org + R"(}"
})");
  tfcli::Output plan = w.Run("plan");
  EXPECT_EQ(plan.status, 0) << plan.output;
  EXPECT_THAT(plan.output, ::testing::Not(::testing::HasSubstr("must be replaced")));
  w.Apply();
  // The unchanged ID shows that the apply kept the group, while the next check shows that the text
  // did move from capitals to the braced form.
  EXPECT_EQ(w.Values("vorlad_group.g")["id"], id);
  EXPECT_EQ(w.Values("vorlad_group.g")["organization_id"], "{" + org + "}");
  w.Destroy();
}

// A configured empty display name that the server fills in compares as the
// empty text.
TEST_F(GroupResourceTest, EmptyDisplayNameFilledByTheServer) {
  Workspace w;
  w.Write(R"(resource "vorlad_group" "g" {
  name         = "blank"
  display_name = ""
})");
  w.Apply();
  const std::string id = w.Values("vorlad_group.g")["id"];
  // Writes to the store directly, as if the server had filled in the name. Unlike an omitted
  // display name, which takes the server's text, a configured empty one must stay empty in state
  // while the store says "blank".
  PatchStore("groups", id, {{"display_name", "blank"}});
  w.ExpectNoChanges();
  EXPECT_EQ(w.Values("vorlad_group.g")["display_name"], "");
  w.Destroy();
}

// A delete whose answer is lost: the group is gone, and the request sent
// again (by the HTTP client on its fresh connection, or by the next
// destroy) is answered 404, which finishes the delete.
TEST_F(GroupResourceTest, LostDeleteAnswerIsFinished) {
  Workspace w;
  w.Write(R"(resource "vorlad_group" "g" { name = "lost" })");
  w.Apply();
  const std::string id = w.Values("vorlad_group.g")["id"];
  ASSERT_FALSE(
      standin::Shared().Script({{"method", "DELETE"}, {"path", "/api/v2/groups/" + id}, {"lost", true}, {"times", 1}}));
  tfcli::Output r = w.Run("destroy -auto-approve");
  // Needed only if the first run gave up without a successful retry. Refreshing is turned off
  // because a refresh would find the group missing and drop it from state, so no second DELETE
  // would be sent and the count of two below would fail.
  if (r.status != 0) r = w.Run("destroy -auto-approve -refresh=false");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_FALSE(scenario::Store()["groups"].contains(id));
  EXPECT_EQ(RequestsTo("DELETE", "/api/v2/groups/" + id).size(), 2u);
  EXPECT_TRUE(w.Values("vorlad_group.g").is_null());
}

// A refresh whose connection is reset, or whose answer is not the group
// asked for, fails and keeps the state as it was.
TEST_F(GroupResourceTest, BrokenReadAnswersKeepTheState) {
  // A broken answer to the refresh and the error it must cause. The script holds only the answer;
  // the loop adds the method and the path, since the path needs the ID of a group not yet created.
  struct Case {
    const char* name;
    nlohmann::json script;
    const char* want;
  };
  const std::vector<Case> cases = {
      {"reset", {{"reset", true}}, "Unable to get group, got error: "},
      {"empty object", {{"json", nlohmann::json::object()}}, "the server's answer names no group"},
      {"another group",
       {{"json", {{"id", standin::kDefaultOrgID}, {"name", "Everyone"}, {"organization_id", standin::kDefaultOrgID}}}},
       "the server answered with group"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous case's script and its group, which is never destroyed and has the same
    // name "kept".
    ASSERT_FALSE(standin::Shared().Reset());
    Workspace w;
    w.Write(R"(resource "vorlad_group" "g" { name = "kept" })");
    w.Apply();
    const nlohmann::json before = w.Values("vorlad_group.g");
    nlohmann::json script = c.script;
    script["method"] = "GET";
    script["path"] = "/api/v2/groups/" + before["id"].get<std::string>();
    // Scripted only after the apply, so the creation sees true answers and just the refresh meets
    // the broken one.
    ASSERT_FALSE(standin::Shared().Script(script));
    tfcli::Output r = w.Run("apply -refresh-only -auto-approve");
    EXPECT_NE(r.status, 0) << r.output;
    EXPECT_TRUE(scenario::Mentions(r.output, c.want)) << r.output;
    // Comparing the whole object catches a partial overwrite, such as the name or ID of the other
    // group slipping into state before the error is raised.
    EXPECT_EQ(w.Values("vorlad_group.g"), before);
  }
}

}  // namespace
}  // namespace provider

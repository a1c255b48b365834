// CLI scenarios of vorlad_organization against the stand-in.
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

// Takes Add and Remove lists of claim entries for the whole deployment, so the organization ID
// sits in each entry and not in the path. The tests below tell the steps of a lifecycle apart by
// their order in the log of requests to this path.
constexpr const char* kMappingPath = "/api/v2/settings/idpsync/organization/mapping";
// Kept in lower case with letters in it, so that scenario::Upper gives a different text for the
// same UUID in the Settles case.
constexpr const char* kSomeGroup = "5d1e7c3a-9b2f-4e6d-8a1c-2b3d4e5f6a7b";

class OrganizationResourceTest : public scenario::ScenarioTest {};

// Builds a configuration with both sync blocks. The claims argument is pasted in as an HCL
// expression, so the caller supplies brackets and quotes, while name and description land between
// quotes unescaped and must hold no quote or backslash. Each mapping has one key with an empty
// list, because groups and roles treat that case differently on the way to the server.
std::string OrgConfig(const std::string& name, const std::string& claims, const std::string& description = "Widgets.") {
  return R"(
resource "vorlad_organization" "o" {
  name                = ")" +
         name + R"("
  description         = ")" +
         description + R"("
  org_sync_idp_groups = )" +
         claims + R"(
  group_sync {
    field   = "groups"
    mapping = {
      devs  = [")" +
         kSomeGroup + R"("]
      empty = []
    }
  }
  role_sync {
    field   = "roles"
    mapping = { admins = ["organization-admin"], nobody = [] }
  }
})";
}

// Pairs every claim with the same organization, in the order given, and the order counts because
// JSON arrays compare element by element. An empty vector would give [], which is not equal to the
// null that the resource sends for a side with nothing in it; those checks use nullptr instead.
json Entries(const std::vector<std::string>& claims, const std::string& org) {
  json out = json::array();
  for (const std::string& c : claims) out.push_back({{"Given", c}, {"Gets", org}});
  return out;
}

// Runs create, update, an update that leaves the claims alone, and destroy in one workspace. The
// request log keeps growing across the steps, so mapping[0] to mapping[3] are the patches of the
// four steps in turn, and a step added in between shifts the later indexes.
TEST_F(OrganizationResourceTest, LifecycleWithSyncSettings) {
  Workspace w;
  w.Write(OrgConfig("acme", R"(["a", "b"])"));
  w.Apply();
  json v = w.Values("vorlad_organization.o");
  // Values gives a null json for an address that is not in the state; stopping here keeps the
  // lookups below from running on it.
  ASSERT_TRUE(v.is_object());
  const std::string id = v["id"];
  // Left out, the display name is the server's (the stand-in uses the name).
  EXPECT_EQ(v["display_name"], "acme");

  std::vector<standin::Recorded> creates = RequestsTo("POST", "/api/v2/organizations");
  ASSERT_EQ(creates.size(), 1u);
  // The whole body is compared, so this also pins down what is absent: neither display_name nor
  // icon is sent on create when the configuration omits them.
  EXPECT_EQ(BodyOf(creates[0]), json({{"name", "acme"}, {"description", "Widgets."}}));
  std::vector<standin::Recorded> mapping = RequestsTo("PATCH", kMappingPath);
  ASSERT_EQ(mapping.size(), 1u);
  // On create there are no earlier claims to take away, and that side is null, not an empty array.
  EXPECT_EQ(BodyOf(mapping[0]), json({{"Add", Entries({"a", "b"}, id)}, {"Remove", nullptr}}));
  const std::string sync = "/api/v2/organizations/" + id + "/settings/idpsync/";
  std::vector<standin::Recorded> groups = RequestsTo("PATCH", sync + "groups");
  ASSERT_EQ(groups.size(), 1u);
  // The key "empty" from the configuration is dropped from the group mapping, and the two options
  // left out of the block are still sent, as an empty text and false.
  EXPECT_EQ(BodyOf(groups[0]), json({{"field", "groups"},
                                     {"mapping", {{"devs", {kSomeGroup}}}},
                                     {"regex_filter", ""},
                                     {"auto_create_missing_groups", false}}));
  std::vector<standin::Recorded> roles = RequestsTo("PATCH", sync + "roles");
  ASSERT_EQ(roles.size(), 1u);
  // Unlike the group mapping, the role mapping keeps a claim value without roles: "nobody" goes
  // out with an empty array.
  EXPECT_EQ(BodyOf(roles[0]),
            json({{"field", "roles"}, {"mapping", {{"admins", {"organization-admin"}}, {"nobody", json::array()}}}}));

  // The claim value with an empty group list is not on the server, and the
  // plan still has nothing to do.
  std::string out;
  // An exit code of 0 means an empty plan and 2 means a plan with changes. The output is captured
  // so that a failure shows which attribute differed.
  EXPECT_EQ(w.PlanExitCode(&out), 0) << out;

  // In place: a new name and claims a, b -> b, c.
  w.Write(OrgConfig("acme2", R"(["b", "c"])"));
  tfcli::Output plan = w.Run("plan");
  EXPECT_NE(plan.output.find("updated in-place"), std::string::npos) << plan.output;
  w.Apply();
  v = w.Values("vorlad_organization.o");
  // The same ID proves that the rename did not replace the organization. The display name stays
  // "acme" although the name is now "acme2": the server chose it at creation and the update does
  // not send it.
  EXPECT_EQ(v["id"], id);
  EXPECT_EQ(v["name"], "acme2");
  EXPECT_EQ(v["display_name"], "acme");
  std::vector<standin::Recorded> updates = RequestsTo("PATCH", "/api/v2/organizations/" + id);
  // RequestsTo matches the full path, so the group and role patches below this organization's path
  // are not counted here.
  ASSERT_EQ(updates.size(), 1u);
  // An update states icon as an empty text, where the create left it out; display_name is still
  // absent because it is not configured.
  EXPECT_EQ(BodyOf(updates[0]), json({{"name", "acme2"}, {"description", "Widgets."}, {"icon", ""}}));
  mapping = RequestsTo("PATCH", kMappingPath);
  ASSERT_EQ(mapping.size(), 2u);
  // The patch is the difference between the old and new claims: from {a, b} to {b, c}, c is added,
  // a is removed, and b, which is in both, appears on neither side.
  EXPECT_EQ(BodyOf(mapping[1]), json({{"Add", Entries({"c"}, id)}, {"Remove", Entries({"a"}, id)}}));
  EXPECT_EQ(w.PlanExitCode(&out), 0) << out;

  // Unchanged claims still send a mapping patch, with nothing in it.
  w.Write(OrgConfig("acme2", R"(["b", "c"])", "Gadgets."));
  w.Apply();
  mapping = RequestsTo("PATCH", kMappingPath);
  ASSERT_EQ(mapping.size(), 3u);
  EXPECT_EQ(BodyOf(mapping[2]), json({{"Add", nullptr}, {"Remove", nullptr}}));

  // Destroy: this organization's claims leave the mapping, then it goes.
  tfcli::Output d = w.Run("destroy -auto-approve");
  EXPECT_EQ(d.status, 0) << d.output;
  mapping = RequestsTo("PATCH", kMappingPath);
  ASSERT_EQ(mapping.size(), 4u);
  // Removes what the last applied state held, b and c. The claim a left the mapping in the earlier
  // update and is not named again.
  EXPECT_EQ(BodyOf(mapping[3]), json({{"Add", nullptr}, {"Remove", Entries({"b", "c"}, id)}}));
  EXPECT_EQ(RequestsTo("DELETE", "/api/v2/organizations/" + id).size(), 1u);
  // A false result means that the lookup failed, which confirms on the server's side that the
  // organization is gone.
  EXPECT_FALSE(AdminClient()->Organization(platform::Context::Background(), *platform::UUID::Parse(id)));
}

// Covers an import by name instead of by ID. The organization is made through the admin client, so
// Terraform has no record of it beforehand.
TEST_F(OrganizationResourceTest, ImportByName) {
  auto made = AdminClient()->CreateOrganization(
      platform::Context::Background(),
      vorlasdk::CreateOrganizationRequest{.Name = "imported", .DisplayName = "Imported Org", .Description = "x"});
  ASSERT_TRUE(made) << made.error().Message();
  Workspace w;
  // The display name is left out although the server holds "Imported Org"; the clean plan at the
  // end shows that an omitted display name accepts the server's value.
  w.Write(R"(resource "vorlad_organization" "o" {
  name        = "imported"
  description = "x"
})");
  tfcli::Output r = w.Run("import vorlad_organization.o imported");
  ASSERT_EQ(r.status, 0) << r.output;
  json v = w.Values("vorlad_organization.o");
  EXPECT_EQ(v["id"], made->Minimal.ID.String());
  EXPECT_EQ(v["display_name"], "Imported Org");
  EXPECT_EQ(v["description"], "x");
  // The import leaves the three sync attributes null. The configuration does not mention them
  // either, so filling them in from the server would make the next plan show a change.
  EXPECT_TRUE(v["org_sync_idp_groups"].is_null());
  EXPECT_TRUE(v["group_sync"].is_null());
  EXPECT_TRUE(v["role_sync"].is_null());
  std::string out;
  EXPECT_EQ(w.PlanExitCode(&out), 0) << out;

  // A second workspace is needed because Terraform refuses to import into an address that its
  // state already manages.
  Workspace other;
  other.Write(R"(resource "vorlad_organization" "o" { name = "nosuch" })");
  tfcli::Output missing = other.Run("import vorlad_organization.o nosuch");
  EXPECT_NE(missing.status, 0);
  EXPECT_TRUE(Mentions(missing.output, "Unable to get organization by name, got error: ")) << missing.output;

  // An answer naming another organization is not taken for the one asked.
  ASSERT_FALSE(standin::Shared().Script({{"method", "GET"},
                                         {"path", "/api/v2/organizations/nosuch"},
                                         {"json", {{"id", standin::kDefaultOrgID}, {"name", "vorla"}}}}));
  // The failed import above left the address free, so the same workspace can try again, this time
  // against the scripted answer.
  tfcli::Output foreign = other.Run("import vorlad_organization.o nosuch");
  EXPECT_NE(foreign.status, 0);
  EXPECT_TRUE(Mentions(foreign.output, "the server answered with organization \"vorla\"")) << foreign.output;
}

TEST_F(OrganizationResourceTest, DeletedOnTheServerIsPlannedAnew) {
  Workspace w;
  w.Write(R"(resource "vorlad_organization" "o" { name = "gone" })");
  w.Apply();
  const std::string id = w.Values("vorlad_organization.o")["id"];
  // DeleteOrganization returns an error value, so false means success. Going through the admin
  // client leaves the Terraform state pointing at an organization that no longer exists.
  ASSERT_FALSE(AdminClient()->DeleteOrganization(platform::Context::Background(), id));
  // The refresh warns and drops it; the apply creates it anew.
  std::string out;
  EXPECT_EQ(w.PlanExitCode(&out), 2) << out;
  EXPECT_TRUE(Mentions(out, "Client Warning")) << out;
  EXPECT_TRUE(Mentions(out, "Organization with ID " + id + " not found. Marking as deleted.")) << out;
  w.Apply();
  // A different ID shows that a new organization was created and the old record was not merely
  // kept.
  EXPECT_NE(w.Values("vorlad_organization.o")["id"], id);
  // Deleted again, then destroyed: nothing is left to do, and that is no
  // failure.
  ASSERT_FALSE(AdminClient()->DeleteOrganization(platform::Context::Background(),
                                                 w.Values("vorlad_organization.o")["id"].get<std::string>()));
  // Without -refresh=false the refresh would drop the missing organization from the state and the
  // provider's delete would not run. Skipping it makes the delete itself meet an organization that
  // is already gone.
  tfcli::Output d = w.Run("destroy -auto-approve -refresh=false");
  EXPECT_EQ(d.status, 0) << d.output;
}

// Once the organization exists, a failing sync step still records it (and
// Terraform taints it) instead of leaving it on the server untracked.
TEST_F(OrganizationResourceTest, FailedGroupSyncKeepsTheCreatedOrganization) {
  // The rule matches PATCH only, so the POST that creates the organization still succeeds. The
  // wildcard is needed because the ID in the path is not known until then.
  ASSERT_FALSE(standin::Shared().Script({{"method", "PATCH"},
                                         {"path", "/api/v2/organizations/*"},
                                         {"status", 500},
                                         {"json", {{"message", "sync is down"}}}}));
  Workspace w;
  w.Write(R"(resource "vorlad_organization" "o" {
  name = "half"
  group_sync { field = "groups" }
})");
  tfcli::Output r = w.Run("apply -auto-approve");
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(Mentions(r.output, "Group Sync Update error")) << r.output;
  EXPECT_TRUE(Mentions(r.output, "sync is down")) << r.output;
  json v = w.Values("vorlad_organization.o");
  // The apply failed, yet the state must hold the organization; otherwise a second apply would try
  // to create another one under the same name.
  ASSERT_TRUE(v.is_object()) << w.Run("show").output;
  EXPECT_FALSE(v["id"].get<std::string>().empty());
  // A tainted resource is replaced by the next apply, so the half-configured organization does not
  // stay as it is.
  EXPECT_NE(w.Run("show").output.find("tainted"), std::string::npos);
}

TEST_F(OrganizationResourceTest, FailedMappingPatchStopsNeitherSyncPatchNorTheState) {
  // Only the exact mapping path fails. The group and role patches go to paths under the
  // organization and are answered normally.
  ASSERT_FALSE(standin::Shared().Script(
      {{"method", "PATCH"}, {"path", kMappingPath}, {"status", 500}, {"json", {{"message", "mapping is down"}}}}));
  Workspace w;
  w.Write(R"(resource "vorlad_organization" "o" {
  name                = "partial"
  org_sync_idp_groups = ["a"]
  group_sync { field = "groups" }
  role_sync { field = "roles" }
})");
  tfcli::Output r = w.Run("apply -auto-approve");
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(Mentions(r.output, "Org Sync Update error")) << r.output;
  // The state is read first because the paths checked next contain the ID that the server
  // assigned, and a saved ID is itself part of what the test requires.
  json v = w.Values("vorlad_organization.o");
  ASSERT_TRUE(v.is_object());
  const std::string sync = "/api/v2/organizations/" + v["id"].get<std::string>() + "/settings/idpsync/";
  EXPECT_EQ(RequestsTo("PATCH", sync + "groups").size(), 1u);
  EXPECT_EQ(RequestsTo("PATCH", sync + "roles").size(), 1u);
}

TEST_F(OrganizationResourceTest, InvalidValuesAreRefusedBeforeAnyRequest) {
  // One line of HCL to put into the resource, and a piece of the message expected for it. In the
  // second case "[a-" is an unclosed character class, so it does not compile as a regular
  // expression.
  struct Case {
    std::string block;
    std::string want;
  } cases[] = {
      {R"(group_sync { field = "" })", "Attribute group_sync.field string length must be at least 1"},
      {R"(group_sync { regex_filter = "[a-" })", "Invalid Attribute Value"},
      {R"(role_sync { field = "" })", "Attribute role_sync.field string length must be at least 1"},
      {R"(display_name = "")", "An empty display name is never sent to the deployment"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    ASSERT_FALSE(standin::Shared().Reset());
    Workspace w;
    w.Write("resource \"vorlad_organization\" \"o\" {\n  name = \"bad\"\n  " + c.block + "\n}\n");
    tfcli::Output r = w.Run("plan");
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(Mentions(r.output, c.want)) << r.output;
    EXPECT_TRUE(RequestsTo("POST", "/api/v2/organizations").empty());
  }
}

TEST_F(OrganizationResourceTest, Settles) {
  // Each case has its own resource label and organization name, so all of them can be handed over
  // in one call. The last one names a single group twice, once in capitals and once in braces, to
  // check that neither spelling reads back as a change.
  const std::vector<SettleCase> cases = {
      {"optional attributes omitted", R"(resource "vorlad_organization" "omitted" { name = "omitted" })"},
      {"empty texts and null", R"(resource "vorlad_organization" "empty" {
  name                = "empty"
  description         = ""
  icon                = ""
  org_sync_idp_groups = null
})"},
      {"non-ASCII text", R"(resource "vorlad_organization" "text" {
  name         = "text"
  display_name = "Ünïcödé Örg"
  description  = "naïve café 日本"
})"},
      {"group sync mapping in capitals and braces", R"(resource "vorlad_organization" "sync" {
  name = "sync"
  group_sync {
    field   = "groups"
    mapping = { devs = [")" + scenario::Upper(kSomeGroup) +
                                                        R"(", "{)" + std::string(kSomeGroup) + R"(}"] }
  }
})"},
  };
  scenario::ExpectSettles(cases, [](const Workspace&) {
    json store = scenario::Store();
    for (const auto& [id, o] : store["organizations"].items()) {
      // The default organization is skipped because no case manages it.
      if (id != standin::kDefaultOrgID) PatchStore("organizations", id, {{"description", "changed outside"}});
    }
  });
}

// The organization's delete removes its mapping entries first: when that
// fails, the organization and its state stay, and the next destroy
// finishes both steps.
TEST_F(OrganizationResourceTest, FailedMappingPatchOnDeleteIsFinishedByTheNextDestroy) {
  Workspace w;
  w.Write(R"(resource "vorlad_organization" "o" {
  name                = "twostep"
  org_sync_idp_groups = ["x"]
})");
  w.Apply();
  const std::string id = w.Values("vorlad_organization.o")["id"];
  // With times set to 1 only the first mapping patch fails, so the second destroy meets normal
  // answers.
  ASSERT_FALSE(standin::Shared().Script(
      {{"method", "PATCH"}, {"path", kMappingPath}, {"status", 500}, {"json", {{"message", "down"}}}, {"times", 1}}));
  tfcli::Output r = w.Run("destroy -auto-approve");
  EXPECT_NE(r.status, 0) << r.output;
  EXPECT_TRUE(scenario::Store()["organizations"].contains(id));
  // The state must keep the organization after the failed destroy, or the second destroy would
  // have nothing to work on.
  EXPECT_EQ(w.Values("vorlad_organization.o")["id"], id);
  r = w.Run("destroy -auto-approve");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_FALSE(scenario::Store()["organizations"].contains(id));
  auto settings = AdminClient()->OrganizationIDPSyncSettings(platform::Context::Background());
  ASSERT_TRUE(settings) << settings.error().Message();
  // An absent mapping passes as well as one without "x"; either way no claim still points at the
  // deleted organization.
  EXPECT_FALSE(settings->Mapping && settings->Mapping->count("x")) << "the mapping entry was left behind";
}

// A delete whose answer is lost: the next request for it is answered 404,
// which finishes the delete.
TEST_F(OrganizationResourceTest, LostDeleteAnswerIsFinished) {
  Workspace w;
  w.Write(R"(resource "vorlad_organization" "o" { name = "lost" })");
  w.Apply();
  const std::string id = w.Values("vorlad_organization.o")["id"];
  ASSERT_FALSE(standin::Shared().Script(
      {{"method", "DELETE"}, {"path", "/api/v2/organizations/" + id}, {"lost", true}, {"times", 1}}));
  tfcli::Output r = w.Run("destroy -auto-approve");
  // The first destroy may already succeed if the request is repeated within it. If it fails, the
  // second run skips the refresh, so that the provider's delete receives the 404 instead of the
  // refresh dropping the resource first.
  if (r.status != 0) r = w.Run("destroy -auto-approve -refresh=false");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_FALSE(scenario::Store()["organizations"].contains(id));
  EXPECT_TRUE(w.Values("vorlad_organization.o").is_null());
}

}  // namespace
}  // namespace provider

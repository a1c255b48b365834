// The identity families against the stand-in's own behaviour: objects made,
// read, changed and removed, with the 404 and 409 answers a server gives,
// and no credential in the client's log lines.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "marl/capture_sink.h"
#include "marl/logger.h"
#include "platform/base/context.h"
#include "test/standin/standin.h"
#include "vorlasdk/client.h"
#include "vorlasdk/error.h"

namespace vorlasdk {
namespace {

namespace http = platform::http;
using platform::Context;
using platform::UUID;

const UUID kOrg = *UUID::Parse(standin::kDefaultOrgID);

// Collects the client's wire dumps.
class DumpWriter : public http::Writer {
 public:
  // Appends a copy, because the view need not outlive the call. The lock is shared with Text, so a
  // reader cannot see a half-finished append.
  platform::Error Write(std::string_view data) override {
    std::lock_guard<std::mutex> l(mu_);
    text_.append(data);
    return nullptr;
  }
  // Returns a copy taken under the lock, so later writes do not alter what the caller is
  // searching.
  std::string Text() {
    std::lock_guard<std::mutex> l(mu_);
    return text_;
  }

 private:
  std::mutex mu_;
  std::string text_;
};

// Gives 0 when the error is not an API error, so a failed connection cannot be mistaken for an
// expected 409 or 404.
int StatusOf(const platform::Error& err) {
  const Error* api = platform::As<Error>(err);
  return api ? api->StatusCode() : 0;
}

class IdentityStandinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reset has to come first: the tests count objects and reuse names such as devs, so
    // leftovers would turn into conflicts or wrong totals. A failure here keeps the test body from
    // running.
    ASSERT_FALSE(standin::Shared().Reset());
    client = std::make_unique<Client>(*http::URL::Parse(standin::Shared().URL()), std::make_shared<http::Client>());
    client->SetSessionToken(standin::kAdminToken);
    // Debug level, logged bodies and the dumps make the client as talkative as possible. Without
    // them the searches for secrets at the end of the tests would pass for lack of output.
    client->SetLogger(marl::Make(sink).Leveled(marl::LevelDebug));
    client->SetLogBodies(true);
    client->PlainLogger = dumps;
  }
  const Context ctx = Context::Background();
  // Created before SetUp runs and shared with the logger, so the test can read the captured lines
  // itself.
  std::shared_ptr<marl::CaptureSink> sink = std::make_shared<marl::CaptureSink>();
  std::shared_ptr<DumpWriter> dumps = std::make_shared<DumpWriter>();
  std::unique_ptr<Client> client;
};

// Follows one user from creation to removal. The steps build on each other: after the rename the
// user is addressed as alice2, and the ID saved at creation is used for the removal.
TEST_F(IdentityStandinTest, UserLifecycle) {
  auto me = client->User(ctx, "me");
  ASSERT_TRUE(me) << me.error().Message();
  ASSERT_TRUE(me->OrganizationIDs);
  EXPECT_EQ(me->OrganizationIDs->at(0), kOrg);

  CreateUserRequest req{"alice@vorla.example", "alice", "Alice", "correct horse", "password", false, kOrg};
  auto alice = client->CreateUser(ctx, req);
  ASSERT_TRUE(alice) << alice.error().Message();
  const UUID id = alice->Reduced.Minimal.ID;
  EXPECT_FALSE(id.IsNil());
  EXPECT_FALSE(alice->Reduced.CreatedAt.IsZero());
  // The identical request is sent again, so it collides with the user just made.
  EXPECT_EQ(StatusOf(client->CreateUser(ctx, req).error()), 409);

  auto byName = client->User(ctx, "alice");
  ASSERT_TRUE(byName);
  EXPECT_EQ(byName->Reduced.Minimal.ID, id);

  auto renamed = client->UpdateUserProfile(ctx, id.String(), {"alice2", "Alice Two"});
  ASSERT_TRUE(renamed) << renamed.error().Message();
  EXPECT_EQ(renamed->Reduced.Name, "Alice Two");
  // The name admin is already taken. The refused rename must leave alice2 as it was, since the
  // calls below still use that name.
  EXPECT_EQ(StatusOf(client->UpdateUserProfile(ctx, "alice2", {"admin", ""}).error()), 409);

  auto suspended = client->UpdateUserStatus(ctx, "alice2", "suspended");
  ASSERT_TRUE(suspended);
  EXPECT_EQ(suspended->Reduced.Status, "suspended");
  EXPECT_FALSE(client->UpdateUserPassword(ctx, "alice2", {"", "another one"}));

  auto roles = client->UpdateUserRoles(ctx, "alice2", {std::vector<std::string>{"auditor"}});
  ASSERT_TRUE(roles) << roles.error().Message();
  ASSERT_TRUE(roles->Roles);
  EXPECT_EQ(roles->Roles->at(0).Name, "auditor");
  // An unknown role is a bad request and not a missing object, so the answer is 400 and not 404.
  EXPECT_EQ(StatusOf(client->UpdateUserRoles(ctx, "alice2", {std::vector<std::string>{"emperor"}}).error()), 400);

  UsersRequest filter;
  filter.Status = "suspended";
  auto listed = client->Users(ctx, filter);
  ASSERT_TRUE(listed) << listed.error().Message();
  // Exactly one user matches because only alice2 was suspended since the reset.
  EXPECT_EQ(listed->Count, 1);

  EXPECT_FALSE(client->DeleteUser(ctx, id));
  platform::Error gone = client->User(ctx, id.String()).error();
  EXPECT_TRUE(IsNotFound(gone)) << gone.Message();

  // The password went out in the bodies, never into the log or the dumps.
  auto lines = sink->Lines();
  // The dumps are added as one long entry, so the same loop searches both the log and the dumps.
  lines.push_back(dumps->Text());
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("correct horse"), std::string::npos) << line;
    EXPECT_EQ(line.find("another one"), std::string::npos) << line;
  }
}

// Builds an organization with a member, a role and groups, then takes it apart again. The counts
// along the way depend on this order, so a step moved or added in between can change them.
TEST_F(IdentityStandinTest, OrganizationsMembersGroupsAndRoles) {
  auto acme = client->CreateOrganization(ctx, {"acme", "Acme", "", ""});
  ASSERT_TRUE(acme) << acme.error().Message();
  const UUID org = acme->Minimal.ID;
  EXPECT_EQ(StatusOf(client->CreateOrganization(ctx, {"acme", "", "", ""}).error()), 409);
  auto byID = client->Organization(ctx, org);
  ASSERT_TRUE(byID);
  EXPECT_EQ(byID->HumanName(), "Acme");
  // The empty name and display name and the absent icon are left out of the request, so only the
  // description changes.
  auto changed = client->UpdateOrganization(ctx, org.String(), {"", "", std::string("about"), std::nullopt});
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->Description, "about");
  EXPECT_EQ(changed->Minimal.Name, "acme");

  // Bob starts in the default organization only. Joining the new one is therefore a real change,
  // and he ends up in two.
  auto bob = client->CreateUser(ctx, {"bob@vorla.example", "bob", "", "pw", "password", false, kOrg});
  ASSERT_TRUE(bob) << bob.error().Message();
  const UUID bobID = bob->Reduced.Minimal.ID;
  auto member = client->PostOrganizationMember(ctx, org, "bob");
  ASSERT_TRUE(member) << member.error().Message();
  EXPECT_EQ(member->UserID, bobID);
  EXPECT_EQ(StatusOf(client->PostOrganizationMember(ctx, org, "bob").error()), 409);
  auto members = client->OrganizationMembers(ctx, org);
  ASSERT_TRUE(members);
  EXPECT_EQ(members->size(), 2u);  // the creator and bob

  auto role = client->CreateOrganizationRole(
      ctx, Role{"builder", org.String(), "Builder", std::nullopt, std::vector<Permission>{{false, "template", "read"}},
                std::nullopt});
  ASSERT_TRUE(role) << role.error().Message();
  EXPECT_EQ(StatusOf(client->CreateOrganizationRole(ctx, *role).error()), 409);
  // The role is given by its bare name, because the call already names the organization. It comes
  // back with the organization's ID attached, as builder:<id>.
  auto withRole = client->UpdateOrganizationMemberRoles(ctx, org, "bob", {std::vector<std::string>{"builder"}});
  ASSERT_TRUE(withRole) << withRole.error().Message();
  ASSERT_TRUE(withRole->Roles);
  EXPECT_EQ(withRole->Roles->at(0).UniqueName(), "builder:" + org.String());
  auto orgRoles = client->ListOrganizationRoles(ctx, org);
  ASSERT_TRUE(orgRoles);
  // The role is searched for and not counted, so other roles in the list do not matter. It must
  // also be reported as not built in.
  EXPECT_TRUE(std::any_of(orgRoles->begin(), orgRoles->end(),
                          [](const AssignableRoles& r) { return r.role.Name == "builder" && !r.BuiltIn; }));
  EXPECT_FALSE(client->DeleteOrganizationRole(ctx, org, "builder"));
  EXPECT_EQ(StatusOf(client->DeleteOrganizationRole(ctx, org, "builder")), 404);

  // Nobody created this group here: it came with the organization and carries the organization's
  // ID, which is what IsEveryone tests.
  auto everyone = client->GroupByOrgAndName(ctx, org, "Everyone");
  ASSERT_TRUE(everyone) << everyone.error().Message();
  EXPECT_TRUE(everyone->IsEveryone());
  auto devs = client->CreateGroup(ctx, org, {"devs", "Developers", "", 3});
  ASSERT_TRUE(devs) << devs.error().Message();
  EXPECT_FALSE(devs->IsEveryone());
  EXPECT_EQ(StatusOf(client->CreateGroup(ctx, org, {"devs", "", "", 0}).error()), 409);
  PatchGroupRequest add;
  // Members are added by the text of their ID; the filter further down takes a user name instead.
  add.AddUsers = std::vector<std::string>{bobID.String()};
  auto patched = client->PatchGroup(ctx, devs->ID, add);
  ASSERT_TRUE(patched) << patched.error().Message();
  ASSERT_EQ(patched->Members.size(), 1u);
  EXPECT_EQ(patched->Members[0].Minimal.Username, "bob");
  EXPECT_EQ(patched->DisplayName, "Developers");  // null display name leaves it
  GroupArguments byMember;
  // No organization is set in the filter, so groups from both of bob's organizations are counted.
  byMember.HasMember = "bob";
  auto bobsGroups = client->Groups(ctx, byMember);
  ASSERT_TRUE(bobsGroups) << bobsGroups.error().Message();
  EXPECT_EQ(bobsGroups->size(), 3u);  // both everyone groups and devs
  EXPECT_FALSE(client->DeleteGroup(ctx, devs->ID));
  EXPECT_TRUE(IsNotFound(client->Group(ctx, devs->ID).error()));

  auto bobsOrgs = client->OrganizationsByUser(ctx, "bob");
  ASSERT_TRUE(bobsOrgs);
  EXPECT_EQ(bobsOrgs->size(), 2u);
  EXPECT_TRUE(client->OrganizationByUserAndName(ctx, "bob", "acme"));
  // Ends only the membership. The organization still exists, but looking it up through bob now
  // gives not found.
  EXPECT_FALSE(client->DeleteOrganizationMember(ctx, org, "bob"));
  EXPECT_TRUE(IsNotFound(client->OrganizationByUserAndName(ctx, "bob", "acme").error()));

  EXPECT_FALSE(client->DeleteOrganization(ctx, org.String()));
  EXPECT_TRUE(IsNotFound(client->Organization(ctx, org).error()));
  EXPECT_EQ(StatusOf(client->DeleteOrganization(ctx, kOrg.String())), 400);  // the default one stays
}

TEST_F(IdentityStandinTest, SyncSettings) {
  auto devs = client->CreateGroup(ctx, kOrg, {"devs", "", "", 0});
  ASSERT_TRUE(devs);
  PatchGroupIDPSyncMappingRequest add;
  // The mapping refers to the group by ID, so the group had to be created first.
  add.Add = std::vector<IDPSyncMapping<UUID>>{{"developers", devs->ID}};
  auto groups = client->PatchGroupIDPSyncMapping(ctx, kOrg.String(), add);
  ASSERT_TRUE(groups) << groups.error().Message();
  ASSERT_TRUE(groups->Mapping);
  EXPECT_EQ(groups->Mapping->at("developers"), std::vector<UUID>{devs->ID});

  GroupSyncSettings whole = *groups;
  whole.RegexFilter = *Regexp::Compile("^dev");
  whole.AutoCreateMissing = true;
  auto written = client->PatchGroupIDPSyncSettings(ctx, kOrg.String(), whole);
  ASSERT_TRUE(written) << written.error().Message();
  // Read with a separate call, so the comparison checks what was stored and not just what the
  // write echoed.
  auto read = client->GroupIDPSyncSettings(ctx, kOrg.String());
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, whole);

  auto roles = client->PatchRoleIDPSyncSettings(
      ctx, kOrg.String(),
      {"roles", std::map<std::string, std::vector<std::string>>{{"admin", {"organization-admin"}}}});
  ASSERT_TRUE(roles);
  auto cleared = client->PatchRoleIDPSyncConfig(ctx, kOrg.String(), {"claims"});
  ASSERT_TRUE(cleared);
  EXPECT_EQ(cleared->Field, "claims");
  EXPECT_TRUE(cleared->Mapping);  // the config patch leaves the mapping

  auto orgSync = client->PatchOrganizationIDPSyncConfig(ctx, {"orgs", false});
  ASSERT_TRUE(orgSync);
  EXPECT_FALSE(orgSync->AssignDefault);
  // A newly generated ID belongs to no organization, so the settings are refused with 400.
  EXPECT_EQ(StatusOf(client
                         ->PatchOrganizationIDPSyncSettings(
                             ctx, {"orgs", std::map<std::string, std::vector<UUID>>{{"x", {UUID::New()}}}, true})
                         .error()),
            400);
  auto values = client->GetIDPSyncFieldValues(ctx, "groups");
  ASSERT_TRUE(values);
  EXPECT_FALSE(values->empty());
  EXPECT_TRUE(IsNotFound(client->GroupIDPSyncSettings(ctx, "no-such-org").error()));
}

TEST_F(IdentityStandinTest, ProvisionerKeyStaysOutOfTheLog) {
  auto created = client->CreateProvisionerKey(ctx, kOrg,
                                              {"builder", std::map<std::string, std::string>{{"os", "linux"}}});
  ASSERT_TRUE(created) << created.error().Message();
  const std::string key = created->Key;
  // An empty key would be found at position 0 of any line, and the searches below would fail for
  // the wrong reason.
  ASSERT_FALSE(key.empty());
  EXPECT_EQ(StatusOf(client->CreateProvisionerKey(ctx, kOrg, {"builder", std::nullopt}).error()), 409);

  auto looked = client->GetProvisionerKey(ctx, key);
  ASSERT_TRUE(looked) << looked.error().Message();
  EXPECT_EQ(looked->Name, "builder");
  ASSERT_TRUE(looked->Tags);
  EXPECT_EQ(looked->Tags->String(), "os=linux");
  // Must directly follow the successful lookup: the last recorded request is taken to be that
  // lookup, and another call in between would replace it.
  auto recs = standin::Shared().Requests();
  ASSERT_TRUE(recs);
  EXPECT_EQ(recs->back().Header("Vorla-Provisioner-Daemon-Key"), key);

  platform::Error wrong = client->GetProvisionerKey(ctx, "not-the-key").error();
  EXPECT_TRUE(IsNotFound(wrong)) << wrong.Message();
  // The error's text must not repeat the key that was tried, because callers tend to log such
  // texts.
  EXPECT_EQ(wrong.Message().find("not-the-key"), std::string::npos) << wrong.Message();

  auto daemons = client->ListProvisionerKeyDaemons(ctx, kOrg);
  ASSERT_TRUE(daemons);
  ASSERT_EQ(daemons->size(), 1u);
  EXPECT_EQ(daemons->at(0).Key.Name, "builder");

  EXPECT_FALSE(client->DeleteProvisionerKey(ctx, kOrg, "builder"));
  EXPECT_TRUE(IsNotFound(client->DeleteProvisionerKey(ctx, kOrg, "builder")));

  auto lines = sink->Lines();
  // Guards against an empty capture, with which the loop below would prove nothing about the log.
  // Seven client calls were made above, so six lines is a cautious lower bound.
  EXPECT_GE(lines.size(), 6u);
  // The dumps show the lookups' header and path, but not the key.
  lines.push_back(dumps->Text());
  // The dumps were just pushed, so they are the last entry. Finding the path and header name shows
  // that the lookups were recorded and only the key's value is missing.
  EXPECT_NE(lines.back().find("/api/v2/provisionerkeys/"), std::string::npos);
  EXPECT_NE(lines.back().find("Vorla-Provisioner-Daemon-Key"), std::string::npos);
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find(key), std::string::npos) << line;
    EXPECT_EQ(line.find("not-the-key"), std::string::npos) << line;
  }
}

TEST_F(IdentityStandinTest, WorkspaceProxyLifecycle) {
  auto created = client->CreateWorkspaceProxy(ctx, {"eu", "Europe", ""});
  ASSERT_TRUE(created) << created.error().Message();
  const UUID id = created->Proxy.Region.ID;
  const std::string token = created->ProxyToken;
  // The token is searched for at the end, and an empty text would match any line.
  ASSERT_FALSE(token.empty());
  EXPECT_EQ(StatusOf(client->CreateWorkspaceProxy(ctx, {"eu", "", ""}).error()), 409);

  auto byID = client->WorkspaceProxyByID(ctx, id);
  ASSERT_TRUE(byID);
  EXPECT_EQ(byID->Region.Name, "eu");
  // The unchanged name is sent again and does not conflict with the proxy's own entry. The false
  // flag asks for no new token.
  auto kept = client->PatchWorkspaceProxy(ctx, {id, "eu", "EU", "/eu.png", false});
  ASSERT_TRUE(kept) << kept.error().Message();
  EXPECT_EQ(kept->Proxy.Region.DisplayName, "EU");
  auto renewed = client->PatchWorkspaceProxy(ctx, {id, "eu", "EU", "/eu.png", true});
  ASSERT_TRUE(renewed);
  // An empty token would also differ from the old one, so the inequality below means something
  // only together with this check.
  EXPECT_FALSE(renewed->ProxyToken.empty());
  EXPECT_NE(renewed->ProxyToken, token);

  auto all = client->WorkspaceProxies(ctx);
  ASSERT_TRUE(all);
  ASSERT_TRUE(all->Regions);
  EXPECT_EQ(all->Regions->size(), 1u);
  auto regions = client->Regions(ctx);
  ASSERT_TRUE(regions);
  EXPECT_EQ(regions->size(), 2u);  // the primary region and the proxy

  EXPECT_FALSE(client->DeleteWorkspaceProxyByID(ctx, id));
  EXPECT_TRUE(IsNotFound(client->WorkspaceProxyByID(ctx, id).error()));
  // Removed by ID above, so the lookup by name has to miss as well.
  EXPECT_TRUE(IsNotFound(client->DeleteWorkspaceProxyByName(ctx, "eu")));
  auto lines = sink->Lines();
  lines.push_back(dumps->Text());
  for (const std::string& line : lines) {
    // Both tokens are searched for: the first came back when the proxy was created, the second
    // when it was renewed.
    EXPECT_EQ(line.find(token), std::string::npos) << line;
    EXPECT_EQ(line.find(renewed->ProxyToken), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace vorlasdk

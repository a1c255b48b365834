// Whole template round trips against the stand-in's own behaviour: versions
// built by import jobs, a template made from one, its settings, access list
// and active version, the variable checks of an import, and the provisioner
// listings.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "test/standin/standin.h"
#include "vorlasdk/client.h"
#include "vorlasdk/error.h"

namespace vorlasdk {
namespace {

namespace http = platform::http;
using platform::Context;
using platform::UUID;
using namespace std::chrono_literals;

// Gives -1 when the error holds no API Error, so an unexpected kind of failure shows up as a plain
// mismatch in the status checks instead of a null dereference.
int StatusOf(const platform::Error& err) {
  const Error* api = platform::As<Error>(err);
  return api ? api->StatusCode() : -1;
}

// Each test gets its own client, while the server behind it is one shared object. What a test
// stores or sets there would reach the next one, which is why SetUp resets the server before
// anything else.
class TemplatesStandinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The error result converts to true when it holds an error, so ASSERT_FALSE around a call that
    // returns only an error means the call must succeed.
    ASSERT_FALSE(server().Reset());
    client = std::make_unique<Client>(*http::URL::Parse(server().URL()), std::make_shared<http::Client>());
    client->SetSessionToken(standin::kAdminToken);
  }
  static standin::Server& server() { return standin::Shared(); }
  static UUID Org() { return *UUID::Parse(standin::kDefaultOrgID); }
  // Changes how the server runs imports, so it has to come before the NewVersion call it is meant
  // to affect. The ASSERT leaves only this helper: after a failure here the test body still goes
  // on.
  void Controls(const nlohmann::json& c) {
    auto r = server().Call("POST", "/__standin/provisioner", c.dump());
    ASSERT_TRUE(r) << r.error().Message();
  }
  // Returns as soon as the version is created, normally with its import job still active; pass the
  // ID to Built to wait for the end. The FileID is a fresh one and no file is uploaded for it. If
  // creation fails, the test is marked failed and a blank version comes back, so callers go on
  // with an empty ID.
  vorlasdk::TemplateVersion NewVersion(const std::string& name = "", UUID template_id = UUID(),
                                       std::vector<VariableValue> values = {}) {
    CreateTemplateVersionRequest req;
    req.Name = name;
    req.TemplateID = template_id;
    req.FileID = UUID::New();
    req.UserVariableValues = std::move(values);
    auto v = client->CreateTemplateVersion(ctx, Org(), req);
    EXPECT_TRUE(v) << v.error().Message();
    return v ? *v : vorlasdk::TemplateVersion{};
  }
  // The version once its import job has ended.
  vorlasdk::TemplateVersion Built(const UUID& id) {
    // The limit keeps a stuck import from hanging the whole run. It is checked after each read, so
    // a job that has ended by the last read still counts as finished.
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (true) {
      auto v = client->TemplateVersion(ctx, id);
      EXPECT_TRUE(v) << v.error().Message();
      // Covers two exits: a failed read gives a blank version, and a job that is no longer active
      // gives the version as read, whether the job succeeded, failed or was canceled.
      if (!v || !JobStatusActive(v->Job.Status)) return v ? *v : vorlasdk::TemplateVersion{};
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the import did not end";
        return *v;
      }
      std::this_thread::sleep_for(20ms);
    }
  }
  Context ctx = Context::Background();
  std::unique_ptr<Client> client;
};

// One long sequence in which each step builds on the state left by the ones before: v1 must exist
// before the template, the template before v2, and the deletion must stay last.
TEST_F(TemplatesStandinTest, TemplateLifecycle) {
  auto v1 = NewVersion("v1");
  // No template was named on creation, so the version stands alone until CreateTemplate takes it
  // up.
  EXPECT_FALSE(v1.TemplateID);
  EXPECT_TRUE(JobStatusActive(v1.Job.Status));
  ASSERT_TRUE(v1.MatchedProvisioners);

  // A template needs a finished import.
  CreateTemplateRequest req;
  req.Name = "docker";
  req.VersionID = v1.ID;
  // This must run before Built waits for the import, because the refusal is for a job that is
  // still active. The same request is accepted further down once the job has succeeded.
  auto early = client->CreateTemplate(ctx, Org(), req);
  ASSERT_FALSE(early);
  EXPECT_EQ(StatusOf(early.error()), 400) << early.error().Message();

  EXPECT_EQ(Built(v1.ID).Job.Status, "succeeded");
  req.DisplayName = "Docker";
  auto t = client->CreateTemplate(ctx, Org(), req);
  ASSERT_TRUE(t) << t.error().Message();
  EXPECT_EQ(t->Name, "docker");
  EXPECT_EQ(t->DisplayName, "Docker");
  EXPECT_EQ(t->ActiveVersionID, v1.ID);
  EXPECT_EQ(t->OrganizationID, Org());
  // The request is sent again unchanged, so the name is already taken in this organization and the
  // answer is a conflict.
  auto again = client->CreateTemplate(ctx, Org(), req);
  ASSERT_FALSE(again);
  EXPECT_EQ(StatusOf(again.error()), 409);

  auto byName = client->TemplateByName(ctx, Org(), "docker");
  ASSERT_TRUE(byName) << byName.error().Message();
  EXPECT_EQ(*byName, *t);
  auto found = client->Templates(ctx, {Org(), "docker", "", ""});
  ASSERT_TRUE(found) << found.error().Message();
  ASSERT_EQ(found->size(), 1u);
  found = client->Templates(ctx, {UUID(), "dock", "", ""});
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->empty()) << "exact names only";

  // Settings: an update that changes nothing is refused with 304.
  vorlasdk::UpdateTemplateMeta same;
  // The name sent equals the current one, so there is nothing to change. The client reports this
  // as an error, not as a template.
  same.Name = "docker";
  auto unchanged = client->UpdateTemplateMeta(ctx, t->ID, same);
  ASSERT_FALSE(unchanged);
  EXPECT_EQ(unchanged.error().Message(), "template metadata not modified");
  vorlasdk::UpdateTemplateMeta change;
  change.Description = "containers";
  change.DeprecationMessage = "use podman";
  change.DisableEveryoneGroupAccess = true;
  auto changed = client->UpdateTemplateMeta(ctx, t->ID, change);
  ASSERT_TRUE(changed) << changed.error().Message();
  EXPECT_EQ(changed->Description, "containers");
  // Only the message was sent; the flag follows from it being non-empty.
  EXPECT_TRUE(changed->Deprecated);
  EXPECT_EQ(changed->DisplayName, "Docker") << "what is not sent stays";

  // Access list: the everyone group went with the update; add a user and
  // the group back, then remove the user.
  auto acl = client->TemplateACL(ctx, t->ID);
  ASSERT_TRUE(acl) << acl.error().Message();
  // Both a missing list and an empty one count as no groups.
  EXPECT_TRUE(!acl->Groups || acl->Groups->empty());
  vorlasdk::UpdateTemplateACL upd;
  upd.UserPerms[standin::kAdminUserID] = "admin";
  // The everyone group is addressed by the organization's own ID, which is why the default
  // organization ID serves as a group key here and IsEveryone holds for the entry read back below.
  upd.GroupPerms[standin::kDefaultOrgID] = "use";
  ASSERT_FALSE(client->UpdateTemplateACL(ctx, t->ID, upd));
  acl = client->TemplateACL(ctx, t->ID);
  ASSERT_TRUE(acl);
  ASSERT_TRUE(acl->Users && acl->Groups);
  ASSERT_EQ(acl->Users->size(), 1u);
  EXPECT_EQ(acl->Users->at(0).Role, "admin");
  EXPECT_EQ(acl->Users->at(0).User.Reduced.Minimal.Username, "admin");
  ASSERT_EQ(acl->Groups->size(), 1u);
  EXPECT_TRUE(acl->Groups->at(0).IsEveryone());
  EXPECT_EQ(acl->Groups->at(0).Role, "use");
  // An empty role removes the entry for that ID.
  ASSERT_FALSE(client->UpdateTemplateACL(ctx, t->ID, {{{standin::kAdminUserID, ""}}, {}}));
  acl = client->TemplateACL(ctx, t->ID);
  ASSERT_TRUE(acl);
  EXPECT_TRUE(acl->Users->empty());
  // The ID is newly made, so no user has it, and the whole update is refused.
  platform::Error bad = client->UpdateTemplateACL(ctx, t->ID, {{{UUID::New().String(), "use"}}, {}});
  EXPECT_EQ(StatusOf(bad), 400) << bad.Message();

  // A second version of the template becomes the active one once built.
  auto v2 = NewVersion("v2", t->ID);
  ASSERT_TRUE(v2.TemplateID);
  EXPECT_EQ(*v2.TemplateID, t->ID);
  // As with the template itself, a version cannot become active while its import is running, so
  // this has to come before Built.
  platform::Error notReady = client->UpdateActiveTemplateVersion(ctx, t->ID, {v2.ID});
  EXPECT_EQ(StatusOf(notReady), 400) << notReady.Message();
  Built(v2.ID);
  ASSERT_FALSE(client->UpdateActiveTemplateVersion(ctx, t->ID, {v2.ID}));
  auto now = client->Template(ctx, t->ID);
  ASSERT_TRUE(now);
  EXPECT_EQ(now->ActiveVersionID, v2.ID);

  auto listed = client->TemplateVersionsByTemplate(ctx, {t->ID, false, {}});
  ASSERT_TRUE(listed) << listed.error().Message();
  ASSERT_EQ(listed->size(), 2u);
  // The oldest version comes first, although v2 is the active one by now.
  EXPECT_EQ(listed->at(0).ID, v1.ID);
  auto named = client->TemplateVersionByName(ctx, t->ID, "v2");
  ASSERT_TRUE(named);
  EXPECT_EQ(named->ID, v2.ID);
  auto prev = client->PreviousTemplateVersion(ctx, Org(), "docker", "v2");
  ASSERT_TRUE(prev) << prev.error().Message();
  EXPECT_EQ(prev->ID, v1.ID);
  auto byOrg = client->TemplateVersionByOrganizationAndName(ctx, Org(), "docker", "v1");
  ASSERT_TRUE(byOrg);
  EXPECT_EQ(byOrg->ID, v1.ID);

  // Renaming a version keeps its message unless one is sent.
  auto renamed = client->UpdateTemplateVersion(ctx, v1.ID, {"v1-old", std::nullopt});
  ASSERT_TRUE(renamed) << renamed.error().Message();
  EXPECT_EQ(renamed->Name, "v1-old");

  ASSERT_FALSE(client->DeleteTemplate(ctx, t->ID));
  auto gone = client->Template(ctx, t->ID);
  ASSERT_FALSE(gone);
  EXPECT_TRUE(IsNotFound(gone.error())) << gone.error().Message();
}

TEST_F(TemplatesStandinTest, ImportChecksRequiredVariables) {
  // Only region lacks a value of its own; size falls back to its default of 2. So an import
  // without values can fail on region alone.
  Controls({{"variables",
             {{{"name", "region"}, {"type", "string"}, {"required", true}},
              {{"name", "size"}, {"type", "number"}, {"default_value", "2"}}}}});
  // Creating the version succeeds even without the value. The missing variable shows only in the
  // ended job, so the test must wait for it.
  auto bare = Built(NewVersion().ID);
  EXPECT_EQ(bare.Job.Status, "failed");
  EXPECT_EQ(bare.Job.ErrorCode, "REQUIRED_TEMPLATE_VARIABLES");
  EXPECT_NE(bare.Job.Error.find("region"), std::string::npos) << bare.Job.Error;

  auto given = Built(NewVersion("", UUID(), {{"region", "eu"}}).ID);
  EXPECT_EQ(given.Job.Status, "succeeded") << given.Job.Error;
  auto vars = client->TemplateVersionVariables(ctx, given.ID);
  ASSERT_TRUE(vars) << vars.error().Message();
  ASSERT_EQ(vars->size(), 2u);
  EXPECT_EQ(vars->at(0).Name, "region");
  EXPECT_EQ(vars->at(0).Value, "eu");
  EXPECT_TRUE(vars->at(0).Required);
  EXPECT_EQ(vars->at(1).DefaultValue, "2");
}

TEST_F(TemplatesStandinTest, CancelAnImport) {
  Controls({{"log_lines", 50}, {"line_interval_ms", 50}});
  auto v = NewVersion();
  ASSERT_FALSE(client->CancelTemplateVersion(ctx, v.ID));
  auto after = client->TemplateVersion(ctx, v.ID);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->Job.Status, "canceled");
  EXPECT_TRUE(after->Job.CanceledAt);
  // The job has already ended as canceled, and an ended job cannot be canceled again.
  platform::Error twice = client->CancelTemplateVersion(ctx, v.ID);
  EXPECT_EQ(StatusOf(twice), 412) << twice.Message();
}

TEST_F(TemplatesStandinTest, ProvisionerListings) {
  Controls({{"log_lines", 50}, {"line_interval_ms", 50}, {"pending_ms", 0}});
  auto running = NewVersion();
  // Gives the daemon time to take the job. Asked too early, the listing could still show the job
  // as waiting and the daemon as idle.
  std::this_thread::sleep_for(30ms);

  auto daemons = client->OrganizationProvisionerDaemons(ctx, Org(), std::nullopt);
  ASSERT_TRUE(daemons) << daemons.error().Message();
  ASSERT_EQ(daemons->size(), 1u);
  EXPECT_EQ(daemons->at(0).Status.value_or(""), "busy");
  ASSERT_TRUE(daemons->at(0).CurrentJob);
  EXPECT_EQ(daemons->at(0).CurrentJob->ID, running.Job.ID);
  // The one daemon does not carry this tag value, so the filter leaves nothing.
  auto byTag = client->OrganizationProvisionerDaemons(ctx, Org(), ProvisionerDaemonTags{{"scope", "user"}});
  ASSERT_TRUE(byTag);
  EXPECT_TRUE(byTag->empty());
  auto dflt = client->ProvisionerDaemons(ctx);
  ASSERT_TRUE(dflt) << dflt.error().Message();
  EXPECT_EQ(dflt->size(), 1u);

  OrganizationProvisionerJobsOptions opts{0, {"running"}};
  auto jobs = client->OrganizationProvisionerJobs(ctx, Org(), &opts);
  ASSERT_TRUE(jobs) << jobs.error().Message();
  ASSERT_EQ(jobs->size(), 1u);
  EXPECT_EQ(jobs->at(0).ID, running.Job.ID);
  EXPECT_EQ(*jobs->at(0).Input.TemplateVersionID, running.ID);
  // The same options are used again with another status. The only job is still running, so the
  // list must come back empty.
  opts.Status = {"succeeded"};
  jobs = client->OrganizationProvisionerJobs(ctx, Org(), &opts);
  ASSERT_TRUE(jobs);
  EXPECT_TRUE(jobs->empty());

  auto job = client->OrganizationProvisionerJob(ctx, Org(), running.Job.ID);
  ASSERT_TRUE(job) << job.error().Message();
  EXPECT_EQ(job->Status, "running");
  auto missing = client->OrganizationProvisionerJob(ctx, Org(), UUID::New());
  ASSERT_FALSE(missing);
  EXPECT_EQ(StatusOf(missing.error()), 404);
}

}  // namespace
}  // namespace vorlasdk

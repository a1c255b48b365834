// Job log streams against the stand-in: a version's import job and a dry
// run emit their lines on a time line over WebSocket; the stream delivers
// them in order from "after", ends with the job, ends cleanly when the
// reader closes it, and a refused dial is the API error.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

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

class JobLogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(server().Reset());
    client = NewClient(standin::kAdminToken);
  }
  static std::unique_ptr<Client> NewClient(const std::string& token) {
    auto c = std::make_unique<Client>(*http::URL::Parse(server().URL()), std::make_shared<http::Client>());
    c->SetSessionToken(token);
    return c;
  }
  static standin::Server& server() { return standin::Shared(); }
  static UUID Org() { return *UUID::Parse(standin::kDefaultOrgID); }
  void Controls(const nlohmann::json& c) {
    auto r = server().Call("POST", "/__standin/provisioner", c.dump());
    ASSERT_TRUE(r) << r.error().Message();
  }
  vorlasdk::TemplateVersion NewVersion(std::vector<VariableValue> values = {}) {
    CreateTemplateVersionRequest req;
    req.FileID = UUID::New();
    req.UserVariableValues = std::move(values);
    auto v = client->CreateTemplateVersion(ctx, Org(), req);
    EXPECT_TRUE(v) << v.error().Message();
    return v ? *v : vorlasdk::TemplateVersion{};
  }
  // Every line until the stream ends (at most 10 s).
  static std::vector<ProvisionerJobLog> Drain(const JobLogStream& s) {
    std::vector<ProvisionerJobLog> out;
    auto [c, cancel] = platform::WithTimeout(Context::Background(), 10s);
    while (auto l = s.Logs.Recv(c)) out.push_back(*l);
    EXPECT_FALSE(c.IsDone()) << "the stream did not end";
    cancel();
    return out;
  }
  std::vector<standin::Recorded> LogRequests() {
    std::vector<standin::Recorded> out;
    auto all = server().Requests();
    EXPECT_TRUE(all);
    if (!all) return out;
    for (auto& r : *all) {
      if (r.path.size() > 5 && r.path.compare(r.path.size() - 5, 5, "/logs") == 0) out.push_back(r);
    }
    return out;
  }
  Context ctx = Context::Background();
  std::unique_ptr<Client> client;
};

TEST_F(JobLogsTest, DeliversTheJobsLinesInOrderUntilItEnds) {
  Controls({{"log_lines", 5}, {"line_interval_ms", 20}});
  auto v = NewVersion();
  auto s = client->TemplateVersionLogsAfter(ctx, v.ID, 0);
  ASSERT_TRUE(s) << s.error().Message();
  auto lines = Drain(*s);
  ASSERT_EQ(lines.size(), 5u);
  for (size_t i = 0; i < lines.size(); i++) {
    EXPECT_EQ(lines[i].Output, "template_version_import: step " + std::to_string(i + 1));
    EXPECT_EQ(lines[i].Level, "info");
    EXPECT_FALSE(lines[i].Stage.empty());
    if (i > 0) {
      EXPECT_GT(lines[i].ID, lines[i - 1].ID);
    }
  }
  EXPECT_FALSE(s->Err()) << s->Err().Message();
  s->Close().IgnoreError();
  // The stream ended with the job.
  auto after = client->TemplateVersion(ctx, v.ID);
  ASSERT_TRUE(after) << after.error().Message();
  EXPECT_EQ(after->Job.Status, "succeeded");

  // The token went as the cookie alone.
  auto reqs = LogRequests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].raw_path, "/api/v2/templateversions/" + v.ID.String() + "/logs?follow");
  EXPECT_EQ(reqs[0].Header("Cookie"), std::string("vorla_session_token=") + standin::kAdminToken);
  EXPECT_FALSE(reqs[0].HasHeader("Vorla-Session-Token"));

  // Resuming after the second line gives the rest, in order.
  auto rest = client->TemplateVersionLogsAfter(ctx, v.ID, lines[1].ID);
  ASSERT_TRUE(rest) << rest.error().Message();
  auto tail = Drain(*rest);
  ASSERT_EQ(tail.size(), 3u);
  for (size_t i = 0; i < tail.size(); i++) EXPECT_EQ(tail[i], lines[i + 2]);
  reqs = LogRequests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].raw_path,
            "/api/v2/templateversions/" + v.ID.String() + "/logs?follow&after=" + std::to_string(lines[1].ID));
}

// The reader stops after two lines of a long job and closes the stream: the
// close is prompt and clean, the queue closes, the job goes on.
TEST_F(JobLogsTest, ReaderClosesMidStream) {
  Controls({{"log_lines", 200}, {"line_interval_ms", 10}});
  auto v = NewVersion();
  auto s = client->TemplateVersionLogsAfter(ctx, v.ID, 0);
  ASSERT_TRUE(s) << s.error().Message();
  ASSERT_TRUE(s->Logs.Recv());
  ASSERT_TRUE(s->Logs.Recv());
  // Let the lines pile up: one in the queue, the next in the task's hand.
  std::this_thread::sleep_for(200ms);
  auto start = std::chrono::steady_clock::now();
  platform::Error err = s->Close();
  EXPECT_FALSE(err) << err.Message();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  Drain(*s);
  EXPECT_FALSE(s->Err()) << s->Err().Message();
  auto now = client->TemplateVersion(ctx, v.ID);
  ASSERT_TRUE(now) << now.error().Message();
  EXPECT_TRUE(JobStatusActive(now->Job.Status)) << now->Job.Status;
}

// Closing from another thread while the reader waits for a line.
TEST_F(JobLogsTest, CloseFromAnotherThreadWhileReading) {
  Controls({{"log_lines", 3}, {"line_interval_ms", 2000}});
  auto v = NewVersion();
  auto s = client->TemplateVersionLogsAfter(ctx, v.ID, 0);
  ASSERT_TRUE(s) << s.error().Message();
  std::thread closer([&] {
    std::this_thread::sleep_for(100ms);
    s->Close().IgnoreError();
  });
  auto lines = Drain(*s);
  closer.join();
  EXPECT_TRUE(lines.empty());
}

// A line far over the connection's default message limit still arrives.
TEST_F(JobLogsTest, LongLinesArriveWhole) {
  Controls({{"log_lines", 2}, {"long_line_bytes", 200000}});
  auto v = NewVersion();
  auto s = client->TemplateVersionLogsAfter(ctx, v.ID, 0);
  ASSERT_TRUE(s) << s.error().Message();
  auto lines = Drain(*s);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].Output.size(), 200000u);
  EXPECT_EQ(lines[1].Output, "template_version_import: step 2");
  EXPECT_FALSE(s->Err());
}

TEST_F(JobLogsTest, RefusedDialIsTheAPIError) {
  auto v = NewVersion();
  auto stranger = NewClient("not-a-session");
  auto s = stranger->TemplateVersionLogsAfter(ctx, v.ID, 7);
  ASSERT_FALSE(s);
  const Error* api = platform::As<Error>(s.error());
  ASSERT_NE(api, nullptr) << s.error().Message();
  EXPECT_EQ(api->StatusCode(), 401);
  EXPECT_EQ(api->APIMessage(), "You must be authenticated to access this resource.");
  EXPECT_EQ(api->APIDetail(), "Session token is missing or invalid.");
  EXPECT_FALSE(api->Helper.empty());
  EXPECT_EQ(api->Method(), "GET");
  EXPECT_EQ(api->URL(), server().URL() + "/api/v2/templateversions/" + v.ID.String() + "/logs?follow&after=7");

  // A negative log ID keeps its sign.
  auto negative = stranger->TemplateVersionDryRunLogsAfter(ctx, v.ID, v.Job.ID, -1);
  ASSERT_FALSE(negative);
  api = platform::As<Error>(negative.error());
  ASSERT_NE(api, nullptr) << negative.error().Message();
  EXPECT_EQ(api->URL(), server().URL() + "/api/v2/templateversions/" + v.ID.String() + "/dry-run/" + v.Job.ID.String() +
                            "/logs?follow&after=-1");

  auto missing = client->TemplateVersionLogsAfter(ctx, UUID::New(), 0);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(IsNotFound(missing.error())) << missing.error().Message();
}

// A failing job ends its stream with the error line; the version tells why.
TEST_F(JobLogsTest, FailingJob) {
  Controls({{"log_lines", 2}, {"fail", "terraform init: exit status 1"}});
  auto v = NewVersion();
  auto s = client->TemplateVersionLogsAfter(ctx, v.ID, 0);
  ASSERT_TRUE(s) << s.error().Message();
  auto lines = Drain(*s);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines.back().Level, "error");
  EXPECT_EQ(lines.back().Output, "terraform init: exit status 1");
  auto after = client->TemplateVersion(ctx, v.ID);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->Job.Status, "failed");
  EXPECT_EQ(after->Job.Error, "terraform init: exit status 1");
  EXPECT_TRUE(after->Job.CompletedAt);
}

// The server ends the first stream early while the job runs; a fresh stream
// from the last line seen gives the rest.
TEST_F(JobLogsTest, StreamEndedEarlyResumes) {
  Controls({{"log_lines", 6}, {"line_interval_ms", 150}, {"end_stream_after", 2}});
  auto v = NewVersion();
  auto first = client->TemplateVersionLogsAfter(ctx, v.ID, 0);
  ASSERT_TRUE(first) << first.error().Message();
  auto head = Drain(*first);
  ASSERT_EQ(head.size(), 2u);
  EXPECT_FALSE(first->Err()) << "a normal close by the server";
  auto mid = client->TemplateVersion(ctx, v.ID);
  ASSERT_TRUE(mid);
  EXPECT_TRUE(JobStatusActive(mid->Job.Status)) << mid->Job.Status;
  auto second = client->TemplateVersionLogsAfter(ctx, v.ID, head.back().ID);
  ASSERT_TRUE(second) << second.error().Message();
  auto tail = Drain(*second);
  ASSERT_EQ(tail.size(), 4u);
  EXPECT_EQ(tail.front().Output, "template_version_import: step 3");
}

TEST_F(JobLogsTest, DryRunLogs) {
  auto v = NewVersion();
  auto imp = client->TemplateVersionLogsAfter(ctx, v.ID, 0);
  ASSERT_TRUE(imp);
  Drain(*imp);
  auto job = client->CreateTemplateVersionDryRun(ctx, v.ID, {"ws", std::nullopt, {}});
  ASSERT_TRUE(job) << job.error().Message();
  EXPECT_EQ(job->Type, "template_version_dry_run");
  auto s = client->TemplateVersionDryRunLogsAfter(ctx, v.ID, job->ID, 0);
  ASSERT_TRUE(s) << s.error().Message();
  auto lines = Drain(*s);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].Output, "template_version_dry_run: step 1");
  auto done = client->TemplateVersionDryRun(ctx, v.ID, job->ID);
  ASSERT_TRUE(done) << done.error().Message();
  EXPECT_EQ(done->Status, "succeeded");
  auto reqs = LogRequests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].raw_path,
            "/api/v2/templateversions/" + v.ID.String() + "/dry-run/" + job->ID.String() + "/logs?follow");
}

// Several streams at once on one client.
TEST_F(JobLogsTest, ConcurrentStreams) {
  Controls({{"log_lines", 4}, {"line_interval_ms", 10}});
  std::vector<vorlasdk::TemplateVersion> versions;
  for (int i = 0; i < 4; i++) versions.push_back(NewVersion());
  std::vector<std::thread> readers;
  std::vector<size_t> counts(versions.size());
  for (size_t i = 0; i < versions.size(); i++) {
    readers.emplace_back([&, i] {
      auto s = client->TemplateVersionLogsAfter(ctx, versions[i].ID, 0);
      if (!s) return;
      counts[i] = Drain(*s).size();
      s->Close().IgnoreError();
    });
  }
  for (auto& t : readers) t.join();
  for (size_t c : counts) EXPECT_EQ(c, 4u);
}

}  // namespace
}  // namespace vorlasdk

// The event-stream reader on byte scripts served by the stand-in (aiohttp,
// written chunk by chunk), the workspace and agent metadata watches and
// their ends, and the usage reporter with a short period.
#include "vorlasdk/serversentevents.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "marl/capture_sink.h"
#include "platform/base/errors.h"
#include "test/standin/standin.h"
#include "vorlasdk/client.h"
#include "vorlasdk/error.h"

namespace vorlasdk {
namespace {

namespace http = platform::http;
using platform::Context;
using platform::UUID;
using std::chrono::steady_clock;

const char* const kWorkspaceID = "7b1d2c3e-4f50-4a6b-8c7d-9e0f1a2b3c4d";
const char* const kAgentID = "8c2e3d4f-5061-4b7c-9d8e-0f1a2b3c4d5e";
// The end of the body as callers see it, with one prefix added by the line reader and one by the
// event reader.
const char* const kEOF = "reading next line value: reading next string: EOF";

// Dereferences the parse result unchecked, so it is only for well-formed literals.
UUID ID(const char* text) { return *UUID::Parse(text); }

class EventStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(server().Reset());
    client = std::make_unique<Client>(*http::URL::Parse(server().URL()), std::make_shared<http::Client>());
    client->SetSessionToken(standin::kAdminToken);
  }
  static standin::Server& server() { return standin::Shared(); }
  // Scripts the answer to one GET path, written chunk by chunk. With hang set, the body stays open
  // after the last chunk instead of ending.
  void Serve(const std::string& path, const std::vector<std::string>& chunks, bool hang = false, int status = 200) {
    nlohmann::json s = {{"method", "GET"},
                        {"path", path},
                        {"status", status},
                        {"chunks", chunks},
                        {"headers", {{"Content-Type", "text/event-stream"}}}};
    if (hang) s["hang"] = true;
    ASSERT_FALSE(server().Script(s));
  }
  int UsagePosts() {
    auto r = server().Call("GET", "/__standin/workspaces/usage", "");
    // No real count is -1, so a failed query cannot pass for "no posts yet".
    if (!r) return -1;
    return nlohmann::json::parse(*r)["count"].get<int>();
  }
  Context ctx = Context::Background();
  std::unique_ptr<Client> client;
};

// A comparable copy of an event. The optional keeps a ping, which has no data, apart from an event
// whose data is empty.
struct Event {
  std::string type;
  std::optional<std::string> data;
  bool operator==(const Event&) const = default;
};

TEST_F(EventStreamTest, ReaderTable) {
  // With its quotes the value is 10002 bytes, so the line spans several fills of the 4096-byte
  // buffer.
  const std::string long_data = "\"" + std::string(10000, 'x') + "\"";
  // Prefix, quotes and line feed add 9 bytes to the limit, so the line is just over it.
  const std::string too_long = "data: \"" + std::string(kServerSentEventLineLimit, 'y') + "\"\n";
  struct Case {
    std::string name;
    std::vector<std::string> chunks;
    std::vector<Event> events;
    std::string end;  // the error after the events
  };
  // Chunk borders carry no meaning, so some cases cut a line in the middle or put several lines in
  // one chunk. An event whose data line is bad or lacks its line feed is not delivered at all.
  // Read and prefix failures carry the "reading next line value" wrapper, while an unknown kind is
  // reported without it.
  const std::vector<Case> cases = {
      {"ping then data", {"event: ping\n", "event: data\n", "data: {}\n"}, {{"ping", {}}, {"data", "{}"}}, kEOF},
      {"chunks split mid-line",
       {"ev", "ent: da", "ta\nda", "ta: {\"a\"", ":1}\n", "event: p", "ing\n"},
       {{"data", "{\"a\":1}"}, {"ping", {}}},
       kEOF},
      {"lines over 4096 bytes",
       {"event: data\ndata: " + long_data.substr(0, 5000), long_data.substr(5000) + "\n"},
       {{"data", long_data}},
       kEOF},
      {"blank lines, CR LF and blanks trimmed",
       {"\n  \r\nevent:  data \r\n\n\t\ndata:  [1] \r\n"},
       {{"data", "[1]"}},
       kEOF},
      {"missing blank after the colon",
       {"event: ping\n", "event:data\n"},
       {{"ping", {}}},
       "reading next line value: expecting event prefix, got: event:data\n"},
      {"data line without blank",
       {"event: data\ndata:{}\n"},
       {},
       "reading next line value: expecting data prefix, got: data:{}\n"},
      {"last line without newline", {"event: data\n", "data: {}"}, {}, kEOF},
      {"unknown event kind", {"event: ready\ndata: {}\n"}, {}, "unknown event type: ready"},
      {"error event",
       {"event: error\ndata: {\"message\":\"m\"}\n", "event: ping\n"},
       {{"error", "{\"message\":\"m\"}"}, {"ping", {}}},
       kEOF},
      {"line over the bound",
       {"event: data\n", too_long},
       {},
       "reading next line value: reading next string: " + ErrEventLineTooLong().Message()},
      {"empty body", {}, {}, kEOF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(server().Reset());
    Serve("/events", c.chunks);
    auto res = client->Request(ctx, "GET", "/events");
    ASSERT_TRUE(res) << res.error().Message();
    auto next = ServerSentEventReader(ctx, res->body);
    std::vector<Event> got;
    platform::Error end;
    // No case has more than two events, so a reader that never ends runs out of rounds, leaves end
    // unset and fails the assertion below.
    for (int i = 0; i < 10; i++) {
      auto ev = next();
      if (!ev) {
        end = ev.error();
        break;
      }
      got.push_back({ev->Type, ev->Data});
    }
    EXPECT_EQ(got, c.events);
    ASSERT_TRUE(end);
    EXPECT_EQ(end.Message(), c.end);
    if (c.name == "line over the bound") {
      // The text alone would not show that the cause is still reachable through both wrappers.
      EXPECT_TRUE(platform::Is(end, ErrEventLineTooLong()));
    }
    // The end is final.
    auto again = next();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().Message(), c.end);
    // The reader does not close the body, so the test does.
    res->body->Close().IgnoreError();
  }
}

// The name is pasted into the JSON without escaping, so pass plain text only. The closing blank
// line is one the reader skips.
std::string WorkspaceEvent(const std::string& name) {
  return "event: data\ndata: {\"id\":\"" + std::string(kWorkspaceID) + "\",\"name\":\"" + name + "\"}\n\n";
}

// The error event sits between two workspaces to show that the watch goes on after it. The receive
// loop ends only because the task closes the queue at the end of the body.
TEST_F(EventStreamTest, WorkspaceWatchSkipsPingsAndErrorsAndEndsWithTheBody) {
  Serve(std::string("/api/v2/workspaces/") + kWorkspaceID + "/watch",
        {"event: ping\n\n", WorkspaceEvent("a"), "event: error\ndata: {\"message\":\"x\"}\n\n", WorkspaceEvent("b")});
  auto q = client->WatchWorkspace(ctx, ID(kWorkspaceID));
  ASSERT_TRUE(q) << q.error().Message();
  std::vector<std::string> names;
  while (auto w = q->Recv()) names.push_back(w->Name);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
}

TEST_F(EventStreamTest, WorkspaceWatchRefusedAtOnce) {
  auto q = client->WatchWorkspace(ctx, ID("0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0"));
  ASSERT_FALSE(q);
  const Error* api = platform::As<Error>(q.error());
  ASSERT_NE(api, nullptr) << q.error().Message();
  EXPECT_EQ(api->StatusCode(), 404);
}

TEST_F(EventStreamTest, WorkspaceWatchStopsWhenItsContextEnds) {
  // The family's stream, and a script that hangs mid-body: the task is
  // blocked in a body read when the context ends.
  for (bool hang : {false, true}) {
    SCOPED_TRACE(hang ? "blocked in a read" : "pinging stream");
    ASSERT_FALSE(server().Reset());
    if (hang) Serve(std::string("/api/v2/workspaces/") + kWorkspaceID + "/watch", {WorkspaceEvent("h")}, true);
    auto [wctx, cancel] = platform::WithCancel(ctx);
    auto q = client->WatchWorkspace(wctx, ID(kWorkspaceID));
    ASSERT_TRUE(q) << q.error().Message();
    // Receiving one event proves that the task is running before the context is cancelled.
    auto first = q->Recv();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->ID, ID(kWorkspaceID));
    // Gives the task time to go back into its body read.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto t0 = steady_clock::now();
    cancel();
    // Drains what was queued before the cancel; the loop ends only when the task closes the queue.
    while (q->Recv()) {
    }
    EXPECT_LT(steady_clock::now() - t0, std::chrono::seconds(2));
  }
}

TEST_F(EventStreamTest, MetadataWatch) {
  auto [wctx, cancel] = platform::WithCancel(ctx);
  WorkspaceAgentMetadataWatch w = client->WatchWorkspaceAgentMetadata(wctx, ID(kAgentID));
  auto list = w.Metadata.Recv();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ(list->at(0).Description.Key, "load");
  EXPECT_EQ(list->at(0).Result.Value, "42");
  // The task may be in a body read or between events at this point; either way the error must be
  // recognizable as the cancellation.
  cancel();
  auto err = w.Errors.Recv();
  ASSERT_TRUE(err);
  EXPECT_TRUE(platform::Is(*err, platform::ErrCanceled())) << err->Message();
  EXPECT_FALSE(w.Errors.Recv());  // closed after its one error
}

TEST_F(EventStreamTest, MetadataWatchFailures) {
  const std::string path = std::string("/api/v2/workspaceagents/") + kAgentID + "/watch-metadata";
  struct Case {
    std::string name;
    std::vector<std::string> chunks;
    std::string error;
  };
  // The two bad records have the wrong JSON shape: an object where a list is expected, and a list
  // where an object is expected. The pings ahead of two failures show that the watch also reports
  // an error that comes after its first event.
  const std::vector<Case> cases = {
      {"error event",
       {"event: ping\n\n",
        "event: error\ndata: {\"message\":\"gone\",\"detail\":\"d\",\"validations\":[{\"field\":\"a\",\"detail\":"
        "\"b\"},{\"field\":\"c\",\"detail\":\"e\"}]}\n\n"},
       "{Message:gone Detail:d Validations:[field: a detail: b field: c detail: e]}"},
      {"bad metadata", {"event: data\ndata: {\"x\":1}\n\n"}, "unmarshal metadata: "},
      {"bad error record", {"event: error\ndata: [1]\n\n"}, "unmarshal error: "},
      {"unknown kind", {"event: ready\n\n"}, "unknown event type: ready"},
      {"end of body", {"event: ping\n\n"}, kEOF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(server().Reset());
    Serve(path, c.chunks);
    WorkspaceAgentMetadataWatch w = client->WatchWorkspaceAgentMetadata(ctx, ID(kAgentID));
    auto err = w.Errors.Recv();
    ASSERT_TRUE(err);
    // Only the start is compared, because the decoding errors go on with text from the JSON
    // decoder.
    EXPECT_EQ(err->Message().rfind(c.error, 0), 0u) << err->Message();
    // Taken after the final error, when the task sends nothing more, so an empty queue is
    // conclusive.
    EXPECT_FALSE(w.Metadata.TryRecv());
  }

  // A refused watch still hands out both queues.
  WorkspaceAgentMetadataWatch w = client->WatchWorkspaceAgentMetadata(ctx, ID(kWorkspaceID));
  auto err = w.Errors.Recv();
  ASSERT_TRUE(err);
  const Error* api = platform::As<Error>(*err);
  ASSERT_NE(api, nullptr) << err->Message();
  EXPECT_EQ(api->StatusCode(), 404);
  EXPECT_FALSE(w.Errors.Recv());
  // The metadata queue stays open even after a failure, so a consumer has to learn of the end from
  // Errors.
  EXPECT_FALSE(w.Metadata.Closed());
  EXPECT_EQ(w.Metadata.Size(), 0u);
}

TEST_F(EventStreamTest, MetadataWatchWaitsForItsFirstEventOnlyAsLongAsTheContext) {
  // No chunks and a hanging body: no event ever arrives, and only the deadline can release the
  // caller.
  Serve(std::string("/api/v2/workspaceagents/") + kAgentID + "/watch-metadata", {}, true);
  auto [wctx, cancel] = platform::WithTimeout(ctx, std::chrono::milliseconds(300));
  const auto t0 = steady_clock::now();
  WorkspaceAgentMetadataWatch w = client->WatchWorkspaceAgentMetadata(wctx, ID(kAgentID));
  EXPECT_LT(steady_clock::now() - t0, std::chrono::seconds(3));
  // The call may return before the task has stored its error, so this receive waits for it.
  auto err = w.Errors.Recv();
  ASSERT_TRUE(err);
  EXPECT_TRUE(platform::Is(*err, platform::ErrDeadlineExceeded())) << err->Message();
  cancel();
}

TEST_F(EventStreamTest, UsageReporterPostsAtOnceThenPerPeriod) {
  const auto period = std::chrono::milliseconds(300);
  auto stop = client->UpdateWorkspaceUsageWithBodyContext(ctx, ID(kWorkspaceID), {ID(kAgentID), "vscode"}, period);
  // The first report is sent on the call itself, so no sleep is needed before counting.
  EXPECT_EQ(UsagePosts(), 1);  // before the call returned
  // Two and a half periods are 750 ms. Reports fall at 0, 300 and 600 ms, which makes three, and
  // the stop lands midway before the one due at 900 ms.
  std::this_thread::sleep_for(period * 2 + period / 2);
  stop();
  const int posts = UsagePosts();
  EXPECT_EQ(posts, 3);
  const auto t0 = steady_clock::now();
  stop();  // a second stop returns at once
  EXPECT_LT(steady_clock::now() - t0, std::chrono::milliseconds(100));
  // Longer than one period, so a reporter still running would have posted again.
  std::this_thread::sleep_for(period + period / 2);
  EXPECT_EQ(UsagePosts(), posts);  // nothing after the stop
}

TEST_F(EventStreamTest, UsageReporterEndsWithItsContextAndLogsFailures) {
  auto sink = std::make_shared<marl::CaptureSink>();
  client->SetLogger(marl::Make(sink));
  // The first report is refused: a warning, and the reporter runs all the same.
  ASSERT_FALSE(server().Script({{"method", "POST"},
                                {"path", std::string("/api/v2/workspaces/") + kWorkspaceID + "/usage"},
                                {"status", 200},
                                {"times", 1}}));
  auto [rctx, cancel] = platform::WithCancel(ctx);
  auto stop = client->UpdateWorkspaceUsageContext(rctx, ID(kWorkspaceID), std::chrono::milliseconds(100));
  auto entries = sink->Entries();
  // Read right after the call returned, before the next report is due at 100 ms, so just the
  // refused one is logged.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Message, "failed to post workspace usage");
  EXPECT_NE(marl::FieldText(entries[0], "error").find("unexpected status code 200"), std::string::npos);
  // Room for about two more periods, so that at least one accepted report follows the refused one.
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  cancel();
  // The context has already ended the reporter, and stop must still return promptly rather than
  // wait for a further period.
  const auto t0 = steady_clock::now();
  stop();
  EXPECT_LT(steady_clock::now() - t0, std::chrono::seconds(1));
  EXPECT_GE(UsagePosts(), 1);  // the refused one is not counted
  auto recs = server().Requests();
  ASSERT_TRUE(recs);
  for (const auto& r : *recs) {
    if (r.path.find("/usage") == std::string::npos) continue;
    EXPECT_EQ(r.body, "");
    EXPECT_FALSE(r.HasHeader("Content-Type"));
  }
}

}  // namespace
}  // namespace vorlasdk

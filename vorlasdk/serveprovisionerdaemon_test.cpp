// The daemon dial against an aiohttp stand-in of the endpoint, and the
// calls over the whole link against Debian's yamux (the Go peer behind the
// stand-in).
#include "vorlasdk/serveprovisionerdaemon.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "buildinfo/buildinfo.h"
#include "test/wspeers/peer_process.h"
#include "vorlasdk/error.h"

namespace vorlasdk {
namespace {

using namespace std::chrono_literals;

// Distinctive key texts, looked for in every error text.
constexpr const char* kProvisionerKey = "pk-3b9e-secret";
constexpr const char* kPreSharedKey = "psk-71c4-secret";
constexpr const char* kSessionToken = "sess-5a0d-secret";

// Each test gets a peer process of its own. The fixture owns it, so it outlives the clients, which
// are locals of the test bodies.
class ServeDaemonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    peer_ = wspeers::PeerProcess::Start("daemon_peer.py", {VORLA_YAMUX_PEER});
    // A fatal failure here keeps gtest from running the test body, so the bodies use peer_ without
    // checking it.
    ASSERT_TRUE(peer_);
  }
  // The session token is set on every core, so a dial that arrives without the cookie lacks it
  // because of the keys in the request. The path goes into the base URL, which lets a case show
  // what the dial does with it.
  std::unique_ptr<ClientCore> Core(const std::string& path = "") {
    auto u = platform::http::URL::Parse(peer_->url("http", path));
    EXPECT_TRUE(u);
    auto c = std::make_unique<ClientCore>(*u, std::make_shared<platform::http::Client>());
    c->SetSessionToken(kSessionToken);
    return c;
  }
  // Looks for all three secrets whichever one the request used, because the core holds the session
  // token even when a key is sent.
  static void ExpectNoSecret(const std::string& text) {
    for (const char* s : {kProvisionerKey, kPreSharedKey, kSessionToken}) {
      EXPECT_EQ(text.find(s), std::string::npos) << text;
    }
  }
  std::unique_ptr<wspeers::PeerProcess> peer_;
};

// The cases share one peer and run in turn. Each one reads its own dial and close lines before the
// next dial, so a line is not matched against the wrong case.
TEST_F(ServeDaemonTest, DialSendsQueryHeadersAndCookie) {
  std::string zero = "00000000-0000-0000-0000-000000000000";
  std::string version = "version=" + buildinfo::Version();
  auto org = platform::UUID::Parse("5b6f0c2e-1d4a-4f57-9a43-2f1e7c9d8b10");
  auto id = platform::UUID::Parse("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9");
  ASSERT_TRUE(org);
  ASSERT_TRUE(id);
  struct Case {
    const char* name;
    ServeProvisionerDaemonRequest req;
    std::string base_path;
    // It is searched for as a substring, so a case may give just the part it cares about; "both
    // keys" leaves out the path and the query.
    std::string want;  // the peer's log line after "dial "
  };
  ServeProvisionerDaemonRequest full;
  full.ID = *id;
  full.Organization = *org;
  full.Name = "my daemon";
  full.Provisioners = {"terraform", "echo"};
  full.Tags = {{"a", "b"}};
  full.ProvisionerKey = kProvisionerKey;
  ServeProvisionerDaemonRequest psk;
  psk.PreSharedKey = kPreSharedKey;
  ServeProvisionerDaemonRequest both = psk;
  both.ProvisionerKey = kProvisionerKey;
  // The cases fix which credential travels: with no key the session token goes as the cookie, and
  // with either key, or both, the cookie is absent. An unset organization becomes "default" in the
  // path and an unset ID the zero UUID. Query values are escaped, so "my daemon" arrives as
  // my+daemon and the tag a, b as a%3Db, while two provisioners repeat their parameter in the
  // order given.
  std::vector<Case> cases = {
      {"session cookie",
       {},
       "",
       "path=/api/v2/organizations/default/provisionerdaemons/serve query=id=" + zero +
           "&name=&version=1.2 key=- psk=- cookie=" + kSessionToken + " " + version},
      {"provisioner key", full, "",
       "path=/api/v2/organizations/" + org->String() + "/provisionerdaemons/serve query=id=" + id->String() +
           "&name=my+daemon&provisioner=terraform&provisioner=echo&tag=a%3Db&version=1.2 key=" + kProvisionerKey +
           " psk=- cookie=- " + version},
      {"pre-shared key, base path dropped", psk, "/prefix/x",
       "path=/api/v2/organizations/default/provisionerdaemons/serve query=id=" + zero +
           "&name=&version=1.2 key=- psk=" + kPreSharedKey + " cookie=- " + version +
           " pskname=Vorla-Provisioner-Daemon-Psk"},
      {"both keys", both, "", std::string("key=") + kProvisionerKey + " psk=" + kPreSharedKey + " cookie=- "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto core = Core(c.base_path);
    auto client = ServeProvisionerDaemon(*core, platform::Context::Background(), c.req);
    ASSERT_TRUE(client) << client.error().Message();
    std::string line = peer_->WaitLine("dial ");
    EXPECT_NE(line.find(c.want), std::string::npos) << line;
    // Close returns an error value that tests true when set, so ASSERT_FALSE means that the close
    // succeeded.
    ASSERT_FALSE((*client)->DRPCConn()->Close());
    // Checked without a wait: the signal must have fired by the time Close returns.
    EXPECT_TRUE((*client)->DRPCConn()->Closed().Fired());
    EXPECT_NE(peer_->WaitLine("closed code=1000"), "");
  }
}

TEST_F(ServeDaemonTest, RefusedUpgradeIsTheAPIError) {
  auto core = Core();
  ServeProvisionerDaemonRequest req;
  // The name travels in the query, and the peer picks its behaviour by it; here it refuses the
  // upgrade.
  req.Name = "unauthorized";
  req.ProvisionerKey = kProvisionerKey;
  auto client = ServeProvisionerDaemon(*core, platform::Context::Background(), req);
  ASSERT_FALSE(client);
  // As finds the API error inside whatever wraps it, so the status and texts of the refused answer
  // stay readable to callers.
  const Error* apiErr = platform::As<Error>(client.error());
  ASSERT_NE(apiErr, nullptr) << client.error().Message();
  EXPECT_EQ(apiErr->StatusCode(), 401);
  EXPECT_EQ(apiErr->APIMessage(), "Unauthorized.");
  EXPECT_EQ(apiErr->APIDetail(), "bad provisioner key");
  ExpectNoSecret(client.error().Message());
}

TEST_F(ServeDaemonTest, RedirectIsNotFollowedSoTheKeysStayWithTheHost) {
  auto core = Core();
  struct Case {
    const char* name;
    // Empty strings leave both keys unset, so the second case sends the session token as the
    // cookie; together the two cases cover all three secrets.
    std::string key, psk;
  } cases[] = {{"keys", kProvisionerKey, kPreSharedKey}, {"session cookie", "", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ServeProvisionerDaemonRequest req;
    req.Name = "redirect";
    req.ProvisionerKey = c.key;
    req.PreSharedKey = c.psk;
    auto client = ServeProvisionerDaemon(*core, platform::Context::Background(), req);
    ASSERT_FALSE(client);
    EXPECT_NE(client.error().Message().find("redirect; not followed"), std::string::npos) << client.error().Message();
    ExpectNoSecret(client.error().Message());
    // Shows that the dial did reach the peer, so the silence checked after the loop means
    // something.
    EXPECT_NE(peer_->WaitLine("dial "), "");
  }
  // Runs once after both dials and must time out: a followed redirect would show up here as a log
  // line.
  EXPECT_EQ(peer_->WaitLine("elsewhere", 500ms), "");
}

// The close handshake must beat the link's own context, which ends when the
// link closes while the session's reader waits on the WebSocket; repeated so
// that a race between the two shows.
TEST_F(ServeDaemonTest, CloseEndsTheWebSocketWithNormalClosureEveryTime) {
  auto core = Core();
  for (int i = 0; i < 40; i++) {
    SCOPED_TRACE(i);
    auto client = ServeProvisionerDaemon(*core, platform::Context::Background(), {});
    ASSERT_TRUE(client) << client.error().Message();
    ASSERT_NE(peer_->WaitLine("dial "), "");
    // Even rounds close right after the dial and odd rounds once the reader is blocked, so each
    // order gets 20 of the 40 rounds.
    if (i % 2) std::this_thread::sleep_for(5ms);  // the reader waits on the WebSocket by now
    ASSERT_FALSE((*client)->DRPCConn()->Close());
    EXPECT_TRUE((*client)->DRPCConn()->Closed().Fired());
    std::string line = peer_->WaitLine("closed code=");
    ASSERT_EQ(line, "closed code=1000");
  }
}

TEST_F(ServeDaemonTest, CloseWaitsForThePeersAnswer) {
  auto core = Core();
  ServeProvisionerDaemonRequest req;
  req.Name = "slow-close";
  auto client = ServeProvisionerDaemon(*core, platform::Context::Background(), req);
  ASSERT_TRUE(client) << client.error().Message();
  auto start = std::chrono::steady_clock::now();
  ASSERT_FALSE((*client)->DRPCConn()->Close());
  auto took = std::chrono::steady_clock::now() - start;
  // A Close that did not wait for the slow peer would return well before 250 ms; the upper bound
  // catches one that waits for something else.
  EXPECT_GE(took, 250ms);
  EXPECT_LT(took, 5s);
  EXPECT_EQ(peer_->WaitLine("answered "), "answered open=True");
  EXPECT_EQ(peer_->WaitLine("closed code="), "closed code=1000");
}

TEST_F(ServeDaemonTest, DialContextEndingLaterLeavesTheLink) {
  auto core = Core();
  auto [ctx, cancel] = platform::WithCancel(platform::Context::Background());
  auto client = ServeProvisionerDaemon(*core, ctx, {});
  ASSERT_TRUE(client) << client.error().Message();
  // The context governs the dial alone. Cancelling it after the link is up must neither fire
  // Closed nor send a close frame, so the next two checks are both expected to time out.
  cancel();
  EXPECT_FALSE((*client)->DRPCConn()->Closed().WaitFor(300ms));
  EXPECT_EQ(peer_->WaitLine("closed code", 100ms), "");
  // Calls from many tasks each open a stream; this endpoint speaks no yamux,
  // so they wait for an acknowledgement until the link closes under them.
  std::vector<std::thread> ts;
  // Atomic because the four threads add to it at the same time.
  std::atomic<int> failed{0};
  for (int i = 0; i < 4; i++) {
    // The raw client pointer is copied into each thread, so the client has to stay alive until the
    // joins below.
    ts.emplace_back([&, c = client->get()] {
      auto r = c->CommitQuota(platform::Context::Background(), provisionerd::CommitQuotaRequest());
      if (!r) failed++;
    });
  }
  // Gives the calls time to be blocked, so that Close has to wake them rather than merely refuse
  // new ones.
  std::this_thread::sleep_for(100ms);
  // Must come before the joins: the calls use a background context, so nothing else would end
  // them.
  EXPECT_FALSE((*client)->DRPCConn()->Close());
  for (auto& t : ts) t.join();
  EXPECT_EQ(failed.load(), 4);
  EXPECT_EQ(peer_->WaitLine("closed code="), "closed code=1000");
}

// Behind the stand-in, Debian's yamux answers every DRPC message with itself.
TEST_F(ServeDaemonTest, CallsTravelOnStreamsOfTheLink) {
  if (std::string(VORLA_YAMUX_PEER).empty()) GTEST_SKIP() << "the Go yamux peer is not built";
  auto core = Core();
  ServeProvisionerDaemonRequest req;
  req.Name = "proxy";
  req.ProvisionerKey = kProvisionerKey;
  auto client = ServeProvisionerDaemon(*core, platform::Context::Background(), req);
  ASSERT_TRUE(client) << client.error().Message();
  auto* c = client->get();

  // Unary calls from many tasks at once, each on a stream of its own.
  std::vector<std::thread> ts;
  std::atomic<int> ok{0};
  for (int i = 0; i < 8; i++) {
    ts.emplace_back([&, i] {
      for (int j = 0; j < 10; j++) {
        provisionerd::CommitQuotaRequest in;
        // Message sizes run from 1000 to 8000 bytes, one size per thread.
        in.set_job_id(std::string(1000 * (i + 1), 'j'));
        // The cost is different for each call, for instance 307 for i = 3 and j = 7, so an answer
        // delivered to the wrong call is noticed.
        in.set_daily_cost(i * 100 + j);
        auto r = c->CommitQuota(platform::Context::Background(), in);
        // The echoed request is decoded as the response, so the cost comes back as
        // credits_consumed. This works only while the two fields agree in number and wire type.
        if (r && (*r)->credits_consumed() == i * 100 + j) ok++;
      }
    });
  }
  for (auto& t : ts) t.join();
  EXPECT_EQ(ok.load(), 80);
  // Takes the end lines of all 80 unary streams out of the log, so that any further one belongs to
  // the streaming call below.
  for (int i = 0; i < 80; i++) ASSERT_EQ(peer_->WaitLine("yamux: drpc end"), "yamux: drpc end") << i;

  // A streaming call keeps its stream until its context ends.
  auto s = c->AcquireJobWithCancel(platform::Context::Background());
  ASSERT_TRUE(s) << s.error().Message();
  ASSERT_FALSE((*s)->Send(provisionerd::CancelAcquire()));
  auto job = (*s)->Recv();
  ASSERT_TRUE(job) << job.error().Message();
  EXPECT_EQ(peer_->WaitLine("yamux: drpc end", 200ms), "") << "the stream closed while open";
  // Closing the send side lets the peer finish: Recv then reports EOF, the stream's context ends,
  // and only now does the peer log the end of the stream.
  ASSERT_FALSE((*s)->CloseSend());
  auto end = (*s)->Recv();
  ASSERT_FALSE(end);
  EXPECT_TRUE(platform::Is(end.error(), platform::net::ErrEOF())) << end.error().Message();
  EXPECT_TRUE((*s)->Context().Done().WaitFor(5s));
  EXPECT_EQ(peer_->WaitLine("yamux: drpc end"), "yamux: drpc end");

  ASSERT_FALSE(c->DRPCConn()->Close());
  EXPECT_TRUE(c->DRPCConn()->Closed().Fired());
  EXPECT_EQ(peer_->WaitLine("closed code="), "closed code=1000");
  EXPECT_NE(peer_->WaitLine("yamux: session closed"), "");
}

TEST(WebsocketNetConn, ContextEndsWithAFailedReadOrTheClose) {
  auto peer = wspeers::PeerProcess::Start("daemon_peer.py");
  ASSERT_TRUE(peer);
  struct Case {
    const char* name;
    bool close;  // close the stream, else have its read fail
  } cases[] = {{"close", true}, {"failed read", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Dials the WebSocket directly, with no daemon client or yamux session on top, to test the
    // adapter alone.
    auto d = websocket::Dial(platform::Context::Background(),
                             peer->url("ws", "/api/v2/organizations/default/provisionerdaemons/serve?name=x"));
    ASSERT_FALSE(d.err) << d.err.Message();
    auto [ctx, nc] = WebsocketNetConn(platform::Context::Background(), d.conn, websocket::MessageBinary);
    EXPECT_FALSE(ctx.IsDone());
    if (c.close) {
      EXPECT_FALSE(nc->Close());
    } else {
      // A deadline already in the past makes the read fail at once, without any data or close from
      // the peer.
      ASSERT_FALSE(nc->SetReadDeadline(std::chrono::system_clock::now() - 1s));
      char b[1];
      // Read returns a result, where false means failure, unlike the error value of Close above.
      EXPECT_FALSE(nc->Read(b, 1));
    }
    EXPECT_TRUE(ctx.Done().WaitFor(1s));
    // A failed read only has to end the context, so the closing code is checked for the explicit
    // close alone.
    if (c.close) {
      EXPECT_EQ(peer->WaitLine("closed code="), "closed code=1000");
    }
  }
}

}  // namespace
}  // namespace vorlasdk

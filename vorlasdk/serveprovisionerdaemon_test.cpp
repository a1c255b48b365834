#include "vorlasdk/serveprovisionerdaemon.h"

#include <gtest/gtest.h>

#include <thread>

#include "buildinfo/buildinfo.h"
#include "vorlasdk/error.h"
#include "test/wspeers/peer_process.h"

namespace vorlasdk {
namespace {

class ServeDaemonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    peer_ = wspeers::PeerProcess::Start("daemon_peer.py");
    ASSERT_TRUE(peer_);
  }
  std::unique_ptr<ClientCore> Core(const std::string& path = "") {
    auto u = platform::http::URL::Parse(peer_->url("http", path));
    EXPECT_TRUE(u);
    auto c = std::make_unique<ClientCore>(*u, std::make_shared<platform::http::Client>());
    c->SetSessionToken("sess-token");
    return c;
  }
  std::unique_ptr<wspeers::PeerProcess> peer_;
};

TEST_F(ServeDaemonTest, DialSendsQueryHeadersAndCookie) {
  std::string zero = "00000000-0000-0000-0000-000000000000";
  std::string version = "version=" + buildinfo::Version();
  auto org = platform::UUID::Parse("5b6f0c2e-1d4a-4f57-9a43-2f1e7c9d8b10");
  ASSERT_TRUE(org);
  struct Case {
    const char* name;
    ServeProvisionerDaemonRequest req;
    std::string base_path;
    std::string want;  // the peer's log line after "dial "
  };
  ServeProvisionerDaemonRequest full;
  full.Organization = *org;
  full.Name = "my daemon";
  full.Provisioners = {"terraform", "echo"};
  full.Tags = {{"a", "b"}};
  full.ProvisionerKey = "pk";
  ServeProvisionerDaemonRequest psk;
  psk.PreSharedKey = "shared";
  ServeProvisionerDaemonRequest both = psk;
  both.ProvisionerKey = "pk";
  std::vector<Case> cases = {
      {"session", {}, "",
       "path=/api/v2/organizations/default/provisionerdaemons/serve query=id=" + zero +
           "&name=&version=1.2 key=- psk=- cookie=sess-token " + version},
      {"provisioner key", full, "",
       "path=/api/v2/organizations/" + org->String() +
           "/provisionerdaemons/serve query=id=" + zero +
           "&name=my+daemon&provisioner=terraform&provisioner=echo&tag=a%3Db&version=1.2 key=pk psk=- cookie=- " +
           version},
      {"pre-shared key, base path dropped", psk, "/prefix/x",
       "path=/api/v2/organizations/default/provisionerdaemons/serve query=id=" + zero +
           "&name=&version=1.2 key=- psk=shared cookie=- " + version},
      {"both keys", both, "", "key=pk psk=shared cookie=- "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto core = Core(c.base_path);
    auto client = ServeProvisionerDaemon(*core, platform::Context::Background(), c.req);
    ASSERT_TRUE(client) << client.error().Message();
    std::string line = peer_->WaitLine("dial ");
    EXPECT_NE(line.find(c.want), std::string::npos) << line;
    ASSERT_FALSE((*client)->DRPCConn()->Close());
    EXPECT_TRUE((*client)->DRPCConn()->Closed().Fired());
    EXPECT_NE(peer_->WaitLine("closed code=1000"), "");
  }
}

TEST_F(ServeDaemonTest, RefusedUpgradeIsTheAPIError) {
  auto core = Core();
  ServeProvisionerDaemonRequest req;
  req.ProvisionerKey = "bad";
  auto client = ServeProvisionerDaemon(*core, platform::Context::Background(), req);
  ASSERT_FALSE(client);
  const Error* apiErr = platform::As<Error>(client.error());
  ASSERT_NE(apiErr, nullptr) << client.error().Message();
  EXPECT_EQ(apiErr->StatusCode(), 401);
  EXPECT_EQ(apiErr->APIMessage(), "Unauthorized.");
  EXPECT_EQ(apiErr->APIDetail(), "bad provisioner key");
}

TEST_F(ServeDaemonTest, RedirectIsNotFollowedSoTheKeysStayWithTheHost) {
  auto core = Core();
  ServeProvisionerDaemonRequest req;
  req.ProvisionerKey = "redirect";
  req.PreSharedKey = "shared";
  auto client = ServeProvisionerDaemon(*core, platform::Context::Background(), req);
  ASSERT_FALSE(client);
  EXPECT_NE(peer_->WaitLine("dial "), "");
  EXPECT_EQ(peer_->WaitLine("elsewhere", std::chrono::milliseconds(500)), "");
}

TEST_F(ServeDaemonTest, DialContextEndingLaterLeavesTheLink) {
  auto core = Core();
  auto [ctx, cancel] = platform::WithCancel(platform::Context::Background());
  auto client = ServeProvisionerDaemon(*core, ctx, {});
  ASSERT_TRUE(client) << client.error().Message();
  cancel();
  EXPECT_FALSE((*client)->DRPCConn()->Closed().WaitFor(std::chrono::milliseconds(300)));
  EXPECT_EQ(peer_->WaitLine("closed code", std::chrono::milliseconds(100)), "");
  // Calls from many tasks each open a stream; the stand-in speaks no yamux,
  // so they wait for an ack until the link is closed under them.
  std::vector<std::thread> ts;
  std::atomic<int> failed{0};
  for (int i = 0; i < 4; i++) {
    ts.emplace_back([&, c = client->get()] {
      auto r = c->CommitQuota(platform::Context::Background(), provisionerd::CommitQuotaRequest());
      if (!r) failed++;
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE((*client)->DRPCConn()->Close());
  for (auto& t : ts) t.join();
  EXPECT_EQ(failed.load(), 4);
  EXPECT_NE(peer_->WaitLine("closed code=1000"), "");
}

}  // namespace
}  // namespace vorlasdk

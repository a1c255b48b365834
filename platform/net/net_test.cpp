#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/base/format.h"
#include "platform/net/conn.h"
#include "platform/net/header.h"
#include "platform/net/upgrade.h"
#include "platform/net/url.h"
#include "test/wspeers/peer_process.h"

namespace platform::net {
namespace {

using namespace std::chrono_literals;

TEST(Url, Parse) {
  struct Case {
    std::string in;
    std::string scheme, host, port, pq;
    std::string err;
  } cases[] = {
      {"ws://example.com/a?b=1#frag", "ws", "example.com", "", "/a?b=1", ""},
      {"WSS://Example.COM:8443", "wss", "example.com", "8443", "/", ""},
      {"http://[::1]:80/x", "http", "::1", "80", "/x", ""},
      {"https://h?q", "https", "h", "", "/?q", ""},
      {"no scheme", "", "", "", "", "parse \"no scheme\": missing protocol scheme"},
      {"http://h:99999/", "", "", "", "", "parse \"http://h:99999/\": invalid port \":99999\" after host"},
      {"http://u:p@h/", "", "", "", "", "parse \"http://u:p@h/\": user information is not supported"},
      {"http://h/a b", "", "", "", "", "parse \"http://h/a b\": invalid character in path"},
  };
  for (const auto& c : cases) {
    auto u = ParseUrl(c.in);
    if (!c.err.empty()) {
      ASSERT_FALSE(u) << c.in;
      EXPECT_EQ(u.error().Message(), c.err);
      continue;
    }
    ASSERT_TRUE(u) << u.error().Message();
    EXPECT_EQ(u->scheme, c.scheme);
    EXPECT_EQ(u->host, c.host);
    EXPECT_EQ(u->port, c.port);
    EXPECT_EQ(u->path_query, c.pq);
  }
  EXPECT_EQ(ParseUrl("wss://h/x")->EffectivePort(), 443);
  EXPECT_EQ(ParseUrl("http://[::1]:8080/x")->HostPort(), "[::1]:8080");
}

TEST(Url, ResolveReference) {
  auto base = *ParseUrl("https://h:1/a/b?q=1");
  struct Case {
    std::string ref, want;
  } cases[] = {
      {"/c", "https://h:1/c"},
      {"c", "https://h:1/a/c"},
      {"?z", "https://h:1/a/b?z"},
      {"//other/x", "https://other/x"},
      {"ws://o:2/y", "ws://o:2/y"},
  };
  for (const auto& c : cases) {
    auto r = ResolveReference(base, c.ref);
    ASSERT_TRUE(r) << c.ref;
    EXPECT_EQ(r->String(), c.want);
  }
}

TEST(Header, CanonicalNamesAndCredentials) {
  EXPECT_EQ(CanonicalHeaderKey("sec-websocket-key"), "Sec-Websocket-Key");
  Header h;
  h.Add("x-a", "1");
  h.Add("X-A", "2");
  EXPECT_EQ(h.Get("X-a"), "1");
  EXPECT_EQ(h.Values("x-A")->size(), 2u);
  struct Case {
    std::string name;
    bool credential;
  } cases[] = {
      {"Authorization", true},         {"Cookie", true},
      {"Vorla-Session-Token", true},   {"Vorla-Provisioner-Daemon-Key", true},
      {"Vorla-Provisioner-Daemon-Psk", true}, {"Sec-Websocket-Key", false},
      {"X-Custom", false},             {"Upgrade", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsCredentialHeader(c.name), c.credential) << c.name;
}

// A loopback listener the tests accept from by hand.
struct Listener {
  int fd = -1;
  int port = 0;
  Listener() {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd, 8);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~Listener() { close(fd); }
};

TEST(Tcp, DialFailures) {
  auto refused = DialTCP(Context::Background(), "127.0.0.1", 1);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "dial tcp 127.0.0.1:1: connect: connection refused");
  auto [ctx, cancel] = WithCancel(Context::Background());
  cancel();
  Listener l;
  auto cancelled = DialTCP(ctx, "127.0.0.1", static_cast<uint16_t>(l.port));
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(Is(cancelled.error(), ErrCanceled())) << cancelled.error().Message();
}

TEST(Tcp, CloseInterruptsBlockedReadAndDeadlines) {
  Listener l;
  auto c = DialTCP(Context::Background(), "127.0.0.1", static_cast<uint16_t>(l.port));
  ASSERT_TRUE(c) << c.error().Message();
  int server = accept(l.fd, nullptr, nullptr);
  ASSERT_GE(server, 0);
  Conn& conn = **c;

  conn.SetReadDeadline(std::chrono::system_clock::now() + 100ms);
  char buf[8];
  auto timed = conn.Read(buf, sizeof buf);
  ASSERT_FALSE(timed);
  EXPECT_EQ(timed.error(), ErrTimeout());
  conn.SetReadDeadline(Deadline{});

  ASSERT_EQ(write(server, "hi", 2), 2);
  auto got = conn.Read(buf, sizeof buf);
  ASSERT_TRUE(got);
  EXPECT_EQ(std::string(buf, *got), "hi");

  Result<size_t> blocked = size_t{0};
  std::thread reader([&] { blocked = conn.Read(buf, sizeof buf); });
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(conn.Close());
  reader.join();
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), ErrClosed());
  EXPECT_EQ(conn.Close(), ErrClosed());

  close(server);
}

TEST(Tls, VerifiesThePeer) {
  wspeers::TestCert tc;
  if (!tc.ok()) GTEST_SKIP() << "SKIPPED LOUDLY: the openssl command-line tool could not make a test certificate";
  auto peer = wspeers::PeerProcess::Start("raw_peer.py", {"--tls", tc.cert(), tc.key()});
  ASSERT_TRUE(peer) << "raw_peer.py did not start";
  struct Case {
    const char* name;
    std::string host;
    TLSConfig tls;
    std::string err;  // "" for a 101 answer; else the start of the cause
  } cases[] = {
      {"trusted CA, IP in certificate", "127.0.0.1", {tc.cert(), ""}, ""},
      {"trusted CA, name in certificate", "localhost", {tc.cert(), ""}, ""},
      {"system store does not know it", "127.0.0.1", {"", ""}, "tls: failed to verify certificate: "},
      {"name mismatch", "127.0.0.1", {tc.cert(), "other.test"}, "tls: failed to verify certificate: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UpgradeClient::Options o;
    o.tls = c.tls;
    UpgradeClient client(o);
    Request req;
    req.url = *ParseUrl("wss://" + c.host + ":" + std::to_string(peer->port()) + "/echo?early=1");
    req.header.Set("Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ==");
    auto resp = client.Do(Context::Background(), req);
    if (c.err.empty()) {
      ASSERT_TRUE(resp) << resp.error().Message();
      EXPECT_EQ(resp->status_code, 101);
      EXPECT_EQ(resp->header.Get("Sec-WebSocket-Accept"), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
      ASSERT_TRUE(resp->conn);
      // The frame the peer sent right behind the answer's head comes first.
      char buf[7];
      size_t got = 0;
      while (got < sizeof buf) {
        auto n = resp->conn->Read(buf + got, sizeof buf - got);
        ASSERT_TRUE(n) << n.error().Message();
        got += *n;
      }
      EXPECT_EQ(std::string(buf + 2, 5), "early");
      resp->conn->Close();
    } else {
      ASSERT_FALSE(resp);
      EXPECT_NE(resp.error().Message().find(c.err), std::string::npos) << resp.error().Message();
    }
  }
}

}  // namespace
}  // namespace platform::net

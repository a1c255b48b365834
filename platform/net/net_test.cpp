/*
 * Exercises the dialers and connections over real loopback sockets: connect failures, deadlines, a
 * close from another thread, and TLS peer verification. The TCP tests use a listener inside the
 * test process, while the TLS test talks to a separate peer process started with a test
 * certificate.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/base/format.h"
#include "platform/net/conn.h"
#include "test/wspeers/peer_process.h"

namespace platform::net {
namespace {

using namespace std::chrono_literals;

// A loopback listener the tests accept from by hand.
struct Listener {
  int fd = -1;
  int port = 0;
  Listener() {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still 0 here, which asks the kernel for any free one; getsockname below reads
    // back the port it chose.
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd, 8);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~Listener() { close(fd); }
};

TEST(Tcp, DialFailures) {
  // Relies on nothing listening on port 1 of the loopback address, so the kernel refuses the
  // connect at once.
  auto refused = DialTCP(Context::Background(), "127.0.0.1", 1);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "dial tcp 127.0.0.1:1: connect: connection refused");
  auto [ctx, cancel] = WithCancel(Context::Background());
  // The context ends before the dial, and the listener is live, so a failure must come from the
  // context and not from a refused connect.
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

  // An Error converts to true when it holds a failure, so ASSERT_FALSE here means the call
  // succeeded.
  ASSERT_FALSE(conn.SetReadDeadline(std::chrono::system_clock::now() + 100ms));
  char buf[8];
  auto timed = conn.Read(buf, sizeof buf);
  ASSERT_FALSE(timed);
  EXPECT_EQ(timed.error(), ErrTimeout());
  // Without this reset the passed deadline would still apply, and the next read would time out
  // although data is there.
  ASSERT_FALSE(conn.SetReadDeadline(Deadline{}));

  ASSERT_EQ(write(server, "hi", 2), 2);
  auto got = conn.Read(buf, sizeof buf);
  ASSERT_TRUE(got);
  EXPECT_EQ(std::string(buf, *got), "hi");

  Result<size_t> blocked = size_t{0};
  std::thread reader([&] { blocked = conn.Read(buf, sizeof buf); });
  // Gives the reader time to block inside Read, so that Close meets a call under way and not one
  // that starts later.
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(conn.Close());
  // The join must precede the checks: until then the reader thread may still be writing to
  // blocked.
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
    std::string err;  // "" for a verified connection; else the start of the error
  } cases[] = {
      {"trusted CA, IP in certificate", "127.0.0.1", {tc.cert(), ""}, ""},
      {"trusted CA, name in certificate", "localhost", {tc.cert(), ""}, ""},
      {"system store does not know it", "127.0.0.1", {"", ""}, "tls: failed to verify certificate: "},
      {"name mismatch", "127.0.0.1", {tc.cert(), "other.test"}, "tls: failed to verify certificate: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto conn = DialTLS(Context::Background(), c.host, static_cast<uint16_t>(peer->port()), c.tls);
    if (c.err.empty()) {
      ASSERT_TRUE(conn) << conn.error().Message();
      // The session carries bytes both ways: a request gets the peer's answer.
      std::string req = "GET /x?status=404&close=1 HTTP/1.1\r\nHost: h\r\n\r\n";
      ASSERT_TRUE((*conn)->Write(req.data(), req.size()));
      char buf[12];
      size_t got = 0;
      // A stream may deliver fewer bytes than asked for, so this reads on until 12 have arrived.
      // If the peer ends early, Read returns an error and the assertion stops the loop.
      while (got < sizeof buf) {
        auto n = (*conn)->Read(buf + got, sizeof buf - got);
        ASSERT_TRUE(n) << n.error().Message();
        got += *n;
      }
      EXPECT_EQ(std::string(buf, 5), "HTTP/");
      EXPECT_FALSE((*conn)->Close());
    } else {
      ASSERT_FALSE(conn);
      EXPECT_NE(conn.error().Message().find(c.err), std::string::npos) << conn.error().Message();
    }
  }
}

}  // namespace
}  // namespace platform::net

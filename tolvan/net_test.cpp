// Listeners and signal contexts: both involve threads.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include "platform/base/hostport.h"
#include "tolvan/command.h"

namespace tolvan {
namespace {

sockaddr_in Loopback(const std::string& hostport) {
  std::string host, port;
  EXPECT_FALSE(platform::SplitHostPort(hostport, &host, &port));
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
  inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
  return sa;
}

TEST(Listen, UDPPresentsOneConnectionPerRemoteAddress) {
  // Port 0 lets the system pick a free port; Addr reports which one it picked.
  Result<std::unique_ptr<Listener>> l = OSNet()->Listen("udp", "127.0.0.1:0");
  ASSERT_TRUE(l.ok()) << l.error().Message();
  sockaddr_in to = Loopback((*l)->Addr());
  int a = socket(AF_INET, SOCK_DGRAM, 0), b = socket(AF_INET, SOCK_DGRAM, 0);
  // All three datagrams are sent before the first Accept. "a2" comes from an address already seen,
  // so it has to wait for the first connection's second Read instead of showing up as a third
  // connection.
  ASSERT_EQ(sendto(a, "a1", 2, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 2);
  ASSERT_EQ(sendto(b, "b1", 2, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 2);
  ASSERT_EQ(sendto(a, "a2", 2, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 2);
  Result<std::unique_ptr<Conn>> ca = (*l)->Accept();
  Result<std::unique_ptr<Conn>> cb = (*l)->Accept();
  ASSERT_TRUE(ca.ok() && cb.ok());
  char buf[16];
  Result<size_t> n = (*ca)->Read(buf, sizeof buf);
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(std::string(buf, *n), "a1");
  n = (*ca)->Read(buf, sizeof buf);
  EXPECT_EQ(std::string(buf, *n), "a2");
  n = (*cb)->Read(buf, sizeof buf);
  EXPECT_EQ(std::string(buf, *n), "b1");
  ASSERT_FALSE((*cb)->Write("reply"));
  ssize_t got = recv(b, buf, sizeof buf, 0);
  EXPECT_EQ(std::string(buf, static_cast<size_t>(got)), "reply");
  // Closing ends a pending Accept.
  std::thread closer([&] { EXPECT_FALSE((*l)->Close()); });
  // Both connections have been taken, so this call has nothing to hand out and can only end
  // through the closer thread, whichever of the two runs first.
  EXPECT_FALSE((*l)->Accept().ok());
  closer.join();
  close(a);
  close(b);
}

TEST(Listen, TCPAcceptsOnLoopback) {
  Result<std::unique_ptr<Listener>> l = OSNet()->Listen("tcp", "127.0.0.1:0");
  ASSERT_TRUE(l.ok());
  sockaddr_in to = Loopback((*l)->Addr());
  std::thread client([&] {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    ASSERT_EQ(send(s, "hi", 2, 0), 2);
    close(s);
  });
  Result<std::unique_ptr<Conn>> c = (*l)->Accept();
  ASSERT_TRUE(c.ok());
  char buf[8];
  Result<size_t> n = (*c)->Read(buf, sizeof buf);
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(std::string(buf, *n), "hi");
  EXPECT_EQ((*c)->RemoteAddr().rfind("127.0.0.1:", 0), 0u);
  client.join();
}

TEST(SignalNotifyContext, SignalEndsTheContext) {
  Command c;
  c.use = "c";
  Invocation inv = c.Invoke({});
  auto [ctx, stop] = inv.SignalNotifyContext(platform::Context::Background(), {SIGUSR1});
  EXPECT_FALSE(ctx.Err());
  // The context has to exist before the signal is sent, because the default action of SIGUSR1 ends
  // the process.
  ASSERT_EQ(kill(getpid(), SIGUSR1), 0);
  // The 5 seconds are only an upper limit on the wait; the cancellation ends the sleep early.
  EXPECT_TRUE(platform::Is(platform::SleepContext(ctx, std::chrono::seconds(5)), platform::ErrCanceled()));
  stop();
  bool called = false;
  // The replacement function belongs to the returned Invocation and stands in for real signal
  // handling, so c2 ends through stop2 without a SIGINT.
  Invocation test = inv.WithTestSignalNotifyContext([&](const platform::Context& parent, std::vector<int>) {
    called = true;
    return platform::WithCancel(parent);
  });
  auto [c2, stop2] = test.SignalNotifyContext(platform::Context::Background(), {SIGINT});
  EXPECT_TRUE(called);
  stop2();
  EXPECT_TRUE(c2.Err());
}

}  // namespace
}  // namespace tolvan

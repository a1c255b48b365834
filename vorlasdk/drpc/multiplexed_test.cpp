/*
 * Runs a multiplexed DRPC connection against a real peer process over loopback TCP and reads the
 * session's stream count to see when calls take and release their streams. GoPeer starts the peer
 * and learns its port; the test dials it, builds a yamux client session and hands that to
 * MultiplexedConn. The test keeps its own handle on the session, so WaitStreams can watch it from
 * outside the connection. Closing comes last because no call can succeed after it.
 */
#include "vorlasdk/drpc/multiplexed.h"

#include <google/protobuf/wrappers.pb.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

namespace vorlasdk::drpc {
namespace {

using google::protobuf::StringValue;

// The Go yamux peer in its DRPC echo mode.
class GoPeer {
 public:
  // A failed pipe, fork or exec leaves port_ at 0, which the test asserts against before it dials.
  GoPeer() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      // Dies with the test, also one that halts without its destructors.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      // The parent may die between fork and prctl, and then the death signal would never come; a
      // changed parent id reveals that.
      if (getppid() != parent) _exit(127);
      dup2(fds[1], 1);
      close(fds[0]);
      execl(VORLA_YAMUX_PEER, VORLA_YAMUX_PEER, "drpc", static_cast<char*>(nullptr));
      _exit(127);
    }
    // While this process holds the write end, fgets would block forever on a peer that exits
    // without printing.
    close(fds[1]);
    out_ = fdopen(fds[0], "r");
    char line[128];
    if (out_ && fgets(line, sizeof line, out_) && std::string(line).rfind("PORT ", 0) == 0) port_ = std::atoi(line + 5);
  }
  ~GoPeer() {
    // pid_ is -1 after a failed pipe or fork, and kill with -1 would signal every process this
    // user may signal.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_) fclose(out_);
  }
  int port() const { return port_; }

 private:
  int pid_ = -1, port_ = 0;
  FILE* out_ = nullptr;
};

StringValue Str(std::string s) {
  StringValue v;
  v.set_value(std::move(s));
  return v;
}

// Polls for up to 250 * 20 ms = 5 s, since a stream may leave the session slightly after its call
// returns.
bool WaitStreams(platform::yamux::Session& s, int n) {
  for (int i = 0; i < 250; i++) {
    if (s.NumStreams() == n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST(MultiplexedConn, EveryCallOnAStreamOfItsOwn) {
  if (std::string(VORLA_YAMUX_PEER).empty()) GTEST_SKIP() << "no Go toolchain with the yamux package";
  GoPeer peer;
  ASSERT_NE(peer.port(), 0);
  auto c = platform::net::DialTCP(platform::Context::Background(), "127.0.0.1", static_cast<uint16_t>(peer.port()));
  ASSERT_TRUE(c);
  auto sess = platform::yamux::Session::Client(std::move(*c), platform::yamux::DefaultConfig());
  ASSERT_TRUE(sess);
  auto conn = MultiplexedConn(*sess);

  // Unary calls from many tasks at once; each closes its stream.
  std::vector<std::thread> ts;
  std::atomic<int> ok{0};
  for (int i = 0; i < 16; i++) {
    ts.emplace_back([&, i] {
      StringValue out;
      std::string m = "call " + std::to_string(i);
      auto err = conn->Invoke(platform::Context::Background(), "/test.Echo/Unary", platform::drpc::ProtoEncoding(),
                              Str(m), &out);
      if (!err && out.value() == m) ok++;
    });
  }
  for (auto& t : ts) t.join();
  EXPECT_EQ(ok.load(), 16);
  EXPECT_TRUE(WaitStreams(**sess, 0));

  // A streaming call keeps its stream until its context ends.
  auto [ctx, cancel] = platform::WithCancel(platform::Context::Background());
  auto s = conn->NewStream(ctx, "/test.Echo/Stream", platform::drpc::ProtoEncoding());
  ASSERT_TRUE(s) << s.error().Message();
  ASSERT_FALSE((*s)->MsgSend(Str("a"), platform::drpc::ProtoEncoding()));
  StringValue got;
  ASSERT_FALSE((*s)->MsgRecv(&got, platform::drpc::ProtoEncoding()));
  EXPECT_EQ(got.value(), "a");
  EXPECT_EQ((*sess)->NumStreams(), 1);
  cancel();
  EXPECT_TRUE((*s)->Context().Done().WaitFor(std::chrono::seconds(5)));
  EXPECT_TRUE(WaitStreams(**sess, 0));

  ASSERT_FALSE(conn->Close());
  EXPECT_TRUE(conn->Closed().Fired());
  StringValue out;
  EXPECT_TRUE(conn->Invoke(platform::Context::Background(), "/test.Echo/Unary", platform::drpc::ProtoEncoding(),
                           Str("late"), &out));
}

}  // namespace
}  // namespace vorlasdk::drpc

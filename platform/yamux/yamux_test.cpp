/*
 * Runs the yamux client against a real server process over loopback and checks what a caller of
 * Session can see. GoPeer forks that program in a given mode, and its reader thread splits the
 * program's output into lines that WaitLine consumes in order. The fixture's Start dials the port
 * the peer printed and gives the connection to a Session, so the peer has to exist first; declared
 * before the session, it is also destroyed after it. The config test needs neither peer nor
 * connection.
 */
#include "platform/yamux/yamux.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/encoding.h"

namespace platform::yamux {
namespace {

// Runs the Go yamux server in one mode and reads the lines it prints.
class GoPeer {
 public:
  // Returns only after the peer has printed its port or ten seconds have passed. When the pipe,
  // the fork or the exec fails, port_ stays 0, which Start reports as a test failure.
  explicit GoPeer(const std::string& mode) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      // Dies with the test, also one that halts without its destructors.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      // If the parent died between fork and prctl, the death signal would never come. A changed
      // parent ID shows that case.
      if (getppid() != parent) _exit(127);
      dup2(fds[1], 1);
      close(fds[0]);
      // execl returns only on failure. _exit then ends the child without running the exit handlers
      // or flushing the buffers it inherited from the test.
      execl(VORLA_YAMUX_PEER, VORLA_YAMUX_PEER, mode.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    // The parent has to drop its own write end. Otherwise read would not return 0 once the child
    // is dead, and the join in the destructor would hang.
    close(fds[1]);
    out_ = fds[0];
    reader_ = std::thread([this] {
      std::string part;
      char buf[512];
      ssize_t n;
      while ((n = read(out_, buf, sizeof buf)) > 0) {
        // A read can end in mid-line, so the tail stays in part for the next round. "PORT 40"
        // followed by "01\nping ok\n" gives the lines "PORT 4001" and "ping ok".
        part.append(buf, static_cast<size_t>(n));
        size_t nl;
        while ((nl = part.find('\n')) != std::string::npos) {
          std::lock_guard<std::mutex> l(mu_);
          lines_.push_back(part.substr(0, nl));
          part.erase(0, nl + 1);
          cv_.notify_all();
        }
      }
    });
    std::string p = WaitLine("PORT ");
    if (!p.empty()) port_ = std::stoi(p.substr(5));
  }
  // The order matters: killing the child closes the pipe's write end, which ends the reader's loop
  // and lets the join return. The read end is closed last, when no thread reads from it.
  ~GoPeer() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (reader_.joinable()) reader_.join();
    if (out_ >= 0) close(out_);
  }
  int port() const { return port_; }
  // Returns the next line containing needle, or an empty string after t. Lines passed over on the
  // way are used up too, so a test has to wait for lines in the order the peer prints them.
  std::string WaitLine(const std::string& needle, std::chrono::seconds t = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> l(mu_);
    std::string found;
    cv_.wait_for(l, t, [&] {
      for (; taken_ < lines_.size(); taken_++) {
        if (lines_[taken_].find(needle) != std::string::npos) {
          found = lines_[taken_++];
          return true;
        }
      }
      return false;
    });
    return found;
  }

 private:
  int pid_ = -1, out_ = -1, port_ = 0;
  std::thread reader_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
  // Index of the first line no WaitLine has looked at yet. It only grows, and is guarded by mu_
  // like lines_.
  size_t taken_ = 0;
};

// Test data that both ends must compute alike. The i / 251 term breaks the 256-byte period that i
// * 7 alone would have: Pattern(0) is 0 but Pattern(256) is 1793 mod 256 = 1, so misplaced blocks
// show up.
uint8_t Pattern(size_t i) { return static_cast<uint8_t>(i * 7 + i / 251); }

class YamuxTest : public ::testing::Test {
 protected:
  // A skip in SetUp keeps the test body from running, so no test of this fixture tries to start a
  // missing program.
  void SetUp() override {
    if (std::string(VORLA_YAMUX_PEER).empty()) GTEST_SKIP() << "no Go toolchain with the yamux package";
  }
  std::shared_ptr<Session> Start(GoPeer& peer, Config cfg = DefaultConfig()) {
    EXPECT_NE(peer.port(), 0);
    auto c = net::DialTCP(Context::Background(), "127.0.0.1", static_cast<uint16_t>(peer.port()));
    EXPECT_TRUE(c) << c.error().Message();
    auto s = Session::Client(std::move(*c), cfg);
    EXPECT_TRUE(s) << s.error().Message();
    return *s;
  }
  static Error WriteAll(net::Conn& c, std::string_view s) { return c.Write(s.data(), s.size()).error(); }
  // The end of the stream arrives as the error ErrEOF, which is the good result here; any other
  // error, such as a reset, goes to the caller. It blocks until the peer closes its side.
  static Result<std::string> ReadAll(net::Conn& c) {
    std::string out;
    char buf[16384];
    for (;;) {
      auto n = c.Read(buf, sizeof buf);
      if (!n) {
        if (platform::Is(n.error(), net::ErrEOF())) return out;
        return n.error();
      }
      out.append(buf, *n);
    }
  }
};

// Forty threads share one session: stream 0 receives in bulk, stream 1 sends in bulk and streams 2
// to 39 echo. A thread that meets a failure returns before ok++, so the final count of 40 covers
// every check.
TEST_F(YamuxTest, ManyConcurrentStreamsEchoAndMiBTransfersBothWays) {
  GoPeer peer("serve");
  auto sess = Start(peer);
  // 5,242,880 bytes are 20 times the default window of 262,144, so stream 0 finishes only if the
  // client keeps granting window as it reads.
  constexpr size_t kBig = 5 * 1024 * 1024;  // far beyond one stream window
  std::vector<std::thread> ts;
  std::atomic<int> ok{0};
  for (int i = 0; i < 40; i++) {
    ts.emplace_back([&, i] {
      auto st = sess->Open();
      if (!st) return;
      auto& s = **st;
      if (i == 0) {  // the peer sends several MiB
        if (WriteAll(s, "source " + std::to_string(kBig) + "\n")) return;
        auto got = ReadAll(s);
        if (!got || got->size() != kBig) return;
        for (size_t k = 0; k < kBig; k++) {
          if (static_cast<uint8_t>((*got)[k]) != Pattern(k)) return;
        }
      } else if (i == 1) {  // this side sends several MiB
        std::string data(kBig, '\0');
        for (size_t k = 0; k < kBig; k++) data[k] = static_cast<char>(Pattern(k));
        if (WriteAll(s, "sink\n") || WriteAll(s, data)) return;
        // Close ends only this side's sending. The peer then knows the data is complete and
        // answers with its byte count and SHA-256, which can still be read.
        if (s.Close()) return;
        auto got = ReadAll(s);
        unsigned char sum[SHA256_DIGEST_LENGTH];
        SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), sum);
        std::string want = std::to_string(kBig) + " " +
                           HexEncode(std::string_view(reinterpret_cast<char*>(sum), sizeof sum)) + "\n";
        if (!got || *got != want) return;
      } else {
        std::string msg = "stream " + std::to_string(i) + " " + std::string(static_cast<size_t>(i) * 1000, 'x');
        if (WriteAll(s, "echo\n") || WriteAll(s, msg)) return;
        std::string got;
        char buf[4096];
        // A stream keeps no message boundaries, so the echo may come back in pieces. The largest
        // message, on stream 39, is 10 + 39,000 bytes, far more than buf holds.
        while (got.size() < msg.size()) {
          auto n = s.Read(buf, sizeof buf);
          if (!n) return;
          got.append(buf, *n);
        }
        if (got != msg) return;
        if (s.Close()) return;
        auto rest = ReadAll(s);  // the peer closes its side after ours
        if (!rest || !rest->empty()) return;
      }
      ok++;
    });
  }
  for (auto& t : ts) t.join();
  EXPECT_EQ(ok.load(), 40);
  // The peer's pings were answered while the streams ran.
  EXPECT_NE(peer.WaitLine("ping ok"), "");
  EXPECT_FALSE(sess->IsClosed());
  EXPECT_FALSE(sess->Close());
  EXPECT_TRUE(sess->CloseChan().Fired());
  EXPECT_TRUE(platform::Is(sess->Open().error(), ErrSessionShutdown()));
  EXPECT_NE(peer.WaitLine("session closed"), "");
}

TEST_F(YamuxTest, KeepAliveAgainstALivePeerKeepsTheSession) {
  GoPeer peer("serve");
  Config cfg = DefaultConfig();
  cfg.KeepAliveInterval = std::chrono::milliseconds(50);
  cfg.ConnectionWriteTimeout = std::chrono::milliseconds(500);
  auto sess = Start(peer, cfg);
  // The first ping goes out after about 50 ms and would time out 500 ms later. Waiting 600 ms
  // therefore catches a ping that was not answered.
  EXPECT_FALSE(sess->CloseChan().WaitFor(std::chrono::milliseconds(600)));
  EXPECT_FALSE(sess->Err());
}

TEST_F(YamuxTest, PeerGoAwayRefusesNewStreamsAndKeepsOpenOnes) {
  GoPeer peer("goaway");
  auto sess = Start(peer);
  auto first = sess->Open();
  ASSERT_TRUE(first) << first.error().Message();
  ASSERT_FALSE(WriteAll(**first, "echo\nhi"));
  char buf[2];
  ASSERT_TRUE((*first)->Read(buf, 2));  // the first stream still runs
  Error err;
  // The go-away frame may arrive after several opens have succeeded, so this retries for about a
  // second. If no open is refused, err stays empty and the check below fails.
  for (int i = 0; i < 50; i++) {
    auto s = sess->Open();
    if (!s) {
      err = s.error();
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(platform::Is(err, ErrRemoteGoAway())) << err.Message();
  EXPECT_EQ(err.Message(), "remote end is not accepting connections");
  EXPECT_FALSE(WriteAll(**first, "!"));
}

TEST_F(YamuxTest, PeerResetFailsTheStreamAlone) {
  GoPeer peer("backlog");  // a backlog of one, never accepted: the second open is reset
  auto sess = Start(peer);
  std::mutex mu;
  std::vector<Error> errs(2);
  std::vector<std::thread> ts;
  // Either thread may get the reset, so each stores its result in its own slot and the loop below
  // looks at both.
  for (int i = 0; i < 2; i++) {
    ts.emplace_back([&, i] {
      auto s = sess->Open();
      std::lock_guard<std::mutex> l(mu);
      errs[static_cast<size_t>(i)] = s ? Error() : s.error();
    });
  }
  // The reset open fails at once; the other waits for an ack that never comes.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  bool reset = false;
  while (std::chrono::steady_clock::now() < deadline) {
    {
      std::lock_guard<std::mutex> l(mu);
      if (errs[0] || errs[1]) {
        reset = platform::Is(errs[0], ErrStreamReset()) || platform::Is(errs[1], ErrStreamReset());
        break;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(reset);
  EXPECT_FALSE(sess->IsClosed());
  // This has to come before the joins: the waiting open would otherwise hold its thread for up to
  // the default 75 seconds.
  EXPECT_FALSE(sess->Close());  // ends the waiting open
  for (auto& t : ts) t.join();
}

TEST_F(YamuxTest, StalledPeerHitsTheTimeOuts) {
  GoPeer peer("stall");
  {
    Config cfg = DefaultConfig();
    // Without pings, only the open time-out can end the wait in this half.
    cfg.EnableKeepAlive = false;
    cfg.StreamOpenTimeout = std::chrono::milliseconds(200);
    auto sess = Start(peer, cfg);
    auto t0 = std::chrono::steady_clock::now();
    auto s = sess->Open();
    ASSERT_FALSE(s);
    EXPECT_TRUE(platform::Is(s.error(), ErrStreamOpenTimeout())) << s.error().Message();
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(200));
    EXPECT_FALSE(sess->IsClosed());  // the link stays
    EXPECT_EQ(sess->NumStreams(), 0);
  }
  {
    Config cfg = DefaultConfig();
    cfg.KeepAliveInterval = std::chrono::milliseconds(50);
    cfg.ConnectionWriteTimeout = std::chrono::milliseconds(200);
    auto sess = Start(peer, cfg);
    // A ping after 50 ms that stays unanswered for 200 ms should end the session after roughly 250
    // ms, well within the five seconds allowed.
    ASSERT_TRUE(sess->CloseChan().WaitFor(std::chrono::seconds(5)));
    EXPECT_TRUE(platform::Is(sess->Err(), ErrKeepAliveTimeout())) << sess->Err().Message();
  }
}

TEST(YamuxConfig, RefusesUnusableSettings) {
  Config c = DefaultConfig();
  EXPECT_EQ(c.AcceptBacklog, 256);
  EXPECT_EQ(c.KeepAliveInterval, std::chrono::seconds(30));
  EXPECT_EQ(c.ConnectionWriteTimeout, std::chrono::seconds(10));
  EXPECT_EQ(c.MaxStreamWindowSize, 262144u);
  EXPECT_EQ(c.StreamOpenTimeout, std::chrono::seconds(75));
  EXPECT_EQ(c.StreamCloseTimeout, std::chrono::seconds(300));
  EXPECT_FALSE(VerifyConfig(c));
  c.AcceptBacklog = 0;
  EXPECT_TRUE(VerifyConfig(c));
  // Starts again from the defaults so that the refusal below is due to the window size alone.
  c = DefaultConfig();
  c.MaxStreamWindowSize = 1024;
  EXPECT_TRUE(VerifyConfig(c));
}

}  // namespace
}  // namespace platform::yamux

namespace platform::yamux {
namespace {

// The "hold" command makes the peer leave its side open, so the closed stream still counts until
// the 200 ms time-out removes it. The check for one stream has to run within that time; the
// polling loop then allows about two seconds.
TEST_F(YamuxTest, StreamThePeerNeverClosesIsResetAfterTheCloseTimeOut) {
  GoPeer peer("serve");
  Config cfg = DefaultConfig();
  cfg.StreamCloseTimeout = std::chrono::milliseconds(200);
  auto sess = Start(peer, cfg);
  auto s = sess->Open();
  ASSERT_TRUE(s);
  ASSERT_FALSE(WriteAll(**s, "hold\n"));
  ASSERT_FALSE((*s)->Close());
  EXPECT_EQ(sess->NumStreams(), 1);  // waiting for the peer's close
  EXPECT_TRUE(platform::Is(WriteAll(**s, "x"), ErrStreamClosed()));
  for (int i = 0; i < 100 && sess->NumStreams() != 0; i++) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(sess->NumStreams(), 0);
  EXPECT_FALSE(sess->IsClosed());
}

}  // namespace
}  // namespace platform::yamux

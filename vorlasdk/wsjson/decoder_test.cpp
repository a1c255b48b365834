// The decoder against a python3-websockets peer: values in order until the
// peer's close, the ends of a stream that breaks its contract, the close
// codes both ends send, and a close while the reader task waits to hand
// over a value.
#include "vorlasdk/wsjson/decoder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "test/wspeers/peer_process.h"

namespace wsjson {
namespace {

using platform::Context;
using namespace std::chrono_literals;

struct Line {
  int64_t id = 0;
  std::string output;
};
void from_json(const nlohmann::json& j, Line& l) {
  l.id = j.value("id", int64_t{0});
  l.output = j.value("output", std::string());
}

class CaptureSink : public marl::Sink {
 public:
  void LogEntry(const Context&, const marl::SinkEntry& e) override {
    std::lock_guard<std::mutex> l(mu);
    std::string text = e.Message;
    for (const auto& f : e.Fields) text += " " + f.Name + "=" + f.Value.DebugString();
    lines.push_back({e.Level, text});
  }
  void Sync() override {
    std::lock_guard<std::mutex> l(mu);
    syncs++;
  }
  std::vector<std::pair<marl::Level, std::string>> Lines() {
    std::lock_guard<std::mutex> l(mu);
    return lines;
  }
  std::mutex mu;
  std::vector<std::pair<marl::Level, std::string>> lines;
  int syncs = 0;
};

class DecoderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    peer_ = wspeers::PeerProcess::Start("json_peer.py").release();
    ASSERT_NE(peer_, nullptr);
  }
  static void TearDownTestSuite() {
    delete peer_;
    peer_ = nullptr;
  }
  std::shared_ptr<websocket::Conn> Dial(const std::string& path) {
    auto d = websocket::Dial(Context::Background(), peer_->url("ws", path));
    EXPECT_FALSE(d.err) << d.err.Message();
    return d.conn;
  }
  std::shared_ptr<Decoder<Line>> New(const std::string& path) {
    auto conn = Dial(path);
    if (!conn) return nullptr;
    return NewDecoder<Line>(conn, websocket::MessageText, marl::Make(sink).Leveled(marl::LevelDebug));
  }
  // Every value until the queue closes (at most 10 s).
  static std::vector<Line> Drain(const platform::Channel<Line>& ch) {
    std::vector<Line> out;
    auto [ctx, cancel] = platform::WithTimeout(Context::Background(), 10s);
    while (auto l = ch.Recv(ctx)) out.push_back(*l);
    EXPECT_FALSE(ctx.IsDone()) << "the queue did not close";
    cancel();
    return out;
  }
  std::shared_ptr<CaptureSink> sink = std::make_shared<CaptureSink>();
  static wspeers::PeerProcess* peer_;
};
wspeers::PeerProcess* DecoderTest::peer_ = nullptr;

TEST_F(DecoderTest, DeliversInOrderUntilThePeerCloses) {
  auto dec = New("/lines?count=3");
  ASSERT_TRUE(dec);
  auto got = Drain(dec->Chan());
  ASSERT_EQ(got.size(), 3u);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(got[i].id, i + 1);
    EXPECT_EQ(got[i].output, "line " + std::to_string(i + 1));
  }
  // A normal end is no failure; the one read error goes to the debug log.
  EXPECT_FALSE(dec->Err()) << dec->Err().Message();
  auto lines = sink->Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].first, marl::LevelDebug);
  EXPECT_EQ(lines[0].second.rfind("error reading from websocket error=", 0), 0u) << lines[0].second;
  EXPECT_NE(lines[0].second.find("StatusNormalClosure"), std::string::npos) << lines[0].second;
  EXPECT_FALSE(dec->Close().Message().empty()) << "a closed connection reports it";
}

TEST_F(DecoderTest, ContractBreachesEndTheStream) {
  struct Case {
    std::string path;
    std::string log;     // the ERROR line's start
    std::string reason;  // in Err()
  };
  std::vector<Case> cases = {
      {"/binary", "websocket type mismatch while decoding", "websocket type mismatch while decoding"},
      {"/notjson", "error unmarshalling error=", "parse error"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.path);
    sink = std::make_shared<CaptureSink>();
    auto dec = New(tc.path);
    ASSERT_TRUE(dec);
    auto got = Drain(dec->Chan());
    ASSERT_EQ(got.size(), 1u) << "the good document comes through, the bad one does not";
    EXPECT_EQ(got[0].id, 1);
    ASSERT_TRUE(dec->Err());
    EXPECT_NE(dec->Err().Message().find(tc.reason), std::string::npos) << dec->Err().Message();
    auto lines = sink->Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, marl::LevelError);
    EXPECT_EQ(lines[0].second.rfind(tc.log, 0), 0u) << lines[0].second;
    EXPECT_GE(sink->syncs, 1) << "error lines sync the sinks";
    // The task ends the connection as going away.
    std::string closed = peer_->WaitLine("closed " + tc.path + " code=");
    EXPECT_NE(closed.find("code=1001"), std::string::npos) << closed;
  }
}

// A JSON null is an empty value, as a decode into a record would leave it.
TEST_F(DecoderTest, NullIsAnEmptyValue) {
  auto dec = New("/null");
  ASSERT_TRUE(dec);
  auto got = Drain(dec->Chan());
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].id, 0);
  EXPECT_EQ(got[0].output, "");
  EXPECT_FALSE(dec->Err());
}

// A message over the connection's read limit is a failure the caller can
// see, not a silent end.
TEST_F(DecoderTest, MessageOverTheReadLimitIsReported) {
  auto conn = Dial("/big?size=40000");
  ASSERT_TRUE(conn);
  auto dec = NewDecoder<Line>(conn, websocket::MessageText, marl::Make(sink).Leveled(marl::LevelDebug));
  auto got = Drain(dec->Chan());
  EXPECT_TRUE(got.empty());
  ASSERT_TRUE(dec->Err());
  EXPECT_NE(dec->Err().Message().find("read limited at"), std::string::npos) << dec->Err().Message();

  // The same line passes once the connection takes it.
  auto conn2 = Dial("/big?size=40000");
  ASSERT_TRUE(conn2);
  conn2->SetReadLimit(1 << 20);
  auto dec2 = NewDecoder<Line>(conn2, websocket::MessageText, marl::Logger());
  got = Drain(dec2->Chan());
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].output.size(), 40000u);
  EXPECT_FALSE(dec2->Err());
}

// The consumer stops taking values while the peer keeps sending: Close
// returns promptly with the handshake's result, the peer sees 1000, and the
// queue closes.
TEST_F(DecoderTest, CloseWhileTheTaskWaitsToHandOver) {
  auto dec = New("/flood");
  ASSERT_TRUE(dec);
  auto ch = dec->Chan();
  auto first = ch.Recv();
  ASSERT_TRUE(first);
  std::this_thread::sleep_for(100ms);  // the queue is full, the task waits with the next value
  auto start = std::chrono::steady_clock::now();
  platform::Error err = dec->Close();
  EXPECT_FALSE(err) << err.Message();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  Drain(ch);
  EXPECT_FALSE(dec->Err()) << "a close by the caller is no failure";
  std::string closed = peer_->WaitLine("closed /flood");
  EXPECT_NE(closed.find("code=1000"), std::string::npos) << closed;
  EXPECT_TRUE(dec->Close()) << "a second close reports the closed connection";
}

// Two threads close while the task runs; dropping the decoder afterwards
// waits for the task without hanging.
TEST_F(DecoderTest, ConcurrentCloses) {
  auto dec = New("/flood");
  ASSERT_TRUE(dec);
  auto ch = dec->Chan();
  std::thread a([&] { dec->Close().IgnoreError(); });
  std::thread b([&] { dec->Close().IgnoreError(); });
  a.join();
  b.join();
  Drain(ch);
  dec.reset();
  EXPECT_NE(peer_->WaitLine("closed /flood"), "");
}

// A transport that never delivers a byte until it is closed.
class SilentConn : public platform::net::Conn {
 public:
  platform::Result<size_t> Read(void*, size_t) override {
    std::unique_lock<std::mutex> l(mu_);
    cv_.wait(l, [&] { return closed_; });
    return platform::net::ErrClosed();
  }
  platform::Result<size_t> Write(const void*, size_t n) override { return n; }
  platform::Error Close() override {
    std::lock_guard<std::mutex> l(mu_);
    closed_ = true;
    cv_.notify_all();
    return nullptr;
  }
  platform::net::Addr LocalAddr() const override { return {"tcp", "127.0.0.1:1"}; }
  platform::net::Addr RemoteAddr() const override { return {"tcp", "127.0.0.1:2"}; }
  platform::Error SetReadDeadline(platform::net::Deadline) override { return nullptr; }
  platform::Error SetWriteDeadline(platform::net::Deadline) override { return nullptr; }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool closed_ = false;
};

TEST(DecoderDeathTest, SecondChanStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        websocket::Conn::Config cfg;
        cfg.rwc = std::make_unique<SilentConn>();
        auto dec = NewDecoder<Line>(std::make_shared<websocket::Conn>(std::move(cfg)), websocket::MessageText,
                                    marl::Logger());
        auto ch1 = dec->Chan();
        auto ch2 = dec->Chan();
      },
      "chan called more than once");
}

}  // namespace
}  // namespace wsjson

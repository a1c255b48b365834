/*
 * Checks the framing in memory, from a buffer through ParseFrame and Assembler to whole packets,
 * and then the client over a loopback TCP connection to a peer process. The fixture starts that
 * process for each test, and Dial opens a connection to it. Besides call results, some tests look
 * at the lines the peer reports for the packets it received, which show what went out on the wire.
 * Waits on a signal carry a time limit, because the reader thread and context callbacks run on
 * their own schedule.
 */
#include <google/protobuf/wrappers.pb.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/drpc/conn.h"
#include "platform/drpc/wire.h"
#include "test/wspeers/peer_process.h"

namespace platform::drpc {
namespace {

using google::protobuf::StringValue;

TEST(Wire, FramesRoundTripAndCutLongPackets) {
  // Ten bytes over the limit, so this packet takes two frames; with the empty close-send that
  // makes three frames but two packets.
  std::string big(kMaxFrameData + 10, 'q');
  std::string buf;
  AppendPacket(&buf, ID{1, 2}, Kind::kMessage, big);
  AppendPacket(&buf, ID{300, 1}, Kind::kCloseSend, "");
  std::string_view in = buf;
  Assembler a;
  std::vector<Packet> got;
  int frames = 0;
  for (;;) {
    auto f = ParseFrame(&in);
    ASSERT_TRUE(f) << f.error().Message();
    // An empty result means no whole frame is left in the buffer, which is no error; ParseFrame
    // has moved `in` past those it returned.
    if (!*f) break;
    frames++;
    auto p = a.Add(**f);
    ASSERT_TRUE(p) << p.error().Message();
    if (*p) got.push_back(std::move(**p));
  }
  EXPECT_TRUE(in.empty());
  EXPECT_EQ(frames, 3);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].data, big);
  EXPECT_EQ(got[1].id.stream, 300u);
  EXPECT_EQ(got[1].kind, Kind::kCloseSend);
  // Header byte: done bit, kind in bits 1-6; 300 as a two-byte varint.
  std::string one;
  AppendFrame(&one, Frame{ID{300, 1}, Kind::kInvoke, true, false, "ab"});
  // 0x03 is kind 1 shifted left once plus the done bit. 300 is 2 * 128 + 44, giving 0xac (44 with
  // the continuation bit) and 0x02; message 1 and length 2 follow. The literal is split because
  // "a" and "b" are hex digits and would otherwise extend the \x02 escape.
  EXPECT_EQ(one, std::string("\x03\xac\x02\x01\x02"
                             "ab",
                             7));
  std::string cancel;
  AppendFrame(&cancel, Frame{ID{1, 1}, Kind::kCancel, true, true, ""});
  // 0x80 marks a control frame, kind 4 shifted left once adds 0x08, and the done bit makes 0x89.
  EXPECT_EQ(static_cast<uint8_t>(cancel[0]), 0x89);
  // A partial frame is no frame yet and consumes nothing.
  std::string_view part = std::string_view(one).substr(0, 5);
  // These five bytes are the complete header, which announces two data bytes that have not
  // arrived.
  auto f = ParseFrame(&part);
  ASSERT_TRUE(f);
  EXPECT_FALSE(*f);
  EXPECT_EQ(part.size(), 5u);
}

TEST(Wire, ReceiverRefusesBrokenFraming) {
  struct Case {
    const char* name;
    std::vector<Frame> frames;
    std::string raw;  // parsed before the frames
    const char* want;
  };
  std::string huge(kMaxFrameData, 'x');
  std::vector<Frame> overflow;
  // The <= adds one frame beyond the quotient, so the total exceeds kMaxPacketData. None has the
  // done bit, so they all count towards one packet.
  for (size_t i = 0; i <= kMaxPacketData / kMaxFrameData; i++) {
    overflow.push_back(Frame{ID{1, 1}, Kind::kMessage, false, false, huge});
  }
  // In "backwards" the message number rises from 1 to 9 while the stream falls from 2 to 1, so the
  // stream must be compared first. The "varint" bytes put ten continuation bytes after a valid
  // header byte, more than a 64-bit value can need.
  std::vector<Case> cases = {
      {"backwards",
       {{ID{2, 1}, Kind::kMessage, true, false, ""}, {ID{1, 9}, Kind::kMessage, true, false, ""}},
       "",
       "protocol error: id monotonicity violation"},
      {"kind change",
       {{ID{1, 1}, Kind::kMessage, false, false, "a"}, {ID{1, 1}, Kind::kError, true, false, "b"}},
       "",
       "protocol error: packet kind change"},
      {"overflow", overflow, "", "protocol error: data overflow"},
      {"varint", {}, std::string("\x05") + std::string(10, '\xff') + "\x01", "protocol error: varint too long"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Error err;
    if (!c.raw.empty()) {
      std::string_view in = c.raw;
      auto f = ParseFrame(&in);
      ASSERT_FALSE(f);
      err = f.error();
    } else {
      Assembler a;
      for (const auto& fr : c.frames) {
        auto p = a.Add(fr);
        if (!p) {
          err = p.error();
          break;
        }
      }
    }
    ASSERT_TRUE(err);
    EXPECT_EQ(err.Message(), c.want);
    EXPECT_TRUE(IsProtocolError(err));
  }
  // The same pair again (a packet's next frame) and a larger one are fine.
  Assembler a;
  // True here means only that the frame was accepted; this first one, without the done bit, does
  // not complete a packet.
  EXPECT_TRUE(a.Add(Frame{ID{1, 2}, Kind::kMessage, false, false, "a"}));
  EXPECT_TRUE(a.Add(Frame{ID{1, 2}, Kind::kMessage, true, false, "b"}));
  EXPECT_TRUE(a.Add(Frame{ID{1, 3}, Kind::kMessage, true, false, ""}));
  uint64_t code;
  std::string text;
  // The eight bytes of the code all differ, so one lost or misplaced between the two functions
  // would show.
  DecodeError(EncodeError(0x0102030405060708ull, "bad"), &code, &text);
  EXPECT_EQ(code, 0x0102030405060708ull);
  EXPECT_EQ(text, "bad");
}

class PeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so the tests can use peer_
    // without checking it.
    peer_ = wspeers::PeerProcess::Start("drpc_peer.py");
    ASSERT_TRUE(peer_);
  }
  std::unique_ptr<ClientConn> Dial() {
    auto c = net::DialTCP(Context::Background(), "127.0.0.1", static_cast<uint16_t>(peer_->port()));
    EXPECT_TRUE(c) << c.error().Message();
    return std::make_unique<ClientConn>(std::move(*c));
  }
  static StringValue Str(std::string s) {
    StringValue v;
    v.set_value(std::move(s));
    return v;
  }
  std::unique_ptr<wspeers::PeerProcess> peer_;
};

TEST_F(PeerTest, UnaryCallsSendInvokeMessageCloseSendAndNumberStreams) {
  auto cc = Dial();
  StringValue out;
  // An Error tests true when it holds a failure, so ASSERT_FALSE demands success, the reverse of
  // the checks on a Result.
  ASSERT_FALSE(cc->Invoke(Context::Background(), "/test.Echo/Unary", ProtoEncoding(), Str("hello"), &out));
  EXPECT_EQ(out.value(), "hello");
  // The fields start with stream, message, kind and data length: "/test.Echo/Unary" has 16
  // characters, and "hello" takes 7 bytes with its field tag and length.
  EXPECT_NE(peer_->WaitLine("pkt 1 1 1 16 1"), "");  // invoke with the rpc name
  EXPECT_NE(peer_->WaitLine("pkt 1 2 2 7 1"), "");   // the message
  EXPECT_NE(peer_->WaitLine("pkt 1 3 6 0 1"), "");   // close-send
  StringValue big;
  // A reply of 200000 bytes needs at least seven reads of the client's 32 KiB chunk, so frames
  // have to be pieced together across reads.
  ASSERT_FALSE(cc->Invoke(Context::Background(), "/test.Echo/Big", ProtoEncoding(), Str("x"), &big));
  EXPECT_EQ(big.value(), std::string(200000, 'z'));
  EXPECT_NE(peer_->WaitLine("pkt 2 1 1"), "");  // the connection's second stream
  ASSERT_FALSE(cc->Close());
  EXPECT_TRUE(cc->Closed().Fired());
  EXPECT_NE(peer_->WaitLine("eof"), "");
}

TEST_F(PeerTest, ErrorPacketBecomesTheCallsError) {
  auto cc = Dial();
  StringValue out;
  // An error packet finishes the stream and frees its place but does not terminate the connection,
  // which is why the call after it can succeed.
  Error err = cc->Invoke(Context::Background(), "/test.Echo/Fail", ProtoEncoding(), Str("x"), &out);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "boom");
  EXPECT_EQ(ErrorCode(err), 7u);
  EXPECT_TRUE(IsRemoteError(err));
  // The connection stays usable.
  EXPECT_FALSE(cc->Invoke(Context::Background(), "/test.Echo/Unary", ProtoEncoding(), Str("y"), &out));
  EXPECT_EQ(out.value(), "y");
}

TEST_F(PeerTest, StreamingCall) {
  auto cc = Dial();
  auto s = cc->NewStream(Context::Background(), "/test.Echo/Stream", ProtoEncoding());
  ASSERT_TRUE(s) << s.error().Message();
  for (std::string m : {"a", "bb", "ccc"}) {
    ASSERT_FALSE((*s)->MsgSend(Str(m), ProtoEncoding()));
    StringValue got;
    ASSERT_FALSE((*s)->MsgRecv(&got, ProtoEncoding()));
    EXPECT_EQ(got.value(), m);
  }
  EXPECT_FALSE((*s)->Context().IsDone());
  ASSERT_FALSE((*s)->CloseSend());
  StringValue got;
  Error err = (*s)->MsgRecv(&got, ProtoEncoding());
  EXPECT_TRUE(platform::Is(err, net::ErrEOF())) << err.Message();
  // The receive may return as soon as the reader marks the peer's side closed, a moment before the
  // stream's context is cancelled, hence a wait and not a plain check.
  EXPECT_TRUE((*s)->Context().Done().WaitFor(std::chrono::seconds(5)));
  // The stream has already finished, so this sends no packet and reports no error.
  EXPECT_FALSE((*s)->Close());
}

TEST_F(PeerTest, ContextEndFailsTheCallAndEndsTheConnection) {
  auto cc = Dial();
  auto [ctx, cancel] = WithTimeout(Context::Background(), std::chrono::milliseconds(200));
  StringValue out;
  Error err = cc->Invoke(ctx, "/test.Echo/Hang", ProtoEncoding(), Str("x"), &out);
  cancel();
  EXPECT_TRUE(platform::Is(err, ErrDeadlineExceeded())) << err.Message();
  // Terminate fails the stream before it fires this signal, so Invoke can return first.
  EXPECT_TRUE(cc->Closed().WaitFor(std::chrono::seconds(5)));
  // Seeing the end of the connection first lets the scan below cover what was sent on it. The text
  // it looks for is kind 4, cancel, with no data.
  EXPECT_NE(peer_->WaitLine("eof"), "");
  // No cancel packet went out.
  for (const auto& l : peer_->Lines()) EXPECT_EQ(l.find(" 4 0 1"), std::string::npos) << l;
}

TEST_F(PeerTest, PeerBreakingTheFramingEndsTheConnection) {
  for (std::string rpc : {"BadOrder", "KindChange", "Overflow", "LongVarint"}) {
    SCOPED_TRACE(rpc);
    // Each broken rule ends its connection, so every round needs a new one.
    auto cc = Dial();
    auto s = cc->NewStream(Context::Background(), "/test.Echo/" + rpc, ProtoEncoding());
    ASSERT_TRUE(s);
    StringValue got;
    Error err;
    // Messages queued ahead of the broken frame are still handed out first, so the error may not
    // come with the first receive.
    for (int i = 0; i < 3 && !err; i++) err = (*s)->MsgRecv(&got, ProtoEncoding());
    ASSERT_TRUE(err);
    EXPECT_EQ(err.Message().rfind("protocol error", 0), 0u) << err.Message();
    EXPECT_TRUE(cc->Closed().WaitFor(std::chrono::seconds(5)));
  }
}

// A caller waiting for the connection's one stream gives up when its own
// context ends, and the stream it waited for goes on.
TEST_F(PeerTest, AWaitingCallerGivesUpWithItsContext) {
  struct Case {
    const char* name;
    std::chrono::milliseconds after;  // when the waiting caller's context ends
  } cases[] = {{"ends while waiting", std::chrono::milliseconds(100)}, {"ended before", std::chrono::milliseconds(0)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto cc = Dial();
    auto s = cc->NewStream(Context::Background(), "/test.Echo/Stream", ProtoEncoding());
    ASSERT_TRUE(s) << s.error().Message();
    auto [ctx, cancel] = WithCancel(Context::Background());
    std::thread canceller([&, cancel = cancel] {
      std::this_thread::sleep_for(c.after);
      cancel();
    });
    // With no delay, joining here makes sure the context has ended before Invoke starts, so the
    // call is refused at Open's first check and never waits.
    if (c.after.count() == 0) canceller.join();
    StringValue out;
    auto start = std::chrono::steady_clock::now();
    // Stream s stays open throughout, so in the waiting case only the context can release this
    // caller.
    Error err = cc->Invoke(ctx, "/test.Echo/Unary", ProtoEncoding(), Str("x"), &out);
    EXPECT_TRUE(platform::Is(err, ErrCanceled())) << (err ? err.Message() : "no error");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    if (canceller.joinable()) canceller.join();
    // A context is tied to the connection only once its own stream exists. This caller never got
    // one, so its cancellation leaves s and the connection running.
    ASSERT_FALSE((*s)->MsgSend(Str("still"), ProtoEncoding()));
    StringValue got;
    ASSERT_FALSE((*s)->MsgRecv(&got, ProtoEncoding()));
    EXPECT_EQ(got.value(), "still");
    EXPECT_FALSE(cc->Closed().Fired());
  }
}

TEST_F(PeerTest, ConcurrentCallsShareOneConnectionInTurn) {
  auto cc = Dial();
  std::vector<std::thread> ts;
  std::atomic<int> ok{0};
  for (int i = 0; i < 8; i++) {
    ts.emplace_back([&, i] {
      for (int j = 0; j < 10; j++) {
        // The text is unique to each call, so a reply handed to the wrong caller would not be
        // counted.
        std::string m = std::to_string(i) + "-" + std::to_string(j);
        StringValue out;
        Error err = cc->Invoke(Context::Background(), "/test.Echo/Unary", ProtoEncoding(), Str(m), &out);
        if (!err && out.value() == m) ok++;
      }
    });
  }
  // The threads use cc and ok by reference, so they must end before the total of 8 * 10 calls is
  // read and the connection destroyed.
  for (auto& t : ts) t.join();
  EXPECT_EQ(ok.load(), 80);
}

}  // namespace
}  // namespace platform::drpc

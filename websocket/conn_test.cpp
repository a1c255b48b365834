// Reading, writing, control frames and the close handshake against
// python3-websockets, aiohttp and the scripted raw peer.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <thread>

#include "platform/base/format.h"
#include "test/wspeers/peer_process.h"
#include "websocket/conn.h"

namespace websocket {
namespace {

using platform::Context;
using wspeers::PeerProcess;
using namespace std::chrono_literals;

// A peer that fails to start is reported here but still returned as a null pointer, because
// gtest's ASSERT macros cannot be used in a function that returns a value. That is why callers
// follow up with ASSERT_TRUE before using the result.
std::unique_ptr<PeerProcess> StartPeer(const std::string& script, const std::vector<std::string>& args = {}) {
  auto p = PeerProcess::Start(script, args);
  EXPECT_TRUE(p) << "test peer " << script << " did not start (python3-websockets, python3-aiohttp installed?)";
  return p;
}

// Dials without a deadline. A failed dial is recorded as a test failure and whatever connection
// the result holds is returned, so callers must check the pointer before using it.
std::shared_ptr<Conn> MustDial(const std::string& url, websocket::CompressionMode mode = CompressionDisabled) {
  DialOptions opts;
  opts.CompressionMode = mode;
  auto d = Dial(Context::Background(), url, &opts);
  EXPECT_FALSE(d.err) << d.err.Message();
  return d.conn;
}

// The loop variable is unsigned so that a byte of 0x80 or more cannot become a negative index into
// the digit table. "bye" gives "627965".
std::string Hex(const std::string& s) {
  static const char* d = "0123456789abcdef";
  std::string h;
  for (unsigned char c : s) {
    h += d[c >> 4];
    h += d[c & 15];
  }
  return h;
}

// The content depends on nothing but n and t, so a failing size can be reproduced. In text, the
// step of 7 visits all 26 letters, and i / 300 shifts the pattern by one letter per 300 bytes:
// index 1 gives 'h', index 300 gives (2100 + 1) % 26 = 21, which is 'v'. In binary, the odd step
// of 13 reaches all 256 values before it repeats.
std::string Payload(size_t n, MessageType t) {
  std::string s(n, 'a');
  for (size_t i = 0; i < n; ++i) {
    // Text stays ASCII; binary runs through every byte value. Both repeat, so
    // compression has something to find.
    s[i] = t == MessageText ? static_cast<char>('a' + (i * 7 + i / 300) % 26) : static_cast<char>((i * 13) & 0xff);
  }
  return s;
}

TEST(Conn, EchoSizesTypesAndCompression) {
  struct PeerCase {
    const char* name;
    std::string script;
    std::vector<std::string> args;
    std::string path;
    websocket::CompressionMode mode;
    bool compressed;
  } peers[] = {
      {"websockets", "ws_peer.py", {}, "/echo", CompressionDisabled, false},
      {"websockets deflate", "ws_peer.py", {"deflate"}, "/echo", CompressionContextTakeover, true},
      {"websockets deflate no takeover", "ws_peer.py", {"deflate"}, "/echo", CompressionNoContextTakeover, true},
      {"aiohttp deflate", "aiohttp_peer.py", {}, "/echo?compress=1", CompressionContextTakeover, true},
  };
  // The sizes sit on both sides of the points where the frame's length field changes form: 125 is
  // the last length held in the second header byte, 126 to 65535 take two extra bytes, and 65536
  // upward take eight. 1 MiB is also larger than the connection's read buffer.
  const size_t sizes[] = {0, 125, 126, 65535, 65536, 1 << 20};
  for (const auto& pc : peers) {
    SCOPED_TRACE(pc.name);
    auto peer = StartPeer(pc.script, pc.args);
    ASSERT_TRUE(peer);
    auto c = MustDial(peer->url("ws", pc.path), pc.mode);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->compression().has_value(), pc.compressed);
    // The default limit of 32768 bytes would refuse the three largest echoes. It has to be raised
    // before the first read, since a new limit applies from the next message on.
    c->SetReadLimit(2 << 20);
    for (MessageType t : {MessageText, MessageBinary}) {
      for (size_t n : sizes) {
        SCOPED_TRACE(platform::Sprintf("%v of %d bytes", t, n));
        std::string msg = Payload(n, t);
        ASSERT_FALSE(c->Write(Context::Background(), t, msg));
        auto got = c->Read(Context::Background());
        ASSERT_FALSE(got.err) << got.err.Message();
        EXPECT_EQ(got.type, t);
        EXPECT_EQ(got.data.size(), n);
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing two strings of up to 1 MiB;
        // the size check above already gives a readable hint.
        EXPECT_TRUE(got.data == msg);
      }
    }
    EXPECT_FALSE(c->Close(StatusNormalClosure, ""));
    EXPECT_NE(peer->WaitLine("closed /echo").find("code=1000"), std::string::npos);
  }
}

// Checks both sides of the limit. The error text names the limit plus one, the count at which the
// read fails: the default of 32768 accepts 32768 bytes and reports 32769, and a limit of 0 reports
// 1. The failing cases send exactly one byte too many, which is why the delivered size can be
// compared with the full size.
TEST(Conn, ReadLimit) {
  auto peer = StartPeer("ws_peer.py");
  ASSERT_TRUE(peer);
  struct Case {
    int64_t limit;  // -2: leave the default
    size_t size;
    std::string err;
  } cases[] = {
      {-2, 32768, ""},
      {-2, 32769, "failed to read: read limited at 32769 bytes"},
      {0, 1, "failed to read: read limited at 1 bytes"},
      {-1, 10 << 20, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    auto conn = MustDial(peer->url("ws", platform::Sprintf("/send?size=%d", c.size)));
    ASSERT_TRUE(conn);
    // The marker must not reach SetReadLimit, where a negative number such as -2 would mean no
    // limit at all instead of the default.
    if (c.limit != -2) conn->SetReadLimit(c.limit);
    auto got = conn->Read(Context::Background());
    if (c.err.empty()) {
      ASSERT_FALSE(got.err) << got.err.Message();
      EXPECT_EQ(got.data.size(), c.size);
      EXPECT_FALSE(conn->Close(StatusNormalClosure, ""));
      EXPECT_NE(peer->WaitLine("closed /send").find("code=1000"), std::string::npos);
    } else {
      ASSERT_TRUE(got.err);
      EXPECT_EQ(got.err.Message(), c.err);
      // The bytes up to the limit plus one came through before the failure.
      EXPECT_EQ(got.data.size(), c.size);
      // The 1009 close went out already; ending the transport lets the peer report it.
      conn->CloseNow().IgnoreError();  // closed already by the failed read, or now
      std::string line = peer->WaitLine("closed /send");
      // The close reason sent to the peer is the error without the wrapper that Read adds, so the
      // prefix is cut off before comparing: the peer is expected to log "reason=read limited at
      // 32769 bytes".
      EXPECT_NE(line.find("code=1009 reason=" + c.err.substr(std::string("failed to read: ").size())),
                std::string::npos)
          << line;
    }
  }
}

TEST(Conn, PeerProtocolErrors) {
  auto peer = StartPeer("raw_peer.py");
  ASSERT_TRUE(peer);
  // Errors met while looking for the start of a message carry this prefix. The "/new-data" case
  // fails inside a message that has already begun, so its text starts with "failed to read: "
  // instead.
  const std::string r = "failed to get reader: ";
  // The close payload opens with the status as two big-endian bytes: 03ea is 1002, a protocol
  // error, and 03e8 is 1000, a normal closure. For "/close-bye" the client echoes the peer's
  // status and reason, hence 03e8 followed by 627965.
  struct Case {
    std::string path;
    std::string err;
    std::string closeHex;  // close payload the client sent, status first
  } cases[] = {
      {"/rsv1", r + "received header with unexpected rsv bits set: true:false:false", "03ea"},
      {"/ctrl126", r + "failed to handle control frame opPing: received control frame payload with invalid length: 126",
       "03ea"},
      {"/ping-nofin", r + "failed to handle control frame opPing: received fragmented control frame", "03ea"},
      {"/close1",
       r + "failed to handle control frame opClose: received invalid close payload: close payload \"\\x03\" too "
           "small, cannot even contain the 2 byte status code",
       "03ea"},
      {"/cont-first", r + "received continuation frame without text or binary frame", "03ea"},
      {"/unknown-op", r + "received unknown opcode opcode(3)", "03ea"},
      {"/new-data", "failed to read: received new data message without finishing the previous message", "03ea"},
      {"/close-bye", r + "received close frame: status = StatusNormalClosure and reason = \"bye\"",
       "03e8" + Hex("bye")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto conn = MustDial(peer->url("ws", c.path));
    ASSERT_TRUE(conn);
    auto got = conn->Read(Context::Background());
    ASSERT_TRUE(got.err);
    EXPECT_EQ(got.err.Message(), c.err);
    std::string line = peer->WaitLine("op=8");
    // This matches the start of the payload, so reason text that follows the status does not
    // affect the result.
    EXPECT_NE(line.find("payload=" + c.closeHex), std::string::npos) << line;
    // A close frame from the peer surfaces as a read error from which CloseStatus recovers the
    // code. The connection is finished after that, so a second read must report the closed error
    // and not the close frame again.
    if (c.path == "/close-bye") {
      EXPECT_EQ(CloseStatus(got.err), StatusNormalClosure);
      auto again = conn->Read(Context::Background());
      EXPECT_TRUE(platform::Is(again.err, ErrClosed())) << again.err.Message();
    }
    conn->CloseNow().IgnoreError();  // the connection may have failed already; only the transport must go
    // One peer process serves all the cases. Waiting for this connection to end keeps its log
    // lines apart from those of the next case.
    peer->WaitLine("eof");
  }
}

// Control frames may arrive between the fragments of a message. The one Read call has to answer
// the ping with a pong (opcode 10) carrying the same payload, and still join the fragments into
// "hello".
TEST(Conn, PingBetweenFragmentsIsAnswered) {
  auto peer = StartPeer("raw_peer.py");
  ASSERT_TRUE(peer);
  auto conn = MustDial(peer->url("ws", "/ping-frag"));
  ASSERT_TRUE(conn);
  auto got = conn->Read(Context::Background());
  ASSERT_FALSE(got.err) << got.err.Message();
  EXPECT_EQ(got.data, "hello");
  EXPECT_NE(peer->WaitLine("op=10").find("payload=" + Hex("abc")), std::string::npos);
  EXPECT_FALSE(conn->Close(StatusNormalClosure, ""));
}

TEST(Conn, PreviousMessageNotReadToCompletion) {
  auto peer = StartPeer("ws_peer.py");
  ASSERT_TRUE(peer);
  auto conn = MustDial(peer->url("ws", "/send?size=100&count=2"));
  ASSERT_TRUE(conn);
  auto r = conn->Reader(Context::Background());
  ASSERT_TRUE(r);
  char buf[10];
  ASSERT_TRUE(r->reader->Read(buf, sizeof buf));
  // Asking for the next message too early must fail without harming the current one: the reader
  // obtained first goes on to deliver the remaining 90 of its 100 bytes, and the second message is
  // read normally afterwards.
  auto early = conn->Reader(Context::Background());
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().Message(), "failed to get reader: previous message not read to completion");
  size_t rest = 0;
  for (;;) {
    auto n = r->reader->Read(buf, sizeof buf);
    // The end of the message arrives as an ErrEOF error and not as a count of zero, so a failed
    // result is the normal way out of this loop.
    if (!n) {
      EXPECT_EQ(n.error(), platform::net::ErrEOF());
      break;
    }
    rest += *n;
  }
  EXPECT_EQ(rest, 90u);
  auto next = conn->Read(Context::Background());
  EXPECT_FALSE(next.err);
  EXPECT_EQ(next.data.size(), 100u);
  EXPECT_FALSE(conn->Close(StatusNormalClosure, ""));
}

TEST(Conn, FramesOnTheWire) {
  auto peer = StartPeer("raw_peer.py");
  ASSERT_TRUE(peer);
  {
    auto conn = MustDial(peer->url("ws", "/frames"));
    ASSERT_TRUE(conn);
    ASSERT_FALSE(conn->Write(Context::Background(), MessageText, "hello"));
    // The first header byte 0x81 is the final bit plus opcode 1. The second, 0x85, is the mask bit
    // plus length 5. A whole uncompressed message therefore takes a single frame.
    EXPECT_NE(peer->WaitLine("frame ").find("fin=1 rsv=000 op=1 masked=1 len=5 payload=68656c6c6f head=8185"),
              std::string::npos);
    // A streamed message cannot know which write is its last. Each Write goes out as an unfinished
    // frame, the first with the text opcode and the next as a continuation (opcode 0), and Close
    // ends the message with an empty final frame.
    auto w = conn->Writer(Context::Background(), MessageText);
    ASSERT_TRUE(w);
    ASSERT_TRUE((*w)->Write("abc", 3));
    ASSERT_TRUE((*w)->Write("def", 3));
    ASSERT_FALSE((*w)->Close());
    EXPECT_NE(peer->WaitLine("frame ").find("fin=0 rsv=000 op=1 masked=1 len=3"), std::string::npos);
    EXPECT_NE(peer->WaitLine("frame ").find("fin=0 rsv=000 op=0 masked=1 len=3"), std::string::npos);
    EXPECT_NE(peer->WaitLine("frame ").find("fin=1 rsv=000 op=0 masked=1 len=0"), std::string::npos);
    // After its close the writer must refuse both another Close and a Write with an error of its
    // own, while the connection stays usable, as the next message shows.
    auto again = (*w)->Close();
    ASSERT_TRUE(again);
    EXPECT_EQ(again.Message(), "failed to close writer: writer already closed");
    auto late = (*w)->Write("x", 1);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().Message(), "cannot use closed writer");
    // With no Write before it, the frame sent by Close is also the first of the message, so it
    // carries the binary opcode instead of the continuation opcode.
    auto empty = conn->Writer(Context::Background(), MessageBinary);
    ASSERT_TRUE(empty);
    ASSERT_FALSE((*empty)->Close());
    EXPECT_NE(peer->WaitLine("frame ").find("fin=1 rsv=000 op=2 masked=1 len=0"), std::string::npos);
    EXPECT_FALSE(conn->Close(StatusNormalClosure, ""));
    peer->WaitLine("eof");
  }
  {
    DialOptions opts;
    opts.CompressionMode = CompressionContextTakeover;
    auto d = Dial(Context::Background(), peer->url("ws", "/frames?ext=permessage-deflate"), &opts);
    ASSERT_FALSE(d.err) << d.err.Message();
    // The threshold defaults to 128 bytes, or 512 when the client gives up context takeover. 100
    // bytes lie below both, so the message goes out plain with rsv=000; the 1000 bytes written
    // next lie above both and are compressed. In either case an empty final frame follows, unlike
    // the single frame on a connection without compression.
    ASSERT_FALSE(d.conn->Write(Context::Background(), MessageText, std::string(100, 'a')));
    EXPECT_NE(peer->WaitLine("frame ").find("fin=0 rsv=000 op=1 masked=1 len=100"), std::string::npos);
    EXPECT_NE(peer->WaitLine("frame ").find("fin=1 rsv=000 op=0 masked=1 len=0"), std::string::npos);
    ASSERT_FALSE(d.conn->Write(Context::Background(), MessageText, std::string(1000, 'a')));
    std::string first = peer->WaitLine("frame ");
    // The first reserved bit marks a compressed message and belongs on its first frame alone, so
    // the final frame below must show rsv=000.
    EXPECT_NE(first.find("fin=0 rsv=100 op=1 masked=1"), std::string::npos) << first;
    // Permessage-deflate requires the sender to drop the 00 00 ff ff that a flush leaves at the
    // end. The peer prints "head" right after the payload, so this search finds those four bytes
    // only at the payload's end.
    EXPECT_EQ(first.find("0000ffff head"), std::string::npos) << first;
    EXPECT_NE(peer->WaitLine("frame ").find("fin=1 rsv=000 op=0 masked=1 len=0"), std::string::npos);
    EXPECT_FALSE(d.conn->Close(StatusNormalClosure, ""));
  }
}

TEST(Conn, CloseOutcomes) {
  auto peer = StartPeer("raw_peer.py");
  ASSERT_TRUE(peer);
  struct Case {
    const char* name;
    std::string path;
    int code;
    std::string reason;
    std::string err;      // "" success; "*" either success or a deadline error
    std::string sentHex;  // the close payload the peer saw; "-" none
    // The bounds tell a prompt close from one that waited for an echo. A peer that never answers
    // holds Close for about five seconds, so 4500ms proves that it waited and 7s that it gave up.
    std::chrono::milliseconds min, max;
  } cases[] = {
      {"matching echo", "/echo", 1000, "", "", "03e8", 0ms, 2s},
      {"no status", "/echo", 1005, "ignored", "", "", 0ms, 2s},
      {"mismatched echo", "/mismatch", 1000, "",
       "failed to close WebSocket: received close frame: status = StatusGoingAway and reason = \"other\"", "03e8", 0ms,
       2s},
      {"silent peer", "/silent", 1000, "", "*", "03e8", 4500ms, 7s},
      // The wait for the echo discards data under the same 5 seconds.
      {"peer stalls inside a frame", "/half-frame", 1000, "", "*", "03e8", 4500ms, 7s},
      {"code not for the wire", "/echo", 1004, "",
       "failed to close WebSocket: failed to marshal close frame: status code statusReserved cannot be set", "-", 0ms,
       2s},
      {"reason too long", "/echo", 1000, std::string(124, 'r'),
       "failed to close WebSocket: failed to marshal close frame: reason string max is 123 but got \"" +
           std::string(124, 'r') + "\" with length 124",
       "-", 0ms, 2s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto conn = MustDial(peer->url("ws", c.path));
    ASSERT_TRUE(conn);
    auto start = std::chrono::steady_clock::now();
    platform::Error err = conn->Close(static_cast<StatusCode>(c.code), c.reason);
    auto took = std::chrono::steady_clock::now() - start;
    if (c.err.empty()) {
      EXPECT_FALSE(err) << err.Message();
    } else if (c.err == "*") {
      // When the wait runs out, the outcome depends on timing, so both success and a deadline
      // error are accepted. The time bounds below are what this case really checks.
      EXPECT_TRUE(!err || platform::Is(err, platform::ErrDeadlineExceeded())) << err.Message();
    } else {
      EXPECT_EQ(err.Message(), c.err);
    }
    EXPECT_GE(took, c.min);
    EXPECT_LE(took, c.max);
    // A status or reason that cannot be encoded fails before a frame is sent, yet the transport
    // must still be closed, which the peer sees as eof.
    if (c.sentHex == "-") {
      std::string line = peer->WaitLine("eof");
      EXPECT_FALSE(line.empty());
    } else {
      std::string line = peer->WaitLine("op=8");
      // Two hex digits make one byte, so "03e8" expects len=2, and the empty payload of status
      // 1005 expects len=0. The space at the end pins the end of the payload: an ignored reason
      // that was sent after all would break the match.
      EXPECT_NE(line.find("len=" + std::to_string(c.sentHex.size() / 2) + " payload=" + c.sentHex + " "),
                std::string::npos)
          << line;
      peer->WaitLine("eof");
    }
    // Every later Close reports the closed connection.
    platform::Error again = conn->Close(StatusNormalClosure, "");
    EXPECT_TRUE(platform::Is(again, ErrClosed()));
    EXPECT_EQ(again.Message(), "failed to close WebSocket: " + ErrClosed().Message());
  }
}

TEST(Conn, CloseNowAndDropSendNoCloseFrame) {
  auto peer = StartPeer("raw_peer.py");
  ASSERT_TRUE(peer);
  for (bool drop : {false, true}) {
    auto conn = MustDial(peer->url("ws", "/echo"));
    ASSERT_TRUE(conn);
    if (drop) {
      // This is the last reference, so the reset runs the destructor, which closes the transport
      // without a handshake.
      conn.reset();
    } else {
      EXPECT_FALSE(conn->CloseNow());
    }
    EXPECT_FALSE(peer->WaitLine("eof").empty());
    // Looking through the log after eof matters: by then a close frame, had one been sent, would
    // already have been read by the peer.
    for (const auto& l : peer->Lines()) EXPECT_EQ(l.find("op=8"), std::string::npos) << l;
  }
}

TEST(Conn, PingAndPong) {
  auto peer = StartPeer("raw_peer.py");
  ASSERT_TRUE(peer);
  auto conn = MustDial(peer->url("ws", "/echo"));
  ASSERT_TRUE(conn);
  // Without a reader nobody sees the pong.
  {
    auto [ctx, cancel] = platform::WithTimeout(Context::Background(), 300ms);
    // A ping whose context ends while it waits for the pong fails alone. The connection has to
    // stay open, because the rest of the test goes on using it.
    platform::Error err = conn->Ping(ctx);
    cancel();
    EXPECT_EQ(err.Message(), "failed to ping: failed to wait for pong: context deadline exceeded");
    EXPECT_TRUE(platform::Is(err, platform::ErrDeadlineExceeded()));
  }
  // The background read started here is what lets the pings below see their pongs.
  Context readCtx = conn->CloseRead(Context::Background());
  EXPECT_TRUE(conn->CloseRead(Context::Background()).state() == readCtx.state()) << "CloseRead twice: one context";
  for (const char* want : {"2", "3"}) {
    auto [ctx, cancel] = platform::WithTimeout(Context::Background(), 5s);
    EXPECT_FALSE(conn->Ping(ctx));
    cancel();
    (void)want;
  }
  // Ping payloads are a running count in decimal. The ping that timed out used up "1", so the two
  // that succeeded carry "2" and "3".
  EXPECT_NE(peer->WaitLine("op=9").find("payload=" + Hex("1")), std::string::npos);
  EXPECT_NE(peer->WaitLine("op=9").find("payload=" + Hex("2")), std::string::npos);
  EXPECT_NE(peer->WaitLine("op=9").find("payload=" + Hex("3")), std::string::npos);
  EXPECT_FALSE(conn->Close(StatusNormalClosure, ""));
  EXPECT_TRUE(readCtx.Done().WaitFor(1s));
}

// While CloseRead is active a data message breaks the caller's promise to only write, so the
// client itself closes with 03f0, which is 1008, the policy violation status. Writes after that
// must report the closed error.
TEST(Conn, CloseReadClosesOnDataMessage) {
  auto peer = StartPeer("raw_peer.py");
  ASSERT_TRUE(peer);
  auto conn = MustDial(peer->url("ws", "/text"));
  ASSERT_TRUE(conn);
  Context ctx = conn->CloseRead(Context::Background());
  EXPECT_TRUE(ctx.Done().WaitFor(7s));
  std::string line = peer->WaitLine("op=8");
  EXPECT_NE(line.find("payload=03f0" + Hex("unexpected data message").substr(0, 120)), std::string::npos) << line;
  auto after = conn->Write(Context::Background(), MessageText, "x");
  EXPECT_TRUE(platform::Is(after, ErrClosed())) << after.Message();
}

TEST(Conn, ContextEndingDuringWriteClosesTheConnection) {
  auto peer = StartPeer("raw_peer.py");
  ASSERT_TRUE(peer);
  struct Case {
    const char* name;
    std::string path;
    websocket::CompressionMode mode;
  } cases[] = {
      {"uncompressed", "/noread", CompressionDisabled},
      // A compressed write that fails must not leave the message lock taken.
      {"compressed", "/noread-deflate?ext=permessage-deflate", CompressionContextTakeover},
  };
  // Bytes that do not compress, so the compressed stream is as large.
  std::string big(1 << 20, '\0');
  uint32_t x = 12345;
  for (char& ch : big) {
    // Unsigned arithmetic wraps at 32 bits, so the overflow is well defined. The top byte is used
    // because the low bits of such a generator repeat quickly: the lowest one merely alternates.
    x = x * 1103515245 + 12345;
    ch = static_cast<char>(x >> 24);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto conn = MustDial(peer->url("ws", c.path), c.mode);
    ASSERT_TRUE(conn);
    EXPECT_EQ(conn->compression().has_value(), c.mode != CompressionDisabled);
    auto [ctx, cancel] = platform::WithTimeout(Context::Background(), 300ms);
    platform::Error err;
    // The first writes can succeed by filling socket buffers, so the loop goes on until one
    // blocks. All of them share the one 300ms context, which therefore bounds the whole loop and
    // not a single write.
    for (int i = 0; i < 500 && !err; ++i) err = conn->Write(ctx, MessageBinary, big);
    cancel();
    ASSERT_TRUE(err) << "the peer never reads, so a write must block until the context ends";
    // Two threads race here: the writer may notice its ended context, or find the connection
    // already closed by the timeout task. Either error is correct.
    EXPECT_TRUE(platform::Is(err, platform::ErrDeadlineExceeded()) || platform::Is(err, ErrClosed())) << err.Message();
    auto start = std::chrono::steady_clock::now();
    // Closing takes the write locks for good, so a later writer must be turned away by the closed
    // state and not wait for a lock. Its context never ends, so the one-second bound is what
    // exposes a hang.
    auto later = conn->Write(Context::Background(), MessageBinary, big);
    EXPECT_TRUE(platform::Is(later, ErrClosed())) << later.Message();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  }
}

TEST(Conn, SubprotocolChosenByWebsocketsServer) {
  auto peer = StartPeer("ws_peer.py", {"none", "subprotocols"});
  ASSERT_TRUE(peer);
  DialOptions opts;
  // The expected protocol is offered second, so the result must come from the server's answer and
  // not from the first entry of the list.
  opts.Subprotocols = {"other", "superchat"};
  auto d = Dial(Context::Background(), peer->url("ws", "/echo"), &opts);
  ASSERT_FALSE(d.err) << d.err.Message();
  EXPECT_EQ(d.conn->Subprotocol(), "superchat");
  EXPECT_FALSE(d.conn->Close(StatusNormalClosure, ""));
}

TEST(Conn, ConcurrentWritersNeverInterleave) {
  auto peer = StartPeer("ws_peer.py");
  ASSERT_TRUE(peer);
  auto conn = MustDial(peer->url("ws", "/echo"));
  ASSERT_TRUE(conn);
  constexpr int kPerWriter = 40;
  std::vector<std::thread> writers;
  for (char tag : {'A', 'B', 'C'}) {
    // The tag is captured by value because the loop variable changes, and then goes away, while
    // the threads are still running.
    writers.emplace_back([&, tag] {
      for (int i = 0; i < kPerWriter; ++i) {
        // The message lock is held from here until Close, so the other threads wait in Writer even
        // between the three Write calls. Without that, fragments of different messages would mix
        // on the wire.
        auto w = conn->Writer(Context::Background(), MessageText);
        ASSERT_TRUE(w);
        std::string part(3000, tag);
        for (int k = 0; k < 3; ++k) ASSERT_TRUE((*w)->Write(part.data(), part.size()));
        ASSERT_FALSE((*w)->Close());
      }
    });
  }
  std::map<char, int> seen;
  for (int i = 0; i < 3 * kPerWriter; ++i) {
    auto m = conn->Read(Context::Background());
    ASSERT_FALSE(m.err) << m.err.Message();
    ASSERT_EQ(m.data.size(), 9000u);
    // A message is compared with 9000 copies of its own first byte, so a single byte from another
    // writer fails the test. The size check before it guarantees that the first byte exists.
    EXPECT_EQ(m.data, std::string(9000, m.data[0]));
    seen[m.data[0]]++;
  }
  for (auto& t : writers) t.join();
  EXPECT_EQ(seen['A'], kPerWriter);
  EXPECT_EQ(seen['B'], kPerWriter);
  EXPECT_EQ(seen['C'], kPerWriter);
  EXPECT_FALSE(conn->Close(StatusNormalClosure, ""));
}

TEST(Conn, CloseWhileReadIsUnderway) {
  auto peer = StartPeer("raw_peer.py");
  ASSERT_TRUE(peer);
  auto conn = MustDial(peer->url("ws", "/echo"));
  ASSERT_TRUE(conn);
  ReadResult got;
  std::thread reader([&] { got = conn->Read(Context::Background()); });
  // Gives the other thread time to enter Read and hold the read lock, so that Close has to finish
  // its handshake while a read is in progress.
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(conn->Close(StatusNormalClosure, ""));
  reader.join();
  ASSERT_TRUE(got.err);
  // Either the pending read receives the peer's close frame, or the closing side gets there first
  // and the read finds the connection closed. The result is examined after the join, so the two
  // threads never touch it at once.
  EXPECT_TRUE(CloseStatus(got.err) == StatusNormalClosure || platform::Is(got.err, ErrClosed())) << got.err.Message();
}

TEST(Conn, ReadContextEndingWhileLockWaitFailsThatCallOnly) {
  auto peer = StartPeer("ws_peer.py");
  ASSERT_TRUE(peer);
  auto conn = MustDial(peer->url("ws", "/echo"));
  ASSERT_TRUE(conn);
  std::thread reader([&] { conn->Read(Context::Background()); });
  std::this_thread::sleep_for(100ms);
  auto [ctx, cancel] = platform::WithTimeout(Context::Background(), 100ms);
  // The first reader holds the read lock, so this call times out in LockWith, before its context
  // is handed to the timeout task. That is why its end does not close the connection.
  auto r = conn->Reader(ctx);
  cancel();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "failed to get reader: failed to acquire lock: context deadline exceeded");
  // The connection still works: the first reader gets the echo.
  EXPECT_FALSE(conn->Write(Context::Background(), MessageText, "ping"));
  reader.join();
  EXPECT_FALSE(conn->Close(StatusNormalClosure, ""));
}

// A one-connection server in this process that answers the handshake, sends
// `script` in one piece (so the client finds several frames in its read
// buffer at once) and then records what the client sends until it hangs up.
class ScriptedPeer {
 public:
  // Port 0 lets the system pick a free port, which getsockname can report only after bind. The
  // socket is listening before the constructor returns, so a client may connect even if the thread
  // has not yet reached accept.
  explicit ScriptedPeer(std::string script) : script_(std::move(script)) {
    lfd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(lfd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(lfd_, 1);
    socklen_t len = sizeof a;
    getsockname(lfd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  // The shutdown wakes a thread still blocked in accept when no client came. The join precedes the
  // close so that Serve never works on a descriptor already released. With a client connected, the
  // join lasts until that client hangs up, so a test must declare its connection after the peer,
  // to have it destroyed first.
  ~ScriptedPeer() {
    shutdown(lfd_, SHUT_RDWR);
    thread_.join();
    close(lfd_);
  }
  std::string url() const { return "ws://127.0.0.1:" + std::to_string(port_) + "/"; }
  // Everything the client sent after the handshake; valid once it hung up.
  std::string received() {
    thread_.join();
    // The destructor joins thread_ unconditionally, and joining a thread that was already joined
    // throws. An empty thread takes its place.
    thread_ = std::thread([] {});
    return received_;
  }

  // Builds a server frame, which is unmasked, so the second byte is the bare length. Below 126 it
  // is the length itself; otherwise 0x7e announces two big-endian bytes, so 3000 becomes 7e 0b b8.
  // Payloads must stay under 65536 bytes, as the eight-byte form is not produced.
  static std::string Frame(int op, const std::string& payload, bool fin = true) {
    std::string f(1, static_cast<char>((fin ? 0x80 : 0) | op));
    size_t n = payload.size();
    if (n < 126) {
      f += static_cast<char>(n);
    } else {
      f += '\x7e';
      f += static_cast<char>(n >> 8);
      f += static_cast<char>(n & 0xff);
    }
    return f + payload;
  }

 private:
  void Serve() {
    int fd = accept(lfd_, nullptr, nullptr);
    if (fd < 0) return;
    std::string req;
    char buf[4096];
    while (req.find("\r\n\r\n") == std::string::npos) {
      ssize_t r = recv(fd, buf, sizeof buf, 0);
      if (r <= 0) {
        close(fd);
        return;
      }
      req.append(buf, static_cast<size_t>(r));
    }
    std::string lower = req;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // Header names are matched in a lower-case copy because their case is free, but the key is cut
    // from the original request, since base64 is case-sensitive. Both strings have the same
    // offsets. 19 is the length of the searched text, and the appended constant is the GUID that
    // RFC 6455 prescribes for the accept value.
    size_t k = lower.find("sec-websocket-key: ") + 19;
    std::string key = req.substr(k, req.find("\r\n", k) - k) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char d[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(key.data()), key.size(), d);
    char accept_key[64];
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(accept_key), d, sizeof d);
    std::string out =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Accept: " +
        std::string(accept_key, static_cast<size_t>(n)) + "\r\n\r\n" + script_;
    // MSG_NOSIGNAL turns a client that has already hung up into a failed send instead of a SIGPIPE
    // that would end the test process.
    send(fd, out.data(), out.size(), MSG_NOSIGNAL);
    for (;;) {
      ssize_t r = recv(fd, buf, sizeof buf, 0);
      if (r <= 0) break;
      received_.append(buf, static_cast<size_t>(r));
    }
    close(fd);
  }

  std::string script_;
  int lfd_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
  std::string received_;
};

// Messages that arrive together in the read buffer, whole or not, plain or
// fragmented, with control frames between them, each read back intact.
TEST(Conn, BufferedMessagesReadIntact) {
  using P = ScriptedPeer;
  struct Want {
    MessageType type;
    std::string data;
  };
  const std::string big(3000, 'b');   // two-byte length, still within the buffer
  const std::string huge(5000, 'h');  // longer than the read buffer
  const std::string script = P::Frame(opText, "a") + P::Frame(opBinary, "") +
                             P::Frame(opBinary, std::string(125, 'x')) + P::Frame(opText, std::string(126, 'y')) +
                             P::Frame(opBinary, big) + P::Frame(opText, "hel", false) + P::Frame(opPing, "pi") +
                             P::Frame(opContinuation, "lo") + P::Frame(opBinary, huge) + P::Frame(opText, "after");
  const Want want[] = {
      {MessageText, "a"},
      {MessageBinary, ""},
      {MessageBinary, std::string(125, 'x')},
      {MessageText, std::string(126, 'y')},
      {MessageBinary, big},
      {MessageText, "hello"},
      {MessageBinary, huge},
      {MessageText, "after"},
  };
  P peer(script);
  auto conn = MustDial(peer.url());
  ASSERT_TRUE(conn);
  conn->SetReadLimit(-1);
  for (const auto& w : want) {
    SCOPED_TRACE(w.data.substr(0, 8));
    auto got = conn->Read(Context::Background());
    ASSERT_FALSE(got.err) << got.err.Message();
    EXPECT_EQ(got.type, w.type);
    EXPECT_EQ(got.data, w.data);
  }
  EXPECT_FALSE(conn->CloseNow());
  // The ping between the fragments was answered: a masked pong "pi".
  std::string sent = peer.received();
  // CloseNow sends no close frame, so the pong is all the peer received: two header bytes, four of
  // masking key and two of payload make 8. 0x8a is the final bit plus opcode 10, and 0x82 is the
  // mask bit plus length 2.
  ASSERT_GE(sent.size(), 8u);
  EXPECT_EQ(static_cast<uint8_t>(sent[0]), 0x8a);
  EXPECT_EQ(static_cast<uint8_t>(sent[1]), 0x82);
}

// The read limit holds for messages that sit whole in the read buffer.
TEST(Conn, BufferedMessagesMeetTheReadLimit) {
  using P = ScriptedPeer;
  // The first message fills the limit of 10 exactly and must pass; the second exceeds it by one
  // byte.
  P peer(P::Frame(opText, std::string(10, 'a')) + P::Frame(opText, std::string(11, 'b')));
  auto conn = MustDial(peer.url());
  ASSERT_TRUE(conn);
  conn->SetReadLimit(10);
  auto first = conn->Read(Context::Background());
  ASSERT_FALSE(first.err) << first.err.Message();
  EXPECT_EQ(first.data, std::string(10, 'a'));
  auto second = conn->Read(Context::Background());
  ASSERT_TRUE(second.err);
  EXPECT_EQ(second.err.Message(), "failed to read: read limited at 11 bytes");
  EXPECT_EQ(second.data, std::string(11, 'b'));
  EXPECT_FALSE(conn->CloseNow());
  // The 1009 close went out before the failure was reported.
  std::string sent = peer.received();
  ASSERT_GE(sent.size(), 8u);
  // 0x88 is the final bit plus opcode 8, the close frame.
  EXPECT_EQ(static_cast<uint8_t>(sent[0]), 0x88);
}

// A read under a context that has already ended closes the connection, even
// when its message is already buffered and no transport read is needed.
TEST(Conn, BufferedReadUnderEndedContextClosesTheConnection) {
  using P = ScriptedPeer;
  P peer(P::Frame(opText, "one") + P::Frame(opText, "two"));
  auto conn = MustDial(peer.url());
  ASSERT_TRUE(conn);
  auto first = conn->Read(Context::Background());
  ASSERT_FALSE(first.err) << first.err.Message();
  auto [ctx, cancel] = platform::WithCancel(Context::Background());
  cancel();
  // The result is ignored on purpose: the message may be delivered from the buffer before the
  // timeout task acts, or the read may fail. What must hold is that the connection ends up closed.
  conn->Read(ctx);
  // The timeout task closes the connection; writes fail with the closed error soon.
  platform::Error err;
  // The close happens on another thread, so writes may still succeed for a moment. The loop allows
  // 200 tries 10ms apart, about two seconds, before the missing error counts as a failure.
  for (int i = 0; i < 200 && !err; ++i) {
    err = conn->Write(Context::Background(), MessageText, "x");
    if (!err) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(platform::Is(err, ErrClosed())) << err.Message();
}

}  // namespace
}  // namespace websocket

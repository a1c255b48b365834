// The byte-stream adapter against the raw peer and python3-websockets.
#include <gtest/gtest.h>

#include <thread>

#include "test/wspeers/peer_process.h"
#include "websocket/conn.h"

namespace websocket {
namespace {

using platform::Context;
using wspeers::PeerProcess;
namespace net = platform::net;
using namespace std::chrono_literals;

// A peer that does not start is recorded here with a hint and returned as null. ASSERT macros need
// a function returning void, so each test asserts on the pointer itself.
std::unique_ptr<PeerProcess> StartPeer(const std::string& script) {
  auto p = PeerProcess::Start(script);
  EXPECT_TRUE(p) << "test peer " << script << " did not start (python3-websockets installed?)";
  return p;
}

// Dials under a context without a deadline and wraps the connection as a byte stream of the given
// message type. A dial that yields no connection gives null, which the caller must check before
// use.
std::unique_ptr<net::Conn> MustAdapt(const std::string& url, MessageType type) {
  auto d = Dial(Context::Background(), url);
  EXPECT_FALSE(d.err) << d.err.Message();
  if (!d.conn) return nullptr;
  return NetConn(Context::Background(), d.conn, type);
}

TEST(NetConn, ReadsSplitAcrossMessages) {
  auto peer = StartPeer("raw_peer.py");
  ASSERT_TRUE(peer);
  auto nc = MustAdapt(peer->url("ws", "/binary-split"), MessageBinary);
  ASSERT_TRUE(nc);
  // 10 bytes, an empty message (skipped), then 3 bytes.
  const std::vector<std::string> want = {"0123", "4567", "89", "abc"};
  // A read does not join bytes of two messages: with a 4-byte buffer the 10-byte message gives 4,
  // 4 and 2 bytes, and "abc" waits for the next read. The empty message must not surface as a read
  // of 0 bytes.
  for (const auto& w : want) {
    char buf[4];
    auto n = nc->Read(buf, sizeof buf);
    ASSERT_TRUE(n) << n.error().Message();
    EXPECT_EQ(std::string(buf, *n), w);
  }
  char none[1];
  // The expected bytes are used up by now, so a read that looked for data before checking its
  // length could wait here instead of returning 0.
  auto zero = nc->Read(none, 0);
  ASSERT_TRUE(zero) << "a read into an empty buffer returns at once";
  EXPECT_EQ(*zero, 0u);
  EXPECT_FALSE(nc->Close());
  // 0x03e8 is 1000. The space after it in the pattern rules out a close reason, whose bytes would
  // follow the code directly.
  EXPECT_NE(peer->WaitLine("op=8").find("payload=03e8 "), std::string::npos);
}

TEST(NetConn, NormalCloseIsEndOfStream) {
  auto peer = StartPeer("raw_peer.py");
  ASSERT_TRUE(peer);
  auto nc = MustAdapt(peer->url("ws", "/close-1001"), MessageBinary);
  ASSERT_TRUE(nc);
  char buf[16];
  auto n = nc->Read(buf, sizeof buf);
  ASSERT_TRUE(n);
  EXPECT_EQ(std::string(buf, *n), "xy");
  // End of stream has to last: the second pass reads after the close was already reported and must
  // get ErrEOF again, not an error about a closed connection.
  for (int i = 0; i < 2; ++i) {
    auto end = nc->Read(buf, sizeof buf);
    ASSERT_FALSE(end);
    EXPECT_EQ(end.error(), net::ErrEOF());
  }
}

TEST(NetConn, WrongMessageTypeClosesWith1003) {
  auto peer = StartPeer("raw_peer.py");
  ASSERT_TRUE(peer);
  auto nc = MustAdapt(peer->url("ws", "/text"), MessageBinary);
  ASSERT_TRUE(nc);
  char buf[16];
  auto n = nc->Read(buf, sizeof buf);
  ASSERT_FALSE(n);
  const std::string text = "unexpected frame type read (expected MessageBinary): MessageText";
  EXPECT_EQ(n.error().Message(), text);
  std::string line = peer->WaitLine("op=8");
  std::string hex;
  // Builds the reason as the peer prints it, so 'u' becomes "75". The unsigned type keeps c >> 4 a
  // valid index for any byte value. Only the first 62 of the text's 64 characters are compared,
  // which with the 2 code bytes covers 64 bytes of payload.
  for (unsigned char c : text.substr(0, 62)) {
    static const char* d = "0123456789abcdef";
    hex += d[c >> 4];
    hex += d[c & 15];
  }
  // 0x03eb is 1003, the code for a kind of data the receiver does not accept.
  EXPECT_NE(line.find("payload=03eb" + hex), std::string::npos) << line;
}

TEST(NetConn, WritesAreMessagesAndCloseSends1000) {
  auto peer = StartPeer("ws_peer.py");
  ASSERT_TRUE(peer);
  auto nc = MustAdapt(peer->url("ws", "/echo"), MessageBinary);
  ASSERT_TRUE(nc);
  EXPECT_EQ(nc->RemoteAddr().text, "127.0.0.1:" + std::to_string(peer->port()));
  auto w = nc->Write("hello", 5);
  ASSERT_TRUE(w);
  EXPECT_EQ(*w, 5u);
  char buf[16];
  auto n = nc->Read(buf, sizeof buf);
  ASSERT_TRUE(n);
  EXPECT_EQ(std::string(buf, *n), "hello");
  EXPECT_FALSE(nc->Close());
  EXPECT_NE(peer->WaitLine("closed /echo").find("code=1000 reason="), std::string::npos);
}

// A read waiting under the adapter's read context while Close runs: the
// close frame still goes out and the peer's answer is awaited, whichever of
// the read and the handshake takes it in.
TEST(NetConn, CloseDuringAPendingReadSends1000) {
  auto peer = StartPeer("ws_peer.py");
  ASSERT_TRUE(peer);
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    auto nc = MustAdapt(peer->url("ws", "/echo"), MessageBinary);
    ASSERT_TRUE(nc);
    platform::Signal reading;
    platform::Error readErr;
    std::thread reader([&] {
      char buf[8];
      // Fired before Read, so it shows that the thread runs, not that the read is already waiting.
      reading.Fire();
      auto r = nc->Read(buf, sizeof buf);
      if (!r) readErr = r.error();
    });
    reading.Wait();
    // Odd rounds pause so that the read is probably waiting when Close starts; even rounds go
    // straight on, so Close may overtake the read. Both orders must give the same clean close.
    if (i % 2) std::this_thread::sleep_for(5ms);
    platform::Error err = nc->Close();
    EXPECT_FALSE(err) << err.Message();
    // The reader thread sets readErr without a lock, so it may be looked at only after this join.
    reader.join();
    // The read ends with the peer's close, or, when the close handshake
    // read that, with the closed connection.
    EXPECT_TRUE(readErr == net::ErrEOF() || platform::Is(readErr, ErrClosed()))
        << (readErr ? readErr.Message() : "no error");
    EXPECT_NE(peer->WaitLine("closed /echo").find("code=1000 reason="), std::string::npos);
  }
}

TEST(NetConn, Deadlines) {
  auto peer = StartPeer("ws_peer.py");
  ASSERT_TRUE(peer);
  struct Case {
    const char* name;
    bool read;  // read side, else write side
  } cases[] = {{"read", true}, {"write", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto nc = MustAdapt(peer->url("ws", "/echo"), MessageBinary);
    ASSERT_TRUE(nc);
    // A deadline that passes while nothing runs fails the next call only.
    auto past = std::chrono::system_clock::now() - 1s;
    if (c.read) {
      ASSERT_FALSE(nc->SetReadDeadline(past));
    } else {
      ASSERT_FALSE(nc->SetWriteDeadline(past));
    }
    // Gives the expired deadline time to take effect while no call is in progress. Were the
    // connection closed at that moment, the echo further down would fail.
    std::this_thread::sleep_for(50ms);
    char buf[8];
    if (c.read) {
      auto r = nc->Read(buf, sizeof buf);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().Message(), "failed to read: context deadline exceeded");
      // An empty Deadline removes the limit; without this the read of the echo below would still
      // run under the expired one.
      ASSERT_FALSE(nc->SetReadDeadline(net::Deadline{}));
    } else {
      auto r = nc->Write("x", 1);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().Message(), "failed to write: context deadline exceeded");
      ASSERT_FALSE(nc->SetWriteDeadline(net::Deadline{}));
    }
    ASSERT_TRUE(nc->Write("abc", 3)) << "a new deadline clears the failure; the connection stayed open";
    auto r = nc->Read(buf, sizeof buf);
    ASSERT_TRUE(r);
    EXPECT_EQ(std::string(buf, *r), "abc");
    EXPECT_FALSE(nc->Close());
  }
  // A read deadline that passes while the read waits ends it and the connection.
  auto nc = MustAdapt(peer->url("ws", "/echo"), MessageBinary);
  ASSERT_TRUE(nc);
  ASSERT_FALSE(nc->SetReadDeadline(std::chrono::system_clock::now() + 200ms));
  char buf[8];
  auto start = std::chrono::steady_clock::now();
  auto r = nc->Read(buf, sizeof buf);
  EXPECT_FALSE(r);
  // Measured on the steady clock, which wall clock changes do not move. The bound is far above the
  // 200ms deadline to tolerate a slow machine, yet still catches a read that ignores it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  // No write deadline was set on this connection, so a failure here shows that the read's deadline
  // ended the whole connection and not just the read side.
  auto w = nc->Write("x", 1);
  EXPECT_FALSE(w) << "the connection closed with the read";
  EXPECT_FALSE(nc->Close()) << "Close succeeds on a connection the read side closed";
}

TEST(NetConn, ConcurrentReadAndWrite) {
  auto peer = StartPeer("ws_peer.py");
  ASSERT_TRUE(peer);
  auto nc = MustAdapt(peer->url("ws", "/echo"), MessageBinary);
  ASSERT_TRUE(nc);
  constexpr size_t kTotal = 200000;
  std::thread writer([&] {
    std::string chunk(1000, 'q');
    for (size_t sent = 0; sent < kTotal; sent += chunk.size()) ASSERT_TRUE(nc->Write(chunk.data(), chunk.size()));
  });
  size_t got = 0;
  char buf[777];
  // Reads run while the writer is still sending its 200 messages of 1000 bytes. The 777-byte
  // buffer does not line up with them: a message echoed whole takes at least two reads, such as
  // 777 and 223 bytes. Hence only the total is compared.
  while (got < kTotal) {
    auto n = nc->Read(buf, sizeof buf);
    ASSERT_TRUE(n) << n.error().Message();
    got += *n;
  }
  writer.join();
  EXPECT_EQ(got, kTotal);
  EXPECT_FALSE(nc->Close());
}

}  // namespace
}  // namespace websocket

// The upgrade client against independent peers: the scripted raw WebSocket
// server of test/wspeers (plain and TLS).
#include "platform/http/upgrade.h"

#include <gtest/gtest.h>

#include "platform/base/format.h"
#include "test/wspeers/peer_process.h"

namespace platform::http {
namespace {

using namespace std::chrono_literals;

// Builds a WebSocket handshake request. The parse result is used unchecked, so `url` must be
// valid. The fixed key makes the accept value predictable, since RFC 6455 derives it from the key
// alone.
Request UpgradeRequest(const std::string& url) {
  Request req;
  req.url = *URL::Parse(url);
  req.header.Set("Connection", "Upgrade");
  req.header.Set("Upgrade", "websocket");
  req.header.Set("Sec-WebSocket-Version", "13");
  req.header.Set("Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ==");
  return req;
}

TEST(Upgrade, TlsAndTheBytesBehindTheHead) {
  wspeers::TestCert tc;
  if (!tc.ok()) GTEST_SKIP() << "SKIPPED LOUDLY: the openssl command-line tool could not make a test certificate";
  auto peer = wspeers::PeerProcess::Start("raw_peer.py", {"--tls", tc.cert(), tc.key()});
  ASSERT_TRUE(peer) << "raw_peer.py did not start";
  // One certificate has to pass both for an IP address and for a host name.
  for (const std::string host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    TransportSettings t;
    t.ca_file = tc.cert();
    UpgradeClient client(t);
    auto resp = client.Do(Context::Background(),
                          UpgradeRequest("wss://" + host + ":" + std::to_string(peer->port()) + "/echo?early=1"));
    ASSERT_TRUE(resp) << resp.error().Message();
    EXPECT_EQ(resp->status_code, 101);
    // The value that belongs to the fixed key in UpgradeRequest.
    EXPECT_EQ(resp->header.Get("Sec-WebSocket-Accept"), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    ASSERT_TRUE(resp->conn);
    // The frame the peer sent right behind the answer's head comes first.
    char buf[7];
    size_t got = 0;
    // A read may return fewer bytes than asked for, as when the bytes kept from the head reading
    // run out, so the loop collects until all seven are there.
    while (got < sizeof buf) {
      auto n = resp->conn->Read(buf + got, sizeof buf - got);
      ASSERT_TRUE(n) << n.error().Message();
      got += *n;
    }
    // A short unmasked WebSocket frame has a two-byte header, so the five payload bytes start at
    // offset 2.
    EXPECT_EQ(std::string(buf + 2, 5), "early");
    // Close returns an Error, which tests false on success.
    EXPECT_FALSE(resp->conn->Close());
  }
  // Without the test CA the system store refuses the peer.
  auto refused = UpgradeClient().Do(Context::Background(), UpgradeRequest(peer->url("wss", "/echo")));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().Message().find("tls: failed to verify certificate: "), std::string::npos)
      << refused.error().Message();
}

TEST(Upgrade, RefusedBeforeAnythingIsSent) {
  auto peer = wspeers::PeerProcess::Start("raw_peer.py");
  ASSERT_TRUE(peer) << "raw_peer.py did not start";
  // An empty `header` adds no field, and an empty `host` leaves the URL's host in use. The NUL
  // case gives its string an explicit length, as the literal would otherwise end at the NUL.
  struct Case {
    const char* name;
    std::string url;
    std::string header, value, host;
    std::string err;
  } cases[] = {
      {"CR LF in a value", peer->url("http", "/x"), "Vorla-Session-Token", "tok\r\nX-Evil: 1", "",
       "net/http: invalid header field value for \"Vorla-Session-Token\""},
      {"LF alone", peer->url("http", "/x"), "X-A", "a\nb", "", "net/http: invalid header field value for \"X-A\""},
      {"NUL", peer->url("http", "/x"), "X-A", std::string("a\0b", 3), "",
       "net/http: invalid header field value for \"X-A\""},
      {"bad name", peer->url("http", "/x"), "X A", "1", "", "net/http: invalid header field name \"X A\""},
      {"CR LF in the Host override", peer->url("http", "/x"), "", "", "h\r\nX-Evil: 1", "http: invalid Host header"},
      {"no host", "http:///x", "", "", "", "http: no Host in request URL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Request req = UpgradeRequest(c.url);
    if (!c.header.empty()) req.header.Add(c.header, c.value);
    req.host = c.host;
    auto resp = UpgradeClient().Do(Context::Background(), req);
    ASSERT_FALSE(resp);
    // The error quotes the URL and at most the field's name, not its value, which may be a session
    // token.
    EXPECT_EQ(resp.error().Message(), Sprintf("Get %q: %s", c.url, c.err));
    EXPECT_EQ(resp.error().Message().find("tok"), std::string::npos) << "the value is never shown";
  }
  // The cases that have an address share this one peer, so a single wait at the end covers them;
  // an empty result means no such line came within 300 ms.
  EXPECT_EQ(peer->WaitLine("request ", 300ms), "") << "a refused request reached the peer";
}

TEST(Upgrade, ParseResponseHead) {
  // Heads are given without their closing blank line, as ReadHead passes them on. A `code` of 0
  // marks a head that must fail with exactly `err`; otherwise only the code is compared in the
  // loop.
  struct Case {
    std::string head;
    int code;  // 0: fails
    std::string err;
  } cases[] = {
      {"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nX-Empty:\r\nX-Pad:  a b \t", 101, ""},
      {"HTTP/1.0 200", 200, ""},
      {"HTTP/1.1 20x OK", 0, "malformed HTTP status code \"20x\""},
      {"HTTP/1.1 2", 0, "malformed HTTP status code \"2\""},
      {"ICY 200 OK", 0, "malformed HTTP response \"ICY 200 OK\""},
      {"HTTP/1.1", 0, "malformed HTTP response \"HTTP/1.1\""},
      {"HTTP/1.1 101 X\r\nno colon", 0, "malformed MIME header line: no colon"},
      {"HTTP/1.1 101 X\r\n: v", 0, "malformed MIME header line: : v"},
  };
  for (const auto& c : cases) {
    auto r = ParseResponseHead(c.head);
    if (!c.code) {
      ASSERT_FALSE(r) << c.head;
      EXPECT_EQ(r.error().Message(), c.err);
      continue;
    }
    ASSERT_TRUE(r) << c.head << ": " << r.error().Message();
    EXPECT_EQ(r->status_code, c.code);
  }
  // Looks at the fields of the first row: names are found whatever their case, a field with an
  // empty value still counts as present, and blanks and tabs around a value are trimmed while
  // those inside stay.
  auto r = ParseResponseHead(cases[0].head);
  EXPECT_EQ(r->status, "101 Switching Protocols");
  EXPECT_EQ(r->header.Get("upgrade"), "websocket");
  EXPECT_TRUE(r->header.Has("X-Empty"));
  EXPECT_EQ(r->header.Get("X-Pad"), "a b");
}

TEST(Upgrade, RequestHead) {
  Request req;
  // Combines user information, an IPv6 host with a port, a space in the path, a query and a
  // fragment in one URL.
  req.url = *URL::Parse("http://u:p@[::1]:8080/a b?q=1#frag");
  req.header.Add("X-A", "1");
  req.header.Add("X-A", "2");
  std::vector<Cookie> cookies(2);
  cookies[0].name = "a";
  cookies[0].value = "1";
  cookies[1].name = "b";
  cookies[1].value = "2";
  auto head = WriteRequestHead(req, cookies);
  ASSERT_TRUE(head) << head.error().Message();
  // User information and fragment stay off the wire, the space is escaped, and Host keeps the
  // brackets and the port. The repeated field keeps both lines in order, and the two cookies share
  // one line.
  EXPECT_EQ(*head, "GET /a%20b?q=1 HTTP/1.1\r\nHost: [::1]:8080\r\nX-A: 1\r\nX-A: 2\r\nCookie: a=1; b=2\r\n\r\n");
  req.host = "example.test";
  // The first 45 bytes are the request line (25) and the Host line (20), which now shows the
  // override in place of the URL's host and port.
  EXPECT_EQ(WriteRequestHead(req, {})->substr(0, 45), "GET /a%20b?q=1 HTTP/1.1\r\nHost: example.test\r\n");
  // Written out as it is, this value would start a header line of its own, so the whole head is
  // refused.
  cookies[1].value = "1\r\nX: y";
  auto bad = WriteRequestHead(req, cookies);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "net/http: invalid cookie value");
}

}  // namespace
}  // namespace platform::http

// The opening handshake against independent servers: a scripted raw peer for
// answers no correct server gives, aiohttp for refusals, redirects and the
// request's headers.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/base/format.h"
#include "platform/http/client.h"
#include "test/wspeers/peer_process.h"
#include "websocket/conn.h"

namespace websocket {
namespace {

using platform::Context;
using wspeers::PeerProcess;
namespace http = platform::http;

std::string BodyOf(const http::Response& r) {
  if (!r.body) return "";
  auto all = http::ReadAll(*r.body);
  EXPECT_TRUE(all) << all.error().Message();
  return all ? *all : "";
}

std::unique_ptr<PeerProcess> StartPeer(const std::string& script, const std::vector<std::string>& args = {}) {
  auto p = PeerProcess::Start(script, args);
  EXPECT_TRUE(p) << "test peer " << script << " did not start (python3-websockets, python3-aiohttp installed?)";
  return p;
}

struct HandshakeCase {
  const char* name;
  std::string query;
  websocket::CompressionMode mode;
  std::vector<std::string> subprotocols;
  std::string err;  // exact error text ("" for success); a trailing '*' matches a prefix
  std::string subprotocol;
  bool compressed;
};

TEST(Dial, HandshakeAnswers) {
  auto peer = StartPeer("raw_peer.py");
  ASSERT_TRUE(peer);
  const std::string pv = "failed to WebSocket dial: WebSocket protocol violation: ";
  HandshakeCase cases[] = {
      {"plain", "", CompressionDisabled, {}, "", "", false},
      {"tokens in any case",
       "connection=keep-alive,%20upgrade&upgrade=WEBSOCKET",
       CompressionDisabled,
       {},
       "",
       "",
       false},
      {"connection",
       "connection=keep-alive&close=1",
       CompressionDisabled,
       {},
       pv + "Connection header \"keep-alive\" does not contain Upgrade",
       "",
       false},
      {"upgrade",
       "upgrade=h2c&close=1",
       CompressionDisabled,
       {},
       pv + "Upgrade header \"h2c\" does not contain websocket",
       "",
       false},
      {"accept differs in case",
       "accept=bad&close=1",
       CompressionDisabled,
       {},
       pv + "invalid Sec-WebSocket-Accept *",
       "",
       false},
      {"subprotocol not offered",
       "proto=other&close=1",
       CompressionDisabled,
       {},
       pv + "unexpected Sec-WebSocket-Protocol from server: \"other\"",
       "",
       false},
      {"subprotocol answered in capitals", "proto=CHAT", CompressionDisabled, {"chat", "superchat"}, "", "CHAT", false},
      {"extension without offer",
       "ext=permessage-deflate&close=1",
       CompressionDisabled,
       {},
       "failed to WebSocket dial: WebSocket protcol violation: unsupported extensions from server: []",
       "",
       false},
      {"two extensions",
       "ext=permessage-deflate,%20x-foo;%20a&close=1",
       CompressionContextTakeover,
       {},
       "failed to WebSocket dial: WebSocket protcol violation: unsupported extensions from server: "
       "[{name:x-foo params:[a]}]",
       "",
       false},
      {"client_max_window_bits",
       "ext=permessage-deflate;%20client_max_window_bits=10&close=1",
       CompressionContextTakeover,
       {},
       "failed to WebSocket dial: unsupported permessage-deflate parameter: \"client_max_window_bits=10\"",
       "",
       false},
      {"server_max_window_bits accepted",
       "ext=permessage-deflate;%20server_max_window_bits=10",
       CompressionContextTakeover,
       {},
       "",
       "",
       true},
      {"no extension answered to an offer", "", CompressionContextTakeover, {}, "", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DialOptions opts;
    opts.CompressionMode = c.mode;
    opts.Subprotocols = c.subprotocols;
    auto d = Dial(Context::Background(), peer->url("ws", "/echo-close?" + c.query), &opts);
    if (c.err.empty()) {
      ASSERT_FALSE(d.err) << d.err.Message();
      ASSERT_TRUE(d.conn);
      EXPECT_EQ(d.conn->Subprotocol(), c.subprotocol);
      EXPECT_EQ(d.conn->compression().has_value(), c.compressed);
      ASSERT_TRUE(d.response);
      EXPECT_EQ(d.response->status_code, 101);
      EXPECT_FALSE(d.conn->Close(StatusNormalClosure, ""));
    } else {
      ASSERT_TRUE(d.err);
      EXPECT_FALSE(d.conn);
      EXPECT_TRUE(d.response) << "a failure after the answer returns the answer";
      if (c.err.back() == '*') {
        EXPECT_EQ(d.err.Message().substr(0, c.err.size() - 1), c.err.substr(0, c.err.size() - 1));
      } else {
        EXPECT_EQ(d.err.Message(), c.err);
      }
    }
  }
}

TEST(Dial, OfferTexts) {
  auto peer = StartPeer("raw_peer.py");
  ASSERT_TRUE(peer);
  struct Case {
    websocket::CompressionMode mode;
    std::string logged;
  } cases[] = {
      {CompressionDisabled, "ext=''"},
      {CompressionContextTakeover, "ext='permessage-deflate'"},
      {CompressionNoContextTakeover,
       "ext='permessage-deflate; client_no_context_takeover; server_no_context_takeover'"},
  };
  for (const auto& c : cases) {
    DialOptions opts;
    opts.CompressionMode = c.mode;
    opts.Subprotocols = {"a", "b"};
    auto d = Dial(Context::Background(), peer->url("ws", "/x?close=1"), &opts);
    std::string line = peer->WaitLine("request ");
    EXPECT_NE(line.find(c.logged), std::string::npos) << line;
    EXPECT_NE(line.find("proto='a,b'"), std::string::npos) << line;
  }
}

TEST(Dial, RefusalKeepsFirst1024BytesOfBody) {
  auto peer = StartPeer("aiohttp_peer.py");
  ASSERT_TRUE(peer);
  struct Case {
    int status;
    size_t len, kept;
  } cases[] = {{200, 5000, 1024}, {403, 10, 10}, {404, 0, 0}};
  for (const auto& c : cases) {
    auto d = Dial(Context::Background(),
                  peer->url("ws", platform::Sprintf("/refuse?status=%d&len=%d", c.status, c.len)));
    ASSERT_TRUE(d.err);
    EXPECT_EQ(d.err.Message(), platform::Sprintf("failed to WebSocket dial: expected handshake response status code "
                                                 "101 but got %d",
                                                 c.status));
    ASSERT_TRUE(d.response);
    EXPECT_EQ(d.response->status_code, c.status);
    std::string body = BodyOf(*d.response);
    EXPECT_EQ(body.size(), c.kept);
    if (c.kept) {
      EXPECT_EQ(body.substr(0, 6), "<html>");
    }
  }
}

TEST(Dial, FailuresBeforeAnAnswer) {
  struct Case {
    std::string url;
    std::string err;
  } cases[] = {
      {"ftp://127.0.0.1/x", "failed to WebSocket dial: unexpected url scheme: \"ftp\""},
      // A relative reference parses; it has no scheme to dial.
      {"no scheme", "failed to WebSocket dial: unexpected url scheme: \"\""},
      {"ws://[::1/x", "failed to WebSocket dial: failed to parse url: parse \"ws://[::1/x\": missing ']' in host"},
      {"ws:///x",
       "failed to WebSocket dial: failed to send handshake request: Get \"http:///x\": http: no Host in "
       "request URL"},
      // The password of the user information never shows.
      {"ws://u:s3cret@127.0.0.1:1/x",
       "failed to WebSocket dial: failed to send handshake request: Get \"http://u:xxxxx@127.0.0.1:1/x\": dial tcp "
       "127.0.0.1:1: connect: connection refused"},
      {"ws://127.0.0.1:1/x",
       "failed to WebSocket dial: failed to send handshake request: Get \"http://127.0.0.1:1/x\": dial tcp "
       "127.0.0.1:1: connect: connection refused"},
  };
  for (const auto& c : cases) {
    auto d = Dial(Context::Background(), c.url);
    ASSERT_TRUE(d.err);
    EXPECT_EQ(d.err.Message(), c.err);
    EXPECT_FALSE(d.response);
  }
  auto boom = platform::New("boom");
  auto d = DialWithRandom(Context::Background(), "ws://127.0.0.1:1/", nullptr, [&](uint8_t*, size_t) { return boom; });
  EXPECT_EQ(d.err.Message(),
            "failed to WebSocket dial: failed to generate Sec-WebSocket-Key: failed to read random data from the "
            "random source: boom");
  EXPECT_TRUE(platform::Is(d.err, boom));
}

TEST(Dial, HeadersCookiesAndRedirects) {
  auto peer = StartPeer("aiohttp_peer.py");
  ASSERT_TRUE(peer);
  // The dial takes the HTTP client's transport: its jar's session cookie
  // and its default headers, without translation.
  http::ClientOptions co;
  co.transport.default_header.Set("X-Default", "d");
  http::Client api(co);
  http::Cookie session;
  session.name = "vorla_session_token";
  session.value = "s3cret";
  api.SetCookie(*http::URL::Parse(peer->url("http", "/")), session);
  auto client = std::make_shared<http::UpgradeClient>(api.transport());
  struct Case {
    const char* name;
    std::string url;
    bool credentials;  // expected to arrive
  } cases[] = {
      {"direct", peer->url("ws", "/headers"), true},
      {"same host redirect, ws mapped to http", peer->url("ws", "/redirect?to=" + peer->url("ws", "/headers")), true},
      {"other host", peer->url("ws", "/redirect?to=ws://localhost:" + std::to_string(peer->port()) + "/headers"),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DialOptions opts;
    opts.HTTPClient = client;
    opts.HTTPHeader.Set("Upgrade", "foo");
    opts.HTTPHeader.Set("X-Custom", "1");
    opts.HTTPHeader.Set("Vorla-Session-Token", "tok");
    auto d = Dial(Context::Background(), c.url, &opts);
    ASSERT_FALSE(d.err) << d.err.Message();
    EXPECT_EQ(opts.HTTPHeader.Get("Upgrade"), "foo") << "the caller's header set stays as it was";
    auto m = d.conn->Read(Context::Background());
    ASSERT_FALSE(m.err) << m.err.Message();
    auto h = nlohmann::json::parse(m.data);
    EXPECT_EQ(h["Upgrade"], "websocket");
    EXPECT_EQ(h["X-Custom"], "1");
    EXPECT_EQ(h["X-Default"], "d");
    EXPECT_EQ(h.contains("Cookie"), c.credentials) << m.data;
    EXPECT_EQ(h.contains("Vorla-Session-Token"), c.credentials) << m.data;
    if (c.credentials) {
      EXPECT_EQ(h["Cookie"], "vorla_session_token=s3cret");
    }
    EXPECT_FALSE(d.conn->Close(StatusNormalClosure, ""));
  }
}

TEST(Dial, TooManyRedirects) {
  auto peer = StartPeer("aiohttp_peer.py");
  ASSERT_TRUE(peer);
  auto d = Dial(Context::Background(), peer->url("ws", "/loop"));
  ASSERT_TRUE(d.err);
  EXPECT_EQ(d.err.Message(), "failed to WebSocket dial: failed to send handshake request: Get \"" +
                                 peer->url("http", "/loop") + "\": stopped after 10 redirects");
}

TEST(Dial, ClientTimeoutBoundsTheHandshakeOnly) {
  // A listener that never answers.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(fd, 4), 0);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  http::UpgradeClient::Options o;
  o.timeout = std::chrono::milliseconds(500);
  DialOptions opts;
  opts.HTTPClient = std::make_shared<http::UpgradeClient>(o);
  auto start = std::chrono::steady_clock::now();
  auto d = Dial(Context::Background(), "ws://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/", &opts);
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(d.err);
  EXPECT_TRUE(platform::Is(d.err, platform::ErrDeadlineExceeded())) << d.err.Message();
  EXPECT_LT(took, std::chrono::seconds(3));
  close(fd);

  auto peer = StartPeer("ws_peer.py");
  ASSERT_TRUE(peer);
  auto ok = Dial(Context::Background(), peer->url("ws", "/echo"), &opts);
  ASSERT_FALSE(ok.err) << ok.err.Message();
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  ASSERT_FALSE(ok.conn->Write(Context::Background(), MessageText, "still here"));
  auto m = ok.conn->Read(Context::Background());
  EXPECT_FALSE(m.err) << m.err.Message();
  EXPECT_EQ(m.data, "still here");
  EXPECT_FALSE(ok.conn->Close(StatusNormalClosure, ""));
}

TEST(Dial, BytesBehindTheAnswerAreKept) {
  auto peer = StartPeer("raw_peer.py");
  ASSERT_TRUE(peer);
  auto d = Dial(Context::Background(), peer->url("ws", "/echo-close?early=1"));
  ASSERT_FALSE(d.err) << d.err.Message();
  auto m = d.conn->Read(Context::Background());
  EXPECT_FALSE(m.err);
  EXPECT_EQ(m.data, "early");
  EXPECT_FALSE(d.conn->Close(StatusNormalClosure, ""));
}

TEST(Dial, HttpSchemesAndTls) {
  auto peer = StartPeer("raw_peer.py");
  ASSERT_TRUE(peer);
  auto plain = Dial(Context::Background(), peer->url("http", "/text"));
  ASSERT_FALSE(plain.err) << plain.err.Message();
  EXPECT_EQ(plain.conn->Read(Context::Background()).data, "0123456789");
  EXPECT_FALSE(plain.conn->Close(StatusNormalClosure, ""));

  wspeers::TestCert tc;
  if (!tc.ok()) GTEST_SKIP() << "SKIPPED LOUDLY: the openssl command-line tool could not make a test certificate";
  auto tls = StartPeer("raw_peer.py", {"--tls", tc.cert(), tc.key()});
  ASSERT_TRUE(tls);
  http::TransportSettings t;
  t.ca_file = tc.cert();
  DialOptions opts;
  opts.HTTPClient = std::make_shared<http::UpgradeClient>(t);
  for (const char* scheme : {"wss", "https"}) {
    auto d = Dial(Context::Background(), tls->url(scheme, "/text"), &opts);
    ASSERT_FALSE(d.err) << d.err.Message();
    auto m = d.conn->Read(Context::Background());
    EXPECT_FALSE(m.err) << m.err.Message();
    EXPECT_EQ(m.data, "0123456789");
    EXPECT_FALSE(d.conn->Close(StatusNormalClosure, ""));
    EXPECT_NE(tls->WaitLine("op=8").find("payload=03e8 "), std::string::npos);
  }
  // Without the test CA the peer is refused.
  auto refused = Dial(Context::Background(), tls->url("wss", "/text"));
  ASSERT_TRUE(refused.err);
  EXPECT_NE(refused.err.Message().find("tls: failed to verify certificate: "), std::string::npos)
      << refused.err.Message();
}

TEST(Dial, HostOverride) {
  auto peer = StartPeer("raw_peer.py");
  ASSERT_TRUE(peer);
  DialOptions opts;
  opts.Host = "example.test";
  auto d = Dial(Context::Background(), peer->url("ws", "/x?close=1"), &opts);
  EXPECT_NE(peer->WaitLine("request ").find("host='example.test'"), std::string::npos);

  // The Host option is a header like any other: no CR, LF or NUL.
  for (const std::string& host : std::vector<std::string>{"h\r\nX-Evil: 1", "h\nX", std::string("h\0x", 3)}) {
    opts.Host = host;
    auto bad = Dial(Context::Background(), peer->url("ws", "/x?close=1"), &opts);
    ASSERT_TRUE(bad.err);
    EXPECT_EQ(bad.err.Message(), "failed to WebSocket dial: failed to send handshake request: Get \"" +
                                     peer->url("http", "/x?close=1") + "\": http: invalid Host header");
    EXPECT_FALSE(bad.response);
  }
  EXPECT_EQ(peer->WaitLine("request ", std::chrono::milliseconds(300)), "") << "a refused dial reached the peer";
}

TEST(Dial, UserInformationAndSpacesAsTheURLParseTakesThem) {
  auto raw = StartPeer("raw_peer.py");
  ASSERT_TRUE(raw);
  auto d = Dial(Context::Background(), raw->url("ws", "/a b/c?close=1"));
  EXPECT_NE(raw->WaitLine("request ").find("request /a%20b/c?close=1 "), std::string::npos);

  // User information becomes basic credentials, which stay with the host
  // first asked like every credential.
  auto peer = StartPeer("aiohttp_peer.py");
  ASSERT_TRUE(peer);
  std::string hostport = "127.0.0.1:" + std::to_string(peer->port());
  auto ok = Dial(Context::Background(), "ws://bob:pa%40ss@" + hostport + "/headers");
  ASSERT_FALSE(ok.err) << ok.err.Message();
  auto m = ok.conn->Read(Context::Background());
  ASSERT_FALSE(m.err) << m.err.Message();
  EXPECT_EQ(nlohmann::json::parse(m.data)["Authorization"], "Basic Ym9iOnBhQHNz");  // bob:pa@ss
  EXPECT_FALSE(ok.conn->Close(StatusNormalClosure, ""));
}

TEST(Dial, SubprotocolsCompareUnderUnicodeCaseFolding) {
  auto peer = StartPeer("raw_peer.py");
  ASSERT_TRUE(peer);
  struct Case {
    std::string offered, answered;  // answered percent-encoded for the query
    bool ok;
  } cases[] = {
      {"chat", "CHAT", true},
      {"\xc3\xa9t\xc3\xa9", "%C3%89T%C3%89", true},              // été / ÉTÉ
      {"\xcf\x83\xce\xbf\xcf\x86", "%CE%A3%CE%9F%CE%A6", true},  // σοφ / ΣΟΦ
      {"k", "%E2%84%AA", true},                                  // k / KELVIN SIGN
      {"\xd1\x87\xd0\xb0\xd1\x82", "%D0%A7%D0%90%D0%A2", true},  // чат / ЧАТ
      {"chat", "ch%C3%A0t", false},
      {"e", "%C3%A9", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offered);
    DialOptions opts;
    opts.Subprotocols = {c.offered};
    auto d = Dial(Context::Background(), peer->url("ws", "/echo-close?proto=" + c.answered), &opts);
    if (c.ok) {
      ASSERT_FALSE(d.err) << d.err.Message();
      EXPECT_FALSE(d.conn->Close(StatusNormalClosure, ""));
    } else {
      ASSERT_TRUE(d.err);
      EXPECT_NE(d.err.Message().find("unexpected Sec-WebSocket-Protocol from server"), std::string::npos)
          << d.err.Message();
    }
  }
}

}  // namespace
}  // namespace websocket

#include "platform/http/client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <set>
#include <thread>

#include "platform/base/format.h"
#include "test/standin/standin.h"

namespace platform::http {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(server().Reset()); }
  static standin::Server& server() { return standin::Shared(); }

  URL At(const std::string& path) { return *URL::Parse(server().URL() + path); }

  Result<Response> Get(const std::string& path, Header h = {}) {
    Request r;
    r.url = At(path);
    r.header = std::move(h);
    return client_.Do(Context::Background(), std::move(r));
  }

  std::vector<standin::Recorded> Recorded() {
    auto r = server().Requests();
    EXPECT_TRUE(r) << r.error().Message();
    return r ? *r : std::vector<standin::Recorded>{};
  }

  Client client_;
};

TEST_F(ClientTest, SequentialRequestsReuseOneConnection) {
  ASSERT_FALSE(server().Script({{"path", "/ping"}, {"status", 200}, {"body", "pong"}}));
  for (int i = 0; i < 3; i++) {
    auto r = Get("/ping");
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(r->status_code, 200);
    EXPECT_EQ(r->status, "200 OK");
    EXPECT_EQ(*ReadAll(*r->body), "pong");
    EXPECT_FALSE(r->body->Close());
  }
  auto recs = Recorded();
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[0].peer, recs[1].peer);
  EXPECT_EQ(recs[1].peer, recs[2].peer);
}

TEST_F(ClientTest, EscapedPathGoesOutAsBuilt) {
  auto r = Get("/api/v2/users/a%2Fb/%2E%2E/x/../y?b=2&a=1");
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_FALSE(r->body->Close());
  auto recs = Recorded();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].raw_path, "/api/v2/users/a%2Fb/%2E%2E/x/../y?b=2&a=1");
}

TEST_F(ClientTest, CancelWhileReadingBodyEndsTheRead) {
  ASSERT_FALSE(server().Script({{"path", "/slow"}, {"status", 200}, {"chunks", {"part1"}}, {"hang", true}}));
  auto [ctx, cancel] = WithCancel(Context::Background());
  Request req;
  req.url = At("/slow");
  auto r = client_.Do(ctx, std::move(req));
  ASSERT_TRUE(r) << r.error().Message();
  char buf[64];
  auto n = r->body->Read(buf, sizeof buf);
  ASSERT_TRUE(n);
  EXPECT_EQ(std::string(buf, *n), "part1");
  std::thread t([c = cancel] {
    std::this_thread::sleep_for(milliseconds(100));
    c();
  });
  auto start = steady_clock::now();
  auto m = r->body->Read(buf, sizeof buf);
  auto took = steady_clock::now() - start;
  t.join();
  ASSERT_FALSE(m);
  EXPECT_TRUE(Is(m.error(), ErrCanceled())) << m.error().Message();
  EXPECT_LT(took, milliseconds(2000));
  EXPECT_FALSE(r->body->Close());
}

TEST_F(ClientTest, CloseBeforeTheEndEndsTheTransfer) {
  // Closing a body whose transfer is still under way aborts it at once; the
  // client goes on with the next request.
  ASSERT_FALSE(server().Script({{"path", "/slow"}, {"status", 200}, {"chunks", {"part1"}}, {"hang", true}}));
  ASSERT_FALSE(server().Script({{"path", "/ping"}, {"status", 200}, {"body", "pong"}}));
  for (bool read_first : {true, false}) {
    SCOPED_TRACE(read_first ? "after a read" : "before any read");
    Request req;
    req.url = At("/slow");
    auto r = client_.Do(Context::Background(), std::move(req));
    ASSERT_TRUE(r) << r.error().Message();
    char buf[64];
    if (read_first) {
      auto n = r->body->Read(buf, sizeof buf);
      ASSERT_TRUE(n);
      EXPECT_EQ(std::string(buf, *n), "part1");
    }
    auto start = steady_clock::now();
    EXPECT_FALSE(r->body->Close());
    EXPECT_LT(steady_clock::now() - start, milliseconds(2000));
    auto after = r->body->Read(buf, sizeof buf);
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error().Message(), "http: read on closed response body");
    auto next = Get("/ping");
    ASSERT_TRUE(next) << next.error().Message();
    EXPECT_EQ(*ReadAll(*next->body), "pong");
    EXPECT_FALSE(next->body->Close());
  }
}

TEST_F(ClientTest, DeadlineBeforeTheAnswerFailsDo) {
  ASSERT_FALSE(server().Script({{"path", "/late"}, {"status", 200}, {"delay_ms", 5000}}));
  auto [ctx, cancel] = WithTimeout(Context::Background(), milliseconds(150));
  Request req;
  req.url = At("/late");
  auto start = steady_clock::now();
  auto r = client_.Do(ctx, std::move(req));
  cancel();
  ASSERT_FALSE(r);
  EXPECT_TRUE(Is(r.error(), ErrDeadlineExceeded())) << r.error().Message();
  EXPECT_EQ(r.error().Message(), Sprintf("Get %q: context deadline exceeded", server().URL() + "/late"));
  EXPECT_LT(steady_clock::now() - start, milliseconds(2000));
}

TEST_F(ClientTest, StreamedBodyFromAPipe) {
  Pipe pipe;
  std::thread producer([w = pipe.writer()] {
    (void)w->Write("hello ");
    (void)w->Write("world");
    ASSERT_FALSE(w->Close());
  });
  Request req;
  req.method = "PUT";
  req.url = At("/upload");
  req.body = pipe.reader();
  auto r = client_.Do(Context::Background(), std::move(req));
  producer.join();
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_FALSE(r->body->Close());
  auto recs = Recorded();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].method, "PUT");
  EXPECT_EQ(recs[0].body, "hello world");
  EXPECT_EQ(recs[0].Header("Transfer-Encoding"), "chunked");
}

TEST_F(ClientTest, FailingProducerAbortsTheUploadWithItsError) {
  Error boom = New("tar: directory vanished");
  Pipe pipe;
  std::thread producer([w = pipe.writer(), boom] {
    (void)w->Write("partial");
    ASSERT_FALSE(w->CloseWithError(boom));
  });
  Request req;
  req.method = "POST";
  req.url = At("/upload");
  req.body = pipe.reader();
  auto r = client_.Do(Context::Background(), std::move(req));
  producer.join();
  ASSERT_FALSE(r);
  EXPECT_TRUE(Is(r.error(), boom)) << r.error().Message();
  EXPECT_EQ(r.error().Message(), Sprintf("Post %q: tar: directory vanished", server().URL() + "/upload"));
  std::this_thread::sleep_for(milliseconds(100));
  for (const auto& rec : Recorded()) {
    // The server may not have seen the request at all; if it did, never as complete.
    EXPECT_FALSE(rec.body == "partial" && rec.body_error.empty()) << "truncated body taken as complete";
  }
}

TEST_F(ClientTest, TruncatedAnswerBodyIsAnError) {
  ASSERT_FALSE(
      server().Script({{"path", "/short"}, {"status", 200}, {"content_length", 100}, {"chunks", {"only this"}}}));
  auto r = Get("/short");
  ASSERT_TRUE(r) << r.error().Message();
  auto all = ReadAll(*r->body);
  EXPECT_FALSE(all) << "a body cut short read as complete";
  EXPECT_FALSE(r->body->Close());
}

TEST_F(ClientTest, RedirectsDropCredentialsOnAnotherHost) {
  std::string other = "http://localhost:" + std::to_string(server().port());
  struct Case {
    std::string location;
    bool keeps_credentials;
  } cases[] = {
      {"/same/target", true},
      {other + "/other/target", false},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(server().Reset());
    ASSERT_FALSE(server().Script({{"path", "/start"}, {"status", 302}, {"headers", {{"Location", c.location}}}}));
    Header h;
    h.Set("Vorla-Session-Token", "secret-token");
    h.Set("Vorla-Provisioner-Daemon-Key", "secret-key");
    h.Set("Authorization", "Bearer x");
    h.Set("Cookie", "a=b");
    h.Set("X-Plain", "kept");
    auto r = Get("/start", h);
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(r->status_code, 404);
    EXPECT_FALSE(r->body->Close());
    auto recs = Recorded();
    ASSERT_EQ(recs.size(), 2u) << c.location;
    const auto& second = recs[1];
    EXPECT_EQ(second.Header("X-Plain"), "kept");
    for (const char* name : {"Vorla-Session-Token", "Vorla-Provisioner-Daemon-Key", "Authorization", "Cookie"}) {
      EXPECT_EQ(second.HasHeader(name), c.keeps_credentials) << c.location << " " << name;
    }
  }
}

TEST_F(ClientTest, RedirectRules) {
  // POST answered 303 continues as GET without the body; an endless loop
  // stops after ten hops.
  ASSERT_FALSE(server().Script({{"path", "/post"}, {"status", 303}, {"headers", {{"Location", "/done"}}}}));
  ASSERT_FALSE(server().Script({{"path", "/done"}, {"status", 200}, {"body", "ok"}}));
  ASSERT_FALSE(server().Script({{"path", "/loop"}, {"status", 302}, {"headers", {{"Location", "/loop"}}}}));
  Request req;
  req.method = "POST";
  req.url = At("/post");
  req.SetBody("{}");
  req.header.Set("Content-Type", "application/json");
  auto r = client_.Do(Context::Background(), std::move(req));
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(*ReadAll(*r->body), "ok");
  EXPECT_FALSE(r->body->Close());
  auto recs = Recorded();
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[1].method, "GET");
  EXPECT_EQ(recs[1].body, "");
  EXPECT_FALSE(recs[1].HasHeader("Content-Type"));

  auto loop = Get("/loop");
  ASSERT_FALSE(loop);
  EXPECT_EQ(loop.error().Message(), Sprintf("Get %q: stopped after 10 redirects", server().URL() + "/loop"));
}

TEST_F(ClientTest, CookieJar) {
  ASSERT_FALSE(server().Script(
      {{"path", "/login"}, {"status", 200}, {"headers", {{"Set-Cookie", "session=s1; Path=/"}}}, {"body", ""}}));
  auto r = Get("/login");
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_FALSE(r->body->Close());
  auto cookies = client_.Cookies(At("/any"));
  ASSERT_EQ(cookies.size(), 1u);
  EXPECT_EQ(cookies[0].name, "session");
  EXPECT_EQ(cookies[0].value, "s1");
  Cookie extra;
  extra.name = "vorla_session_token";
  extra.value = "tok";
  client_.SetCookie(At("/"), extra);
  EXPECT_EQ(client_.Cookies(At("/")).size(), 2u);
  EXPECT_TRUE(client_.Cookies(*URL::Parse("http://elsewhere.example/")).empty());
  auto again = Get("/next");
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->body->Close());
  auto recs = Recorded();
  ASSERT_EQ(recs.size(), 2u);
  std::string cookie = recs[1].Header("Cookie");
  EXPECT_NE(cookie.find("session=s1"), std::string::npos) << cookie;
  EXPECT_NE(cookie.find("vorla_session_token=tok"), std::string::npos) << cookie;
}

TEST_F(ClientTest, DumpsMaskCredentials) {
  ASSERT_FALSE(server().Script({{"path", "/d"},
                                {"status", 201},
                                {"headers", {{"Set-Cookie", "s=topsecret"}, {"X-Trace-Id", "t1"}}},
                                {"body", "created"}}));
  Request req;
  req.method = "POST";
  req.url = At("/d?x=1");
  req.header.Set("Vorla-Session-Token", "topsecret");
  req.header.Set("Vorla-Provisioner-Daemon-Key", "topsecret");
  req.header.Set("X-Custom-Auth", "topsecret");
  req.header.Set("Content-Type", "application/json");
  req.SetBody("{\"a\":1}");
  req.capture_head = true;
  auto r = client_.Do(Context::Background(), std::move(req));
  ASSERT_TRUE(r) << r.error().Message();
  std::string body = *ReadAll(*r->body);
  EXPECT_FALSE(r->body->Close());
  std::string dreq = DumpRequest(*r, "{\"a\":1}", true, {"X-Custom-Auth"});
  std::string dresp = DumpResponse(*r, body, true);
  EXPECT_EQ(dreq.rfind("POST /d?x=1 HTTP/1.1\r\n", 0), 0u) << dreq;
  EXPECT_NE(dreq.find("Vorla-Session-Token: <redacted>\r\n"), std::string::npos) << dreq;
  EXPECT_NE(dreq.find("Content-Length: 7\r\n"), std::string::npos) << dreq;
  EXPECT_NE(dreq.find("\r\n\r\n{\"a\":1}"), std::string::npos) << dreq;
  EXPECT_EQ(dresp.rfind("HTTP/1.1 201 Created\r\n", 0), 0u) << dresp;
  EXPECT_NE(dresp.find("X-Trace-Id: t1\r\n"), std::string::npos);
  EXPECT_NE(dresp.find("\r\n\r\ncreated"), std::string::npos);
  for (const auto& d : {dreq, dresp}) EXPECT_EQ(d.find("topsecret"), std::string::npos) << d;
}

TEST_F(ClientTest, SharedByManyThreads) {
  ASSERT_FALSE(server().Script({{"path", "/c"}, {"status", 200}, {"body", "x"}}));
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; i++) {
    threads.emplace_back([&] {
      for (int j = 0; j < 10; j++) {
        auto r = Get("/c");
        if (r && r->status_code == 200 && ReadAll(*r->body).value_or("") == "x") ok++;
        if (r) {
          EXPECT_FALSE(r->body->Close());
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 80);
}

TEST_F(ClientTest, MethodsInSequenceOnOneConnection) {
  // Handles are reused between requests: nothing of one request's method or
  // body may leak into the next.
  struct Case {
    std::string method;
    std::optional<std::string> body;
    std::string want_length;  // "" when the header must be absent
  } cases[] = {
      {"POST", "{\"a\":1}", "7"}, {"DELETE", std::nullopt, ""}, {"GET", std::nullopt, ""},  {"PUT", std::nullopt, "0"},
      {"PATCH", "x", "1"},        {"DELETE", std::nullopt, ""}, {"HEAD", std::nullopt, ""}, {"GET", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    Request req;
    req.method = c.method;
    req.url = At("/seq");
    if (c.body) req.SetBody(*c.body);
    auto r = client_.Do(Context::Background(), std::move(req));
    ASSERT_TRUE(r) << c.method << ": " << r.error().Message();
    (void)ReadAll(*r->body);
    EXPECT_FALSE(r->body->Close());
  }
  auto recs = Recorded();
  ASSERT_EQ(recs.size(), std::size(cases));
  for (size_t i = 0; i < recs.size(); i++) {
    EXPECT_EQ(recs[i].method, cases[i].method) << i;
    EXPECT_EQ(recs[i].body, cases[i].body.value_or("")) << i;
    EXPECT_EQ(recs[i].Header("Content-Length"), cases[i].want_length) << i << " " << cases[i].method;
    EXPECT_EQ(recs[i].peer, recs[0].peer) << i;
  }
}

TEST_F(ClientTest, HeadersOfOneRequestDoNotStayForTheNext) {
  // The handles keep the last request's header list; it must follow each
  // request's own headers exactly, also when they come back to an earlier
  // set.
  struct Case {
    std::vector<std::pair<std::string, std::string>> set;
    bool capture_head;
  } cases[] = {
      {{{"X-A", "1"}}, false},
      {{{"X-A", "2"}}, true},
      {{}, false},
      {{{"X-A", "2"}}, false},
      {{{"X-A", "2"}, {"X-Empty", ""}}, true},
      {{{"X-A", "2"}}, false},
  };
  for (const auto& c : cases) {
    Request req;
    req.url = At("/h");
    for (const auto& [k, v] : c.set) req.header.Set(k, v);
    req.capture_head = c.capture_head;
    auto r = client_.Do(Context::Background(), std::move(req));
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(r->sent_head.empty(), !c.capture_head);
    (void)ReadAll(*r->body);
    EXPECT_FALSE(r->body->Close());
  }
  auto recs = Recorded();
  ASSERT_EQ(recs.size(), std::size(cases));
  for (size_t i = 0; i < recs.size(); i++) {
    const auto& want = cases[i].set;
    for (const auto& name : {"X-A", "X-Empty"}) {
      auto it = std::find_if(want.begin(), want.end(), [&](const auto& f) { return f.first == name; });
      EXPECT_EQ(recs[i].HasHeader(name), it != want.end()) << i << " " << name;
      if (it != want.end()) {
        EXPECT_EQ(recs[i].Header(name), it->second) << i << " " << name;
      }
    }
    EXPECT_EQ(recs[i].peer, recs[0].peer) << i;
  }
}

TEST_F(ClientTest, RefusedBeforeAnythingIsSent) {
  // A URL without a host would go to whatever curl makes of it, with the
  // session token; a CR or LF in a value would forge header fields.
  std::string base = server().URL();
  struct Case {
    const char* name;
    std::string url;
    std::string header, value, default_header;
    std::string err;
  } cases[] = {
      {"empty host", "http:///api/v2/users/me", "", "", "", "http: no Host in request URL"},
      {"port alone", "http://:8080/x", "", "", "", "http: no Host in request URL"},
      {"relative URL", "/api/v2/users/me", "", "", "", "unsupported protocol scheme \"\""},
      {"token with CR LF", base + "/x", "Vorla-Session-Token", "tok\r\nX-Evil: 1", "",
       "net/http: invalid header field value for \"Vorla-Session-Token\""},
      {"NUL", base + "/x", "X-A", std::string("a\0b", 3), "", "net/http: invalid header field value for \"X-A\""},
      {"default header with LF", base + "/x", "", "", "tok\nX-Evil: 1",
       "net/http: invalid header field value for \"X-Default\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClientOptions o;
    if (!c.default_header.empty()) o.transport.default_header.Set("X-Default", c.default_header);
    Client client(o);
    Request req;
    req.url = *URL::Parse(c.url);
    if (!c.header.empty()) req.header.Set(c.header, c.value);
    auto r = client.Do(Context::Background(), std::move(req));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), Sprintf("Get %q: %s", c.url, c.err));
  }
  EXPECT_TRUE(Recorded().empty()) << "a refused request reached the server";
}

TEST_F(ClientTest, PasswordOfTheURLNeverShows) {
  // curl sends the user information as basic credentials; texts show the
  // URL with the password masked.
  std::string hostport = server().URL().substr(std::string("http://").size());
  Request req;
  req.url = *URL::Parse("http://bob:pa55word@" + hostport + "/x");
  auto ok = client_.Do(Context::Background(), req);
  ASSERT_TRUE(ok) << ok.error().Message();
  EXPECT_FALSE(ok->body->Close());
  auto recs = Recorded();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].Header("Authorization"), "Basic Ym9iOnBhNTV3b3Jk");
  EXPECT_EQ(ok->request.DisplayURL(), "http://bob:xxxxx@" + hostport + "/x");

  req.url = *URL::Parse("http://bob:pa55word@127.0.0.1:1/x");
  auto refused = client_.Do(Context::Background(), req);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message().rfind("Get \"http://bob:xxxxx@127.0.0.1:1/x\": ", 0), 0u)
      << refused.error().Message();
  EXPECT_EQ(refused.error().Message().find("pa55word"), std::string::npos);
}

TEST_F(ClientTest, ConnectionRefusedIsAnError) {
  Request req;
  req.url = *URL::Parse("http://127.0.0.1:1/x");
  auto r = client_.Do(Context::Background(), std::move(req));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message().rfind("Get \"http://127.0.0.1:1/x\": ", 0), 0u) << r.error().Message();
}

}  // namespace
}  // namespace platform::http

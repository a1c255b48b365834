#include "vorlasdk/client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "marl/capture_sink.h"
#include "platform/base/format.h"
#include "platform/otel/propagation.h"
#include "platform/otel/recorder.h"
#include "test/standin/standin.h"
#include "vorlasdk/endpoint.h"

namespace vorlasdk {
namespace {

namespace http = platform::http;
using platform::Context;

// Stands in for the client's PlainLogger. Request writes its dumps on the calling thread, so a
// test may read the text without the lock once Request has returned.
class StringWriter : public http::Writer {
 public:
  platform::Error Write(std::string_view d) override {
    std::lock_guard<std::mutex> l(mu);
    text.append(d);
    // Counted so that a test can tell one write per dump from a write per line.
    writes++;
    return nullptr;
  }
  std::mutex mu;
  std::string text;
  int writes = 0;
};

// Keeps the order and any duplicates, so comparing the result with a list pins the exact field
// sequence of an entry.
std::vector<std::string> FieldNames(const marl::SinkEntry& e) {
  std::vector<std::string> out;
  for (const auto& f : e.Fields) out.push_back(f.Name);
  return out;
}

struct Rec {
  std::string name;
};
// Lets a Rec be passed as a Body: Rec{"x"} goes out as {"name":"x"} and a newline.
VORLASDK_RECORD(Rec, Key("name", &Rec::name))

struct Login {
  std::string email;
  std::string password;
  std::string session_token;
};
// Besides the plain email, the record has two credential keys, whose values must be masked in
// dumps and logs but sent unchanged.
VORLASDK_RECORD(Login, Key("email", &Login::email), Key("password", &Login::password),
                Key("session_token", &Login::session_token))

class SDKClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The server is shared between tests, so requests recorded earlier must go before anything is
    // counted.
    ASSERT_FALSE(server().Reset());
    sink = std::make_shared<marl::CaptureSink>();
    // The base has a path of its own, "/x". An absolute request path replaces it, which is why the
    // expected raw paths carry no "/x".
    client = std::make_unique<Client>(*http::URL::Parse(server().URL() + "/x"), std::make_shared<http::Client>());
    // Request builds its log lines only when the logger has a sink and lets debug through; at a
    // higher level the sink would stay empty.
    client->SetLogger(marl::Make(sink).Leveled(marl::LevelDebug));
    client->SetSessionToken(standin::kAdminToken);
  }
  static standin::Server& server() { return standin::Shared(); }
  std::vector<standin::Recorded> Recorded() {
    auto r = server().Requests();
    // A failed fetch marks the test as failed and gives an empty list, so callers must check the
    // size before indexing.
    EXPECT_TRUE(r) << r.error().Message();
    return r ? *r : std::vector<standin::Recorded>{};
  }
  // Sends one request and returns what the server got.
  standin::Recorded SendOne(std::string_view method, std::string_view path, Body body,
                            std::vector<RequestOption> opts = {}) {
    auto r = client->Request(Context::Background(), method, path, std::move(body), std::move(opts));
    EXPECT_TRUE(r) << r.error().Message();
    if (r) r->body->Close().IgnoreError();
    auto recs = Recorded();
    // Holds only if the server was reset since the previous send, hence the reset for each case in
    // WireForm.
    EXPECT_EQ(recs.size(), 1u);
    return recs.empty() ? standin::Recorded{} : recs.back();
  }

  std::shared_ptr<marl::CaptureSink> sink;
  std::unique_ptr<Client> client;
};

TEST_F(SDKClientTest, WireForm) {
  struct Case {
    std::string name;
    std::string token;
    std::string token_header;
    std::string method;
    std::string path;
    Body body;
    std::vector<RequestOption> opts;
    std::string want_raw_path;
    std::string want_body;
    std::string want_content_type;  // "<none>" when absent
  };
  // Request sets application/json for a body first and then runs the options in order, so of
  // text/plain and application/x-tar the last one stays. WithQueryParam re-encodes the query by
  // key: b=2&a=1 with c and then a=0 added becomes a=1&a=0&b=2&c=x+y, where the repeated a keeps
  // both values in order. With an empty value the original b=2&a=1 keeps even its order.
  std::vector<Case> cases = {
      {"empty token still sent", "", "", "GET", "/api/v2/users/me", nullptr, {}, "/api/v2/users/me", "", "<none>"},
      {"raw bytes are json",
       "t",
       "",
       "POST",
       "/api/v2/raw",
       Body(std::string("{\"a\":1}")),
       {},
       "/api/v2/raw",
       "{\"a\":1}",
       "application/json"},
      {"record: one newline, html unescaped",
       "t",
       "",
       "POST",
       "/api/v2/rec",
       Body(Rec{"<b>&>"}),
       {},
       "/api/v2/rec",
       "{\"name\":\"<b>&>\"}\n",
       "application/json"},
      {"options in order, later wins",
       "t",
       "",
       "PUT",
       "/api/v2/o",
       Body(Rec{"x"}),
       {WithHeader("Content-Type", "text/plain"), WithHeader("Content-Type", "application/x-tar")},
       "/api/v2/o",
       "{\"name\":\"x\"}\n",
       "application/x-tar"},
      {"query sorted by the first option",
       "t",
       "",
       "GET",
       "/api/v2/q?b=2&a=1",
       nullptr,
       {WithQueryParam("c", "x y"), WithQueryParam("a", "0")},
       "/api/v2/q?a=1&a=0&b=2&c=x+y",
       "",
       "<none>"},
      {"empty query value leaves the query alone",
       "t",
       "",
       "GET",
       "/api/v2/q?b=2&a=1",
       nullptr,
       {WithQueryParam("q", "")},
       "/api/v2/q?b=2&a=1",
       "",
       "<none>"},
      {"other token header", "tok", "X-Other-Token", "GET", "/api/v2/h", nullptr, {}, "/api/v2/h", "", "<none>"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(server().Reset());
    client->SetSessionToken(c.token);
    // An empty name makes Request fall back to the default token header, so setting it for each
    // case also undoes the previous one.
    client->SessionTokenHeader = c.token_header;
    auto rec = SendOne(c.method, c.path, c.body, c.opts);
    EXPECT_EQ(rec.method, c.method);
    EXPECT_EQ(rec.raw_path, c.want_raw_path);
    EXPECT_EQ(rec.body, c.want_body);
    EXPECT_EQ(rec.HasHeader("Content-Type") ? rec.Header("Content-Type") : "<none>", c.want_content_type);
    std::string header = c.token_header.empty() ? "Vorla-Session-Token" : c.token_header;
    // Presence is checked apart from the value, because in the first case the token is empty and
    // the header must still be sent.
    EXPECT_TRUE(rec.HasHeader(header));
    EXPECT_EQ(rec.Header(header), c.token);
    if (!c.token_header.empty()) {
      EXPECT_FALSE(rec.HasHeader("Vorla-Session-Token"));
    }
  }
}

TEST_F(SDKClientTest, LogLinesAndFields) {
  // The charset parameter must not keep the body out of the log: the media type is taken from the
  // header before it is compared with the loggable ones.
  ASSERT_FALSE(server().Script(
      {{"path", "/api/v2/j"},
       {"status", 200},
       {"headers",
        {{"Content-Type", "application/json; charset=utf-8"}, {"X-Trace-Id", "trace-1"}, {"X-Span-Id", "span-1"}}},
       {"body", "{\"ok\":true}"}}));
  // image/png is not a loggable type, so its body stays out of the log even with bodies on. It
  // also has no trace headers, which gives an empty trace_id.
  ASSERT_FALSE(server().Script(
      {{"path", "/api/v2/img"}, {"status", 200}, {"headers", {{"Content-Type", "image/png"}}}, {"body", "PNG"}}));
  struct Case {
    bool log_bodies;
    std::string path;
    std::string want_req_body;
    std::string want_resp_body;
    std::string want_trace;
  } cases[] = {
      {false, "/api/v2/j", "", "", "trace-1"},
      {true, "/api/v2/j", "{\"name\":\"n\"}\n", "{\"ok\":true}", "trace-1"},
      {true, "/api/v2/img", "{\"name\":\"n\"}\n", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + (c.log_bodies ? " with bodies" : ""));
    sink->Clear();
    client->SetLogBodies(c.log_bodies);
    auto r = client->Request(Context::Background(), "POST", c.path, Rec{"n"});
    ASSERT_TRUE(r) << r.error().Message();
    // Logging consumes the start of the body and puts a replacement in its place; the caller must
    // still read the complete answer.
    EXPECT_EQ(*http::ReadAll(*r->body), c.path == "/api/v2/j" ? "{\"ok\":true}" : "PNG");
    r->body->Close().IgnoreError();
    auto entries = sink->Entries();
    ASSERT_EQ(entries.size(), 2u);
    const auto& req = entries[0];
    const auto& resp = entries[1];
    EXPECT_EQ(req.Message, "sdk request");
    EXPECT_EQ(req.Level, marl::LevelDebug);
    // The method and url come from the log context that Request builds once for both entries, so
    // they precede each entry's own fields. The body field is present even when bodies are off,
    // with an empty value.
    EXPECT_EQ(FieldNames(req), (std::vector<std::string>{"method", "url", "body"}));
    EXPECT_EQ(marl::FieldText(req, "method"), "POST");
    EXPECT_EQ(marl::FieldText(req, "url"), server().URL() + c.path);
    EXPECT_EQ(marl::FieldText(req, "body"), c.want_req_body);
    EXPECT_EQ(resp.Message, "sdk response");
    EXPECT_EQ(FieldNames(resp), (std::vector<std::string>{"method", "url", "status", "body", "trace_id", "span_id"}));
    EXPECT_EQ(marl::FieldText(resp, "status"), "200");
    EXPECT_EQ(marl::FieldText(resp, "body"), c.want_resp_body);
    EXPECT_EQ(marl::FieldText(resp, "trace_id"), c.want_trace);
    // Both lines are logged through RunWithoutSpan, so neither entry may carry a span context.
    EXPECT_FALSE(req.SpanContext.IsValid());
    EXPECT_FALSE(resp.SpanContext.IsValid());
  }
}

TEST_F(SDKClientTest, SendingFailureIsUnchangedAndLogsOnlyTheRequest) {
  // Counts on nothing listening on port 1, so the connection itself fails.
  Client down(*http::URL::Parse("http://127.0.0.1:1"), std::make_shared<http::Client>());
  down.SetLogger(marl::Make(sink).Leveled(marl::LevelDebug));
  auto r = down.Request(Context::Background(), "GET", "/api/v2/users/me");
  ASSERT_FALSE(r);
  // A match at position 0 means the transport's error came back without a prefix from Request.
  EXPECT_EQ(r.error().Message().rfind("Get \"http://127.0.0.1:1/api/v2/users/me\": ", 0), 0u) << r.error().Message();
  auto entries = sink->Entries();
  // Request returns before the answer's half runs, so there is no "sdk response" entry.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Message, "sdk request");

  // These three fail before anything is sent, each at its own step: the null context first, then
  // the path, then the method. "%zz" is not a valid escape and so fails in the URL parse; "BAD
  // METHOD" has a space, which no method name may contain.
  auto none = client->Request(Context(), "GET", "/x");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "context should not be nil");
  auto bad = client->Request(Context::Background(), "GET", "/%zz");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message().rfind("parse url: ", 0), 0u) << bad.error().Message();
  auto method = client->Request(Context::Background(), "BAD METHOD", "/x");
  ASSERT_FALSE(method);
  EXPECT_EQ(method.error().Message(), "create request: net/http: invalid method \"BAD METHOD\"");
}

TEST_F(SDKClientTest, CredentialsNeverInTheClear) {
  // The slash and question mark make the escaped form differ from the raw one, so the key can leak
  // in two spellings; both are searched for below.
  const std::string key = "pk-secret-key/with?odd";
  const std::string password = "hunter2-password";
  // The answer echoes the key in its message and the token in both a cookie and a JSON field, so
  // masking is tested on the way back too.
  ASSERT_FALSE(server().Script(
      {{"path", "/api/v2/provisionerkeys/*"},
       {"status", 404},
       {"headers", {{"Content-Type", "application/json"}, {"Set-Cookie", "s=" + std::string(standin::kAdminToken)}}},
       {"body",
        "{\"message\":\"no key " + key + "\",\"session_token\":\"" + std::string(standin::kAdminToken) + "\"}"}}));
  auto dumps = std::make_shared<StringWriter>();
  client->PlainLogger = dumps;
  client->SetLogBodies(true);
  // The secrets become known by different routes: Request registers the token itself, takes the
  // password out of the JSON body by its key, and learns the provisioner key from WithSecret.
  auto r = client->Request(Context::Background(), "POST", "/api/v2/provisionerkeys/" + http::PathEscape(key),
                           Login{"a@b.c", password, standin::kAdminToken},
                           {WithHeader("Vorla-Provisioner-Daemon-Key", key), WithSecret(key)});
  ASSERT_TRUE(r) << r.error().Message();
  platform::Error apiErr = ReadBodyAsError(&*r);
  // Gathers what a person could see of the call: the dumps, the error text, and each log message
  // with its field values.
  std::vector<std::string> texts = {dumps->text, apiErr.Message()};
  for (const auto& e : sink->Entries()) {
    texts.push_back(e.Message);
    for (const auto& f : e.Fields) texts.push_back(marl::FieldText(e, f.Name));
  }
  for (const auto& t : texts) {
    for (const std::string& secret : {key, http::PathEscape(key), password, std::string(standin::kAdminToken)}) {
      EXPECT_EQ(t.find(secret), std::string::npos) << "found " << secret << " in:\n" << t;
    }
  }
  // Lines of the dump end in CRLF because prefixLines splits at the newline and leaves the
  // carriage return in place.
  EXPECT_NE(dumps->text.find("http --> POST /api/v2/provisionerkeys/<redacted> HTTP/1.1\r\n"), std::string::npos)
      << dumps->text;
  EXPECT_NE(dumps->text.find("http --> Vorla-Session-Token: <redacted>\r\n"), std::string::npos);
  EXPECT_NE(dumps->text.find("http --> Vorla-Provisioner-Daemon-Key: <redacted>\r\n"), std::string::npos);
  EXPECT_NE(dumps->text.find("http <-- HTTP/1.1 404 Not Found\r\n"), std::string::npos) << dumps->text;
  EXPECT_NE(dumps->text.find("\"password\":\"<redacted>\""), std::string::npos) << dumps->text;
  // One write for the request dump and one for the response dump, each with its lines already
  // prefixed.
  EXPECT_EQ(dumps->writes, 2);
  EXPECT_EQ(apiErr.Message(), "POST " + server().URL() +
                                  "/api/v2/provisionerkeys/<redacted>: unexpected status code 404: no key "
                                  "<redacted>");
  // The server still got the real thing.
  auto recs = Recorded();
  ASSERT_EQ(recs.size(), 1u);
  // Masking applies to what is shown; the header and body on the wire keep their real values.
  EXPECT_EQ(recs[0].Header("Vorla-Provisioner-Daemon-Key"), key);
  EXPECT_NE(recs[0].body.find(password), std::string::npos);
}

TEST_F(SDKClientTest, CancelInTheMiddleOfTheAnswerBody) {
  // This content type is not loggable, so the debug logger from SetUp does not make Request read
  // the body, which would wait on the hanging stream.
  ASSERT_FALSE(server().Script({{"path", "/api/v2/stream"},
                                {"status", 200},
                                {"headers", {{"Content-Type", "application/octet-stream"}}},
                                {"chunks", {"first"}},
                                {"hang", true}}));
  auto [ctx, cancel] = platform::WithCancel(Context::Background());
  auto r = client->Request(ctx, "GET", "/api/v2/stream");
  ASSERT_TRUE(r) << r.error().Message();
  char buf[16];
  auto first = r->body->Read(buf, sizeof buf);
  ASSERT_TRUE(first);
  // The next Read blocks this thread, so the cancel has to come from another one; the delay gives
  // the Read time to start waiting.
  std::thread t([c = cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    c();
  });
  auto next = r->body->Read(buf, sizeof buf);
  // Joined before the assertion, since an ASSERT returns from the test and destroying a joinable
  // thread terminates the process.
  t.join();
  ASSERT_FALSE(next);
  EXPECT_TRUE(platform::Is(next.error(), platform::ErrCanceled())) << next.error().Message();
  r->body->Close().IgnoreError();
}

TEST_F(SDKClientTest, FailingProducerAbortsTheUpload) {
  platform::Error boom = platform::New("archive: file changed while reading");
  http::Pipe pipe;
  // Writes from its own thread so that the upload can read from the pipe while the data is
  // produced. Closing with boom ends the reader with that error instead of a normal end of data,
  // which would pass for a complete archive.
  std::thread producer([w = pipe.writer(), boom] {
    (void)w->Write("partial tar");
    w->CloseWithError(boom).IgnoreError();
  });
  auto r = client->Request(Context::Background(), "POST", "/api/v2/files", pipe.reader(),
                           {WithHeader("Content-Type", "application/x-tar")});
  producer.join();
  ASSERT_FALSE(r);
  // The cause must survive the wrapping on its way through the HTTP client, so callers can test
  // for it by identity and not just by text.
  EXPECT_TRUE(platform::Is(r.error(), boom)) << r.error().Message();
  EXPECT_NE(r.error().Message().find("archive: file changed while reading"), std::string::npos);
}

// An endpoint operation as the families write one: its span is named after it.
platform::Result<int> GetThingForTrace(const Client& c, const Context& ctx) {
  constexpr Endpoint<void> kThing{"GET", "/api/v2/traced", Status::Any(), Wrap::kNone};
  auto r = Call(c, ctx, kThing, {});
  if (!r) return r.error();
  // Endpoint<void> yields no value, so the number only marks success.
  return 1;
}

TEST_F(SDKClientTest, SpanPerRequestAndTraceHeaders) {
  auto rec = std::make_shared<platform::otel::InMemoryRecorder>();
  auto provider = std::make_shared<platform::otel::RecordingTracerProvider>(rec);
  // Request starts a span only when the context's span belongs to a real provider; under a
  // background context alone there would be nothing to record.
  auto [ctx, root] = provider->GetTracer("test")->Start(Context::Background(), "root");
  // The propagator is global to the process, so it is taken away again at the end of the test.
  platform::otel::SetTextMapPropagator(std::make_shared<platform::otel::TraceContextPropagator>());
  struct Case {
    bool trace;
  } cases[] = {{false}, {true}};
  for (const auto& c : cases) {
    ASSERT_FALSE(server().Reset());
    rec->Reset();
    client->Trace = c.trace;
    ASSERT_TRUE(GetThingForTrace(*client, ctx));
    auto spans = rec->Ended();
    // Request ends its span on return, while root is still open here and therefore not among the
    // ended ones.
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_NE(spans[0].name.find("GetThingForTrace"), std::string::npos) << spans[0].name;
    EXPECT_EQ(spans[0].parent, root.SpanContext());
    ASSERT_NE(spans[0].Attribute("http.response.status_code"), nullptr);
    auto recs = Recorded();
    ASSERT_EQ(recs.size(), 1u);
    std::string tp = recs[0].Header("traceparent");
    // Trace decides only about the header; the span is recorded in both cases. The header is in
    // the W3C form, version 00, then trace id, span id and the sampled flag 01, and names the
    // request's own span rather than root.
    if (c.trace) {
      EXPECT_EQ(
          tp, "00-" + spans[0].span_context.TraceID().String() + "-" + spans[0].span_context.SpanID().String() + "-01");
    } else {
      EXPECT_EQ(tp, "");
    }
  }
  platform::otel::SetTextMapPropagator(nullptr);
  root.End();
}

TEST(RequestURLTest, PathResolvesAsAReferenceAgainstTheBase) {
  // Plain absolute paths take a shorter road than other references; every
  // path must end at the URL that resolving it as a reference gives.
  const char* bases[] = {"http://127.0.0.1:1", "http://u@127.0.0.1:1/base/dir?q=1#f", "HTTP://127.0.0.1:1/"};
  // Paths from both roads: "/file.tar.gz" and "/api/v2/users?" are taken as they are, the latter
  // keeping its bare question mark. "/.well-known/x" goes through the full parse because a dot
  // follows a slash, "/a:b" because of the colon, though a colon within a query is accepted.
  // "//other:2/p" names another host and must not be mistaken for an absolute path.
  const char* paths[] = {"/api/v2/users/me",
                         "/api/v2/users?limit=5&q=name:x/y",
                         "/api/v2/users?",
                         "/",
                         "/a/./b/../c",
                         "/a/.",
                         "/.well-known/x",
                         "/file.tar.gz",
                         "/a b",
                         "/caf\xc3\xa9",
                         "/x%2Fy",
                         "/x?a b",
                         "/x?\xc3\xa9",
                         "/x#frag",
                         "//other:2/p",
                         "rel/path?x",
                         "?only",
                         "",
                         "/a:b",
                         "/A-Z_a~z"};
  for (const char* b : bases) {
    auto base = *http::URL::Parse(b);
    Client c(base, std::make_shared<http::Client>());
    for (const char* p : paths) {
      auto ref = http::URL::Parse(p);
      ASSERT_TRUE(ref) << p;
      const std::string want = base.ResolveReference(*ref).String();
      std::string got;
      // Options run after the URL is resolved and before the send, so this one can record the
      // result and then point the request at a closed port, keeping hosts such as "other" from
      // being contacted. If Request failed before the options ran, got would stay empty and the
      // comparison would fail.
      auto r = c.Request(Context::Background(), "GET", p, {}, {[&](http::Request& req) {
                           got = req.url.String();
                           req.url = *http::URL::Parse("http://127.0.0.1:1/");
                         }});
      EXPECT_FALSE(r);
      EXPECT_EQ(got, want) << b << " + " << p;
    }
  }
}

// What follows the last newline counts as a line even when empty: "a\nb\n" splits into "a", "b"
// and "", giving three prefixed lines. The result therefore always ends in a newline, and empty
// input still gives one line.
TEST(PrefixLinesTest, EveryLineGetsThePrefix) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"a\nb\n", "p a\np b\np \n"},
      {"a", "p a\n"},
      {"", "p \n"},
      {"x\r\n\r\n", "p x\r\np \r\np \n"},
  };
  for (const auto& c : cases) EXPECT_EQ(prefixLines("p ", c.in), c.want) << c.in;
}

}  // namespace
}  // namespace vorlasdk

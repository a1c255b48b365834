/*
 * Tests IDs, span contexts, the default and recording tracer providers, trace context propagation
 * and the HTTP attribute helpers. Most span tests start spans through the global provider and then
 * read either the live span or the finished copies in the recorder. The provider and the
 * propagator are process-wide, so a test that installs its own has to put the default back, or the
 * tests of the default behaviour would depend on the order of execution.
 */
#include <gtest/gtest.h>

#include "platform/base/errors.h"
#include "platform/otel/httpconv.h"
#include "platform/otel/propagation.h"
#include "platform/otel/recorder.h"
#include "platform/otel/trace.h"

namespace platform::otel {
namespace {

// The IDs must stay lower-case hex of exactly 32 and 16 digits, since SampleContext dereferences
// the FromHex results without checking them.
const char kTrace[] = "4bf92f3577b34da6a3ce929d0e0e4736";
const char kSpan[] = "00f067aa0ba902b7";

// The same IDs each time, so tests can compare against kTrace and kSpan; only the sampled flag and
// the tracestate vary.
SpanContext SampleContext(bool sampled = true, std::string state = {}) {
  return SpanContext(*TraceID::FromHex(kTrace), *SpanID::FromHex(kSpan), TraceFlags().WithSampled(sampled),
                     std::move(state));
}

// Installs a recording provider for one test and restores the default.
class RecordingFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    recorder_ = std::make_shared<InMemoryRecorder>();
    // The provider shares recorder_ with the fixture, which is how a test sees the spans that
    // ended. Tests must fetch their tracer after this point.
    SetTracerProvider(std::make_shared<RecordingTracerProvider>(recorder_));
  }
  // Runs even when an ASSERT in the test body has failed, so the recording provider does not leak
  // into later tests.
  void TearDown() override { SetTracerProvider(nullptr); }
  std::shared_ptr<InMemoryRecorder> recorder_;
};

TEST(IDs, HexAndValidity) {
  EXPECT_FALSE(TraceID().IsValid());
  EXPECT_FALSE(SpanID().IsValid());
  // A default ID is all zeros and still prints at full width, even though it is not valid.
  EXPECT_EQ(TraceID().String(), std::string(32, '0'));
  EXPECT_EQ(TraceID::FromHex(kTrace)->String(), kTrace);
  EXPECT_EQ(SpanID::FromHex(kSpan)->String(), kSpan);
  EXPECT_TRUE(SpanID::FromHex(kSpan)->IsValid());
  EXPECT_FALSE(TraceID::FromHex("4BF92F3577B34DA6A3CE929D0E0E4736"));  // upper case
  EXPECT_FALSE(SpanID::FromHex("00f067aa0ba902b"));                    // short
  // The right length with one character that is not hex, so it fails on content and not on size as
  // the line above does.
  EXPECT_FALSE(SpanID::FromHex("00f067aa0ba902bz"));
  EXPECT_EQ(TraceFlags(1).String(), "01");
  // Printing keeps all eight bits; reducing them to the sampled bit is left to the propagator.
  EXPECT_EQ(TraceFlags(0xab).String(), "ab");

  SpanContext empty;
  EXPECT_FALSE(empty.IsValid());
  EXPECT_FALSE(empty.IsSampled());
  SpanContext sc = SampleContext();
  EXPECT_TRUE(sc.IsValid());
  EXPECT_TRUE(sc.IsSampled());
  // A good trace ID alone is not enough: with a zero span ID the context is invalid.
  EXPECT_FALSE(SpanContext(sc.TraceID(), SpanID()).IsValid());
}

// Covers the provider that is active when none was set: calls on its spans have no effect, yet a
// parent's identity still passes through.
TEST(Noop, DefaultProviderRecordsNothingAndKeepsParent) {
  auto tracer = GetTracerProvider()->GetTracer("t");
  auto [ctx, span] = tracer->Start(Context::Background(), "root");
  EXPECT_FALSE(span.IsRecording());
  EXPECT_FALSE(span.SpanContext().IsValid());
  // None of these calls may crash or leave a trace; the empty name below shows that SetName was
  // dropped.
  span.SetName("x");
  span.SetAttributes({{"k", 1}});
  span.SetStatus(StatusCode::kError, "bad");
  span.RecordError(New("boom"));
  span.End();
  EXPECT_EQ(span.Name(), "");

  // With a valid parent, the non-recording child reports the parent's own trace and span IDs
  // instead of new ones, so an incoming trace can be passed on by a process that records nothing.
  Context remote = ContextWithRemoteSpanContext(Context::Background(), SampleContext());
  auto [child_ctx, child] = tracer->Start(remote, "child");
  EXPECT_FALSE(child.IsRecording());
  EXPECT_EQ(child.SpanContext().TraceID().String(), kTrace);
  EXPECT_EQ(child.SpanContext().SpanID().String(), kSpan);
  EXPECT_EQ(SpanContextFromContext(child_ctx).SpanID().String(), kSpan);
  EXPECT_EQ(child.TracerProvider(), NoopTracerProvider());
}

TEST(SpanInContext, BindingAndRemoval) {
  // A default-constructed Context and Background() must both cope with having no span.
  EXPECT_FALSE(SpanFromContext(Context()).SpanContext().IsValid());
  EXPECT_FALSE(SpanContextFromContext(Context::Background()).IsValid());

  Context with = ContextWithRemoteSpanContext(Context::Background(), SampleContext());
  SpanContext got = SpanContextFromContext(with);
  EXPECT_TRUE(got.IsValid());
  EXPECT_TRUE(got.IsRemote());

  static const ContextKey<int> kKey{"test"};
  // The value is added on top of the span, so removing the span has to leave newer entries
  // readable.
  Context valued = WithValue(with, kKey, 7);
  Context without = ContextWithoutSpan(valued);
  EXPECT_FALSE(SpanContextFromContext(without).IsValid());
  // Fatal on purpose, as the next line dereferences the pointer.
  ASSERT_NE(without.Get(kKey), nullptr);
  EXPECT_EQ(*without.Get(kKey), 7);
  // The original context is unchanged.
  EXPECT_TRUE(SpanContextFromContext(valued).IsValid());
}

// Follows three generations of spans through the recorder and checks how their IDs link, what End
// freezes, and how repeated attributes are merged.
TEST_F(RecordingFixture, ParentAndChildIDs) {
  auto tracer = GetTracerProvider()->GetTracer("vorlad");
  auto [ctx1, root] = tracer->Start(Context::Background(), "root", {{"a", "x"}}, SpanKind::kServer);
  auto [ctx2, child] = tracer->Start(ctx1, "child");
  EXPECT_TRUE(root.IsRecording());
  EXPECT_TRUE(root.SpanContext().IsValid());
  EXPECT_TRUE(root.SpanContext().IsSampled());
  EXPECT_EQ(child.SpanContext().TraceID(), root.SpanContext().TraceID());
  EXPECT_NE(child.SpanContext().SpanID(), root.SpanContext().SpanID());
  // The span's provider is the one that made it, so helpers that start
  // children from the current span keep recording.
  auto [ctx3, grandchild] = child.TracerProvider()->GetTracer("x")->Start(ctx2, "grandchild");
  EXPECT_EQ(grandchild.SpanContext().TraceID(), root.SpanContext().TraceID());

  child.SetStatus(StatusCode::kError, "failed");
  child.RecordError(New("boom"));
  // The same key twice in one call: the later value wins, so a single attribute "n" with value 2
  // is expected below.
  child.SetAttributes({{"n", 1}, {"n", 2}});
  // The recorder lists spans in the order they end, so this sequence fixes the indexes below:
  // grandchild 0, child 1, root 2.
  grandchild.End();
  child.End();
  child.End();  // a second End is ignored
  EXPECT_FALSE(child.IsRecording());
  child.SetName("late");  // ignored after End
  root.End();

  auto ended = recorder_->Ended();
  // Stops the test here if a span is missing or the second End was recorded, before the indexes
  // below go out of range.
  ASSERT_EQ(ended.size(), 3u);
  EXPECT_EQ(ended[0].name, "grandchild");
  EXPECT_EQ(ended[0].parent.SpanID(), child.SpanContext().SpanID());
  EXPECT_EQ(ended[1].name, "child");
  EXPECT_EQ(ended[1].tracer_name, "vorlad");
  EXPECT_EQ(ended[1].parent.SpanID(), root.SpanContext().SpanID());
  EXPECT_EQ(ended[1].status, StatusCode::kError);
  // RecordError came after SetStatus and added an event, but it did not replace the description
  // with "boom".
  EXPECT_EQ(ended[1].status_description, "failed");
  ASSERT_EQ(ended[1].events.size(), 1u);
  EXPECT_EQ(ended[1].events[0].name, "exception");
  ASSERT_EQ(ended[1].attributes.size(), 1u);
  EXPECT_EQ(ended[1].Attribute("n")->ValueString(), "2");
  EXPECT_EQ(ended[2].name, "root");
  EXPECT_FALSE(ended[2].parent.IsValid());
  EXPECT_EQ(ended[2].kind, SpanKind::kServer);
  EXPECT_EQ(ended[2].Attribute("a")->ValueString(), "x");
}

// Starts a local span under an unsampled remote parent and checks what it inherits, then checks
// the precedence between Ok and Error.
TEST_F(RecordingFixture, RemoteParentAndStatusRules) {
  auto tracer = GetTracerProvider()->GetTracer("t");
  Context remote = ContextWithRemoteSpanContext(Context::Background(), SampleContext(false, "a=1"));
  auto [ctx, span] = tracer->Start(remote, "s");
  EXPECT_EQ(span.SpanContext().TraceID().String(), kTrace);
  EXPECT_EQ(span.SpanContext().TraceState(), "a=1");
  // Trace ID and tracestate come from the parent, the remote mark does not: the new span was made
  // here. The recorded parent keeps its mark, as checked further down.
  EXPECT_FALSE(span.SpanContext().IsRemote());

  span.SetStatus(StatusCode::kOk, "ignored for ok");
  span.SetStatus(StatusCode::kError, "too late");  // Ok is final
  span.End();
  auto ended = recorder_->Ended();
  // The span is recorded although its parent was not sampled.
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_TRUE(ended[0].parent.IsRemote());
  EXPECT_EQ(ended[0].status, StatusCode::kOk);
  // The description given with kOk is discarded, and the later error does not supply one either.
  EXPECT_EQ(ended[0].status_description, "");
}

TEST(Propagation, DefaultDoesNothing) {
  MapCarrier c;
  Context ctx = ContextWithRemoteSpanContext(Context::Background(), SampleContext());
  // The context is valid, so an empty carrier shows that the default propagator wrote nothing, not
  // that there was nothing to write.
  GetTextMapPropagator()->Inject(ctx, c);
  EXPECT_TRUE(c.map().empty());
  // Well formed for the same reason: only the default propagator can be the cause of the missing
  // span context.
  MapCarrier in({{"traceparent", std::string("00-") + kTrace + "-" + kSpan + "-01"}});
  EXPECT_FALSE(SpanContextFromContext(GetTextMapPropagator()->Extract(Context::Background(), in)).IsValid());
}

TEST(Propagation, TraceContextRoundTrip) {
  TraceContextPropagator p;
  for (bool sampled : {true, false}) {
    MapCarrier c;
    p.Inject(ContextWithRemoteSpanContext(Context::Background(), SampleContext(sampled, "k1=v1,k2=v2")), c);
    EXPECT_EQ(c.Get("traceparent"), std::string("00-") + kTrace + "-" + kSpan + (sampled ? "-01" : "-00"));
    EXPECT_EQ(c.Get("tracestate"), "k1=v1,k2=v2");
    SpanContext back = SpanContextFromContext(p.Extract(Context::Background(), c));
    // Extract marks what it read as remote, so the expected context needs the mark too before the
    // two compare equal.
    EXPECT_EQ(back, SampleContext(sampled, "k1=v1,k2=v2").WithRemote(true));
  }
  MapCarrier none;
  // Without a valid span context no header is written at all, not even an empty one.
  p.Inject(Context::Background(), none);
  EXPECT_TRUE(none.Keys().empty());
  EXPECT_EQ(p.Fields(), (std::vector<std::string>{"traceparent", "tracestate"}));
}

TEST(Propagation, TraceContextRejectsMalformed) {
  const std::string t = kTrace, s = kSpan;
  // Most entries spoil one detail of the valid 55-character form. Without flags the text has only
  // 52 characters; "ff" is proper hex and needs its own check; in the last entry the character
  // after the flags is 'x' where a dash must stand.
  const std::string bad[] = {
      "",
      "00-" + t + "-" + s,                                 // no flags
      "00-" + t + "-" + s + "-01-extra",                   // version 00 has four parts
      "ff-" + t + "-" + s + "-01",                         // forbidden version
      "0g-" + t + "-" + s + "-01",                         // not hex
      "00-" + std::string(32, '0') + "-" + s + "-01",      // zero trace ID
      "00-" + t + "-" + std::string(16, '0') + "-01",      // zero span ID
      "00-4BF92F3577B34DA6A3CE929D0E0E4736-" + s + "-01",  // upper case
      "00_" + t + "-" + s + "-01",
      "00-" + t + "-" + s + "-0x",
      "01-" + t + "-" + s + "-01x",  // later version needs a dash before more
  };
  TraceContextPropagator p;
  for (const auto& v : bad) {
    MapCarrier c({{"traceparent", v}});
    Context ctx = p.Extract(Context::Background(), c);
    // Prints the offending header, as the loop would otherwise not show which entry was accepted.
    EXPECT_FALSE(SpanContextFromContext(ctx).IsValid()) << v;
  }
  // A later version with more parts is read for what this version knows;
  // unknown flag bits are dropped.
  MapCarrier later({{"traceparent", "01-" + t + "-" + s + "-03-more"}});
  SpanContext sc = SpanContextFromContext(p.Extract(Context::Background(), later));
  EXPECT_TRUE(sc.IsValid());
  // Flags "03" have two bits set; masking with the sampled bit leaves 1.
  EXPECT_EQ(sc.TraceFlags().value(), 1);

  // A malformed tracestate is dropped, the traceparent kept.
  MapCarrier bad_state({{"traceparent", "00-" + t + "-" + s + "-01"}, {"tracestate", "Key=1"}});
  sc = SpanContextFromContext(p.Extract(Context::Background(), bad_state));
  EXPECT_TRUE(sc.IsValid());
  EXPECT_EQ(sc.TraceState(), "");
  MapCarrier ok_state({{"traceparent", "00-" + t + "-" + s + "-01"}, {"tracestate", " a=1 , ,t@s=x y"}});
  // Blanks around members are trimmed and the empty member is skipped, while the blank inside "x
  // y" belongs to the value and stays.
  EXPECT_EQ(SpanContextFromContext(p.Extract(Context::Background(), ok_state)).TraceState(), "a=1,t@s=x y");
}

TEST(Propagation, CompositeAndGlobal) {
  auto tc = std::make_shared<TraceContextPropagator>();
  // Goes through the global setter, so this covers both the composite and the replacement of the
  // default.
  SetTextMapPropagator(std::make_shared<CompositePropagator>(std::vector<std::shared_ptr<TextMapPropagator>>{tc}));
  MapCarrier c;
  GetTextMapPropagator()->Inject(ContextWithRemoteSpanContext(Context::Background(), SampleContext()), c);
  EXPECT_FALSE(c.Get("traceparent").empty());
  // Null brings back the default, which the second half verifies and which the other propagation
  // tests count on.
  SetTextMapPropagator(nullptr);
  MapCarrier d;
  GetTextMapPropagator()->Inject(ContextWithRemoteSpanContext(Context::Background(), SampleContext()), d);
  EXPECT_TRUE(d.map().empty());
}

// Flattens attributes to "key=value;" text in list order, so one string comparison also catches
// extra, missing or reordered entries.
std::string AttrsText(const std::vector<KeyValue>& attrs) {
  std::string out;
  for (const auto& kv : attrs) out += kv.key + "=" + kv.ValueString() + ";";
  return out;
}

// The cases cover a default port taken from the scheme, an explicit port, masked credentials with
// an IPv6 host, and text without "://", which yields no server attributes.
TEST(HTTPConv, RequestAttributes) {
  struct Case {
    const char* method;
    const char* url;
    const char* ua;
    const char* want;
  } cases[] = {
      {"GET", "https://dev.example.com/api/v2/users/me", "vorla-sdk",
       "http.method=GET;http.request.method=GET;url.full=https://dev.example.com/api/v2/users/me;"
       "server.address=dev.example.com;server.port=443;user_agent.original=vorla-sdk;"},
      {"POST", "http://127.0.0.1:3000/x?q=1", "",
       "http.method=POST;http.request.method=POST;url.full=http://127.0.0.1:3000/x?q=1;"
       "server.address=127.0.0.1;server.port=3000;"},
      {"PUT", "https://u:p@[::1]:8443/", "",
       "http.method=PUT;http.request.method=PUT;url.full=https://REDACTED:REDACTED@[::1]:8443/;"
       "server.address=::1;server.port=8443;"},
      {"GET", "not a url", "", "http.method=GET;http.request.method=GET;url.full=not a url;"},
  };
  for (const auto& c : cases) EXPECT_EQ(AttrsText(HTTPClientRequestAttributes(c.method, c.url, c.ua)), c.want);
}

// The cases sit on the borders: 399 and 400 for errors, 99 and 600 for codes out of range. Only
// the latter carry a description.
TEST(HTTPConv, StatusFromCode) {
  struct Case {
    int status;
    StatusCode code;
    const char* desc;
  } cases[] = {
      {200, StatusCode::kUnset, ""},
      {302, StatusCode::kUnset, ""},
      {399, StatusCode::kUnset, ""},
      {400, StatusCode::kError, ""},
      {404, StatusCode::kError, ""},
      {500, StatusCode::kError, ""},
      {99, StatusCode::kError, "Invalid HTTP status code 99"},
      {600, StatusCode::kError, "Invalid HTTP status code 600"},
  };
  for (const auto& c : cases) {
    auto [code, desc] = HTTPClientSpanStatus(c.status);
    EXPECT_EQ(code, c.code) << c.status;
    EXPECT_EQ(desc, c.desc) << c.status;
  }
  EXPECT_EQ(HTTPResponseStatusAttribute(201).key, "http.response.status_code");
}

TEST_F(RecordingFixture, ClientResponseOnSpan) {
  auto [ctx, span] = GetTracerProvider()->GetTracer("t")->Start(
      Context::Background(), "req", HTTPClientRequestAttributes("GET", "http://h/"), SpanKind::kClient);
  // Must come before End, since changes to an ended span are ignored.
  SetHTTPClientResponse(span, 404);
  span.End();
  auto ended = recorder_->Ended();
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0].status, StatusCode::kError);
  EXPECT_EQ(ended[0].Attribute("http.response.status_code")->ValueString(), "404");
  // The URL names no port, so 80 comes from the http scheme.
  EXPECT_EQ(ended[0].Attribute("server.port")->ValueString(), "80");
}

}  // namespace
}  // namespace platform::otel

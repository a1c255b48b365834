/*
 * Drives the span helpers against an in-memory recording provider and reads back what has ended.
 * The fixture installs the provider process-wide, Traced() opens a root span on it, and the
 * helpers then derive their spans from the context that came with the root. Ended spans are listed
 * in the order they end, so the tests end the child before the root and look for the child at
 * index 0. The name tests at the bottom need no provider and run outside the fixture.
 */
#include "vorlad/tracing/tracing.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/otel/recorder.h"

namespace vorlad::tracing {
namespace {

namespace otel = platform::otel;
using platform::Context;

// Installs a recording provider for one test and removes it afterwards.
class TracingTest : public ::testing::Test {
 protected:
  // A new recorder per test keeps the exact counts of ended spans independent of the tests that
  // ran before.
  void SetUp() override {
    recorder_ = std::make_shared<otel::InMemoryRecorder>();
    provider_ = std::make_shared<otel::RecordingTracerProvider>(recorder_);
    otel::SetTracerProvider(provider_);
  }
  void TearDown() override { otel::SetTracerProvider(nullptr); }

  // A context whose current span records, as a traced request's would.
  std::pair<Context, otel::Span> Traced() { return provider_->GetTracer("test")->Start(Context::Background(), "root"); }

  std::shared_ptr<otel::InMemoryRecorder> recorder_;
  std::shared_ptr<otel::RecordingTracerProvider> provider_;
};

TEST_F(TracingTest, ChildOfCurrentSpanOnDefaultTracer) {
  auto [root_ctx, root] = Traced();
  auto [ctx, span] = StartSpanWithName(root_ctx, "child", {{{"k", "v"}}, otel::SpanKind::kClient});
  EXPECT_TRUE(span.IsRecording());
  // The returned context has to carry the returned span itself; otherwise spans started from ctx
  // would hang off the wrong parent.
  EXPECT_EQ(otel::SpanFromContext(ctx).SpanContext(), span.SpanContext());
  span.End();
  root.End();

  auto ended = recorder_->Ended();
  ASSERT_EQ(ended.size(), 2u);
  EXPECT_EQ(ended[0].name, "child");
  EXPECT_EQ(ended[0].tracer_name, "vorlad");
  EXPECT_EQ(ended[0].kind, otel::SpanKind::kClient);
  EXPECT_EQ(ended[0].parent, root.SpanContext());
  // Stops the test on a null pointer, since the next line dereferences it.
  ASSERT_NE(ended[0].Attribute("k"), nullptr);
  EXPECT_EQ(ended[0].Attribute("k")->ValueString(), "v");
}

TEST_F(TracingTest, TracerNameFromContext) {
  auto [root_ctx, root] = Traced();
  auto [ctx, span] = StartSpanWithName(WithTracerName(root_ctx, "vorlasdk"), "named");
  span.End();
  root.End();
  auto ended = recorder_->Ended();
  ASSERT_FALSE(ended.empty());
  EXPECT_EQ(ended[0].tracer_name, "vorlasdk");
}

TEST_F(TracingTest, UntracedContextRecordsNothing) {
  // The process-wide provider records, but the context carries no span.
  auto [ctx, span] = StartSpanWithName(Context::Background(), "lost");
  EXPECT_FALSE(span.IsRecording());
  span.End();
  EXPECT_TRUE(recorder_->Ended().empty());
}

TEST_F(TracingTest, RunWithoutSpanHidesCurrentSpan) {
  auto [root_ctx, root] = Traced();
  // Shows that the callback was called; without it, a helper that never ran fn would skip the
  // expectations inside and still pass.
  bool ran = false;
  RunWithoutSpan(root_ctx, [&](const Context& inner) {
    ran = true;
    EXPECT_FALSE(otel::SpanFromContext(inner).IsRecording());
    EXPECT_FALSE(otel::SpanContextFromContext(inner).IsValid());
    auto [c, s] = StartSpanWithName(inner, "inside");
    EXPECT_FALSE(s.IsRecording());
    s.End();
  });
  EXPECT_TRUE(ran);
  root.End();
  // Only the root is left: "inside" was started and ended too, but on the no-op span's provider.
  ASSERT_EQ(recorder_->Ended().size(), 1u);
  EXPECT_EQ(recorder_->Ended()[0].name, "root");
}

std::string OwnName() { return FuncNameSkip(0); }

// StartSpan's default argument is evaluated where the call is written, inside Fetch, so the span
// gets the class-qualified name of this method.
struct Widget {
  std::pair<Context, otel::Span> Fetch(const Context& ctx) { return StartSpan(ctx); }
};

TEST_F(TracingTest, StartSpanIsNamedAfterCaller) {
  auto [root_ctx, root] = Traced();
  auto [ctx, span] = Widget().Fetch(root_ctx);
  span.End();
  root.End();
  ASSERT_EQ(recorder_->Ended().size(), 2u);
  EXPECT_EQ(recorder_->Ended()[0].name, "vorlad::tracing::{anonymous}::Widget::Fetch");
}

TEST(FuncNameSkip, NamesCallerWithoutSignature) {
  EXPECT_EQ(OwnName(), "vorlad::tracing::{anonymous}::OwnName");
  EXPECT_EQ(FuncNameSkip(1), "");
  EXPECT_EQ(FuncNameSkip(-1), "");
}

TEST(FunctionNameOf, Signatures) {
  struct Case {
    const char* sig;
    const char* want;
  };
  // The rows hold delimiters that also occur inside names and types: a cut at the first space
  // would break "std::vector<int> >" and "operator bool", and one at the first parenthesis would
  // lose the "()" of "operator()".
  const Case cases[] = {
      {"int main()", "main"},
      {"platform::Result<vorlasdk::User> vorlasdk::Client::User(const platform::Context&, "
       "std::string_view)",
       "vorlasdk::Client::User"},
      {"std::map<int, std::vector<int> > ns::F(int) const", "ns::F"},
      {"void ns::G(T) [with T = std::pair<int, int>]", "ns::G"},
      {"ns::Client::Client(std::string)", "ns::Client::Client"},
      {"ns::Client::~Client()", "ns::Client::~Client"},
      {"bool ns::V::operator()(int) const", "ns::V::operator()"},
      {"bool ns::operator<(const A&, const A&)", "ns::operator<"},
      {"ns::V::operator bool() const", "ns::V::operator bool"},
      {"const char* ns::Name()", "ns::Name"},
      {"ns::F(int)::<lambda()>", "ns::F"},
      {"a/b/c.Func", "a/b/c.Func"},
  };
  for (const auto& c : cases) EXPECT_EQ(FunctionNameOf(c.sig), c.want) << c.sig;
}

}  // namespace
}  // namespace vorlad::tracing

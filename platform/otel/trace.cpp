/*
 * Parses and prints trace identifiers, forwards calls on a Span handle to its implementation, and
 * ties spans to contexts. It also supplies the tracing used when nothing records: the no-op tracer
 * takes the span context found in the caller's context and wraps it in a span that ignores
 * changes. The process-wide provider starts as that no-op one and is read and replaced under a
 * single mutex. The current span is stored in a context under one private key, which both the
 * writing and the reading helpers use.
 */
#include "platform/otel/trace.h"

#include <atomic>
#include <mutex>

#include "platform/base/encoding.h"
#include "platform/base/format.h"

namespace platform::otel {

namespace {

template <size_t N>
std::string HexOf(const std::array<uint8_t, N>& b) {
  return platform::HexEncode(b.data(), N);
}

// Upper-case digits give -1 like any other bad character, so IDs are accepted only in the form
// that String prints.
int LowerHexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

template <size_t N>
bool ParseHex(std::string_view hex, std::array<uint8_t, N>* out) {
  // The length must match exactly, so out is filled completely on success. On failure it may be
  // partly written and must not be used. For the pair "4b", hi is 4 and lo is 11, giving 4 * 16 +
  // 11 = 75.
  if (hex.size() != 2 * N) return false;
  for (size_t i = 0; i < N; ++i) {
    int hi = LowerHexValue(hex[2 * i]);
    int lo = LowerHexValue(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    (*out)[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return true;
}

template <size_t N>
bool AnyNonZero(const std::array<uint8_t, N>& b) {
  for (uint8_t c : b)
    if (c != 0) return true;
  return false;
}

// A span that only carries a span context; every mutation is dropped.
class NonRecordingSpan final : public SpanImpl {
 public:
  explicit NonRecordingSpan(otel::SpanContext sc) : sc_(std::move(sc)) {}
  // The otel:: prefix is needed because, inside the class, the plain name SpanContext means this
  // method.
  otel::SpanContext SpanContext() const override { return sc_; }
  bool IsRecording() const override { return false; }
  std::string Name() const override { return {}; }
  void SetName(std::string) override {}
  void SetAttributes(std::vector<KeyValue>) override {}
  void SetStatus(StatusCode, std::string) override {}
  void RecordError(const Error&, std::vector<KeyValue>) override {}
  void End() override {}
  std::shared_ptr<otel::TracerProvider> TracerProvider() const override { return NoopTracerProvider(); }

 private:
  const otel::SpanContext sc_;
};

class NoopTracer final : public Tracer {
 public:
  std::pair<Context, Span> Start(const Context& ctx, std::string_view, std::vector<KeyValue>, SpanKind) override {
    // Keep the parent's identity so that propagation and log correlation
    // still work through code that only has the no-op provider.
    Span span = Span::NonRecording(SpanContextFromContext(ctx));
    return {ContextWithSpan(ctx, span), span};
  }
};

class NoopProvider final : public TracerProvider {
 public:
  // The no-op tracer has no state, so one instance serves every name.
  std::shared_ptr<Tracer> GetTracer(std::string_view) override { return tracer_; }

 private:
  const std::shared_ptr<Tracer> tracer_ = std::make_shared<NoopTracer>();
};

// Must be held while the reference from GlobalProvider is read or assigned. The pointer itself is
// a function-local static, so it is set up on first use, even if that happens during another
// file's static initialization.
std::mutex g_provider_mu;
std::shared_ptr<TracerProvider>& GlobalProvider() {
  static std::shared_ptr<TracerProvider> p = NoopTracerProvider();
  return p;
}

const ContextKey<Span> kSpanKey{"otel.span"};

}  // namespace

std::optional<TraceID> TraceID::FromHex(std::string_view hex) {
  // Left uninitialized, as it is read only after ParseHex has filled it. All zeros parse
  // successfully here; IsValid is what rejects them.
  std::array<uint8_t, 16> b;
  if (!ParseHex(hex, &b)) return std::nullopt;
  return TraceID(b);
}
bool TraceID::IsValid() const { return AnyNonZero(b_); }
std::string TraceID::String() const { return HexOf(b_); }

std::optional<SpanID> SpanID::FromHex(std::string_view hex) {
  std::array<uint8_t, 8> b;
  if (!ParseHex(hex, &b)) return std::nullopt;
  return SpanID(b);
}
bool SpanID::IsValid() const { return AnyNonZero(b_); }
std::string SpanID::String() const { return HexOf(b_); }

std::string TraceFlags::String() const { return HexOf(std::array<uint8_t, 1>{v_}); }

std::string KeyValue::ValueString() const {
  struct Visitor {
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(int64_t i) const { return std::to_string(i); }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(double d) const { return Sprintf("%v", d); }
  };
  return std::visit(Visitor{}, value);
}

std::string_view StatusCodeString(StatusCode c) {
  switch (c) {
    case StatusCode::kUnset: return "Unset";
    case StatusCode::kError: return "Error";
    case StatusCode::kOk: return "Ok";
  }
  // Reached only for a number cast to StatusCode that matches no enumerator.
  return "Unset";
}

Span Span::NonRecording(const otel::SpanContext& sc) { return Span(std::make_shared<NonRecordingSpan>(sc)); }

// A default-constructed Span has a null impl_, so each forwarding method checks it first. Getters
// then return an empty or no-op result, and setters do nothing.
otel::SpanContext Span::SpanContext() const { return impl_ ? impl_->SpanContext() : otel::SpanContext(); }
bool Span::IsRecording() const { return impl_ && impl_->IsRecording(); }
std::string Span::Name() const { return impl_ ? impl_->Name() : std::string(); }
void Span::SetName(std::string name) {
  if (impl_) impl_->SetName(std::move(name));
}
void Span::SetAttributes(std::vector<KeyValue> attrs) {
  if (impl_) impl_->SetAttributes(std::move(attrs));
}
void Span::SetStatus(StatusCode code, std::string description) {
  if (impl_) impl_->SetStatus(code, std::move(description));
}
// A null error is dropped here, so implementations can dereference err without a check of their
// own.
void Span::RecordError(const Error& err, std::vector<KeyValue> attrs) {
  if (impl_ && err) impl_->RecordError(err, std::move(attrs));
}
void Span::End() {
  if (impl_) impl_->End();
}
std::shared_ptr<otel::TracerProvider> Span::TracerProvider() const {
  return impl_ ? impl_->TracerProvider() : NoopTracerProvider();
}

std::shared_ptr<TracerProvider> NoopTracerProvider() {
  static const std::shared_ptr<TracerProvider> p = std::make_shared<NoopProvider>();
  return p;
}

// Returns a copy of the pointer, so a caller's provider stays alive if another thread replaces the
// global one. Tracers obtained earlier keep using the provider they came from.
std::shared_ptr<TracerProvider> GetTracerProvider() {
  std::lock_guard<std::mutex> l(g_provider_mu);
  return GlobalProvider();
}

void SetTracerProvider(std::shared_ptr<TracerProvider> provider) {
  std::lock_guard<std::mutex> l(g_provider_mu);
  GlobalProvider() = provider ? std::move(provider) : NoopTracerProvider();
}

Context ContextWithSpan(const Context& ctx, Span span) { return WithValue(ctx, kSpanKey, std::move(span)); }

Context ContextWithRemoteSpanContext(const Context& ctx, const SpanContext& sc) {
  return ContextWithSpan(ctx, Span::NonRecording(sc.WithRemote(true)));
}

// Stores an empty handle under the span key instead of removing anything. SpanFromContext then
// finds this handle before the outer span.
Context ContextWithoutSpan(const Context& ctx) { return ContextWithSpan(ctx, Span()); }

Span SpanFromContext(const Context& ctx) {
  if (!ctx) return Span();
  const Span* s = ctx.Get(kSpanKey);
  return s ? *s : Span();
}

SpanContext SpanContextFromContext(const Context& ctx) { return SpanFromContext(ctx).SpanContext(); }

}  // namespace platform::otel

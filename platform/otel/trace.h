// Distributed tracing in the OpenTelemetry model: trace and span identifiers,
// span contexts, spans, tracers and the process-wide tracer provider, and the
// binding of the current span to a platform::Context.
//
//   auto [ctx2, span] = otel::GetTracerProvider()->GetTracer("vorlad")->Start(ctx, "GetUser");
//   ...
//   span.End();
//
// The default provider records nothing: its spans carry the parent's span
// context and are otherwise inert, so instrumented code costs little until a
// recording provider is installed (recorder.h has one for tests).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/base/context.h"
#include "platform/base/errors.h"

namespace platform::otel {

// 16 bytes naming one trace. The all-zero ID is invalid.
class TraceID {
 public:
  TraceID() = default;
  explicit TraceID(const std::array<uint8_t, 16>& bytes) : b_(bytes) {}
  // Parses 32 lower-case hex digits; nullopt for anything else.
  static std::optional<TraceID> FromHex(std::string_view hex);

  bool IsValid() const;
  // 32 lower-case hex digits.
  std::string String() const;
  const std::array<uint8_t, 16>& bytes() const { return b_; }

  friend bool operator==(const TraceID&, const TraceID&) = default;

 private:
  std::array<uint8_t, 16> b_{};
};

// 8 bytes naming one span within a trace. The all-zero ID is invalid.
class SpanID {
 public:
  SpanID() = default;
  explicit SpanID(const std::array<uint8_t, 8>& bytes) : b_(bytes) {}
  // Parses 16 lower-case hex digits; nullopt for anything else.
  static std::optional<SpanID> FromHex(std::string_view hex);

  bool IsValid() const;
  // 16 lower-case hex digits.
  std::string String() const;
  const std::array<uint8_t, 8>& bytes() const { return b_; }

  friend bool operator==(const SpanID&, const SpanID&) = default;

 private:
  std::array<uint8_t, 8> b_{};
};

// The W3C trace flags byte; only the sampled bit has a meaning today.
class TraceFlags {
 public:
  static constexpr uint8_t kSampled = 0x01;

  constexpr TraceFlags() = default;
  constexpr explicit TraceFlags(uint8_t v) : v_(v) {}

  constexpr bool IsSampled() const { return (v_ & kSampled) != 0; }
  constexpr TraceFlags WithSampled(bool sampled) const {
    return TraceFlags(sampled ? (v_ | kSampled) : (v_ & ~kSampled));
  }
  constexpr uint8_t value() const { return v_; }
  // Two lower-case hex digits.
  std::string String() const;

  friend bool operator==(const TraceFlags&, const TraceFlags&) = default;

 private:
  uint8_t v_ = 0;
};

// The identity of a span as it travels between processes and into log
// entries. A default-constructed SpanContext is the empty span context.
class SpanContext {
 public:
  SpanContext() = default;
  SpanContext(otel::TraceID trace_id, otel::SpanID span_id, otel::TraceFlags flags = {}, std::string trace_state = {},
              bool remote = false)
      : trace_id_(trace_id), span_id_(span_id), flags_(flags), trace_state_(std::move(trace_state)), remote_(remote) {}

  const otel::TraceID& TraceID() const { return trace_id_; }
  const otel::SpanID& SpanID() const { return span_id_; }
  otel::TraceFlags TraceFlags() const { return flags_; }
  // The W3C "tracestate" text, as received or inherited.
  const std::string& TraceState() const { return trace_state_; }
  // True when the context was extracted from a peer's request.
  bool IsRemote() const { return remote_; }

  // Both IDs are valid.
  bool IsValid() const { return trace_id_.IsValid() && span_id_.IsValid(); }
  bool IsSampled() const { return flags_.IsSampled(); }

  SpanContext WithRemote(bool remote) const {
    SpanContext c = *this;
    c.remote_ = remote;
    return c;
  }

  friend bool operator==(const SpanContext&, const SpanContext&) = default;

 private:
  otel::TraceID trace_id_;
  otel::SpanID span_id_;
  otel::TraceFlags flags_;
  std::string trace_state_;
  bool remote_ = false;
};

// One span attribute: a key and a string, integer, boolean or double value.
struct KeyValue {
  using Value = std::variant<std::string, int64_t, bool, double>;
  std::string key;
  Value value;

  KeyValue(std::string k, std::string v) : key(std::move(k)), value(std::move(v)) {}
  KeyValue(std::string k, std::string_view v) : key(std::move(k)), value(std::string(v)) {}
  KeyValue(std::string k, const char* v) : key(std::move(k)), value(std::string(v)) {}
  KeyValue(std::string k, bool v) : key(std::move(k)), value(v) {}
  KeyValue(std::string k, double v) : key(std::move(k)), value(v) {}
  // Every other integer type widens to int64.
  template <class I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>, int> = 0>
  KeyValue(std::string k, I v) : key(std::move(k)), value(static_cast<int64_t>(v)) {}

  // The value as text, as exporters and tests print it.
  std::string ValueString() const;

  friend bool operator==(const KeyValue&, const KeyValue&) = default;
};

// A span's outcome. The numbering follows OpenTelemetry's (Unset 0, Error 1, Ok 2).
enum class StatusCode { kUnset = 0, kError = 1, kOk = 2 };
// "Unset", "Error" or "Ok".
std::string_view StatusCodeString(StatusCode c);

enum class SpanKind { kInternal, kServer, kClient, kProducer, kConsumer };

class TracerProvider;

// The implementation behind a Span handle. Implementations must be safe to
// use from several threads.
class SpanImpl {
 public:
  virtual ~SpanImpl() = default;
  virtual otel::SpanContext SpanContext() const = 0;
  virtual bool IsRecording() const = 0;
  virtual std::string Name() const = 0;
  virtual void SetName(std::string name) = 0;
  virtual void SetAttributes(std::vector<KeyValue> attrs) = 0;
  virtual void SetStatus(StatusCode code, std::string description) = 0;
  virtual void RecordError(const Error& err, std::vector<KeyValue> attrs) = 0;
  virtual void End() = 0;
  virtual std::shared_ptr<otel::TracerProvider> TracerProvider() const = 0;
};

// A shared handle to one span. Copies refer to the same span. A
// default-constructed Span is non-recording and carries the empty span
// context; every mutation on a non-recording span is ignored.
class Span {
 public:
  Span() = default;
  explicit Span(std::shared_ptr<SpanImpl> impl) : impl_(std::move(impl)) {}
  // A non-recording span that only carries `sc` (a parent from a peer, or
  // the parent seen by a tracer that records nothing).
  static Span NonRecording(const otel::SpanContext& sc);

  otel::SpanContext SpanContext() const;
  // True until End for spans of a recording provider; always false otherwise.
  bool IsRecording() const;
  std::string Name() const;
  void SetName(std::string name);
  void SetAttributes(std::vector<KeyValue> attrs);
  // An Ok status is final; a later Error or Unset does not replace it, and
  // the description is kept only for Error (as OpenTelemetry does).
  void SetStatus(StatusCode code, std::string description = {});
  // Adds an "exception" event with the error's type and message. It does not
  // change the status: callers that consider the error fatal call SetStatus.
  void RecordError(const Error& err, std::vector<KeyValue> attrs = {});
  // Ends the span; later calls are ignored.
  void End();
  // The provider that made the span (the no-op provider for spans that did
  // not come from a recording provider).
  std::shared_ptr<otel::TracerProvider> TracerProvider() const;

  const std::shared_ptr<SpanImpl>& impl() const { return impl_; }

 private:
  std::shared_ptr<SpanImpl> impl_;
};

// Starts spans. Safe for concurrent use.
class Tracer {
 public:
  virtual ~Tracer() = default;
  // Starts a span named `name` as a child of the span current in `ctx` (a
  // root span when there is none) and returns a context holding the new
  // span, and the span. The caller must End it.
  virtual std::pair<Context, Span> Start(const Context& ctx, std::string_view name,
                                         std::vector<KeyValue> attributes = {},
                                         SpanKind kind = SpanKind::kInternal) = 0;
};

// Hands out tracers by instrumentation name. Safe for concurrent use.
class TracerProvider {
 public:
  virtual ~TracerProvider() = default;
  virtual std::shared_ptr<Tracer> GetTracer(std::string_view name) = 0;
};

// A provider whose spans record nothing and carry their parent's span context.
std::shared_ptr<TracerProvider> NoopTracerProvider();

// The process-wide provider; the no-op provider until one is set.
std::shared_ptr<TracerProvider> GetTracerProvider();
// Replaces the process-wide provider; nullptr restores the no-op provider.
void SetTracerProvider(std::shared_ptr<TracerProvider> provider);

// A context whose current span is `span`.
Context ContextWithSpan(const Context& ctx, Span span);
// A context whose current span is a non-recording span carrying `sc`, marked
// remote (what propagators produce from a peer's headers).
Context ContextWithRemoteSpanContext(const Context& ctx, const SpanContext& sc);
// A context that hides the current span of `ctx`: SpanFromContext on it gives
// the empty non-recording span. Values and cancellation of `ctx` remain.
Context ContextWithoutSpan(const Context& ctx);
// The current span of `ctx`; the empty non-recording span when there is none
// (or when `ctx` is the missing context).
Span SpanFromContext(const Context& ctx);
// SpanFromContext(ctx).SpanContext().
SpanContext SpanContextFromContext(const Context& ctx);

}  // namespace platform::otel

/*
 * Records spans while they run and hands a finished copy of each to the provider's processor, if
 * it has one. A tracer's Start reads the parent from the context, picks the IDs and returns a new
 * context holding the span. Later calls change the span's data under its own mutex until End
 * freezes it and passes a snapshot to OnEnd. Spans and tracers hold a pointer to their provider,
 * which is how End finds the processor.
 */
#include "platform/otel/recorder.h"

#include <openssl/rand.h>

#include <optional>

namespace platform::otel {

namespace {

// Random non-zero bytes; nullopt when the generator fails (it cannot be
// seeded), as IDs that might repeat would merge unrelated traces.
template <size_t N>
std::optional<std::array<uint8_t, N>> RandomNonZero() {
  // An all-zero draw would be an invalid ID, so it is thrown away and drawn again, up to eight
  // times. A failed RAND_bytes is not retried.
  std::array<uint8_t, N> b{};
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (RAND_bytes(b.data(), static_cast<int>(N)) != 1) return std::nullopt;
    for (uint8_t c : b)
      if (c != 0) return b;
  }
  return std::nullopt;
}

// mu_ guards data_ and ended_, and once ended_ is set the setters change nothing. Where a
// shared_ptr owns the provider, provider_ keeps it alive for a span that outlasts the caller's own
// reference.
class RecordingSpan final : public SpanImpl {
 public:
  RecordingSpan(std::shared_ptr<RecordingTracerProvider> provider, SpanData data)
      : provider_(std::move(provider)), data_(std::move(data)) {}

  // Needs no lock: the span context is fixed at construction and no method here changes it.
  otel::SpanContext SpanContext() const override { return data_.span_context; }
  bool IsRecording() const override {
    std::lock_guard<std::mutex> l(mu_);
    return !ended_;
  }
  std::string Name() const override {
    std::lock_guard<std::mutex> l(mu_);
    return data_.name;
  }
  void SetName(std::string name) override {
    std::lock_guard<std::mutex> l(mu_);
    if (!ended_) data_.name = std::move(name);
  }
  void SetAttributes(std::vector<KeyValue> attrs) override {
    std::lock_guard<std::mutex> l(mu_);
    if (ended_) return;
    for (auto& kv : attrs) SetOne(std::move(kv));
  }
  void SetStatus(StatusCode code, std::string description) override {
    std::lock_guard<std::mutex> l(mu_);
    // Ok is final and Unset is ignored, but Error can still give way to Ok or to a newer Error.
    // After Error with "timeout" and then Ok, the status is Ok and the description is empty.
    if (ended_ || data_.status == StatusCode::kOk) return;
    if (code == StatusCode::kUnset) return;
    data_.status = code;
    data_.status_description = code == StatusCode::kError ? std::move(description) : std::string();
  }
  // Dereferences err, so it must not be null; Span::RecordError filters that out before calling.
  // Repeated keys in attrs are kept as they are, unlike in SetAttributes.
  void RecordError(const Error& err, std::vector<KeyValue> attrs) override {
    std::lock_guard<std::mutex> l(mu_);
    if (ended_) return;
    SpanEvent ev{"exception", std::chrono::system_clock::now(), {}};
    ev.attributes.emplace_back("exception.type", err->TypeName());
    ev.attributes.emplace_back("exception.message", err.Message());
    for (auto& kv : attrs) ev.attributes.push_back(std::move(kv));
    data_.events.push_back(std::move(ev));
  }
  void End() override {
    SpanData snapshot;
    {
      std::lock_guard<std::mutex> l(mu_);
      if (ended_) return;
      // Tested and set under one lock, so when two threads call End at once only one gets past the
      // check and OnEnd runs once per span. data_ is copied, not moved, as Name may still be
      // called afterwards.
      ended_ = true;
      data_.end_time = std::chrono::system_clock::now();
      snapshot = data_;
    }
    // Outside the lock: a processor may look at the span again.
    if (const auto& p = provider_->processor()) p->OnEnd(snapshot);
  }
  std::shared_ptr<otel::TracerProvider> TracerProvider() const override { return provider_; }

 private:
  // A key set again replaces its earlier value, keeping its position.
  void SetOne(KeyValue kv) {
    for (auto& have : data_.attributes) {
      if (have.key == kv.key) {
        have.value = std::move(kv.value);
        return;
      }
    }
    data_.attributes.push_back(std::move(kv));
  }

  const std::shared_ptr<RecordingTracerProvider> provider_;
  mutable std::mutex mu_;
  SpanData data_;
  bool ended_ = false;
};

class RecordingTracer final : public Tracer {
 public:
  RecordingTracer(std::shared_ptr<RecordingTracerProvider> provider, std::string name)
      : provider_(std::move(provider)), name_(std::move(name)) {}

  std::pair<Context, Span> Start(const Context& ctx, std::string_view name, std::vector<KeyValue> attributes,
                                 SpanKind kind) override {
    const otel::SpanContext parent = SpanContextFromContext(ctx);
    SpanData d;
    d.name = std::string(name);
    d.tracer_name = name_;
    d.kind = kind;
    d.start_time = std::chrono::system_clock::now();
    std::optional<std::array<uint8_t, 16>> trace_bytes;
    std::string state;
    if (parent.IsValid()) {
      d.parent = parent;
      trace_bytes = parent.TraceID().bytes();
      state = parent.TraceState();
    } else {
      trace_bytes = RandomNonZero<16>();
    }
    std::optional<std::array<uint8_t, 8>> span_bytes = RandomNonZero<8>();
    if (!trace_bytes || !span_bytes) {
      // Without IDs nothing can be recorded; behave as the no-op tracer.
      Span span = Span::NonRecording(parent);
      return {ContextWithSpan(ctx, span), span};
    }
    d.span_context = otel::SpanContext(TraceID(*trace_bytes), SpanID(*span_bytes), TraceFlags().WithSampled(true),
                                       std::move(state));
    Span span(std::make_shared<RecordingSpan>(provider_, std::move(d)));
    // Goes through SetAttributes, so a key given twice at the start ends up once, with its last
    // value.
    span.SetAttributes(std::move(attributes));
    return {ContextWithSpan(ctx, span), span};
  }

 private:
  const std::shared_ptr<RecordingTracerProvider> provider_;
  const std::string name_;
};

}  // namespace

const KeyValue* SpanData::Attribute(std::string_view key) const {
  const KeyValue* found = nullptr;
  for (const auto& kv : attributes)
    if (kv.key == key) found = &kv;
  return found;
}

void InMemoryRecorder::OnEnd(const SpanData& span) {
  std::lock_guard<std::mutex> l(mu_);
  ended_.push_back(span);
}

std::vector<SpanData> InMemoryRecorder::Ended() const {
  std::lock_guard<std::mutex> l(mu_);
  return ended_;
}

void InMemoryRecorder::Reset() {
  std::lock_guard<std::mutex> l(mu_);
  ended_.clear();
}

RecordingTracerProvider::RecordingTracerProvider(std::shared_ptr<SpanProcessor> processor)
    : processor_(std::move(processor)) {}

std::shared_ptr<Tracer> RecordingTracerProvider::GetTracer(std::string_view name) {
  // lock() gives null when no shared_ptr owns this provider. The aliasing constructor with an
  // empty owner then yields a pointer that counts no references and deletes nothing.
  std::shared_ptr<RecordingTracerProvider> self = weak_from_this().lock();
  // A provider not owned by a shared_ptr cannot be kept alive by its spans;
  // its owner then has to outlive them.
  if (!self) self = std::shared_ptr<RecordingTracerProvider>(std::shared_ptr<void>(), this);
  return std::make_shared<RecordingTracer>(std::move(self), std::string(name));
}

}  // namespace platform::otel

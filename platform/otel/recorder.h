// A tracer provider that records spans, and an in-memory recorder of the
// spans that ended, for tests and for local debugging.
//
//   auto rec = std::make_shared<otel::InMemoryRecorder>();
//   otel::SetTracerProvider(std::make_shared<otel::RecordingTracerProvider>(rec));
//   ... code under test ...
//   std::vector<otel::SpanData> spans = rec->Ended();
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/otel/trace.h"

namespace platform::otel {

// An event added to a span (RecordError adds one named "exception").
struct SpanEvent {
  std::string name;
  std::chrono::system_clock::time_point time;
  std::vector<KeyValue> attributes;
};

// A snapshot of one span.
struct SpanData {
  std::string name;
  std::string tracer_name;
  SpanContext span_context;
  // The parent's span context; the empty one for a root span.
  SpanContext parent;
  SpanKind kind = SpanKind::kInternal;
  std::vector<KeyValue> attributes;
  std::vector<SpanEvent> events;
  StatusCode status = StatusCode::kUnset;
  std::string status_description;
  std::chrono::system_clock::time_point start_time;
  std::chrono::system_clock::time_point end_time;

  // The value of the last attribute named `key`, or nullptr.
  const KeyValue* Attribute(std::string_view key) const;
};

// Receives every span of a recording provider when it ends.
class SpanProcessor {
 public:
  virtual ~SpanProcessor() = default;
  virtual void OnEnd(const SpanData& span) = 0;
};

// Keeps the spans that ended, in the order they ended. Thread-safe.
class InMemoryRecorder final : public SpanProcessor {
 public:
  void OnEnd(const SpanData& span) override;
  std::vector<SpanData> Ended() const;
  void Reset();

 private:
  mutable std::mutex mu_;
  std::vector<SpanData> ended_;
};

// A provider whose spans record. Every span is sampled. A span started under
// a valid parent (local or remote) joins the parent's trace and inherits its
// trace state; otherwise it starts a new trace. IDs come from the OpenSSL
// random generator.
class RecordingTracerProvider final : public TracerProvider,
                                      public std::enable_shared_from_this<RecordingTracerProvider> {
 public:
  explicit RecordingTracerProvider(std::shared_ptr<SpanProcessor> processor);
  std::shared_ptr<Tracer> GetTracer(std::string_view name) override;

  const std::shared_ptr<SpanProcessor>& processor() const { return processor_; }

 private:
  const std::shared_ptr<SpanProcessor> processor_;
};

}  // namespace platform::otel

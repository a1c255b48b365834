// Log entries as sinks receive them, and the Sink interface.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "marl/field.h"
#include "marl/level.h"
#include "platform/base/context.h"
#include "platform/otel/trace.h"

namespace marl {

struct SinkEntry {
  // Always UTC (system_clock counts from the Unix epoch) and carries no
  // monotonic reading.
  std::chrono::system_clock::time_point Time;
  marl::Level Level;
  std::string Message;
  // Outermost first.
  std::vector<std::string> LoggerNames;
  // The caller location: the qualified function name, the source file as
  // the compiler saw it, and the line. Empty and 0 when unknown.
  std::string Func;
  std::string File;
  int Line = 0;
  // The span context of the call's context; the empty one without a span.
  platform::otel::SpanContext SpanContext;
  // Logger fields, then context fields, then call fields.
  marl::Map Fields;
};

// A destination of log entries. A sink reached from several threads sees
// concurrent calls and must cope with them.
class Sink {
 public:
  virtual ~Sink() = default;
  // Writes one entry. `ctx` is the context of the call that made it. A sink
  // handles its own failures: nothing is reported back.
  virtual void LogEntry(const platform::Context& ctx, const SinkEntry& entry) = 0;
  // Flushes whatever the sink buffers.
  virtual void Sync() = 0;
};

}  // namespace marl

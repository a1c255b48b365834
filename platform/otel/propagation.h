// Text-map propagation: writing the current span context into outgoing
// headers and reading a peer's span context from incoming ones.
//
// The process-wide propagator does nothing until one is set, so a process
// sends no trace headers unless it opted in:
//   otel::SetTextMapPropagator(std::make_shared<otel::TraceContextPropagator>());
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/context.h"

namespace platform::otel {

// Header-like storage a propagator reads and writes. Implementations over
// HTTP headers should treat keys case-insensitively; propagators only use
// lower-case keys.
class TextMapCarrier {
 public:
  virtual ~TextMapCarrier() = default;
  // The value stored for `key`; empty when there is none.
  virtual std::string Get(std::string_view key) const = 0;
  // Stores `value` for `key`, replacing any earlier value.
  virtual void Set(std::string_view key, std::string_view value) = 0;
  virtual std::vector<std::string> Keys() const = 0;
};

// A carrier over a plain map, exact-match keys.
class MapCarrier final : public TextMapCarrier {
 public:
  MapCarrier() = default;
  explicit MapCarrier(std::map<std::string, std::string> m) : m_(std::move(m)) {}

  std::string Get(std::string_view key) const override;
  void Set(std::string_view key, std::string_view value) override;
  std::vector<std::string> Keys() const override;

  const std::map<std::string, std::string>& map() const { return m_; }

 private:
  std::map<std::string, std::string> m_;
};

class TextMapPropagator {
 public:
  virtual ~TextMapPropagator() = default;
  // Writes what `ctx` carries into `carrier`.
  virtual void Inject(const Context& ctx, TextMapCarrier& carrier) const = 0;
  // A context derived from `ctx` with what `carrier` holds; `ctx` itself
  // when the carrier holds nothing usable.
  virtual Context Extract(const Context& ctx, const TextMapCarrier& carrier) const = 0;
  // The keys this propagator writes.
  virtual std::vector<std::string> Fields() const = 0;
};

// W3C Trace Context: "traceparent" ("00-<trace id>-<span id>-<flags>", lower-
// case hex) and "tracestate". Extract rejects malformed traceparent values
// and all-zero IDs, and drops an invalid tracestate while keeping the
// traceparent. Only the sampled bit of the flags travels.
class TraceContextPropagator final : public TextMapPropagator {
 public:
  void Inject(const Context& ctx, TextMapCarrier& carrier) const override;
  Context Extract(const Context& ctx, const TextMapCarrier& carrier) const override;
  std::vector<std::string> Fields() const override;
};

// Runs several propagators in order.
class CompositePropagator final : public TextMapPropagator {
 public:
  explicit CompositePropagator(std::vector<std::shared_ptr<TextMapPropagator>> parts) : parts_(std::move(parts)) {}
  void Inject(const Context& ctx, TextMapCarrier& carrier) const override;
  Context Extract(const Context& ctx, const TextMapCarrier& carrier) const override;
  std::vector<std::string> Fields() const override;

 private:
  const std::vector<std::shared_ptr<TextMapPropagator>> parts_;
};

// The process-wide propagator; one that does nothing until one is set.
std::shared_ptr<TextMapPropagator> GetTextMapPropagator();
// Replaces it; nullptr restores the one that does nothing.
void SetTextMapPropagator(std::shared_ptr<TextMapPropagator> p);

}  // namespace platform::otel

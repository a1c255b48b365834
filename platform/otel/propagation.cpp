/*
 * Carries a span context between processes in the traceparent and tracestate headers, and holds
 * the propagator the whole process uses. Extract parses strictly: a bad traceparent leaves the
 * context as it was, while a bad tracestate is dropped on its own. Inject writes the same format
 * and runs tracestate through the same normalisation. Until SetTextMapPropagator installs
 * something else, the global propagator does nothing.
 */
#include "platform/otel/propagation.h"

#include <mutex>

#include "platform/otel/trace.h"

namespace platform::otel {

namespace {

constexpr std::string_view kTraceParent = "traceparent";
constexpr std::string_view kTraceState = "tracestate";
// W3C allows 32 list members in tracestate.
constexpr size_t kMaxTraceStateMembers = 32;

// An empty string passes, so callers have to fix the length first; ParseTraceParent does so with
// its check for 55 characters.
bool IsLowerHex(std::string_view s) {
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Parses a traceparent value; false for anything malformed.
bool ParseTraceParent(std::string_view v, TraceID* trace_id, SpanID* span_id, TraceFlags* flags) {
  // version "-" trace-id "-" parent-id "-" flags: 2+1+32+1+16+1+2 = 55.
  if (v.size() < 55) return false;
  std::string_view version = v.substr(0, 2);
  // "ff" is valid hex but forbidden as a version, hence the separate test.
  if (!IsLowerHex(version) || version == "ff") return false;
  // Version 00 has exactly four parts; a later version may append more
  // after a dash, which this version does not understand and ignores.
  if (version == "00" && v.size() != 55) return false;
  // The size test guards the index, because v[55] does not exist in a value of exactly 55
  // characters.
  if (v.size() > 55 && v[55] != '-') return false;
  // The dashes follow from the field widths: 2, then 2+1+32 = 35, then 35+1+16 = 52.
  if (v[2] != '-' || v[35] != '-' || v[52] != '-') return false;
  std::string_view flag_hex = v.substr(53, 2);
  if (!IsLowerHex(flag_hex)) return false;
  auto t = TraceID::FromHex(v.substr(3, 32));
  auto s = SpanID::FromHex(v.substr(36, 16));
  if (!t || !s || !t->IsValid() || !s->IsValid()) return false;
  // Both digits passed IsLowerHex, so anything above '9' is a to f. The outputs are written only
  // after every check, so a failure leaves them alone.
  int hi = flag_hex[0] <= '9' ? flag_hex[0] - '0' : flag_hex[0] - 'a' + 10;
  int lo = flag_hex[1] <= '9' ? flag_hex[1] - '0' : flag_hex[1] - 'a' + 10;
  *trace_id = *t;
  *span_id = *s;
  *flags = TraceFlags(static_cast<uint8_t>((hi << 4 | lo) & TraceFlags::kSampled));
  return true;
}

std::string_view TrimOWS(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool ValidStateKey(std::string_view k) {
  // simple-key or tenant@system; lower-case letters, digits and _-*/ .
  if (k.empty() || k.size() > 256) return false;
  size_t at = k.find('@');
  auto part_ok = [](std::string_view p, size_t max) {
    if (p.empty() || p.size() > max) return false;
    for (char c : p) {
      bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '*' || c == '/';
      if (!ok) return false;
    }
    return true;
  };
  if (at == std::string_view::npos) {
    return part_ok(k, 256) && ((k[0] >= 'a' && k[0] <= 'z') || (k[0] >= '0' && k[0] <= '9'));
  }
  // With the '@' the two limits add up to 241+1+14 = 256. A second '@' lands in the system part
  // and is refused there.
  return part_ok(k.substr(0, at), 241) && part_ok(k.substr(at + 1), 14);
}

bool ValidStateValue(std::string_view v) {
  if (v.empty() || v.size() > 256 || v.back() == ' ') return false;
  // Bytes above 0x7f are refused whether char is signed or not: they are either negative and below
  // 0x20, or above 0x7e.
  for (char c : v)
    if (c < 0x20 || c > 0x7e || c == ',' || c == '=') return false;
  return true;
}

// The tracestate members joined by commas, or empty when the value is
// malformed (a malformed tracestate must not be passed on).
std::string NormalizeTraceState(std::string_view raw) {
  std::string out;
  size_t members = 0;
  while (!raw.empty()) {
    size_t comma = raw.find(',');
    std::string_view m = TrimOWS(raw.substr(0, comma));
    // An empty rest ends the loop, so a trailing comma adds no member.
    raw = comma == std::string_view::npos ? std::string_view() : raw.substr(comma + 1);
    if (m.empty()) continue;
    size_t eq = m.find('=');
    if (eq == std::string_view::npos) return {};
    if (!ValidStateKey(m.substr(0, eq)) || !ValidStateValue(m.substr(eq + 1))) return {};
    // Only non-empty members count. The 33rd discards the whole value instead of cutting it short.
    if (++members > kMaxTraceStateMembers) return {};
    if (!out.empty()) out.push_back(',');
    out.append(m);
  }
  return out;
}

class NoopPropagator final : public TextMapPropagator {
 public:
  void Inject(const Context&, TextMapCarrier&) const override {}
  Context Extract(const Context& ctx, const TextMapCarrier&) const override { return ctx; }
  std::vector<std::string> Fields() const override { return {}; }
};

// Hands out one shared instance, created on first use.
std::shared_ptr<TextMapPropagator> NoopTextMapPropagator() {
  static const std::shared_ptr<TextMapPropagator> p = std::make_shared<NoopPropagator>();
  return p;
}

std::mutex g_mu;
// Does not lock by itself, so callers must hold g_mu. As a function-local static it is built on
// first use, even when that happens during the start-up of another source file.
std::shared_ptr<TextMapPropagator>& Global() {
  static std::shared_ptr<TextMapPropagator> p = NoopTextMapPropagator();
  return p;
}

}  // namespace

// A missing key and an empty value look the same to the caller.
std::string MapCarrier::Get(std::string_view key) const {
  auto it = m_.find(std::string(key));
  return it == m_.end() ? std::string() : it->second;
}
void MapCarrier::Set(std::string_view key, std::string_view value) { m_[std::string(key)] = std::string(value); }
std::vector<std::string> MapCarrier::Keys() const {
  std::vector<std::string> keys;
  keys.reserve(m_.size());
  for (const auto& [k, v] : m_) keys.push_back(k);
  return keys;
}

void TraceContextPropagator::Inject(const Context& ctx, TextMapCarrier& carrier) const {
  SpanContext sc = SpanContextFromContext(ctx);
  // Returns before touching the carrier, so headers already there stay as they are.
  if (!sc.IsValid()) return;
  TraceFlags flags(sc.TraceFlags().value() & TraceFlags::kSampled);
  carrier.Set(kTraceParent, "00-" + sc.TraceID().String() + "-" + sc.SpanID().String() + "-" + flags.String());
  std::string state = NormalizeTraceState(sc.TraceState());
  if (!state.empty()) carrier.Set(kTraceState, state);
}

Context TraceContextPropagator::Extract(const Context& ctx, const TextMapCarrier& carrier) const {
  TraceID t;
  SpanID s;
  TraceFlags f;
  // TrimOWS returns a view into the temporary string from Get, which lives until the end of this
  // condition; storing the view for later use would leave it dangling.
  if (!ParseTraceParent(TrimOWS(carrier.Get(kTraceParent)), &t, &s, &f)) return ctx;
  // Reached only with a good traceparent, so a tracestate alone has no effect. The final true
  // marks the context as remote.
  SpanContext sc(t, s, f, NormalizeTraceState(carrier.Get(kTraceState)), true);
  return ContextWithRemoteSpanContext(ctx, sc);
}

std::vector<std::string> TraceContextPropagator::Fields() const {
  return {std::string(kTraceParent), std::string(kTraceState)};
}

void CompositePropagator::Inject(const Context& ctx, TextMapCarrier& carrier) const {
  for (const auto& p : parts_)
    if (p) p->Inject(ctx, carrier);
}

Context CompositePropagator::Extract(const Context& ctx, const TextMapCarrier& carrier) const {
  Context out = ctx;
  for (const auto& p : parts_)
    if (p) out = p->Extract(out, carrier);
  return out;
}

std::vector<std::string> CompositePropagator::Fields() const {
  std::vector<std::string> all;
  for (const auto& p : parts_) {
    if (!p) continue;
    // Keeps the order of the parts and does not remove duplicates.
    for (auto& f : p->Fields()) all.push_back(std::move(f));
  }
  return all;
}

std::shared_ptr<TextMapPropagator> GetTextMapPropagator() {
  // The lock covers only the copy of the shared_ptr. The caller then uses the propagator without
  // it and keeps it alive if another thread installs a new one.
  std::lock_guard<std::mutex> l(g_mu);
  return Global();
}

void SetTextMapPropagator(std::shared_ptr<TextMapPropagator> p) {
  std::lock_guard<std::mutex> l(g_mu);
  // Null selects the shared no-op instance, so Global() is not left empty and callers can use the
  // result of the getter directly.
  Global() = p ? std::move(p) : NoopTextMapPropagator();
}

}  // namespace platform::otel

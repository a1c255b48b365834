#include "vorlad/tracing/tracing.h"

#include <shared_mutex>
#include <unordered_map>

namespace vorlad::tracing {
namespace {

const platform::ContextKey<std::string> kTracerNameKey{"vorlad/tracing.tracerName"};

// Made before main runs and never changed: the span RunWithoutSpan installs.
const platform::otel::Span kNoopSpan{};

}  // namespace

platform::Context WithTracerName(const platform::Context& ctx, std::string name) {
  return platform::WithValue(ctx, kTracerNameKey, std::move(name));
}

std::pair<platform::Context, platform::otel::Span> StartSpanWithName(const platform::Context& ctx,
                                                                     std::string_view name, SpanOptions options) {
  std::string tracer_name(kTracerName);
  if (ctx) {
    if (const std::string* stored = ctx.Get(kTracerNameKey)) tracer_name = *stored;
  }
  // The current span's provider, not the process-wide one: a context with
  // no recording span yields the no-op provider, and nothing is recorded.
  auto provider = platform::otel::SpanFromContext(ctx).TracerProvider();
  return provider->GetTracer(tracer_name)->Start(ctx, name, std::move(options.attributes), options.kind);
}

std::pair<platform::Context, platform::otel::Span> StartSpan(const platform::Context& ctx, SpanOptions options,
                                                             std::source_location caller) {
  return StartSpanWithName(ctx, FuncNameSkip(0, caller), std::move(options));
}

std::string FuncNameSkip(int skip, std::source_location loc) {
  if (skip != 0) return "";
  // A call site's signature text is static, so its reduced name is worked
  // out once per site.
  static std::shared_mutex mu;
  static std::unordered_map<const char*, std::string> names;
  const char* sig = loc.function_name();
  {
    std::shared_lock<std::shared_mutex> l(mu);
    if (auto it = names.find(sig); it != names.end()) return it->second;
  }
  std::string name = FunctionNameOf(sig);
  // Names are qualified by namespace, not by directory; a "/" can only come
  // from a path-like prefix and is dropped with everything before it.
  size_t slash = name.rfind('/');
  if (slash != std::string::npos && slash > 0) name.erase(0, slash + 1);
  std::unique_lock<std::shared_mutex> l(mu);
  names.emplace(sig, name);
  return name;
}

std::string FunctionNameOf(std::string_view sig) {
  // "[with T = ...]" follows the signature of a template instance.
  if (size_t with = sig.find(" [with "); with != std::string_view::npos) sig = sig.substr(0, with);
  // The parameter list is the first "(" outside template arguments that is
  // not part of "operator()". Everything after it (parameters, qualifiers,
  // a lambda's "::<lambda()>") is cut: the span is named after the function
  // the lambda lives in.
  int angle = 0;
  size_t open = std::string_view::npos;
  for (size_t i = 0; i < sig.size(); ++i) {
    char c = sig[i];
    if (c == '<') {
      // "operator<", "operator<<" and "operator<=" are names, not brackets.
      if (i >= 8 && sig.substr(i - 8, 8) == "operator") {
        while (i + 1 < sig.size() && (sig[i + 1] == '<' || sig[i + 1] == '=')) ++i;
        continue;
      }
      ++angle;
    } else if (c == '>') {
      if (i >= 8 && sig.substr(i - 8, 8) == "operator") continue;
      if (i >= 1 && sig[i - 1] == '-') continue;  // "operator->"
      if (angle > 0) --angle;
    } else if (c == '(' && angle == 0) {
      if (i >= 8 && sig.substr(i - 8, 8) == "operator" && i + 1 < sig.size() && sig[i + 1] == ')') {
        ++i;
        continue;
      }
      open = i;
      break;
    }
  }
  std::string_view head = open == std::string_view::npos ? sig : sig.substr(0, open);
  // The return type, when there is one, ends at the last space outside
  // template arguments ("operator new" and conversion operators aside).
  angle = 0;
  size_t start = 0;
  for (size_t i = 0; i < head.size(); ++i) {
    char c = head[i];
    if (c == '<') {
      ++angle;
    } else if (c == '>') {
      if (angle > 0) --angle;
    } else if (c == ' ' && angle == 0) {
      std::string_view before = head.substr(0, i);
      if (before.size() >= 8 && before.substr(before.size() - 8) == "operator") break;
      start = i + 1;
    }
  }
  std::string out(head.substr(start));
  // A pointer or reference return type sticks to the name ("int* f()").
  while (!out.empty() && (out.front() == '*' || out.front() == '&')) out.erase(0, 1);
  return out;
}

void RunWithoutSpan(const platform::Context& ctx, const std::function<void(const platform::Context&)>& fn) {
  fn(platform::otel::ContextWithSpan(ctx, kNoopSpan));
}

}  // namespace vorlad::tracing

// Tracing helpers for client and server code: spans named after the calling
// function, started on the tracer provider of the span already current in
// the context, so that work done under an untraced context records nothing.
//
//   auto [ctx2, span] = tracing::StartSpan(ctx);   // named after the caller
//   ...
//   span.End();
#pragma once

#include <functional>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/context.h"
#include "platform/otel/trace.h"

namespace vorlad::tracing {

// The tracer name used when the context names none.
inline constexpr std::string_view kTracerName = "vorlad";

// What a span starts with besides its name.
struct SpanOptions {
  std::vector<platform::otel::KeyValue> attributes;
  platform::otel::SpanKind kind = platform::otel::SpanKind::kInternal;
};

// A context whose spans come from the tracer named `name` instead of
// kTracerName.
platform::Context WithTracerName(const platform::Context& ctx, std::string name);

// Starts a span called `name` as a child of the context's current span, on
// the tracer that the current span's provider gives for the context's tracer
// name. Returns the derived context holding the span, and the span; the
// caller ends it.
std::pair<platform::Context, platform::otel::Span> StartSpanWithName(const platform::Context& ctx,
                                                                     std::string_view name, SpanOptions options = {});

// StartSpanWithName with the name of the function that calls StartSpan.
std::pair<platform::Context, platform::otel::Span> StartSpan(
    const platform::Context& ctx, SpanOptions options = {},
    std::source_location caller = std::source_location::current());

// The name of a function, without its return type, parameter list or any
// directory-like prefix ("vorlasdk::Client::Request").
//
// C++ has no dependable way to name a caller at run time, so frames are
// walked through std::source_location instead of the stack: `loc` defaults
// to the call site, naming the calling function (skip 0). A helper that wants
// the name of its own caller (skip 1, as StartSpan does) takes a
// `std::source_location loc = std::source_location::current()` parameter and
// passes it on with skip 0; each such forwarding step stands for one frame.
// Any other skip cannot be resolved here and gives the empty text, as a
// stack that is not that deep would.
std::string FuncNameSkip(int skip, std::source_location loc = std::source_location::current());

// Reduces a compiler's function signature (std::source_location's
// function_name()) to the qualified function name FuncNameSkip returns.
std::string FunctionNameOf(std::string_view signature);

// Runs `fn` with a context whose current span is a shared no-op span, so
// that spans and log entries made inside carry no span context.
void RunWithoutSpan(const platform::Context& ctx, const std::function<void(const platform::Context&)>& fn);

}  // namespace vorlad::tracing

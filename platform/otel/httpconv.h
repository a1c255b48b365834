// Span attributes and status for HTTP client calls, after OpenTelemetry's
// semantic conventions. Plain values in, so no HTTP type is needed here.
//
//   auto [ctx2, span] = tracer->Start(ctx, "GetUser",
//                                     otel::HTTPClientRequestAttributes("GET", url, ua),
//                                     otel::SpanKind::kClient);
//   ...
//   otel::SetHTTPClientResponse(span, status);
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/otel/trace.h"

namespace platform::otel {

// "http.method" and "http.request.method" (the method), "url.full" (the URL
// with any user name and password replaced by "REDACTED"), "server.address"
// and "server.port" (from the URL's authority; the scheme's default port when
// none is given, none when neither is known) and "user_agent.original" (when
// not empty).
std::vector<KeyValue> HTTPClientRequestAttributes(std::string_view method, std::string_view url,
                                                  std::string_view user_agent = {});

// "http.response.status_code" with the status.
KeyValue HTTPResponseStatusAttribute(int status);

// The span status of a client call that got `status`: Error for a status of
// 400 and above, Error with "Invalid HTTP status code <n>" for one outside
// 100..599, Unset otherwise (a client never sets Ok on its own).
std::pair<StatusCode, std::string> HTTPClientSpanStatus(int status);

// Sets the status attribute and the span status of a client span.
void SetHTTPClientResponse(Span& span, int status);

}  // namespace platform::otel

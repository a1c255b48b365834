/*
 * Builds span attributes from the method, URL and user agent of an HTTP client call, and maps the
 * response status to a span status. For the request, SplitURL cuts out the authority as views into
 * the caller's URL, ParseHostPort splits that into host and port, and user information found there
 * is masked in the recorded URL. SetHTTPClientResponse handles the response and has to run before
 * the span ends.
 */
#include "platform/otel/httpconv.h"

#include <cctype>
#include <charconv>

namespace platform::otel {

namespace {

struct Authority {
  std::string host;
  // -1 means no usable port was found; ParseHostPort stores only 1 to 65535.
  int port = -1;
};

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Splits "scheme://[userinfo@]host[:port]/rest" well enough for attributes;
// a URL without "://" yields no authority.
void SplitURL(std::string_view url, std::string* scheme, std::string_view* userinfo, std::string_view* hostport,
              size_t* hostport_pos) {
  size_t sep = url.find("://");
  if (sep == std::string_view::npos) return;
  *scheme = Lower(url.substr(0, sep));
  size_t start = sep + 3;
  size_t end = url.find_first_of("/?#", start);
  std::string_view auth = url.substr(start, end == std::string_view::npos ? url.npos : end - start);
  // The last '@' ends the user information, so a password that itself contains '@' is cut out
  // whole.
  size_t at = auth.rfind('@');
  if (at != std::string_view::npos) {
    *userinfo = auth.substr(0, at);
    *hostport = auth.substr(at + 1);
    *hostport_pos = start + at + 1;
  } else {
    *hostport = auth;
    *hostport_pos = start;
  }
}

Authority ParseHostPort(std::string_view hp) {
  Authority a;
  std::string_view port;
  if (!hp.empty() && hp.front() == '[') {  // [v6]:port
    size_t close = hp.find(']');
    if (close == std::string_view::npos) return a;
    a.host = std::string(hp.substr(1, close - 1));
    // The bounds test comes first because "[::1]" ends right at the bracket.
    if (close + 1 < hp.size() && hp[close + 1] == ':') port = hp.substr(close + 2);
  } else {
    size_t colon = hp.rfind(':');
    if (colon != std::string_view::npos) {
      a.host = std::string(hp.substr(0, colon));
      port = hp.substr(colon + 1);
    } else {
      a.host = std::string(hp);
    }
  }
  if (!port.empty()) {
    int p = 0;
    auto [ptr, ec] = std::from_chars(port.data(), port.data() + port.size(), p);
    // The whole text must be consumed, so "80x" leaves the port at -1 instead of giving 80.
    if (ec == std::errc() && ptr == port.data() + port.size() && p > 0 && p <= 65535) a.port = p;
  }
  return a;
}

}  // namespace

std::vector<KeyValue> HTTPClientRequestAttributes(std::string_view method, std::string_view url,
                                                  std::string_view user_agent) {
  std::vector<KeyValue> attrs;
  attrs.emplace_back("http.method", method);
  attrs.emplace_back("http.request.method", method);

  std::string scheme;
  std::string_view userinfo, hostport;
  size_t hostport_pos = 0;
  SplitURL(url, &scheme, &userinfo, &hostport, &hostport_pos);

  // Credentials in a URL must not end up in a trace backend.
  std::string full(url);
  if (!userinfo.empty()) {
    size_t ui_pos = hostport_pos - 1 - userinfo.size();
    std::string masked = userinfo.find(':') != std::string_view::npos ? "REDACTED:REDACTED" : "REDACTED";
    // Changes only the copy; hostport still points into url and stays valid for ParseHostPort
    // below.
    full.replace(ui_pos, userinfo.size(), masked);
  }
  attrs.emplace_back("url.full", full);

  Authority a = ParseHostPort(hostport);
  if (!a.host.empty()) attrs.emplace_back("server.address", a.host);
  int port = a.port;
  // Schemes other than these four leave the port negative, and server.port is then omitted.
  if (port < 0 && !a.host.empty()) {
    if (scheme == "https" || scheme == "wss") port = 443;
    if (scheme == "http" || scheme == "ws") port = 80;
  }
  if (port > 0) attrs.emplace_back("server.port", port);
  if (!user_agent.empty()) attrs.emplace_back("user_agent.original", user_agent);
  return attrs;
}

KeyValue HTTPResponseStatusAttribute(int status) { return KeyValue("http.response.status_code", status); }

std::pair<StatusCode, std::string> HTTPClientSpanStatus(int status) {
  // Tested before the 400 check, which would otherwise take 600 and lose the description.
  if (status < 100 || status >= 600) return {StatusCode::kError, "Invalid HTTP status code " + std::to_string(status)};
  if (status >= 400) return {StatusCode::kError, ""};
  return {StatusCode::kUnset, ""};
}

void SetHTTPClientResponse(Span& span, int status) {
  span.SetAttributes({HTTPResponseStatusAttribute(status)});
  auto [code, desc] = HTTPClientSpanStatus(status);
  span.SetStatus(code, std::move(desc));
}

}  // namespace platform::otel

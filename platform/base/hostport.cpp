/*
 * Splits an address text at its last colon and joins two parts back, taking off or adding the
 * square brackets. Neither direction checks that the port is a number or that the host is valid.
 */
#include "platform/base/hostport.h"

namespace platform {

Error SplitHostPort(std::string_view hp, std::string* host, std::string* port) {
  host->clear();
  port->clear();
  auto fail = [&](const char* why) { return New("address " + std::string(hp) + ": " + why); };
  size_t i = hp.rfind(':');
  if (i == std::string_view::npos) return fail("missing port in address");
  size_t j = 0, k = 0;
  std::string_view h;
  if (!hp.empty() && hp[0] == '[') {
    size_t end = hp.find(']');
    if (end == std::string_view::npos) return fail("missing ']' in address");
    if (end + 1 == hp.size()) return fail("missing port in address");
    // The closing bracket must sit right before the last colon: in "[::1]:80" end is 4 and i is 5.
    if (end + 1 != i) {
      if (hp[end + 1] == ':') return fail("too many colons in address");
      return fail("missing port in address");
    }
    h = hp.substr(1, end - 1);
    j = 1;
    k = end + 1;
  } else {
    h = hp.substr(0, i);
    if (h.find(':') != std::string_view::npos) return fail("too many colons in address");
  }
  // j and k step past the one legal pair of brackets, so a bracket found from there on is a stray.
  if (hp.substr(j).find('[') != std::string_view::npos) return fail("unexpected '[' in address");
  if (hp.substr(k).find(']') != std::string_view::npos) return fail("unexpected ']' in address");
  *host = std::string(h);
  *port = std::string(hp.substr(i + 1));
  return nullptr;
}

std::string JoinHostPort(std::string_view host, std::string_view port) {
  if (host.find(':') != std::string_view::npos) {
    return "[" + std::string(host) + "]:" + std::string(port);
  }
  return std::string(host) + ":" + std::string(port);
}

}  // namespace platform

/*
 * Turns absolute URL text into its parts, joins the parts again, and resolves redirect targets
 * against the URL they came from. ParseUrl reports the first problem it meets as an error, so a
 * Url it returns has a lower-case scheme, a port that is empty or at most 65535, and a path_query
 * that starts with a slash. ResolveReference hands references with their own scheme or host to
 * ParseUrl and edits a copy of the base for the rest.
 */
#include "platform/net/url.h"

#include <cctype>

#include "platform/base/format.h"

namespace platform::net {

namespace {

// Wants a letter first, then letters, digits, '+', '-' or '.'; the empty string fails before s[0]
// is read.
bool ValidScheme(std::string_view s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  for (char c : s) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  // tolower is undefined for negative values other than EOF, which a signed char above 0x7f would
  // give without the cast.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

uint16_t Url::EffectivePort() const {
  // Relies on port holding digits only, as ParseUrl ensures; stoi throws on text without a leading
  // number.
  if (!port.empty()) return static_cast<uint16_t>(std::stoi(port));
  return Secure() ? 443 : 80;
}

std::string Url::HostPort() const {
  // ParseUrl strips the brackets, so they come back here: host "::1" with port "8443" gives
  // "[::1]:8443".
  std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return port.empty() ? h : h + ":" + port;
}

std::string Url::String() const { return scheme + "://" + HostPort() + path_query; }

Result<Url> ParseUrl(std::string_view text) {
  size_t colon = text.find(':');
  if (colon == std::string_view::npos || !ValidScheme(text.substr(0, colon))) {
    return Errorf("parse %q: missing protocol scheme", text);
  }
  if (text.substr(colon, 3) != "://") return Errorf("parse %q: not an absolute URL", text);
  Url u;
  u.scheme = Lower(text.substr(0, colon));
  std::string_view rest = text.substr(colon + 3);
  // The fragment goes first, so a '/' or '?' inside it is not taken for the start of the path.
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  size_t end = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, end);
  std::string_view pq = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  if (authority.find('@') != std::string_view::npos) {
    return Errorf("parse %q: user information is not supported", text);
  }
  std::string_view portpart;
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return Errorf("parse %q: missing ']' in host", text);
    u.host = std::string(authority.substr(1, close - 1));
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return Errorf("parse %q: invalid port %q after host", text, after);
      portpart = after.substr(1);
    }
  } else {
    size_t pc = authority.rfind(':');
    u.host = Lower(authority.substr(0, pc));
    if (pc != std::string_view::npos) portpart = authority.substr(pc + 1);
  }
  for (char c : portpart) {
    if (!std::isdigit(static_cast<unsigned char>(c))) {
      return Errorf("parse %q: invalid port %q after host", text, ":" + std::string(portpart));
    }
  }
  // The length test runs before stoi, so a long run of digits cannot overflow it; "65535" passes,
  // "65536" does not.
  if (portpart.size() > 5 || (!portpart.empty() && std::stoi(std::string(portpart)) > 65535)) {
    return Errorf("parse %q: invalid port %q after host", text, ":" + std::string(portpart));
  }
  u.port = std::string(portpart);
  for (char c : pq) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) {
      return Errorf("parse %q: invalid character in path", text);
    }
  }
  // A query directly after the host gets a slash in front: "?a=1" becomes "/?a=1".
  u.path_query = pq.empty() ? "/" : (pq[0] == '?' ? "/" + std::string(pq) : std::string(pq));
  return u;
}

Result<Url> ResolveReference(const Url& base, std::string_view ref) {
  if (size_t colon = ref.find(':'); colon != std::string_view::npos &&
                                    ValidScheme(ref.substr(0, colon)) &&
                                    ref.substr(0, ref.find_first_of("/?")).find(':') == colon) {
    return ParseUrl(ref);
  }
  // Only the scheme is inherited: "//h/x" against an https base is parsed as https with host "h".
  if (ref.substr(0, 2) == "//") return ParseUrl(base.scheme + ":" + std::string(ref));
  Url out = base;
  if (ref.empty()) return out;
  if (ref[0] == '/') {
    out.path_query = std::string(ref);
  } else if (ref[0] == '?') {
    out.path_query = base.path_query.substr(0, base.path_query.find('?')) + std::string(ref);
  } else {
    std::string path = base.path_query.substr(0, base.path_query.find('?'));
    // Replaces what follows the last slash: base "/a/b?x=1" with reference "c" gives "/a/c".
    out.path_query = path.substr(0, path.rfind('/') + 1) + std::string(ref);
  }
  if (size_t hash = out.path_query.find('#'); hash != std::string::npos) out.path_query.resize(hash);
  return out;
}

}  // namespace platform::net

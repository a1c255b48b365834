/*
 * Splits URL text into parts, checks them, prints them back and resolves one URL against another.
 * URL::Parse works from the outside in: it cuts off the fragment, the scheme and the query, then
 * the authority, and leaves the rest as the path. The path, query and fragment stay in escaped
 * form, so String can join the parts without escaping again. Failures in Parse go through
 * ParseError, which masks a password before quoting the text. The helpers keep no state between
 * calls; the one shared table is constant.
 */
#include "platform/http/url.h"

#include "platform/base/format.h"

namespace platform::http {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

constexpr bool IsUnreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Takes an unsigned byte because the shifted value is an index: 0xE9 gives 14 and 9, hence "%E9",
// where a negative char would index before the table.
void AppendEscaped(std::string* out, unsigned char c) {
  out->push_back('%');
  out->push_back(kHex[c >> 4]);
  out->push_back(kHex[c & 15]);
}

// One pass from left to right, and decoded bytes are not looked at again: "%2541" becomes "%41",
// not "A".
Result<std::string> Unescape(std::string_view s, bool plus_is_space) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); i++) {
    char c = s[i];
    if (c == '%') {
      // Two bytes must follow the "%". For "%4" the size is 2 and i is 0, so 0 + 2 >= 2 refuses it
      // before s[i + 2] is read; substr clips the quoted text at the end.
      if (i + 2 >= s.size()) {
        return Errorf("invalid URL escape %q", std::string(s.substr(i, 3)));
      }
      int hi = HexValue(s[i + 1]), lo = HexValue(s[i + 2]);
      if (hi < 0 || lo < 0) return Errorf("invalid URL escape %q", std::string(s.substr(i, 3)));
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else if (c == '+' && plus_is_space) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Bytes a path may carry unescaped (RFC 3986 pchar plus "/").
// The bytes that stand for themselves in a path, as a table: every URL a
// request is built from goes through it.
struct PathTable {
  // Starts all false, so a byte passes only if the constructor sets it. "%", the space, "?", "#"
  // and bytes from 0x80 up stay false.
  bool ok[256] = {};
  constexpr PathTable() {
    for (int c = 0; c < 256; c++) ok[c] = IsUnreserved(static_cast<unsigned char>(c));
    for (char c : std::string_view("!$&'()*+,;=:@/")) ok[static_cast<unsigned char>(c)] = true;
  }
};
constexpr PathTable kPath;

bool IsPathByte(unsigned char c) { return kPath.ok[c]; }

// Escapes the bytes of a parsed path that may not stand in a path; existing
// well-formed escapes stay as written.
Result<std::string> NormalisePath(std::string_view p) {
  // Most paths need nothing done: taken whole.
  size_t plain = 0;
  while (plain < p.size() && IsPathByte(static_cast<unsigned char>(p[plain]))) plain++;
  // "%" is not a path byte, so a path with an escape cannot leave here and has its escapes checked
  // below.
  if (plain == p.size()) return std::string(p);
  std::string out;
  out.reserve(p.size());
  for (size_t i = 0; i < p.size(); i++) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    if (c == '%') {
      if (i + 2 >= p.size() || HexValue(p[i + 1]) < 0 || HexValue(p[i + 2]) < 0) {
        return Errorf("invalid URL escape %q", std::string(p.substr(i, 3)));
      }
      // Copied as written, hex case included: "/a b%2f" becomes "/a%20b%2f". Escaping the "%"
      // again would turn it into "%252f".
      out.append(p.substr(i, 3));
      i += 2;
    } else if (IsPathByte(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      AppendEscaped(&out, c);
    }
  }
  return out;
}

// RFC 3986, section 5.2.4, on the escaped path: only literal "." and ".."
// segments count, so an escaped "%2E%2E" is a name, not a step up.
bool HasDotSegment(std::string_view p) {
  for (size_t i = 0; i < p.size(); i++) {
    if (p[i] != '.' || (i > 0 && p[i - 1] != '/')) continue;
    // end is one past a leading "." or ".."; the segment is a step only if it stops there. In
    // "/a/..b" end is 5 and p[5] is "b", so it counts as a name.
    size_t end = i + 1 < p.size() && p[i + 1] == '.' ? i + 2 : i + 1;
    if (end == p.size() || p[end] == '/') return true;
  }
  return false;
}

// The steps of section 5.2.4 on a path that has dot segments.
std::string RemoveDots(std::string_view in) {
  std::vector<std::string_view> out;
  bool absolute = !in.empty() && in[0] == '/';
  std::string_view rest = absolute ? in.substr(1) : in;
  bool trailing_slash = false;
  while (true) {
    size_t slash = rest.find('/');
    std::string_view seg = rest.substr(0, slash);
    bool last = slash == std::string_view::npos;
    if (seg == ".") {
      trailing_slash = last;
    } else if (seg == "..") {
      // With nothing left to remove, ".." is dropped, so a path cannot climb above its root:
      // "/../g" gives "/g".
      if (!out.empty()) out.pop_back();
      trailing_slash = last;
    } else {
      // Empty segments are kept too. "/a//b/" gives "a", "", "b", "", which join to the same text,
      // final slash included.
      out.push_back(seg);
      trailing_slash = false;
    }
    if (last) break;
    rest = rest.substr(slash + 1);
  }
  std::string s = absolute ? "/" : "";
  for (size_t i = 0; i < out.size(); i++) {
    if (i) s += '/';
    s.append(out[i]);
  }
  // A path that ends in a dot segment names a directory: "/a/b/.." leaves "/a" and becomes "/a/".
  // For "/.." the text is already "/", so no second slash is added.
  if (trailing_slash && (s.empty() || s.back() != '/')) s += '/';
  return s;
}

// `*path` with its dot segments removed, in place: most paths have none.
void RemoveDotSegmentsOf(std::string* path) {
  if (HasDotSegment(*path)) *path = RemoveDots(*path);
}

bool ValidScheme(std::string_view s) {
  if (s.empty()) return false;
  for (size_t i = 0; i < s.size(); i++) {
    char c = s[i];
    bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (i == 0 && !alpha) return false;
    if (!alpha && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// The user information may hold these bytes besides letters and digits;
// anything else must be escaped.
bool ValidUserinfo(std::string_view s) {
  for (unsigned char c : s) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) continue;
    // "@" is allowed because Parse splits at the last one, which leaves earlier ones here. "%"
    // passes as a byte; Parse then checks the escapes with BadEscape.
    if (std::string_view("-._:~!$&'()*+,;=%@").find(static_cast<char>(c)) == std::string_view::npos) return false;
  }
  return true;
}

// The first malformed "%" escape of `s`, empty when there is none. In a
// host name an escape may only stand for a byte of a multi-byte character,
// or be "%25" (the "%" before an IPv6 zone).
std::string BadEscape(std::string_view s, bool host) {
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] != '%') continue;
    if (i + 2 >= s.size()) return std::string(s.substr(i, 3));
    if (HexValue(s[i + 1]) < 0 || HexValue(s[i + 2]) < 0) return std::string(s.substr(i, 3));
    // A first digit below 8 means a byte below 0x80, a plain ASCII character: "%41" is refused,
    // while "%C3" has first digit 12 and passes.
    if (host && HexValue(s[i + 1]) < 8 && s.substr(i, 3) != "%25") return std::string(s.substr(i, 3));
    i += 2;
  }
  return {};
}

// True for empty text, which is how ValidOptionalPort accepts a lone ":".
bool AllDigits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// ":digits" or nothing; the number fits a TCP port.
bool ValidOptionalPort(std::string_view p) {
  if (p.empty()) return true;
  if (p[0] != ':') return false;
  p.remove_prefix(1);
  if (!AllDigits(p)) return false;
  // Comes before std::stoi, which throws on a number too large for int. Five digits reach at most
  // 99999, and the comparison then refuses what is above 65535. Leading zeros count, so ":000080"
  // is refused.
  if (p.size() > 5) return false;
  return p.empty() || std::stoi(std::string(p)) <= 65535;
}

// The authority's host and port: an IPv6 literal in brackets or a name,
// then an optional ":port".
Error CheckHost(std::string_view host) {
  std::string_view name = host;
  if (!host.empty() && host[0] == '[') {
    size_t close = host.rfind(']');
    if (close == std::string_view::npos) return New("missing ']' in host");
    std::string_view port = host.substr(close + 1);
    if (!ValidOptionalPort(port)) return Errorf("invalid port %q after host", port);
    // For "[::1]:80" close is 4, so the port text is ":80" and the name is the 3 bytes "::1". The
    // brackets must go, since the byte check below does not accept them.
    name = host.substr(1, close - 1);
  } else if (size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    std::string_view port = host.substr(colon);
    if (!ValidOptionalPort(port)) return Errorf("invalid port %q after host", port);
    name = host.substr(0, colon);
  }
  for (unsigned char c : name) {
    bool ok = c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              std::string_view("-._~!$&'()*+,;=:%").find(static_cast<char>(c)) != std::string_view::npos;
    if (!ok) return Errorf("invalid character %q in host name", std::string(1, static_cast<char>(c)));
  }
  if (auto bad = BadEscape(name, true); !bad.empty()) return Errorf("invalid URL escape %q", bad);
  return nullptr;
}

// `text` with the password of its user information, if it has one, shown
// as "xxxxx": error texts quote what they failed to parse.
std::string RedactRaw(std::string_view text) {
  size_t start = text.find("//");
  if (start == std::string_view::npos) return std::string(text);
  start += 2;
  size_t end = text.find_first_of("/?#", start);
  std::string_view authority = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
  size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(text);
  size_t colon = authority.substr(0, at).find(':');
  if (colon == std::string_view::npos) return std::string(text);
  std::string out(text.substr(0, start + colon + 1));
  out += "xxxxx";
  out += text.substr(start + at);
  return out;
}

Error ParseError(std::string_view text, const std::string& reason) {
  return Errorf("parse %q: %s", RedactRaw(text), reason);
}

}  // namespace

std::string Values::Get(const std::string& key) const {
  auto it = m_.find(key);
  if (it == m_.end() || it->second.empty()) return {};
  return it->second.front();
}

std::string Values::Encode() const {
  std::string out;
  for (const auto& [k, vs] : m_) {
    std::string ek = QueryEscape(k);
    for (const auto& v : vs) {
      if (!out.empty()) out += '&';
      out += ek;
      out += '=';
      out += QueryEscape(v);
    }
  }
  return out;
}

Values ParseQuery(std::string_view raw) {
  Values v;
  while (!raw.empty()) {
    size_t amp = raw.find('&');
    std::string_view pair = raw.substr(0, amp);
    raw = amp == std::string_view::npos ? std::string_view() : raw.substr(amp + 1);
    // Skips the gap in "a=1&&b=2". A pair with a raw ";" is dropped whole; an escaped "%3B" is
    // kept.
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    // The first "=" splits, so "a=b=c" gives the value "b=c". Without one the whole pair is the
    // key and the value is empty.
    size_t eq = pair.find('=');
    auto key = QueryUnescape(pair.substr(0, eq));
    auto value = QueryUnescape(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    if (!key || !value) continue;
    v.Add(*key, *value);
  }
  return v;
}

std::string PathEscape(std::string_view s) {
  // Dots are unreserved and the loop would let them through, so these two exact names are handled
  // first; "..." needs nothing.
  if (s == ".") return "%2E";
  if (s == "..") return "%2E%2E";
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (IsUnreserved(c) || std::string_view("$&+,:;=@").find(static_cast<char>(c)) != std::string_view::npos) {
      out.push_back(static_cast<char>(c));
    } else {
      AppendEscaped(&out, c);
    }
  }
  return out;
}

std::string QueryEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    // "+" is not unreserved and becomes "%2B"; left as it is, QueryUnescape would read it as a
    // space.
    if (IsUnreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      AppendEscaped(&out, c);
    }
  }
  return out;
}

Result<std::string> QueryUnescape(std::string_view s) { return Unescape(s, true); }
Result<std::string> PathUnescape(std::string_view s) { return Unescape(s, false); }

Result<URL> URL::Parse(std::string_view text) {
  // Runs over the whole text first, because later steps copy the query and an opaque rest without
  // a check of their own.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return ParseError(text, "invalid control character in URL");
  }
  URL u;
  std::string_view rest = text;
  // Cut first, because "?", ":" and "/" after "#" belong to the fragment.
  size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    // Unescaped just to find malformed escapes; the stored fragment stays as written.
    auto frag = PathUnescape(rest.substr(hash + 1));
    if (!frag) return ParseError(text, frag.error().Message());
    u.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  size_t colon = rest.find(':');
  size_t stop = 0;
  while (stop < rest.size() && rest[stop] != '/' && rest[stop] != '?') stop++;
  if (stop == rest.size()) stop = std::string_view::npos;
  // A colon ends a scheme only before the first "/" or "?": "/a:b" and "?t=1:2" are relative
  // references.
  if (colon != std::string_view::npos && (stop == std::string_view::npos || colon < stop)) {
    std::string_view scheme = rest.substr(0, colon);
    if (colon == 0) return ParseError(text, "missing protocol scheme");
    if (!ValidScheme(scheme)) return ParseError(text, "first path segment in URL cannot contain colon");
    u.scheme.reserve(scheme.size());
    for (char c : scheme) u.scheme.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    rest = rest.substr(colon + 1);
  }
  size_t q = rest.find('?');
  if (q != std::string_view::npos) {
    u.raw_query = std::string(rest.substr(q + 1));
    u.force_query = u.raw_query.empty();
    rest = rest.substr(0, q);
  }
  if (!u.scheme.empty() && !rest.empty() && rest[0] != '/') {
    u.opaque = std::string(rest);
    return u;
  }
  if (rest.substr(0, 2) == "//") {
    u.has_authority = true;
    rest = rest.substr(2);
    size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
      std::string_view userinfo = authority.substr(0, at);
      if (!ValidUserinfo(userinfo)) return ParseError(text, "net/url: invalid userinfo");
      if (auto bad = BadEscape(userinfo, false); !bad.empty()) {
        return ParseError(text, Sprintf("invalid URL escape %q", bad));
      }
      u.user = std::string(userinfo);
      authority = authority.substr(at + 1);
    }
    if (Error e = CheckHost(authority); e) return ParseError(text, e.Message());
    u.host = std::string(authority);
  } else if (u.scheme.empty()) {
    size_t slash = rest.find('/');
    if (rest.substr(0, slash).find(':') != std::string_view::npos) {
      return ParseError(text, "first path segment in URL cannot contain colon");
    }
  }
  auto path = NormalisePath(rest);
  if (!path) return ParseError(text, path.error().Message());
  u.path = std::move(*path);
  return u;
}

std::string URL::String() const {
  std::string out;
  out.reserve(scheme.size() + opaque.size() + user.size() + host.size() + path.size() + raw_query.size() +
              fragment.size() + 8);
  if (!scheme.empty()) {
    out += scheme;
    out += ':';
  }
  if (!opaque.empty()) {
    out += opaque;
  } else {
    if (has_authority || !host.empty() || !user.empty()) {
      out += "//";
      if (!user.empty()) {
        out += user;
        out += '@';
      }
      out += host;
    }
    if (!path.empty() && path[0] != '/' && (has_authority || !host.empty())) out += '/';
    out += path;
  }
  if (!raw_query.empty() || force_query) {
    out += '?';
    out += raw_query;
  }
  if (!fragment.empty()) {
    out += '#';
    out += fragment;
  }
  return out;
}

std::string URL::Redacted() const {
  size_t colon = user.find(':');
  if (colon == std::string::npos) return String();
  URL r = *this;
  r.user = user.substr(0, colon) + ":xxxxx";
  return r.String();
}

std::string URL::RequestURI() const {
  std::string out = opaque.empty() ? path : opaque;
  if (out.empty()) out = "/";
  if (!raw_query.empty() || force_query) out += "?" + raw_query;
  return out;
}

std::string URL::Hostname() const {
  std::string_view h = host;
  if (!h.empty() && h[0] == '[') {
    size_t end = h.find(']');
    return std::string(h.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1));
  }
  size_t colon = h.rfind(':');
  return std::string(h.substr(0, colon));
}

std::string URL::Port() const {
  std::string_view h = host;
  size_t bracket = h.rfind(']');
  size_t colon = h.rfind(':');
  // In "[::1]" the last colon, at 2, lies before the bracket at 4, so it belongs to the address.
  if (colon == std::string_view::npos || (bracket != std::string_view::npos && colon < bracket)) return {};
  return std::string(h.substr(colon + 1));
}

URL URL::ResolveReference(const URL& ref) const {
  // Starts from ref, so its fragment stays in each case below and parts of the base are filled in
  // only where ref lacks them. The order of the cases matters: scheme, authority, empty path,
  // absolute path, relative path.
  URL t = ref;
  if (!ref.scheme.empty()) {
    if (t.opaque.empty()) RemoveDotSegmentsOf(&t.path);
    return t;
  }
  t.scheme = scheme;
  if (ref.has_authority || !ref.host.empty()) {
    RemoveDotSegmentsOf(&t.path);
    return t;
  }
  t.user = user;
  t.host = host;
  t.has_authority = has_authority;
  if (!opaque.empty()) {
    t.opaque = opaque;
    return t;
  }
  if (ref.path.empty()) {
    t.path = path;
    // With an empty path, "?y" replaces the base query while "#s" keeps it.
    if (ref.raw_query.empty() && !ref.force_query) {
      t.raw_query = raw_query;
      t.force_query = force_query;
    }
    return t;
  }
  if (ref.path[0] == '/') {
    RemoveDotSegmentsOf(&t.path);
    return t;
  }
  std::string merged;
  if ((has_authority || !host.empty()) && path.empty()) {
    merged = "/" + ref.path;
  } else {
    size_t slash = path.rfind('/');
    // Drops the last segment of the base: "/b/c/d;p" has its last slash at 4, keeps "/b/c/", and
    // with "../g" gives "/b/c/../g", which ends as "/b/g".
    merged = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + ref.path;
  }
  t.path = std::move(merged);
  RemoveDotSegmentsOf(&t.path);
  return t;
}

}  // namespace platform::http

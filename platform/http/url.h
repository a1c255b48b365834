// URL: parse and print URLs, resolve references (RFC 3986, section 5), and
// the escapes of one path segment and of form-encoded queries.
//
// The path is kept in its escaped form, exactly as it goes on the wire, so a
// segment escaped with PathEscape ("a%2Fb") stays one segment all the way to
// the server.
//
//   Result<URL> base = URL::Parse("https://vorla.example.com/x");
//   Result<URL> u = URL::Parse("/api/v2/users/" + PathEscape(name));
//   URL full = base->ResolveReference(*u);   // path replaces "/x"
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace platform::http {

// Query parameters: each key with its values in the order they were added;
// keys iterate in byte order.
class Values {
 public:
  using Map = std::map<std::string, std::vector<std::string>>;

  void Add(const std::string& key, std::string value) { m_[key].push_back(std::move(value)); }
  void Set(const std::string& key, std::string value) { m_[key] = {std::move(value)}; }
  void Del(const std::string& key) { m_.erase(key); }
  // The first value of the key; empty when there is none.
  std::string Get(const std::string& key) const;
  bool Has(const std::string& key) const { return m_.count(key) != 0; }
  const Map& map() const { return m_; }
  bool empty() const { return m_.empty(); }

  // The form encoding: "key=value" pairs joined by "&", keys sorted in byte
  // order, values of one key in order, both escaped with QueryEscape.
  std::string Encode() const;

 private:
  Map m_;
};

// Parses a form-encoded query. Pairs that do not unescape are dropped.
Values ParseQuery(std::string_view raw);

// Escapes `s` as one path segment: every byte but letters, digits and
// "-._~$&+,:;=@" is percent-encoded, so "/" and "?" cannot split it. The
// segments "." and ".." are encoded whole ("%2E", "%2E%2E") so that a name
// from outside input cannot move the request to another path.
std::string PathEscape(std::string_view s);
// Escapes `s` for a query: unreserved bytes stay, a space becomes "+", the
// rest is percent-encoded.
std::string QueryEscape(std::string_view s);
// Undoes QueryEscape ("+" is a space). Fails on a malformed "%" escape.
Result<std::string> QueryUnescape(std::string_view s);
// Undoes percent-encoding of a path ("+" stays). Fails on a malformed escape.
Result<std::string> PathUnescape(std::string_view s);

struct URL {
  std::string scheme;          // lower case; empty for a relative reference
  std::string opaque;          // the rest of "scheme:rest" when rest has no "/" start
  std::string user;            // user information before "@", as written
  std::string host;            // host or host:port; IPv6 literals keep their brackets
  std::string path;            // escaped form, as sent
  std::string raw_query;       // without "?"
  std::string fragment;        // without "#"
  bool has_authority = false;  // the text had "//" (an empty host is possible)
  bool force_query = false;    // the text ended in "?" with an empty query

  // Parses an absolute URL or a relative reference. Errors read
  // `parse "<text>": <reason>` (a password in the text shown as "xxxxx").
  // Refused: control bytes, malformed escapes, a user information or host
  // with bytes they may not hold, an IPv6 literal without its "]", a port
  // that is not a number up to 65535.
  static Result<URL> Parse(std::string_view text);

  std::string String() const;
  // String with the password of the user information, if any, shown as
  // "xxxxx": the form for error texts, logs and dumps.
  std::string Redacted() const;
  // The target a request line carries: the path (at least "/") and the query.
  std::string RequestURI() const;
  // The host without port and without IPv6 brackets.
  std::string Hostname() const;
  // The port as written; empty when there is none.
  std::string Port() const;
  Values Query() const { return ParseQuery(raw_query); }
  bool IsAbs() const { return !scheme.empty(); }

  // Resolves `ref` against this URL as its base (RFC 3986, section 5.2).
  URL ResolveReference(const URL& ref) const;
};

}  // namespace platform::http

// Header: the header fields of a request or an answer, a multimap whose
// names are compared without regard to case and kept in canonical form
// ("content-type" becomes "Content-Type"), in the order they were added.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/result.h"

namespace platform::http {

// The canonical form of a header name: the first letter and every letter
// after a hyphen in upper case, the rest in lower case. A name holding a
// space or another byte that no header name may hold is returned unchanged.
std::string CanonicalHeaderKey(std::string_view name);

class Header {
 public:
  using Field = std::pair<std::string, std::string>;

  // Appends a value; earlier values of the name stay.
  void Add(std::string_view name, std::string_view value);
  // Replaces every value of the name with this one.
  void Set(std::string_view name, std::string_view value);
  void Del(std::string_view name);
  // The first value of the name; empty when there is none.
  std::string Get(std::string_view name) const;
  std::vector<std::string> Values(std::string_view name) const;
  bool Has(std::string_view name) const;

  // Makes room for `n` fields, so that adding that many allocates once.
  void Reserve(size_t n) { fields_.reserve(n); }

  // Every field in order, names canonical.
  const std::vector<Field>& fields() const { return fields_; }
  bool empty() const { return fields_.empty(); }

 private:
  std::vector<Field> fields_;
};

// Checks one field before it goes on the wire: the name must be a token
// ("net/http: invalid header field name %q") and the value must hold no CR,
// LF or NUL, which would end the field early or forge another one
// ("net/http: invalid header field value for %q"; the value itself is never
// shown, it may be a credential).
Error ValidateHeaderField(std::string_view name, std::string_view value);
// ValidateHeaderField for every field of `h`.
Error ValidateHeader(const Header& h);

}  // namespace platform::http

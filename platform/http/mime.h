// Media types (RFC 2045 and RFC 2231 without continuations) as
// "Content-Type" carries them.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace platform::http {

struct MediaType {
  std::string type;                           // "type/subtype", lower case
  std::map<std::string, std::string> params;  // names lower case
};

// Parses "type/subtype; name=value; ...". A value may be a token or a quoted
// string. Fails on a malformed type or parameter ("mime: ...").
Result<MediaType> ParseMediaType(std::string_view value);

}  // namespace platform::http

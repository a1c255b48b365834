// The media type of a "Content-Type" value, as the request routine and the
// API error read it.
#pragma once

#include <string>
#include <string_view>

namespace vorlasdk {

// The value parsed as an RFC 2045 media type: type and subtype in lower
// case, parameters dropped. When it does not parse: the part before the
// first ";" with white space trimmed, in its own case. Empty gives empty.
std::string parseMimeType(std::string_view value);

}  // namespace vorlasdk

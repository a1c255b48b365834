// Network addresses as "host:port" texts; a host that holds colons (an IPv6
// literal) is written in square brackets.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/errors.h"

namespace platform {

// Splits "host:port", "[host]:port" or ":port". Errors read
// "address <text>: <reason>" ("missing port in address", "too many colons in
// address", "missing ']' in address", "unexpected '[' in address",
// "unexpected ']' in address"); both parts are empty then.
Error SplitHostPort(std::string_view hostport, std::string* host, std::string* port);
// host and port joined by ":", the host bracketed when it holds a colon.
std::string JoinHostPort(std::string_view host, std::string_view port);

}  // namespace platform

// A small parser for the absolute URLs the upgrade path dials (ws, wss, http,
// https): scheme, host, port and the raw path with its query.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace platform::net {

struct Url {
  std::string scheme;      // lower case
  std::string host;        // name or address, IPv6 without brackets
  std::string port;        // as written; empty when the URL gives none
  std::string path_query;  // raw path plus "?query", at least "/"

  // The port to connect to: the explicit one, else the scheme's default.
  uint16_t EffectivePort() const;
  // host[:port] as a Host header carries it (the port only when explicit).
  std::string HostPort() const;
  bool Secure() const { return scheme == "https" || scheme == "wss"; }
  std::string String() const;
};

// Parses an absolute URL; fragments are dropped, user information is refused.
Result<Url> ParseUrl(std::string_view text);

// Resolves a Location value against the URL it was received for.
Result<Url> ResolveReference(const Url& base, std::string_view ref);

}  // namespace platform::net

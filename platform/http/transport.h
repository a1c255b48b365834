// The transport settings that the libcurl client and the upgrade dial share,
// so that a WebSocket dial made from a client's settings carries the same
// CA bundle, default headers, cookies and credential rule.
//
//   http::Client client(http::ClientOptions{.transport = {.ca_file = ca}});
//   http::UpgradeClient dialer(client.transport());  // same jar, same headers
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/http/cookie.h"
#include "platform/http/credential.h"
#include "platform/http/header.h"

namespace platform::http {

struct TransportSettings {
  // CA bundle to verify servers with; empty means the system's store. Peer
  // and host-name verification cannot be switched off.
  std::string ca_file;
  // Headers added to every request that does not set them itself.
  Header default_header;
  // The cookie jar; a client made without one makes its own (and its
  // transport() then names it).
  std::shared_ptr<CookieJar> jar;
  // More header names that count as credentials, besides the built-in ones
  // (IsCredentialHeader).
  std::vector<std::string> credential_headers;

  CredentialPolicy Credentials() const { return CredentialPolicy(credential_headers); }
};

}  // namespace platform::http

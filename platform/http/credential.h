// Which header names carry credentials, and the masking of secrets in texts.
//
// One rule serves every place that must keep a credential to itself: the
// libcurl client's redirects and the upgrade dial's (credentials travel only
// to the host first asked, never from https down to http) and the wire dumps
// (the values are shown as kMasked).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::http {

// What dumps and error texts show in place of a credential.
inline constexpr std::string_view kMasked = "<redacted>";

// The built-in rule, on a name in any letter case: "Authorization",
// "Proxy-Authorization", "Www-Authenticate", "Proxy-Authenticate", and any
// name holding "token", "key", "secret", "password", "psk" or "cookie"
// ("Vorla-Session-Token", "Vorla-Provisioner-Daemon-Key", "X-Api-Keyring",
// "Set-Cookie"). The "Sec-WebSocket-" names of the opening handshake are
// not credentials: their key is a nonce that must follow redirects.
bool IsCredentialHeader(std::string_view name);

// The built-in rule plus names of the caller's own (compared without regard
// to case).
class CredentialPolicy {
 public:
  CredentialPolicy() = default;
  explicit CredentialPolicy(std::vector<std::string> extra);

  bool IsCredential(std::string_view name) const;
  const std::vector<std::string>& extra() const { return extra_; }
  // This policy with more names.
  CredentialPolicy With(const std::vector<std::string>& more) const;

 private:
  std::vector<std::string> extra_;  // lower case
};

// `text` with every occurrence of each secret (and of its path- and
// query-escaped forms) replaced by kMasked. Empty secrets are ignored.
std::string RedactSecrets(std::string_view text, const std::vector<std::string>& secrets);

}  // namespace platform::http

// The steps of the plugin handshake: the magic cookie, the choice of the
// protocol version, the socket path, the handshake line and the
// TF_REATTACH_PROVIDERS value of debug mode.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace platform::tfplugin {

extern const char kMagicCookieKey[];
extern const char kMagicCookieValue[];

// The only application protocol version this server speaks.
constexpr int kProtocolVersion = 6;

// True when the environment carries Terraform's magic cookie.
bool HasMagicCookie();

// Picks version 6 from PLUGIN_PROTOCOL_VERSIONS ("5,6", any order); an unset
// or empty variable leaves the choice to us. Error when 6 is not offered.
Result<int> NegotiateProtocol(const char* versions_env);

// A fresh private directory in TMPDIR (or /tmp when TMPDIR is unset or too
// long for a socket path) and the socket path inside it.
struct SocketPath {
  std::string dir;
  std::string path;
};
Result<SocketPath> MakeSocketPath();
void RemoveSocketPath(const SocketPath& p);

// "1|6|unix|<path>|grpc|<base64 DER, no padding>" (no newline).
std::string HandshakeLine(std::string_view socket_path, std::string_view server_cert_der);

// The TF_REATTACH_PROVIDERS value for one provider served in debug mode.
std::string ReattachValue(std::string_view address, int pid, std::string_view socket_path);

}  // namespace platform::tfplugin

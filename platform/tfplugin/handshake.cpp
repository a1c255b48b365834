/*
 * Prepares what a Terraform provider announces on startup: an environment check, a protocol
 * version, a Unix socket address and the text that carries them. The functions share no state and
 * return their results to the caller. The path from MakeSocketPath fits the socket argument of
 * HandshakeLine and ReattachValue, and the same SocketPath goes to RemoveSocketPath for cleanup.
 */
#include "platform/tfplugin/handshake.h"

#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <nlohmann/json.hpp>

#include "platform/base/format.h"
#include "platform/tfplugin/tls.h"

namespace platform::tfplugin {

const char kMagicCookieKey[] = "TF_PLUGIN_MAGIC_COOKIE";
const char kMagicCookieValue[] = "d602bf8f470bc67ca7faa0386276bbdd4330efaf76d1a219cb4d6991ca9872b2";

bool HasMagicCookie() {
  const char* v = std::getenv(kMagicCookieKey);
  return v && std::strcmp(v, kMagicCookieValue) == 0;
}

Result<int> NegotiateProtocol(const char* versions_env) {
  if (!versions_env || !*versions_env) return kProtocolVersion;
  std::string_view rest = versions_env;
  while (!rest.empty()) {
    size_t comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    // The whole trimmed item must match, so "16" and "60" are refused while " 5 , 6 " passes. The
    // literal repeats kProtocolVersion and has to change with it.
    if (item == "6") return kProtocolVersion;
  }
  return Errorf("Incompatible API version with plugin. Plugin version: %d, Client versions: [%s]", kProtocolVersion,
                std::string(versions_env));
}

Result<SocketPath> MakeSocketPath() {
  // The socket name is appended to the directory; keep room for it within the
  // kernel's limit on socket paths.
  constexpr size_t kRoom = sizeof(sockaddr_un{}.sun_path) - sizeof("/tfplugin-XXXXXX/plugin.sock");
  std::string base = "/tmp";
  const char* tmp = std::getenv("TMPDIR");
  // With a 108-byte sun_path, as on Linux, kRoom is 108 - 29 = 79: a 79-character directory, the
  // 28-character suffix and the NUL fill it exactly.
  if (tmp && *tmp && std::strlen(tmp) <= kRoom) base = tmp;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  std::string templ = base + "/tfplugin-XXXXXX";
  // mkdtemp replaces the X's inside templ itself, so the paths returned below hold the real name.
  if (!mkdtemp(templ.data())) return Errorf("create socket directory in %s: %s", base, std::strerror(errno));
  return SocketPath{templ, templ + "/plugin.sock"};
}

void RemoveSocketPath(const SocketPath& p) {
  // The socket goes first because rmdir removes only an empty directory.
  if (!p.path.empty()) ::unlink(p.path.c_str());
  if (!p.dir.empty()) ::rmdir(p.dir.c_str());
}

std::string HandshakeLine(std::string_view socket_path, std::string_view server_cert_der) {
  return Sprintf("1|%d|unix|%s|grpc|%s", kProtocolVersion, std::string(socket_path),
                 server_cert_der.empty() ? std::string() : Base64NoPadding(server_cert_der));
}

std::string ReattachValue(std::string_view address, int pid, std::string_view socket_path) {
  nlohmann::ordered_json entry;
  entry["Protocol"] = "grpc";
  entry["ProtocolVersion"] = kProtocolVersion;
  entry["Pid"] = pid;
  entry["Test"] = true;
  entry["Addr"] = {{"Network", "unix"}, {"String", std::string(socket_path)}};
  nlohmann::ordered_json out;
  out[std::string(address)] = entry;
  return out.dump();
}

}  // namespace platform::tfplugin

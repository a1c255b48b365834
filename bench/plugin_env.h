// The environment Terraform gives a plugin it starts: the caller's own
// without its TF_ and PLUGIN_ variables, then the magic cookie, the offered
// protocol versions, the port range and the client certificate.
#pragma once

#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/tfplugin/handshake.h"

namespace bench {

inline std::vector<std::string> PluginEnv(const std::string& client_cert_pem) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string_view kv = *e;
    if (kv.starts_with("TF_") || kv.starts_with("PLUGIN_")) continue;
    env.emplace_back(kv);
  }
  env.push_back(std::string(platform::tfplugin::kMagicCookieKey) + "=" + platform::tfplugin::kMagicCookieValue);
  env.push_back("PLUGIN_PROTOCOL_VERSIONS=5,6");
  env.push_back("PLUGIN_MIN_PORT=10000");
  env.push_back("PLUGIN_MAX_PORT=25000");
  env.push_back("PLUGIN_CLIENT_CERT=" + client_cert_pem);
  return env;
}

}  // namespace bench

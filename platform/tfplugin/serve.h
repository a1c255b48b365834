// Serving a provider to Terraform: the plugin handshake, mutual TLS, the
// plugin protocol version 6 over gRPC on a unix socket, and shut-down.
//
//   int main(int argc, char** argv) {
//     ServeOpts opts{.address = "registry.terraform.io/vorla/vorlad"};
//     Error err = Serve([] { return std::make_unique<MyProvider>(); }, opts);
//     ...
//   }
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/base/errors.h"
#include "platform/tfplugin/provider_server.h"

namespace platform::tfplugin {

using ProviderFactory = std::function<std::unique_ptr<ProviderServer>()>;

struct ServeOpts {
  // The provider's source address ("registry.terraform.io/vorla/vorlad").
  std::string address;
  // Managed-debug mode: the process is started by hand (e.g. under a
  // debugger), serves without TLS, prints the TF_REATTACH_PROVIDERS value to
  // export and serves until interrupted.
  bool debug = false;
  // Module name of the provider's log lines.
  std::string log_module = "provider";
};

// Serves one provider made by `factory` until Terraform shuts the plugin down
// (or, in debug mode, until SIGINT or SIGTERM), then ends the process: with
// status 0 once every call has answered, with status 1 when a call still
// runs 1.5 s after shut-down began. Without Terraform's magic cookie in the
// environment (and not in debug mode), prints the notice that the binary is
// a plugin on stderr and ends the process with status 1. Returns only when
// serving cannot start, with the error.
Error Serve(const ProviderFactory& factory, const ServeOpts& opts);

// The notice a process started without the magic cookie prints.
extern const char kNotAPluginNotice[];

}  // namespace platform::tfplugin

// terraform-provider-fwtest: serves the framework's test provider.
#include <cstdio>

#include "platform/tfframework/testdata/fwprovider/provider.h"

int main() {
  // The address has to match the one the tests write to the CLI configuration.
  platform::Error err = platform::tfframework::Serve([] { return fwtest::NewProvider(); },
                                                     {.address = "registry.terraform.io/vorla/fwtest"});
  if (err) {
    // Goes to stderr because Terraform reads the plugin handshake from stdout.
    std::fprintf(stderr, "%s\n", err.Message().c_str());
    return 1;
  }
  return 0;
}

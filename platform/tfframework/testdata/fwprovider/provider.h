// fwtest: a provider built on the framework for its own tests. It keeps its
// objects in a JSON file (the provider's `store`, else $FWTEST_STORE) so that
// separate Terraform runs see one remote system, and logs there what private
// state each plan and read received.
//
//   resource "fwtest_thing" "x" {
//     name = "alpha"               # 3 to 20 characters
//     zone = "zone-a"              # a configured change replaces the thing
//     settings = { color = "red" } # label defaults to "none", revision computed
//     ports = [{ number = 80 }]    # protocol defaults to "tcp", handle computed
//     rule { action = "allow" }    # note computed
//     fail_update = true           # the next update fails and changes nothing
//   }
//   data "fwtest_echo" "e" { input = "x" }  # output = input
//
// A thing named "half-made" is stored, then its create fails with a
// diagnostic whose texts are not valid UTF-8.
#pragma once

#include <memory>

#include "platform/tfframework/provider.h"

namespace fwtest {

std::unique_ptr<platform::tfframework::Provider> NewProvider();

// The text of the custom string type that only accepts UUIDs.
std::shared_ptr<const platform::tfframework::CustomType> UUIDType();

}  // namespace fwtest

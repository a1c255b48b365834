// Values written to Terraform's state.
#pragma once

#include <string>

#include "platform/tfframework/types.h"
#include "platform/tfplugin/value.h"

namespace provider {

// `v` with every unknown part made null: a state written next to an error
// must be wholly known for Terraform to keep it.
platform::tfplugin::Value UnknownAsNull(const platform::tfplugin::Value& v);

// The state's text for a server value that the server fills in when it is
// given the empty text (a display name): a prior "" stays "", so that a
// configured "" and the server's choice compare equal on every read;
// otherwise the server's text.
platform::tfframework::types::String ServerChosenText(const platform::tfframework::types::String& prior,
                                                      const std::string& server);

}  // namespace provider

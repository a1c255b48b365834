// Values written to Terraform's state.
#pragma once

#include "platform/tfplugin/value.h"

namespace provider {

// `v` with every unknown part made null: a state written next to an error
// must be wholly known for Terraform to keep it.
platform::tfplugin::Value UnknownAsNull(const platform::tfplugin::Value& v);

}  // namespace provider

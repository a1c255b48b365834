// Objects that are gone from the server, and read answers that are not the
// object asked for.
#pragma once

#include <string>

#include "platform/base/errors.h"
#include "platform/base/uuid.h"
#include "platform/tfframework/path.h"

namespace provider {

// True when `err` is, or wraps, an API error with status 404.
bool isNotFound(const platform::Error& err);

// False, with a "Client Error" naming both IDs, when the server answered a
// read of `what` `want` with another object (`got`; an empty answer gives
// the all-zero UUID): such an answer must never overwrite the state.
bool checkAnswerID(const std::string& what, const platform::UUID& want, const platform::UUID& got,
                   platform::tfframework::Diagnostics* diags);

}  // namespace provider

// The test for an object that is gone from the server.
#pragma once

#include "platform/base/errors.h"

namespace provider {

// True when `err` is, or wraps, an API error with status 404.
bool isNotFound(const platform::Error& err);

}  // namespace provider

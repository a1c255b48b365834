// The standard list and set validators. Null and unknown values pass.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/tfframework/validator.h"

namespace platform::tfframework {
namespace listvalidator {
using Ptr = std::shared_ptr<const validator::List>;
Ptr SizeAtLeast(int64_t min);
Ptr SizeAtMost(int64_t max);
Ptr SizeBetween(int64_t min, int64_t max);
// Runs the string validators on every known element (path: list[i]).
Ptr ValueStringsAre(std::vector<std::shared_ptr<const validator::String>> validators);
}  // namespace listvalidator

namespace setvalidator {
using Ptr = std::shared_ptr<const validator::Set>;
Ptr SizeAtLeast(int64_t min);
Ptr SizeAtMost(int64_t max);
Ptr SizeBetween(int64_t min, int64_t max);
// Runs the string validators on every known element (path: set[Value("x")]).
Ptr ValueStringsAre(std::vector<std::shared_ptr<const validator::String>> validators);
}  // namespace setvalidator

namespace mapvalidator {
using Ptr = std::shared_ptr<const validator::Map>;
Ptr SizeAtLeast(int64_t min);
}  // namespace mapvalidator
}  // namespace platform::tfframework

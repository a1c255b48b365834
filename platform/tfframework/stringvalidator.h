// The standard string validators. Null and unknown values pass all of them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/tfframework/validator.h"

namespace platform::tfframework::stringvalidator {

using Ptr = std::shared_ptr<const validator::String>;

// Length in characters (UTF-8 code points), not bytes.
Ptr LengthAtLeast(int64_t min);
Ptr LengthAtMost(int64_t max);
Ptr LengthBetween(int64_t min, int64_t max);
// Exact match against one of `values`.
Ptr OneOf(std::vector<std::string> values);
// Match ignoring ASCII letter case.
Ptr OneOfCaseInsensitive(std::vector<std::string> values);
Ptr NoneOf(std::vector<std::string> values);
// The value must match the RE2 expression `pattern` (anywhere, unless
// anchored). `message` replaces the default description when not empty.
// An expression that does not compile fails every value with its error.
Ptr RegexMatches(std::string pattern, std::string message = "");

}  // namespace platform::tfframework::stringvalidator

// Small text helpers on byte strings: ASCII case, trimming and prefixes.
// Case folding and white space are ASCII only; other bytes pass unchanged.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

std::string AsciiLower(std::string_view s);
std::string AsciiUpper(std::string_view s);
// True when a and b are equal under ASCII case folding.
bool EqualFoldAscii(std::string_view a, std::string_view b);

// `s` without leading and trailing ASCII white space (space, \t, \n, \v, \f, \r).
std::string_view TrimSpace(std::string_view s);
// `s` without the leading and trailing bytes found in `cut`.
std::string_view Trim(std::string_view s, std::string_view cut);
// `s` without `prefix` (or `suffix`) when it has it; else `s` unchanged.
std::string_view TrimPrefix(std::string_view s, std::string_view prefix);
std::string_view TrimSuffix(std::string_view s, std::string_view suffix);
// True when `s` begins with `prefix` under ASCII case folding.
bool HasPrefixFold(std::string_view s, std::string_view prefix);

// The parts of `s` between the separators; an empty `s` gives one empty part.
std::vector<std::string> Split(std::string_view s, std::string_view sep);
std::string Join(const std::vector<std::string>& parts, std::string_view sep);

}  // namespace platform

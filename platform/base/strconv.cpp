/*
 * Turns text into integers and booleans, reporting failures as a NumError that carries the whole
 * input. The output is written on failure too.
 */
#include "platform/base/strconv.h"

#include <limits>

#include "platform/base/format.h"

namespace platform {

std::string NumError::Message() const { return "strconv." + func_ + ": parsing " + Quote(num_) + ": " + reason_; }

Error ParseInt64(std::string_view text, int64_t* out) {
  *out = 0;
  auto syntax = [&] { return MakeError<NumError>("ParseInt", std::string(text), "invalid syntax"); };
  std::string_view s = text;
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return syntax();
  // The negative side reaches one further, to 2^63, which needs the unsigned type.
  const uint64_t cutoff = neg ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  uint64_t n = 0;
  bool range = false;
  for (char c : s) {
    if (c < '0' || c > '9') return syntax();
    // After an overflow the remaining characters are still checked, so a stray letter gives a
    // syntax error, not a range error.
    if (range) continue;
    uint64_t d = static_cast<uint64_t>(c - '0');
    // Tests n * 10 + d > cutoff without overflowing. For a positive number with n =
    // 922337203685477580, d = 7 passes and d = 8 does not.
    if (n > (cutoff - d) / 10) {
      range = true;
      continue;
    }
    n = n * 10 + d;
  }
  if (range) {
    *out = neg ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    // OutOfRange() compares against this exact text.
    return MakeError<NumError>("ParseInt", std::string(text), "value out of range");
  }
  *out = neg ? static_cast<int64_t>(0 - n) : static_cast<int64_t>(n);
  return nullptr;
}

Error ParseBool(std::string_view text, bool* out) {
  if (text == "1" || text == "t" || text == "T" || text == "TRUE" || text == "true" || text == "True") {
    *out = true;
    return nullptr;
  }
  *out = false;
  if (text == "0" || text == "f" || text == "F" || text == "FALSE" || text == "false" || text == "False") {
    return nullptr;
  }
  return MakeError<NumError>("ParseBool", std::string(text), "invalid syntax");
}

}  // namespace platform

// Durations as signed 64-bit counts of nanoseconds, with the standard text
// form: decimal numbers with optional fractions and a unit each ("300ms",
// "-1.5h", "2h45m"), units ns, us, µs (either micro sign), ms, s, m and h.
//
//   Result<int64_t> d = ParseDuration("90m");
//   FormatDuration(*d);   // "1h30m0s"
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace platform {

inline constexpr int64_t kNanosecond = 1;
inline constexpr int64_t kMicrosecond = 1000 * kNanosecond;
inline constexpr int64_t kMillisecond = 1000 * kMicrosecond;
inline constexpr int64_t kSecond = 1000 * kMillisecond;
inline constexpr int64_t kMinute = 60 * kSecond;
inline constexpr int64_t kHour = 60 * kMinute;

// Parses a duration text. An optional sign leads; "0" alone is zero. Errors:
// `time: invalid duration "<text>"` (bad syntax or beyond the 64-bit range),
// `time: missing unit in duration "<text>"`,
// `time: unknown unit "<unit>" in duration "<text>"`.
Result<int64_t> ParseDuration(std::string_view text);

// The text form: "72h0m0s", "1h2m3.5s", "45s"; under one second the largest
// fitting unit of ms, µs and ns ("1.5ms"); zero is "0s".
std::string FormatDuration(int64_t d);

}  // namespace platform

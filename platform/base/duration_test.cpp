/*
 * Checks the duration text functions against fixed tables: counts with their expected text, texts
 * with their expected counts, and bad texts with their exact error messages. A last test sends
 * counts through FormatDuration and back through ParseDuration, which ties the two together
 * without spelling out the text. The tests share the two int64 extremes, where sign and overflow
 * handling matter most.
 */
#include "platform/base/duration.h"

#include <gtest/gtest.h>

#include <limits>

namespace platform {
namespace {

// The two extremes differ in magnitude by one, so kMin is the case that breaks code which negates
// a signed count.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// Texts as the Go runtime writes them for the same counts.
TEST(Duration, FormatMatchesGo) {
  struct Case {
    int64_t d;
    const char* want;
  } cases[] = {
      {0, "0s"},
      {1, "1ns"},
      {1100, "1.1\u00b5s"},
      {kMicrosecond, "1\u00b5s"},
      {2200 * kMicrosecond, "2.2ms"},
      {1500 * kMicrosecond, "1.5ms"},
      {3300 * kMillisecond, "3.3s"},
      {45 * kSecond, "45s"},
      {4 * kMinute + 5 * kSecond, "4m5s"},
      {4 * kMinute + 5001 * kMillisecond, "4m5.001s"},
      {5 * kHour + 6 * kMinute + 7001 * kMillisecond, "5h6m7.001s"},
      {8 * kMinute + 1, "8m0.000000001s"},
      {72 * kHour, "72h0m0s"},
      {kHour + 2 * kMinute + 3500 * kMillisecond, "1h2m3.5s"},
      {90 * kMinute, "1h30m0s"},
      {-(kMinute + 30 * kSecond), "-1m30s"},
      {-1, "-1ns"},
      {kMax, "2562047h47m16.854775807s"},
      {kMin, "-2562047h47m16.854775808s"},
  };
  // Streaming the count names the failing row, as one loop runs the whole table.
  for (const auto& c : cases) EXPECT_EQ(FormatDuration(c.d), c.want) << c.d;
}

// Several rows aim at one step of the parser. 9007199254740993 is 2^53 + 1, which a double cannot
// hold, so it shows that whole numbers stay in integers. "0.830103483285477580700h" has more
// fraction digits than 63 bits hold, so the last two zeros are dropped. "10.5s4m" shows that units
// may come in any order.
TEST(Duration, ParseMatchesGo) {
  struct Case {
    const char* text;
    int64_t want;
  } cases[] = {
      {"0", 0},
      {"-0", 0},
      {"+0", 0},
      {"5s", 5 * kSecond},
      {"-5s", -5 * kSecond},
      {"+5s", 5 * kSecond},
      {"5.6s", 5600 * kMillisecond},
      {"5.s", 5 * kSecond},
      {".5s", 500 * kMillisecond},
      {"1.004s", 1004 * kMillisecond},
      {"100.00100s", 100001 * kMillisecond},
      {"10ns", 10},
      {"11us", 11 * kMicrosecond},
      {"12\u00b5s", 12 * kMicrosecond},
      {"12\u03bcs", 12 * kMicrosecond},
      {"13ms", 13 * kMillisecond},
      {"15m", 15 * kMinute},
      {"16h", 16 * kHour},
      {"90m", 90 * kMinute},
      {"1.5h", 90 * kMinute},
      {"-1.5h", -90 * kMinute},
      {"2h45m", 2 * kHour + 45 * kMinute},
      {"10.5s4m", 4 * kMinute + 10500 * kMillisecond},
      {"-2m3.4s", -(2 * kMinute + 3400 * kMillisecond)},
      {"1h2m3s4ms5us6ns", kHour + 2 * kMinute + 3 * kSecond + 4 * kMillisecond + 5 * kMicrosecond + 6},
      {"0.3333333333333333333h", 20 * kMinute},
      {"9007199254740993ns", 9007199254740993},
      {"9223372036854775807ns", kMax},
      {"9223372036854775.807us", kMax},
      {"9223372036s854ms775us807ns", kMax},
      {"-9223372036854775808ns", kMin},
      {"-9223372036854775.808us", kMin},
      {"0.100000000000000000000h", 6 * kMinute},
      {"0.830103483285477580700h", 49 * kMinute + 48372539827},
  };
  for (const auto& c : cases) {
    Result<int64_t> d = ParseDuration(c.text);
    // The assertion stops the test before *d is read from a failed result.
    ASSERT_TRUE(d.ok()) << c.text << ": " << d.error().Message();
    EXPECT_EQ(*d, c.want) << c.text;
  }
}

// The messages are compared whole, so the quoting of the input is tested as well: the bytes
// \x85\x85 must come back as visible escapes, which the raw string literals spell out. The range
// rows end just past the limit: 9223372036854775808ns fails without a sign, though the parse table
// accepts it with a minus.
TEST(Duration, ParseErrorsMatchGo) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"", R"(time: invalid duration "")"},
      {"5", R"(time: missing unit in duration "5")"},
      {"-", R"(time: invalid duration "-")"},
      {"s", R"(time: invalid duration "s")"},
      {".", R"(time: invalid duration ".")"},
      {"-.", R"(time: invalid duration "-.")"},
      {".s", R"(time: invalid duration ".s")"},
      {"+.s", R"(time: invalid duration "+.s")"},
      {"1d", R"(time: unknown unit "d" in duration "1d")"},
      {"3.5x2s", R"(time: unknown unit "x" in duration "3.5x2s")"},
      {"\x85\x85", R"(time: invalid duration "\x85\x85")"},
      {"9223372036854775808ns", R"(time: invalid duration "9223372036854775808ns")"},
      {"9223372036854775.808us", R"(time: invalid duration "9223372036854775.808us")"},
      {"9223372036854ms775us808ns", R"(time: invalid duration "9223372036854ms775us808ns")"},
      {"-9223372036854775809ns", R"(time: invalid duration "-9223372036854775809ns")"},
      {"3000000h", R"(time: invalid duration "3000000h")"},
  };
  for (const auto& c : cases) {
    Result<int64_t> d = ParseDuration(c.text);
    // The error is read below, so a parse that succeeds by mistake must end the test here.
    ASSERT_FALSE(d.ok()) << c.text;
    EXPECT_EQ(d.error().Message(), c.want);
  }
}

TEST(Duration, RoundTripsThroughText) {
  // The values sit on edges of the format: below a microsecond, just above one, a full nine-digit
  // fraction ("59.999999999s"), zero minutes under hours ("100h0m0.000000001s"), a negative count
  // and both extremes.
  for (int64_t d : {int64_t{0}, int64_t{1}, int64_t{999}, kMicrosecond + 1, 59 * kSecond + 999999999, kHour * 100 + 1,
                    -7 * kMillisecond, kMax, kMin}) {
    Result<int64_t> back = ParseDuration(FormatDuration(d));
    ASSERT_TRUE(back.ok()) << FormatDuration(d);
    EXPECT_EQ(*back, d);
  }
}

}  // namespace
}  // namespace platform

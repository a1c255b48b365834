/*
 * Tests times from several sides: text to instant and back, rejected text with its exact reason,
 * day counts over the whole supported calendar, arithmetic with carries and clamping, and the
 * local zone. Expected values are written out as literals, so a mistake shared by the parser and
 * the formatter still shows. The zone test changes the process environment, and ScopedTZ puts it
 * back so that the order of the tests does not matter.
 */
#include "platform/base/time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>

namespace platform {
namespace {

using namespace std::chrono_literals;

TEST(Time, ZeroTime) {
  Time zero;
  EXPECT_TRUE(zero.IsZero());
  EXPECT_EQ(zero.RFC3339(), "0001-01-01T00:00:00Z");
  EXPECT_EQ(zero.RFC3339Nano(), "0001-01-01T00:00:00Z");
  Result<Time> back = ParseRFC3339("0001-01-01T00:00:00Z");
  ASSERT_TRUE(back.ok());
  EXPECT_TRUE(back->IsZero());
  // The Unix epoch is an ordinary time, so a stored 1970 date is not mistaken for an unset one.
  EXPECT_FALSE(Time::Unix(0, 0).IsZero());
  // Shown in another zone it is still the zero instant.
  EXPECT_TRUE(zero.In(3600).IsZero());
}

TEST(Time, RFC3339RoundTrips) {
  struct Case {
    std::string in;
    std::string nano;  // RFC3339Nano of the parsed value
    std::string secs;  // RFC3339
    std::string utc6;  // FormatMicro6Z
    int64_t unix;
    int offset;
  };
  // The rows cover a leap day, a UTC conversion that crosses into the next year, both ends of the
  // four-digit years, and times before 1970. The text may change on the way: ".000100" loses its
  // trailing zeros and "+00:00" comes back as "Z", yet the instant and offset stay the same.
  const Case cases[] = {
      {"1970-01-01T00:00:00Z", "1970-01-01T00:00:00Z", "1970-01-01T00:00:00Z", "1970-01-01T00:00:00.000000Z", 0, 0},
      {"2024-02-29T23:59:59.123456789+05:30", "2024-02-29T23:59:59.123456789+05:30", "2024-02-29T23:59:59+05:30",
       "2024-02-29T18:29:59.123456Z", 1709231399, 19800},
      {"2023-12-31T20:00:00.5-08:00", "2023-12-31T20:00:00.5-08:00", "2023-12-31T20:00:00-08:00",
       "2024-01-01T04:00:00.500000Z", 1704081600, -28800},
      {"9999-12-31T23:59:59.999999999Z", "9999-12-31T23:59:59.999999999Z", "9999-12-31T23:59:59Z",
       "9999-12-31T23:59:59.999999Z", 253402300799, 0},
      {"1900-03-01T00:00:00.000100Z", "1900-03-01T00:00:00.0001Z", "1900-03-01T00:00:00Z",
       "1900-03-01T00:00:00.000100Z", -2203891200, 0},
      {"2000-02-29T12:00:00+00:00", "2000-02-29T12:00:00Z", "2000-02-29T12:00:00Z", "2000-02-29T12:00:00.000000Z",
       951825600, 0},
      {"0000-01-01T00:00:00Z", "0000-01-01T00:00:00Z", "0000-01-01T00:00:00Z", "0000-01-01T00:00:00.000000Z",
       -62167219200, 0},
  };
  for (const auto& c : cases) {
    Result<Time> t = ParseRFC3339(c.in);
    ASSERT_TRUE(t.ok()) << c.in << ": " << t.error().Message();
    EXPECT_EQ(t->RFC3339Nano(), c.nano) << c.in;
    EXPECT_EQ(t->RFC3339(), c.secs) << c.in;
    EXPECT_EQ(t->FormatMicro6Z(), c.utc6) << c.in;
    EXPECT_EQ(t->Unix(), c.unix) << c.in;
    EXPECT_EQ(t->Offset(), c.offset) << c.in;
    // Reads the printed form again, which shows that RFC3339Nano loses neither precision nor
    // offset.
    Result<Time> again = ParseRFC3339(t->RFC3339Nano());
    ASSERT_TRUE(again.ok()) << c.in;
    EXPECT_EQ(*again, *t) << c.in;
    EXPECT_EQ(again->Offset(), t->Offset()) << c.in;
  }
}

TEST(Time, ParseRejectsMalformed) {
  struct Case {
    std::string in;
    std::string reason;
  };
  // Each text has one fault, and the reason names the first step that fails. "24-01-01" is a bad
  // year because four digits are required and the third character is '-'. "00:00Z" is a bad second
  // because 'Z' stands where the second ':' should be.
  const Case cases[] = {
      {"", "bad year"},
      {"2024", "bad month"},
      {"24-01-01T00:00:00Z", "bad year"},
      {"2024-1-01T00:00:00Z", "bad month"},
      {"2024-13-01T00:00:00Z", "month out of range"},
      {"2024-00-01T00:00:00Z", "month out of range"},
      {"2023-02-29T00:00:00Z", "day out of range"},
      {"2024-04-31T00:00:00Z", "day out of range"},
      {"2024-01-00T00:00:00Z", "day out of range"},
      {"2024-01-01 00:00:00Z", "missing 'T' between date and time"},
      {"2024-01-01T24:00:00Z", "hour out of range"},
      {"2024-01-01T00:60:00Z", "minute out of range"},
      {"2024-01-01T00:00:60Z", "second out of range"},
      {"2024-01-01T00:00Z", "bad second"},
      {"2024-01-01T00:00:00", "missing time zone offset"},
      {"2024-01-01T00:00:00.Z", "bad fractional second"},
      {"2024-01-01T00:00:00.1234567891Z", "fractional second has more than 9 digits"},
      {"2024-01-01T00:00:00+0530", "bad time zone offset"},
      {"2024-01-01T00:00:00+5:30", "bad time zone offset"},
      {"2024-01-01T00:00:00+24:00", "time zone offset out of range"},
      {"2024-01-01T00:00:00z", "missing time zone offset"},
      {"2024-01-01T00:00:00Zjunk", "extra text: \"junk\""},
      {"2024-01-01T00:00:00+01:00 ", "extra text: \" \""},
  };
  for (const auto& c : cases) {
    Result<Time> t = ParseRFC3339(c.in);
    ASSERT_FALSE(t.ok()) << c.in;
    EXPECT_EQ(t.error().Message(), "parsing time \"" + c.in + "\" as \"2006-01-02T15:04:05Z07:00\": " + c.reason);
  }
}

TEST(Time, CivilArithmetic) {
  // Every day from year 1 to 9999 maps to a date and back.
  int64_t first = DaysFromCivil(1, 1, 1);
  int64_t last = DaysFromCivil(9999, 12, 31);
  // 9999 * 365 days plus 2424 leap days (2499 multiples of 4, less 99 of 100, plus 24 of 400).
  EXPECT_EQ(last - first + 1, 3652059);
  int64_t prev_y = 1;
  // Day 0 makes the first date, 1 January of year 1, count as the day after it.
  int prev_m = 1, prev_d = 0;
  for (int64_t z = first; z <= last; ++z) {
    int64_t y;
    int m, d;
    CivilFromDays(z, &y, &m, &d);
    ASSERT_EQ(DaysFromCivil(y, m, d), z);
    // The round trip alone would accept two functions that are wrong in the same way. Requiring
    // each date to follow the one before it rules out skipped and repeated dates.
    bool next_day = (y == prev_y && m == prev_m && d == prev_d + 1);
    bool next_month = (y == prev_y && m == prev_m + 1 && d == 1);
    bool next_year = (y == prev_y + 1 && m == 1 && d == 1 && prev_m == 12 && prev_d == 31);
    ASSERT_TRUE(next_day || next_month || next_year) << y << "-" << m << "-" << d;
    prev_y = y, prev_m = m, prev_d = d;
  }
  EXPECT_EQ(DaysFromCivil(1970, 1, 1), 0);
}

TEST(Time, DateNormalisesAndAddSub) {
  EXPECT_EQ(Time::Date(2023, 13, 1, 0, 0, 0, 0).RFC3339(), "2024-01-01T00:00:00Z");
  // Day 0 of March is the last day of February, the 29th in a leap year.
  EXPECT_EQ(Time::Date(2024, 3, 0, 0, 0, 0, 0).RFC3339(), "2024-02-29T00:00:00Z");
  // Midnight at eight hours west of UTC is 08:00 UTC.
  EXPECT_EQ(Time::Date(2024, 1, 1, 0, 0, 0, 0, -8 * 3600).UTC().RFC3339(), "2024-01-01T08:00:00Z");

  Time t = *ParseRFC3339("2024-02-28T23:59:59.9Z");
  // 0.9 s plus 0.1 s carries through second, minute, hour and day, onto the leap day.
  Time u = t.Add(100ms);
  EXPECT_EQ(u.RFC3339Nano(), "2024-02-29T00:00:00Z");
  EXPECT_EQ(u.Sub(t), 100ms);
  EXPECT_EQ(t.Sub(u), -100ms);
  // A negative duration with a fraction: one second and half a second are taken off separately,
  // and .9 - .5 leaves .4 without a borrow.
  EXPECT_EQ(t.Add(-1500ms).RFC3339Nano(), "2024-02-28T23:59:58.4Z");
  EXPECT_TRUE(t.Before(u));
  EXPECT_TRUE(u.After(t));
  // Far-apart instants clamp instead of wrapping.
  EXPECT_EQ(Time::Date(9999, 1, 1, 0, 0, 0, 0).Sub(Time()), std::chrono::nanoseconds::max());
  EXPECT_EQ(Time().Sub(Time::Date(9999, 1, 1, 0, 0, 0, 0)), std::chrono::nanoseconds::min());
  // Offsets change the display only.
  EXPECT_EQ(t.In(19800), t);
  // 23:59:59 plus 5:30 passes midnight, so the shown date moves on while the instant stays equal.
  EXPECT_EQ(t.In(19800).RFC3339(), "2024-02-29T05:29:59+05:30");
}

TEST(Time, UnixAndTimePoint) {
  // A negative nanosecond count borrows from the seconds.
  Time t = Time::Unix(1, -1);
  EXPECT_EQ(t.Unix(), 0);
  EXPECT_EQ(t.Nanosecond(), 999999999);
  EXPECT_EQ(t.UnixNano(), 999999999);
  EXPECT_EQ(Time::Unix(-1, 0).RFC3339(), "1969-12-31T23:59:59Z");

  // Building the time_point directly from nanoseconds compiles only where the system clock's ticks
  // are at least that fine. The exact comparison below relies on the same precision.
  auto tp = std::chrono::system_clock::time_point(std::chrono::nanoseconds(1700000000123456789));
  Time from = Time::FromTimePoint(tp);
  EXPECT_EQ(from.RFC3339Nano(), "2023-11-14T22:13:20.123456789Z");
  EXPECT_EQ(from.ToTimePoint(), tp);

  // Far instants clamp (and UnixNano wraps) without undefined behaviour.
  EXPECT_EQ(Time().ToTimePoint(), std::chrono::system_clock::time_point::min());
  EXPECT_EQ(Time::Date(9999, 1, 1, 0, 0, 0, 0).ToTimePoint(), std::chrono::system_clock::time_point::max());
  (void)Time().UnixNano();

  Time now = Time::Now();
  EXPECT_GT(now.Year(), 2020);
  EXPECT_EQ(now.Offset(), 0);
}

// Sets TZ for the length of a test and restores it afterwards.
class ScopedTZ {
 public:
  explicit ScopedTZ(const char* tz) {
    // Copied into a string before setenv runs, because the pointer from getenv may not survive a
    // change to the variable. An unset TZ stays nullopt, which the destructor tells apart from an
    // empty one.
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTZ() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    // Makes the C library take up the restored value, so later local-time calls don't keep the
    // test's zone.
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

TEST(Time, LocalFollowsTZ) {
  // POSIX rule strings need no zone database.
  ScopedTZ tz("EST5EDT,M3.2.0,M11.1.0");
  // POSIX strings count hours west of UTC as positive, so EST5 is -05:00. The rule starts daylight
  // time in March and ends it in November; the two dates fall on either side and get different
  // offsets.
  Time winter = *ParseRFC3339("2024-01-15T12:00:00Z");
  Time summer = *ParseRFC3339("2024-07-15T12:00:00Z");
  EXPECT_EQ(winter.Local().Offset(), -5 * 3600);
  EXPECT_EQ(winter.Local().RFC3339(), "2024-01-15T07:00:00-05:00");
  EXPECT_EQ(summer.Local().RFC3339(), "2024-07-15T08:00:00-04:00");
  EXPECT_EQ(Location::Local().OffsetAt(summer), -4 * 3600);
  EXPECT_EQ(summer.In(Location::Fixed("IST", 19800)).RFC3339(), "2024-07-15T17:30:00+05:30");
  {
    // Nested on purpose: its destructor restores the outer zone at the closing brace. The check
    // after the block then proves that the offset is looked up anew and not cached.
    ScopedTZ india("IST-5:30");
    EXPECT_EQ(winter.Local().RFC3339(), "2024-01-15T17:30:00+05:30");
  }
  EXPECT_EQ(winter.Local().Offset(), -5 * 3600);
}

}  // namespace
}  // namespace platform

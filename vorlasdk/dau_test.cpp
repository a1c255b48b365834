/*
 * Tests the tz_offset query edit, the JSON form of the answer records and the sign and rounding of
 * zone offsets. Most cases are tables of inputs and expected results. The last test changes the
 * process-wide TZ variable and restores it before it ends.
 */
#include "vorlasdk/dau.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

namespace vorlasdk {
namespace {

using nlohmann::json;
using platform::Location;
using platform::Time;

TEST(DAURequest, SetsOffsetAlwaysReplacing) {
  for (int offset : {0, -9, 5}) {
    // Starting from a stale offset shows that the setter's value replaces it, and that an offset
    // of 0 is still sent.
    std::map<std::string, std::string> query{{"tz_offset", "old"}, {"other", "x"}};
    DAURequest{offset}.ApplyQuery([&](std::string_view k, std::string v) { query[std::string(k)] = std::move(v); });
    EXPECT_EQ(query["tz_offset"], std::to_string(offset));
    EXPECT_EQ(query["other"], "x");
    EXPECT_EQ(query.size(), 2u);
  }
}

TEST(DAUsResponse, JSON) {
  DAUsResponse r{{{"2024-01-01", 3}, {"2024-01-02", 0}}, -2};
  // The default nlohmann object sorts its keys, so amount is expected before date although the
  // record declares date first.
  EXPECT_EQ(json(r).dump(), R"({"entries":[{"amount":3,"date":"2024-01-01"},{"amount":0,"date":"2024-01-02"}],)"
                            R"("tz_hour_offset":-2})");
  EXPECT_EQ(json(r).get<DAUsResponse>(), r);
  EXPECT_EQ(json(DAUsResponse{}).dump(), R"({"entries":[],"tz_hour_offset":0})");

  struct Case {
    const char* in;
    DAUsResponse want;
  };
  const Case cases[] = {
      {R"({"entries":null,"tz_hour_offset":5})", {{}, 5}},
      {R"({})", {}},
      {R"(null)", {}},
      {R"({"entries":[{"date":"d"}],"extra":1})", {{{"d", 0}}, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(json::parse(c.in).get<DAUsResponse>(), c.want) << c.in;
  EXPECT_THROW(json::parse(R"({"entries":"x"})").get<DAUsResponse>(), json::type_error);
  EXPECT_THROW(json::parse(R"("x")").get<DAUsResponse>(), json::type_error);
  EXPECT_THROW(json::parse(R"({"entries":[1]})").get<DAUsResponse>(), json::type_error);
}

// For UTC+5:30 the offset is 19800 seconds: -19800 / 60 is -330, and -330 / 60 truncates to -5.
TEST(TimezoneOffset, HoursWestArePositive) {
  Time t = Time::Unix(1700000000, 0);
  struct Case {
    std::optional<Location> loc;
    int want;
  };
  const Case cases[] = {
      {std::nullopt, 0},
      {Location::UTC(), 0},
      {Location::Fixed("", 2 * 3600), -2},
      {Location::Fixed("", -5 * 3600), 5},
      {Location::Fixed("", 9 * 3600), -9},
      {Location::Fixed("", 5 * 3600 + 1800), -5},
      {Location::Fixed("", -(3 * 3600 + 1800)), 3},
      {Location::Fixed("", 45 * 60), 0},
      {Location::Fixed("", -14 * 3600), 14},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TimezoneOffsetHourWithTime(t, c.loc), c.want);
    // A fixed zone has the same offset at every moment, so the current time must give the same
    // answer.
    EXPECT_EQ(TimezoneOffsetHour(c.loc), c.want);
  }
}

TEST(TimezoneOffset, LocalZoneAtThatTime) {
  const char* old = std::getenv("TZ");
  std::optional<std::string> saved;
  if (old) saved = old;
  // In a POSIX TZ string the sign counts west as positive, so CET-1 is UTC+1, with summer time
  // from March to October.
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  EXPECT_EQ(TimezoneOffsetHourWithTime(*platform::ParseRFC3339("2024-01-10T12:00:00Z"), Location::Local()), -1);
  EXPECT_EQ(TimezoneOffsetHourWithTime(*platform::ParseRFC3339("2024-07-10T12:00:00Z"), Location::Local()), -2);
  // An unset TZ is told apart from an empty one, so the right state comes back.
  if (saved) {
    setenv("TZ", saved->c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace
}  // namespace vorlasdk

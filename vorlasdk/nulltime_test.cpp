/*
 * Checks NullTime's JSON encoding and decoding, its use through the nlohmann adapters, and its
 * zero and database forms. Most cases run along two paths that must agree: the member functions,
 * which return errors, and either the adapters, which throw, or the raw text reader. Decoding
 * targets often start out holding a present time, so that a decoder which forgot to clear them
 * would be caught.
 */
#include "vorlasdk/nulltime.h"

#include <gtest/gtest.h>

namespace vorlasdk {
namespace {

using nlohmann::json;
using platform::Time;

// The third row shows that trailing zeros of the fraction are dropped (.120 becomes .12) while the
// offset is kept and not converted to UTC. The fourth has 5 nanoseconds and needs all nine digits.
TEST(NullTime, Encode) {
  struct Case {
    NullTime in;
    std::string want;  // serialised JSON
  };
  const Case cases[] = {
      {NullTime(), "null"},
      {NullTime::Of(Time()), "\"0001-01-01T00:00:00Z\""},
      {NullTime::Of(*platform::ParseRFC3339("2024-02-29T10:11:12.120+05:30")), "\"2024-02-29T10:11:12.12+05:30\""},
      {NullTime::Of(Time::Unix(1, 5)), "\"1970-01-01T00:00:01.000000005Z\""},
      // Absent wins over whatever time is held.
      {[] {
         NullTime n = NullTime::Of(Time::Unix(7, 0));
         n.valid = false;
         return n;
       }(),
       "null"},
  };
  for (const auto& c : cases) {
    auto r = c.in.MarshalJSON();
    ASSERT_TRUE(r.ok()) << r.error().Message();
    EXPECT_EQ(r->dump(), c.want);
    // Building a json value goes through to_json, which must give the same text as MarshalJSON.
    EXPECT_EQ(json(c.in).dump(), c.want);
  }
}

TEST(NullTime, EncodeOutOfRangeYearFails) {
  NullTime late = NullTime::Of(Time::Date(10000, 1, 1, 0, 0, 0, 0));
  // The zero time is the start of year 1 and year 0 has 366 days, so going back 400 days lands in
  // year -1. Going back 365 would stay in year 0, which is still allowed.
  NullTime early = NullTime::Of(Time().Add(-std::chrono::hours(24 * 400)));
  for (const NullTime& n : {late, early}) {
    auto r = n.MarshalJSON();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().Message(),
              "vorlasdk.NullTime: json encode failed: Time.MarshalJSON: year outside of range "
              "[0,9999]");
    EXPECT_THROW(json j = n, json::other_error);
  }
}

TEST(NullTime, Decode) {
  struct Case {
    std::string in;  // JSON text
    bool ok;
    bool valid;
    std::string nano;  // RFC3339Nano of the time when valid; else the error
  };
  const std::string prefix = "vorlasdk.NullTime: json decode failed: ";
  const Case cases[] = {
      {"null", true, false, ""},
      {"\"2024-01-02T03:04:05.678Z\"", true, true, "2024-01-02T03:04:05.678Z"},
      {"\"2024-01-02T03:04:05-08:00\"", true, true, "2024-01-02T03:04:05-08:00"},
      {"\"0001-01-01T00:00:00Z\"", true, true, "0001-01-01T00:00:00Z"},
      {"\"\"", false, false, prefix + "parsing time \"\" as \"2006-01-02T15:04:05Z07:00\": bad year"},
      {"\"2024-01-02\"", false, false,
       prefix + "parsing time \"2024-01-02\" as \"2006-01-02T15:04:05Z07:00\": missing 'T' "
                "between date and time"},
      {"12", false, false, prefix + "Time.UnmarshalJSON: input is not a JSON string"},
      {"{}", false, false, prefix + "Time.UnmarshalJSON: input is not a JSON string"},
  };
  // Each text is decoded twice, once parsed and once raw, and both ways must agree on success,
  // value and error message.
  for (const auto& c : cases) {
    // A present value beforehand shows that decoding starts from absent.
    NullTime n = NullTime::Of(Time::Unix(99, 0));
    platform::Error err = n.UnmarshalJSON(json::parse(c.in));
    NullTime raw = NullTime::Of(Time::Unix(99, 0));
    platform::Error raw_err = raw.UnmarshalJSONText(c.in);
    EXPECT_EQ(!err, c.ok) << c.in;
    EXPECT_EQ(!raw_err, c.ok) << c.in;
    EXPECT_EQ(n.valid, c.valid) << c.in;
    EXPECT_EQ(raw, n) << c.in;
    // Equality of NullTime compares instants, so the formatted text is compared as well to check
    // that the offset, such as -08:00, survives.
    if (c.ok && c.valid) {
      EXPECT_EQ(n.time.RFC3339Nano(), c.nano);
    } else if (!c.ok) {
      EXPECT_EQ(err.Message(), c.nano);
      EXPECT_EQ(raw_err.Message(), c.nano);
    }
  }
}

// EXPECT_TRUE here means that an error came back. The leading blank matters only to the raw
// reader, since a JSON parser would skip it before UnmarshalJSON saw the value.
TEST(NullTime, RawTextIsExact) {
  NullTime n;
  // Only the four characters null mean absent; anything else must be a
  // quoted time.
  EXPECT_TRUE(n.UnmarshalJSONText(" null"));
  EXPECT_TRUE(n.UnmarshalJSONText("Null"));
  EXPECT_TRUE(n.UnmarshalJSONText("\"2024-01-02T03:04:05Z"));
  EXPECT_FALSE(n.valid);
}

TEST(NullTime, FromJSONInRecords) {
  json doc = json::parse(R"({"a": null, "b": "2020-05-06T07:08:09Z"})");
  // Starts present, so the null in the document has to clear it.
  NullTime a = NullTime::Of(Time());
  doc["a"].get_to(a);
  EXPECT_FALSE(a.valid);
  auto b = doc["b"].get<NullTime>();
  EXPECT_TRUE(b.valid);
  EXPECT_EQ(b.time.Unix(), 1588748889);
  EXPECT_THROW(json("nope").get<NullTime>(), json::other_error);
}

// The zero time lies in year 1, not at the Unix epoch, which is why Time::Unix(0, 0) does not
// count as zero.
TEST(NullTime, ZeroAndDatabaseForm) {
  EXPECT_TRUE(NullTime().IsZero());
  EXPECT_TRUE(NullTime::Of(Time()).IsZero());
  EXPECT_FALSE(NullTime::Of(Time::Unix(0, 0)).IsZero());

  EXPECT_EQ(NullTime().Value(), std::nullopt);
  EXPECT_EQ(NullTime::Of(Time::Unix(5, 0)).Value(), Time::Unix(5, 0));
  NullTime n;
  n.Scan(Time::Unix(6, 0));
  EXPECT_EQ(n, NullTime::Of(Time::Unix(6, 0)));
  // The previous Scan left n present, so this shows that an empty database value clears it.
  n.Scan(std::nullopt);
  EXPECT_FALSE(n.valid);
}

}  // namespace
}  // namespace vorlasdk

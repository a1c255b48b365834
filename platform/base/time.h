// Time: an instant with nanosecond precision plus the fixed UTC offset it is
// shown in, and the RFC 3339 text forms the API and Terraform's log use.
//
// The default value is the zero time, 0001-01-01T00:00:00Z, which records
// use for "unset" and which round-trips through its RFC 3339 text. Calendar
// arithmetic is proleptic Gregorian on day counts, so it holds for every
// year from 1 to 9999, not just the range of time_t or struct tm.
//
//   Result<Time> t = ParseRFC3339("2024-02-29T12:00:00.5+05:30");
//   t->UTC().RFC3339Nano();   // "2024-02-29T06:30:00.5Z"
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/base/result.h"

namespace platform {

class Time;

// Where times are shown: UTC, the process's local zone (TZ, re-read on each
// use), or a fixed offset. Named IANA zones other than the local one are
// reached through TZ only.
class Location {
 public:
  static Location UTC() { return Location(Kind::kFixed, "UTC", 0); }
  static Location Local() { return Location(Kind::kLocal, "Local", 0); }
  // `offset`: seconds east of UTC.
  static Location Fixed(std::string name, int offset) { return Location(Kind::kFixed, std::move(name), offset); }

  // Seconds east of UTC of the zone in effect at `t`.
  int OffsetAt(const Time& t) const;
  const std::string& Name() const { return name_; }

 private:
  enum class Kind { kFixed, kLocal };
  Location(Kind k, std::string name, int offset) : kind_(k), name_(std::move(name)), offset_(offset) {}
  Kind kind_;
  std::string name_;
  int offset_;
};

// Calendar fields of a time in the offset it is shown in.
struct CivilTime {
  int year = 1, month = 1, day = 1;  // month 1-12, day 1-31
  int hour = 0, minute = 0, second = 0;
  int nanosecond = 0;
};

class Time {
 public:
  // The zero time.
  Time() = default;

  static Time Now();
  // The instant `sec` seconds and `nsec` nanoseconds after 1970-01-01 UTC;
  // `nsec` may lie outside [0, 1e9). Shown in UTC.
  static Time Unix(int64_t sec, int64_t nsec);
  // The instant whose calendar fields are the given ones in the zone
  // `offset` seconds east of UTC. Out-of-range fields carry over (month 13 is
  // January of the next year), as in date normalisation.
  static Time Date(int year, int month, int day, int hour, int minute, int second, int nanosecond, int offset = 0);
  static Time FromTimePoint(std::chrono::system_clock::time_point tp);

  // The same instant shown elsewhere.
  Time UTC() const { return In(0); }
  Time Local() const;
  Time In(int offset) const;
  Time In(const Location& loc) const { return In(loc.OffsetAt(*this)); }
  // Seconds east of UTC this time is shown in.
  int Offset() const { return offset_; }

  bool IsZero() const { return sec_ == kZeroUnix && nsec_ == 0; }
  int64_t Unix() const { return sec_; }
  // Nanoseconds since 1970-01-01 UTC; meaningful only between the years
  // 1678 and 2262, where it fits in 64 bits (outside, it wraps).
  int64_t UnixNano() const;
  int Nanosecond() const { return nsec_; }
  CivilTime Civil() const;
  int Year() const { return Civil().year; }

  Time Add(std::chrono::nanoseconds d) const;
  // this - other, clamped to the range of nanoseconds.
  std::chrono::nanoseconds Sub(const Time& other) const;
  // Clamped to the time_point range (about the years 1678 to 2262).
  std::chrono::system_clock::time_point ToTimePoint() const;

  // "2006-01-02T15:04:05Z07:00" in the shown offset, without fraction.
  std::string RFC3339() const;
  // RFC 3339 with up to nine fractional digits, trailing zeros dropped.
  std::string RFC3339Nano() const;
  // "2006-01-02T15:04:05.000000Z": UTC with exactly six fractional digits.
  std::string FormatMicro6Z() const;
  // The text %v prints: RFC3339Nano().
  std::string String() const { return RFC3339Nano(); }

  // Comparisons are of instants: the shown offset does not take part.
  friend bool operator==(const Time& a, const Time& b) { return a.sec_ == b.sec_ && a.nsec_ == b.nsec_; }
  friend std::strong_ordering operator<=>(const Time& a, const Time& b) {
    if (auto c = a.sec_ <=> b.sec_; c != 0) return c;
    return a.nsec_ <=> b.nsec_;
  }
  bool Before(const Time& o) const { return *this < o; }
  bool After(const Time& o) const { return *this > o; }

 private:
  // Unix seconds of 0001-01-01T00:00:00Z.
  static constexpr int64_t kZeroUnix = -62135596800;

  int64_t sec_ = kZeroUnix;  // seconds since 1970-01-01 UTC
  int32_t nsec_ = 0;         // [0, 1e9)
  int32_t offset_ = 0;       // seconds east of UTC
};

// Parses "YYYY-MM-DDThh:mm:ss[.f{1,9}](Z|+hh:mm|-hh:mm)". The result is
// shown in the text's own offset. Years 0000-9999. Errors read
// `parsing time "<text>" as "2006-01-02T15:04:05Z07:00": <reason>`.
Result<Time> ParseRFC3339(std::string_view text);

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int64_t year, int month, int day);
void CivilFromDays(int64_t days, int64_t* year, int* month, int* day);

}  // namespace platform

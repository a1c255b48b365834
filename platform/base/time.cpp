/*
 * Converts between three views of a time: Unix seconds with nanoseconds, calendar fields, and RFC
 * 3339 text. Formatting shifts the stored seconds by the offset, splits them into days and a rest,
 * and turns the day count into a date; parsing checks each field and runs the same path backwards
 * through Time::Date. Time::Unix normalises the nanoseconds for both Date and Add, which is what
 * keeps them in [0, 1e9). The offset affects only how an instant is shown, so it is added on the
 * way out and subtracted on the way in.
 */
#include "platform/base/time.h"

#include <ctime>
#include <limits>

#include "platform/base/format.h"

namespace platform {
namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kNanosPerSecond = 1000000000;
constexpr std::string_view kLayout = "2006-01-02T15:04:05Z07:00";

// Rounds toward negative infinity, where plain division rounds toward zero. Times before 1970
// depend on it: second -1 belongs to day -1, and -1 / 86400 would give day 0.
int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// The local zone's offset at a Unix second. TZ is re-read each time so that
// a process that changes it (tests do) sees the change.
int LocalOffset(int64_t unix_sec) {
  tzset();
  time_t t = static_cast<time_t>(unix_sec);
  struct tm tm {};
  // A time the C library can't represent as calendar fields is treated as UTC.
  if (localtime_r(&t, &tm) == nullptr) return 0;
  return static_cast<int>(tm.tm_gmtoff);
}

// Pads with zeros to at least `width` and never cuts a longer number. `v` must not be negative, as
// the sign would count as a digit; FormatDateTime writes the minus of a negative year itself.
void AppendDigits(std::string* out, int64_t v, int width) {
  std::string digits = std::to_string(v);
  if (static_cast<int>(digits.size()) < width) out->append(width - digits.size(), '0');
  out->append(digits);
}

std::string FormatDateTime(const CivilTime& c) {
  std::string out;
  out.reserve(36);
  if (c.year < 0) {
    out.push_back('-');
    AppendDigits(&out, -static_cast<int64_t>(c.year), 4);
  } else {
    AppendDigits(&out, c.year, 4);
  }
  out.push_back('-');
  AppendDigits(&out, c.month, 2);
  out.push_back('-');
  AppendDigits(&out, c.day, 2);
  out.push_back('T');
  AppendDigits(&out, c.hour, 2);
  out.push_back(':');
  AppendDigits(&out, c.minute, 2);
  out.push_back(':');
  AppendDigits(&out, c.second, 2);
  return out;
}

void AppendOffset(std::string* out, int offset) {
  if (offset == 0) {
    out->push_back('Z');
    return;
  }
  out->push_back(offset < 0 ? '-' : '+');
  // The sign is already written, so the split works on the magnitude: -28800 becomes 480 minutes
  // and prints as "-08:00". Seconds below a full minute are not shown.
  int minutes = (offset < 0 ? -offset : offset) / 60;
  AppendDigits(out, minutes / 60, 2);
  out->push_back(':');
  AppendDigits(out, minutes % 60, 2);
}

bool IsLeap(int64_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

// `month` must be 1 to 12, since it indexes the table; ParseRFC3339 checks the month before it
// calls this.
int DaysIn(int64_t year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

}  // namespace

int64_t DaysFromCivil(int64_t y, int m, int d) {
  // Counting years from March puts the leap day last, so each 400-year era
  // has the same shape.
  y -= m <= 2;
  // `y` was lowered by one for January and February, which belong to the year that began the March
  // before. Flooring keeps the year within the era in 0 to 399 for negative years too.
  const int64_t era = FloorDiv(y, 400);
  const int64_t yoe = y - era * 400;
  // Day of the year counted from 1 March. March to July have 153 days, as do August to December,
  // so (153 * n + 2) / 5 gives the days before month n, with March as 0: April gives 31, May 61.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era has 146097 days, and 719468 is the day count from 0000-03-01 to 1970-01-01. For
  // 2000-03-01 the era is 5 and the rest is 0, so the result is 730485 - 719468 = 11017.
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int64_t* year, int* month, int* day) {
  z += 719468;
  const int64_t era = FloorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  // Takes out the leap days before dividing by 365. On the era's last day, 146096, a plain
  // division would give year 400; the corrections make it 146096 - 100 + 4 - 1 = 145999, which
  // gives 399.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  // Months 10 and 11 of the March-based year are January and February, which is why the year gets
  // one added back for them.
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *year = yoe + era * 400 + (m <= 2);
  *month = m;
  *day = d;
}

int Location::OffsetAt(const Time& t) const { return kind_ == Kind::kLocal ? LocalOffset(t.Unix()) : offset_; }

Time Time::Now() { return FromTimePoint(std::chrono::system_clock::now()); }

Time Time::Unix(int64_t sec, int64_t nsec) {
  Time t;
  // The carry must be taken before `nsec` is reduced on the next line. Unix(1, -1) carries -1,
  // which leaves second 0 and nanosecond 999999999.
  sec += FloorDiv(nsec, kNanosPerSecond);
  nsec -= FloorDiv(nsec, kNanosPerSecond) * kNanosPerSecond;
  t.sec_ = sec;
  t.nsec_ = static_cast<int32_t>(nsec);
  t.offset_ = 0;
  return t;
}

Time Time::Date(int year, int month, int day, int hour, int minute, int second, int nanosecond, int offset) {
  // Counts months from 0 so that overflow carries into the year: month 13 of 2023 gives a carry of
  // 1 and becomes January 2024. Month 0 gives -1 and becomes December of the year before.
  int64_t y = year + FloorDiv(static_cast<int64_t>(month) - 1, 12);
  int m = static_cast<int>(month - 1 - FloorDiv(static_cast<int64_t>(month) - 1, 12) * 12 + 1);
  // Starts at the first of the month and adds days, so any day number works, including 0 for the
  // last day of the previous month.
  int64_t days = DaysFromCivil(y, m, 1) + (static_cast<int64_t>(day) - 1);
  int64_t secs = days * kSecondsPerDay + static_cast<int64_t>(hour) * 3600 + static_cast<int64_t>(minute) * 60 +
                 second - offset;
  return Unix(secs, nanosecond).In(offset);
}

Time Time::FromTimePoint(std::chrono::system_clock::time_point tp) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(tp.time_since_epoch()).count();
  // Unix splits the whole count into seconds and nanoseconds, including the negative counts of
  // times before 1970.
  return Unix(0, ns);
}

int64_t Time::UnixNano() const {
  // Unsigned arithmetic wraps instead of overflowing.
  return static_cast<int64_t>(static_cast<uint64_t>(sec_) * kNanosPerSecond + static_cast<uint64_t>(nsec_));
}

std::chrono::system_clock::time_point Time::ToTimePoint() const {
  using std::chrono::system_clock;
  using Rep = system_clock::duration::rep;
  using Period = system_clock::duration::period;
  // Ticks of the clock, computed wide so that the zero time and other far
  // instants clamp instead of overflowing.
  __int128 ticks = (static_cast<__int128>(sec_) * kNanosPerSecond + nsec_) * Period::den /
                   (static_cast<__int128>(Period::num) * kNanosPerSecond);
  constexpr Rep kMax = std::numeric_limits<Rep>::max();
  constexpr Rep kMin = std::numeric_limits<Rep>::min();
  Rep r = ticks > kMax ? kMax : ticks < kMin ? kMin : static_cast<Rep>(ticks);
  return system_clock::time_point(system_clock::duration(r));
}

// The offset is looked up once, for this instant, and then stored. A later Add across a
// daylight-saving change keeps the old offset until Local is called again.
Time Time::Local() const { return In(LocalOffset(sec_)); }

Time Time::In(int offset) const {
  Time t = *this;
  t.offset_ = offset;
  return t;
}

CivilTime Time::Civil() const {
  int64_t local = sec_ + offset_;
  // Flooring leaves `rest` in [0, 86400) before 1970 as well: second -1 gives day -1 and rest
  // 86399, shown as 23:59:59.
  int64_t days = FloorDiv(local, kSecondsPerDay);
  int64_t rest = local - days * kSecondsPerDay;
  CivilTime c;
  int64_t year;
  CivilFromDays(days, &year, &c.month, &c.day);
  c.year = static_cast<int>(year);
  c.hour = static_cast<int>(rest / 3600);
  c.minute = static_cast<int>(rest / 60 % 60);
  c.second = static_cast<int>(rest % 60);
  c.nanosecond = nsec_;
  return c;
}

Time Time::Add(std::chrono::nanoseconds d) const {
  int64_t ns = d.count();
  // Adds whole seconds and the remainder separately, so the nanosecond sum stays between -1e9 and
  // 2e9. The remainder has the sign of `d`, and Unix borrows or carries as needed. Unix returns a
  // UTC time, so the offset is restored afterwards.
  Time t = Unix(sec_ + ns / kNanosPerSecond, nsec_ + ns % kNanosPerSecond);
  t.offset_ = offset_;
  return t;
}

std::chrono::nanoseconds Time::Sub(const Time& other) const {
  // The product is computed in 128 bits because a span of more than about 292 years does not fit
  // in 64 bits of nanoseconds.
  __int128 diff = static_cast<__int128>(sec_ - other.sec_) * kNanosPerSecond + (nsec_ - other.nsec_);
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  if (diff > kMax) return std::chrono::nanoseconds(kMax);
  if (diff < kMin) return std::chrono::nanoseconds(kMin);
  return std::chrono::nanoseconds(static_cast<int64_t>(diff));
}

std::string Time::RFC3339() const {
  std::string out = FormatDateTime(Civil());
  AppendOffset(&out, offset_);
  return out;
}

std::string Time::RFC3339Nano() const {
  std::string out = FormatDateTime(Civil());
  if (nsec_ != 0) {
    std::string frac;
    // Leading zeros have to be in place before the trailing ones go: 100000 ns becomes "000100000"
    // and then "0001".
    AppendDigits(&frac, nsec_, 9);
    frac.erase(frac.find_last_not_of('0') + 1);
    out.push_back('.');
    out.append(frac);
  }
  AppendOffset(&out, offset_);
  return out;
}

std::string Time::FormatMicro6Z() const {
  std::string out = FormatDateTime(UTC().Civil());
  out.push_back('.');
  // Cuts rather than rounds, so 999999999 ns prints as 999999 and never carries into the next
  // second.
  AppendDigits(&out, nsec_ / 1000, 6);
  out.push_back('Z');
  return out;
}

namespace {

// A cursor over the text. Digits and Char move it only on success, so after a failed attempt the
// caller can try something else at the same place. It keeps a view, so the text must outlive it.
class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  bool AtEnd() const { return pos_ == s_.size(); }
  size_t pos() const { return pos_; }
  std::string_view rest() const { return s_.substr(pos_); }

  // Exactly `width` decimal digits.
  bool Digits(int width, int* out) {
    if (s_.size() - pos_ < static_cast<size_t>(width)) return false;
    int v = 0;
    for (int i = 0; i < width; ++i) {
      char c = s_[pos_ + i];
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    pos_ += width;
    *out = v;
    return true;
  }
  bool Char(char c) {
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  bool Peek(char c) const { return pos_ < s_.size() && s_[pos_] == c; }

 private:
  std::string_view s_;
  size_t pos_ = 0;
};

}  // namespace

// Reads the fields from left to right and reports the first one that fails. Each range check
// follows its field at once, because the day check needs a valid month.
Result<Time> ParseRFC3339(std::string_view text) {
  auto fail = [&](std::string_view reason) -> Error {
    return Errorf("parsing time %q as %q: %s", text, kLayout, reason);
  };
  Parser p(text);
  int year, month, day, hour, minute, second;
  if (!p.Digits(4, &year)) return fail("bad year");
  if (!p.Char('-') || !p.Digits(2, &month)) return fail("bad month");
  if (month < 1 || month > 12) return fail("month out of range");
  if (!p.Char('-') || !p.Digits(2, &day)) return fail("bad day");
  if (day < 1 || day > DaysIn(year, month)) return fail("day out of range");
  if (!p.Char('T')) return fail("missing 'T' between date and time");
  if (!p.Digits(2, &hour)) return fail("bad hour");
  if (hour > 23) return fail("hour out of range");
  if (!p.Char(':') || !p.Digits(2, &minute)) return fail("bad minute");
  if (minute > 59) return fail("minute out of range");
  if (!p.Char(':') || !p.Digits(2, &second)) return fail("bad second");
  if (second > 59) return fail("second out of range");

  int nanos = 0;
  if (p.Char('.')) {
    int digits = 0;
    int d;
    while (p.Digits(1, &d)) {
      // Stopping at nine digits also keeps `nanos` below 1e9, within an int.
      if (++digits > 9) return fail("fractional second has more than 9 digits");
      nanos = nanos * 10 + d;
    }
    if (digits == 0) return fail("bad fractional second");
    // Scales the fraction to nanoseconds: ".5" reads as 5 and is multiplied by ten eight times, to
    // 500000000.
    for (int i = digits; i < 9; ++i) nanos *= 10;
  }

  int offset = 0;
  if (!p.Char('Z')) {
    // The sign has to be noted before Char consumes it.
    bool neg = p.Peek('-');
    if (!p.Char('+') && !p.Char('-')) return fail("missing time zone offset");
    int oh, om;
    if (!p.Digits(2, &oh) || !p.Char(':') || !p.Digits(2, &om)) {
      return fail("bad time zone offset");
    }
    if (oh > 23 || om > 59) return fail("time zone offset out of range");
    offset = (oh * 3600 + om * 60) * (neg ? -1 : 1);
  }
  if (!p.AtEnd()) return fail(Sprintf("extra text: %q", p.rest()));
  return Time::Date(year, month, day, hour, minute, second, nanos, offset);
}

}  // namespace platform

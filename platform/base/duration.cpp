/*
 * Converts between signed nanosecond counts and their text form. ParseDuration strips one sign,
 * then loops over number-and-unit pairs, summing them in an unsigned total whose limit is 1<<63,
 * one more than the largest int64, so that the most negative count can be read. FormatDuration
 * fills a small buffer from its end towards its start, smallest part first, passing the write
 * position w through FmtFrac and FmtInt. Both directions work on magnitudes and deal with the sign
 * last.
 */
#include "platform/base/duration.h"

#include "platform/base/format.h"

namespace platform {
namespace {

// The magnitude of the smallest int64. A positive result must stay below it, which ParseDuration
// checks at the end.
constexpr uint64_t kLimit = uint64_t{1} << 63;

Error InvalidDuration(std::string_view orig) { return New("time: invalid duration " + Quote(orig)); }

// Consumes leading decimal digits into `x`; false on overflow past 1<<63.
bool LeadingInt(std::string_view& s, uint64_t& x) {
  size_t i = 0;
  x = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; i++) {
    // Tested before multiplying, so x * 10 plus a digit stays far below the uint64 range and the
    // second test sees a true value. With x at 922337203685477580, a next digit of 8 gives exactly
    // 1<<63 and passes, while 9 fails.
    if (x > kLimit / 10) return false;
    x = x * 10 + static_cast<uint64_t>(s[i] - '0');
    if (x > kLimit) return false;
  }
  s.remove_prefix(i);
  return true;
}

// Consumes leading digits of a fraction; digits past the precision of
// 63 bits are dropped, not an error.
void LeadingFraction(std::string_view& s, uint64_t& x, double& scale) {
  size_t i = 0;
  x = 0;
  scale = 1;
  bool overflow = false;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; i++) {
    // Digits that no longer fit are still consumed, since the caller expects the unit to come
    // next; x and scale stay as they were, so their ratio holds.
    if (overflow) continue;
    if (x > (kLimit - 1) / 10) {
      overflow = true;
      continue;
    }
    uint64_t y = x * 10 + static_cast<uint64_t>(s[i] - '0');
    if (y > kLimit) {
      overflow = true;
      continue;
    }
    x = y;
    scale *= 10;
  }
  s.remove_prefix(i);
}

bool UnitOf(std::string_view u, uint64_t& unit) {
  // The micro sign has two Unicode code points, U+00B5 and U+03BC, and both UTF-8 spellings are
  // accepted.
  if (u == "ns") unit = kNanosecond;
  else if (u == "us" || u == "\xC2\xB5s" || u == "\xCE\xBCs") unit = kMicrosecond;
  else if (u == "ms") unit = kMillisecond;
  else if (u == "s") unit = kSecond;
  else if (u == "m") unit = kMinute;
  else if (u == "h") unit = kHour;
  else return false;
  return true;
}

// Writes the fraction of v/10^prec into the tail of buf before w, leaving out
// trailing zeros (and the point when nothing is left); returns the new w and
// v/10^prec.
size_t FmtFrac(char* buf, size_t w, uint64_t v, int prec, uint64_t& rest) {
  bool print = false;
  for (int i = 0; i < prec; i++) {
    uint64_t digit = v % 10;
    // Digits come out lowest first, so zeros are skipped until the first non-zero one. For v =
    // 1100 and prec = 3 the digits are 0, 0, 1: "1" and the point are written, and rest is 1,
    // giving "1.1" once FmtInt adds the whole part.
    print = print || digit != 0;
    if (print) buf[--w] = static_cast<char>('0' + digit);
    v /= 10;
  }
  if (print) buf[--w] = '.';
  rest = v;
  return w;
}

size_t FmtInt(char* buf, size_t w, uint64_t v) {
  if (v == 0) {
    buf[--w] = '0';
    return w;
  }
  while (v > 0) {
    buf[--w] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  return w;
}

}  // namespace

Result<int64_t> ParseDuration(std::string_view text) {
  std::string_view s = text;
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  // Zero needs no unit, and because the sign is already gone "-0" and "+0" pass too.
  if (s == "0") return int64_t{0};
  if (s.empty()) return InvalidDuration(text);
  uint64_t d = 0;
  while (!s.empty()) {
    if (!(s[0] == '.' || (s[0] >= '0' && s[0] <= '9'))) return InvalidDuration(text);
    size_t before = s.size();
    uint64_t v = 0;
    if (!LeadingInt(s, v)) return InvalidDuration(text);
    bool pre = before != s.size();
    bool post = false;
    uint64_t f = 0;
    double scale = 1;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      size_t at = s.size();
      LeadingFraction(s, f, scale);
      post = at != s.size();
    }
    // A number needs digits on at least one side of the point: "5.s" and ".5s" pass, ".s" does
    // not.
    if (!pre && !post) return InvalidDuration(text);
    // The unit runs up to the next digit or point, which is how "2h45m" splits into two pairs
    // without a separator.
    size_t i = 0;
    while (i < s.size() && s[i] != '.' && !(s[i] >= '0' && s[i] <= '9')) i++;
    if (i == 0) return New("time: missing unit in duration " + Quote(text));
    std::string_view u = s.substr(0, i);
    s.remove_prefix(i);
    uint64_t unit = 0;
    if (!UnitOf(u, unit)) {
      return New("time: unknown unit " + Quote(u) + " in duration " + Quote(text));
    }
    // Dividing the limit avoids an overflowing product. For hours the quotient is 2562047, so
    // "3000000h" stops here.
    if (v > kLimit / unit) return InvalidDuration(text);
    v *= unit;
    if (f > 0) {
      // For "5.6s" f is 6 and scale is 10, so this adds 6 * 100000000 ns. The cast drops what is
      // left below one nanosecond. Whole parts stay in integers and keep full precision.
      v += static_cast<uint64_t>(static_cast<double>(f) * (static_cast<double>(unit) / scale));
      if (v > kLimit) return InvalidDuration(text);
    }
    d += v;
    if (d > kLimit) return InvalidDuration(text);
  }
  // Negating in unsigned arithmetic lets a total of exactly 1<<63 become the smallest int64, which
  // has no positive counterpart.
  if (neg) return static_cast<int64_t>(0 - d);
  if (d > kLimit - 1) return InvalidDuration(text);
  return static_cast<int64_t>(d);
}

std::string FormatDuration(int64_t d) {
  char buf[32];
  size_t w = sizeof buf;
  uint64_t u = static_cast<uint64_t>(d);
  bool neg = d < 0;
  // Unsigned negation also gives the right magnitude for the smallest int64, where -d would
  // overflow.
  if (neg) u = 0 - u;
  if (u < static_cast<uint64_t>(kSecond)) {
    int prec = 0;
    buf[--w] = 's';
    if (u == 0) return "0s";
    if (u < static_cast<uint64_t>(kMicrosecond)) {
      prec = 0;
      buf[--w] = 'n';
    } else if (u < static_cast<uint64_t>(kMillisecond)) {
      prec = 3;
      // The two bytes go in reverse order because the buffer is filled backwards.
      buf[--w] = '\xB5';  // U+00B5, the micro sign, in UTF-8
      buf[--w] = '\xC2';
    } else {
      prec = 6;
      buf[--w] = 'm';
    }
    w = FmtFrac(buf, w, u, prec, u);
    w = FmtInt(buf, w, u);
  } else {
    buf[--w] = 's';
    // Takes off nine decimal places and leaves whole seconds in u. For 5400 s the steps below
    // write "0s", then "30m" from 90 minutes, then "1h".
    w = FmtFrac(buf, w, u, 9, u);
    w = FmtInt(buf, w, u % 60);
    u /= 60;
    // Minutes appear once there is at least one whole minute, and stay when they are zero below an
    // hour, as in "72h0m0s".
    if (u > 0) {
      buf[--w] = 'm';
      w = FmtInt(buf, w, u % 60);
      u /= 60;
      if (u > 0) {
        buf[--w] = 'h';
        w = FmtInt(buf, w, u);
      }
    }
  }
  if (neg) buf[--w] = '-';
  return std::string(buf + w, sizeof buf - w);
}

}  // namespace platform

/*
 * Checks names of several kinds and returns a null error for a valid one, otherwise the message of
 * the first rule broken. Most checks go from length to reserved words to a shared pattern, each
 * compiled once and only read afterwards. Real names use no pattern: their first and last code
 * points are decoded by hand to find Unicode white space. Lengths are counted in bytes, so a
 * non-ASCII character uses up more than one.
 */
#include "vorlasdk/name.h"

#include <re2/re2.h>

#include <cstdint>

#include "platform/base/format.h"

namespace vorlasdk {
namespace {

// Latin-1 mode makes every byte one character. The patterns only single
// out ASCII, so this matches the UTF-8 reading for valid text, and bytes
// that are not valid UTF-8 count as ordinary characters instead of failing
// the match.
RE2::Options PatternOptions() {
  RE2::Options o;
  o.set_encoding(RE2::Options::EncodingLatin1);
  o.set_log_errors(false);
  return o;
}

const RE2& UsernamePattern() {
  // Each hyphen needs a letter or digit on both sides: "a-b" matches, while "-a", "a-" and "a--b"
  // do not.
  static const RE2 re("^[a-zA-Z0-9]+(?:-[a-zA-Z0-9]+)*$", PatternOptions());
  return re;
}
const RE2& TemplateVersionPattern() {
  static const RE2 re("^[a-zA-Z0-9]+(?:[_.-]{1}[a-zA-Z0-9]+)*$", PatternOptions());
  return re;
}
const RE2& DisplayNamePattern() {
  // The optional group lets a single character pass. The dot does not match a newline, so a name
  // with one inside fails. White space here is ASCII only.
  static const RE2 re(R"(^[^\s](.*[^\s])?$)", PatternOptions());
  return re;
}

// Compiled before main so no check ever pays for the first compilation.
[[maybe_unused]] const bool kCompiled = [] {
  UsernamePattern();
  TemplateVersionPattern();
  DisplayNamePattern();
  return true;
}();

bool Matches(const RE2& re, std::string_view s) { return RE2::FullMatch(s, re); }

bool IsReserved(std::string_view name) { return name == "new" || name == "create"; }

// Decodes one UTF-8 code point at the front (or the back) of `s`; returns
// its byte length, or 0 when the bytes there are not valid UTF-8.
int DecodeFront(std::string_view s, uint32_t* cp) {
  auto byte = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  if (s.empty()) return 0;
  uint8_t b0 = byte(0);
  int len;
  uint32_t v;
  if (b0 < 0x80) {
    *cp = b0;
    return 1;
  } else if ((b0 & 0xe0) == 0xc0) {
    len = 2, v = b0 & 0x1f;
  } else if ((b0 & 0xf0) == 0xe0) {
    len = 3, v = b0 & 0x0f;
  } else if ((b0 & 0xf8) == 0xf0) {
    len = 4, v = b0 & 0x07;
  } else {
    return 0;
  }
  if (s.size() < static_cast<size_t>(len)) return 0;
  for (int i = 1; i < len; ++i) {
    if ((byte(i) & 0xc0) != 0x80) return 0;
    v = v << 6 | (byte(i) & 0x3f);
  }
  // Indexed by length, the smallest code point that needs that many bytes. The bytes C1 81 decode
  // to 65, below 0x80, so this overlong form is refused, as are surrogates.
  static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (v < kMin[len] || v > 0x10ffff || (v >= 0xd800 && v <= 0xdfff)) return 0;
  *cp = v;
  return len;
}

int DecodeBack(std::string_view s, uint32_t* cp) {
  // Steps back over continuation bytes to the lead byte. For a text ending in E3 80 80 it stops at
  // length 3 and yields 0x3000. The decoded length must equal the distance, so a stray
  // continuation byte after "a" gives 0.
  for (int len = 1; len <= 4 && static_cast<size_t>(len) <= s.size(); ++len) {
    uint8_t b = static_cast<uint8_t>(s[s.size() - len]);
    if ((b & 0xc0) != 0x80) {
      return DecodeFront(s.substr(s.size() - len), cp) == len ? len : 0;
    }
  }
  return 0;
}

// Unicode's White_Space property.
bool IsUnicodeSpace(uint32_t c) {
  switch (c) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xa0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202f:
    case 0x205f:
    case 0x3000: return true;
    default: return c >= 0x2000 && c <= 0x200a;
  }
}

bool HasOuterSpace(std::string_view s) {
  uint32_t cp;
  // Bytes that do not decode count as no space, and an empty text has none, so both pass.
  if (DecodeFront(s, &cp) > 0 && IsUnicodeSpace(cp)) return true;
  if (DecodeBack(s, &cp) > 0 && IsUnicodeSpace(cp)) return true;
  return false;
}

}  // namespace

platform::Error NameValid(std::string_view name) {
  if (name.size() > 32) return platform::New("must be <= 32 characters");
  if (name.empty()) return platform::New("must be >= 1 character");
  // Reserved words would match the pattern, so they are tested first. The comparison is exact:
  // "New" is accepted.
  if (IsReserved(name)) return platform::Errorf("cannot use %q as a name", name);
  if (Matches(UsernamePattern(), name)) return nullptr;
  return platform::New("must be alphanumeric with hyphens");
}

platform::Error TemplateVersionNameValid(std::string_view name) {
  if (name.size() > 64) return platform::New("must be <= 64 characters");
  // The pattern needs at least one letter or digit, so an empty name fails here.
  if (Matches(TemplateVersionPattern(), name)) return nullptr;
  return platform::New("must be alphanumeric with underscores and dots");
}

platform::Error DisplayNameValid(std::string_view name) {
  if (name.empty()) return nullptr;
  if (name.size() > 64) return platform::New("must be <= 64 characters");
  if (Matches(DisplayNamePattern(), name)) return nullptr;
  return platform::New("must be alphanumeric with spaces");
}

platform::Error UserRealNameValid(std::string_view name) {
  if (name.size() > 128) return platform::New("must be <= 128 characters");
  if (!HasOuterSpace(name)) return nullptr;
  return platform::New("must not have leading or trailing whitespace");
}

platform::Error GroupNameValid(std::string_view name) {
  constexpr int kMaxGroupName = 255;
  if (name.size() > kMaxGroupName) {
    return platform::Errorf("must be <= %d characters", kMaxGroupName);
  }
  if (IsReserved(name)) return platform::Errorf("cannot use %q as a name", name);
  // An empty group name has no message of its own and fails at this match.
  if (Matches(UsernamePattern(), name)) return nullptr;
  return platform::New("must be alphanumeric with hyphens");
}

}  // namespace vorlasdk

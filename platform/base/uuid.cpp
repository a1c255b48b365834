/*
 * Turns 16 raw bytes into UUID text and back, draws random ones and hashes them. Parse first
 * reduces the urn and braced forms to the plain 36 characters, so one check of hyphens and digit
 * pairs serves all three, while 32 bare digits take a path of their own. Parse and String share
 * one table of digit positions and so agree on the layout.
 */
#include "platform/base/uuid.h"

#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>

#include "platform/base/encoding.h"
#include "platform/base/format.h"

namespace platform {
namespace {

// Positions in the 36-character form where each byte's two digits start.
constexpr int kByteOffsets[16] = {0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads s[at] and s[at + 1] unchecked, so the caller must have settled the length first, as Parse
// does by its switch on the size.
bool HexByte(std::string_view s, size_t at, uint8_t* out) {
  int hi = HexValue(s[at]);
  int lo = HexValue(s[at + 1]);
  if (hi < 0 || lo < 0) return false;
  *out = static_cast<uint8_t>(hi << 4 | lo);
  return true;
}

bool EqualFoldAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

UUID UUID::New() {
  Bytes b;
  if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) {
    std::fputs("platform::UUID::New: random source failed\n", stderr);
    std::abort();
  }
  // Fixing four bits here and two below leaves 122 random ones. A drawn 0xff becomes 0x4f in byte
  // 6 and 0xbf in byte 8.
  b[6] = static_cast<uint8_t>((b[6] & 0x0f) | 0x40);  // version 4
  b[8] = static_cast<uint8_t>((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
  return UUID(b);
}

Result<UUID> UUID::Parse(std::string_view s) {
  Bytes b{};
  switch (s.size()) {
    case 36: break;
    case 36 + 9: {
      constexpr std::string_view kPrefix = "urn:uuid:";
      if (!EqualFoldAscii(s.substr(0, kPrefix.size()), kPrefix)) {
        return Errorf("invalid urn prefix: %q", s.substr(0, kPrefix.size()));
      }
      s.remove_prefix(kPrefix.size());
      break;
    }
    case 36 + 2:
      // The braced form; the two outer characters are not examined.
      s = s.substr(1, 36);
      break;
    case 32:
      for (size_t i = 0; i < 16; ++i) {
        if (!HexByte(s, i * 2, &b[i])) return platform::New("invalid UUID format");
      }
      return UUID(b);
    default: return Errorf("invalid UUID length: %d", s.size());
  }
  // The digit loop below skips these four positions, so a wrong separator would pass unnoticed
  // without this test.
  if (s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') {
    return platform::New("invalid UUID format");
  }
  for (size_t i = 0; i < 16; ++i) {
    if (!HexByte(s, kByteOffsets[i], &b[i])) return platform::New("invalid UUID format");
  }
  return UUID(b);
}

std::string UUID::String() const {
  // Starting from hyphens means that only digits need writing; positions 8, 13, 18 and 23 are
  // never overwritten.
  std::string out(36, '-');
  for (size_t i = 0; i < 16; ++i) {
    out[kByteOffsets[i]] = HexDigit(b_[i] >> 4);
    out[kByteOffsets[i] + 1] = HexDigit(b_[i]);
  }
  return out;
}

}  // namespace platform

size_t std::hash<platform::UUID>::operator()(const platform::UUID& u) const noexcept {
  // FNV-1a over the bytes: random UUIDs need no stronger mixing.
  uint64_t h = 1469598103934665603ull;
  for (uint8_t byte : u.bytes()) {
    h ^= byte;
    h *= 1099511628211ull;
  }
  return static_cast<size_t>(h);
}

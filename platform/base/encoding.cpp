/*
 * Turns bytes into hexadecimal or base64 text and back. The encoders take a pointer and a length,
 * with string_view overloads that forward to them. The decoders map characters through HexValue
 * and B64Value, where -1 marks a character outside the alphabet, and give up with nullopt at the
 * first one. Empty input gives an empty string in both directions, not a failure.
 */
#include "platform/base/encoding.h"

namespace platform {
namespace {
constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int B64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}
}  // namespace

std::string HexEncode(const uint8_t* p, size_t n) {
  std::string out;
  out.resize(n * 2);
  for (size_t i = 0; i < n; ++i) {
    out[2 * i] = HexDigit(p[i] >> 4);
    // HexDigit masks its argument to four bits, so the whole byte can be passed for the low digit.
    out[2 * i + 1] = HexDigit(p[i]);
  }
  return out;
}

std::string HexEncode(std::string_view bytes) {
  return HexEncode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::optional<std::string> HexDecode(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out(hex.size() / 2, '\0');
  for (size_t i = 0; i < out.size(); ++i) {
    int hi = HexValue(hex[2 * i]), lo = HexValue(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = static_cast<char>(hi << 4 | lo);
  }
  return out;
}

std::string Base64Encode(const uint8_t* p, size_t n, Base64Padding pad) {
  std::string out;
  out.reserve((n + 2) / 3 * 4);
  size_t i = 0;
  // Three bytes make four 6-bit indexes. "Man" is 0x4D616E, which splits into 19, 22, 5 and 46:
  // "TWFu".
  for (; i + 3 <= n; i += 3) {
    uint32_t v = uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8 | p[i + 2];
    out += kB64[v >> 18 & 63];
    out += kB64[v >> 12 & 63];
    out += kB64[v >> 6 & 63];
    out += kB64[v & 63];
  }
  size_t rest = n - i;
  if (rest > 0) {
    // Missing bytes count as zero bits. One byte "M" gives indexes 19 and 16, "TQ==" with padding;
    // two bytes "Ma" give "TWE=".
    uint32_t v = uint32_t(p[i]) << 16 | (rest == 2 ? uint32_t(p[i + 1]) << 8 : 0);
    out += kB64[v >> 18 & 63];
    out += kB64[v >> 12 & 63];
    if (rest == 2) out += kB64[v >> 6 & 63];
    if (pad == Base64Padding::kWith) out.append(rest == 1 ? "==" : "=");
  }
  return out;
}

std::string Base64Encode(std::string_view bytes, Base64Padding pad) {
  return Base64Encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), pad);
}

std::optional<std::string> Base64Decode(std::string_view text) {
  // Padding is removed only when it completes a group of four. In "TQ=" the sign stays and fails
  // the alphabet test below.
  if (text.size() % 4 == 0 && !text.empty()) {
    if (text.ends_with("==")) text.remove_suffix(2);
    else if (text.ends_with("=")) text.remove_suffix(1);
  }
  // One character left over carries six bits, too few for a byte.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() * 3 / 4);
  uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    int v = B64Value(c);
    if (v < 0) return std::nullopt;
    // Old bits shift out of the top of acc harmlessly, since at most twelve bits are pending here.
    // "TR==" leaves the four bits 0001 after its byte and is refused at the end, so "TQ==" is the
    // one padded spelling of "M".
    acc = acc << 6 | uint32_t(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>(acc >> bits & 0xFF);
    }
  }
  // Leftover bits must be zero in a canonical encoding.
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

}  // namespace platform

// Byte encodings: hexadecimal and standard base64 (RFC 4648), with and
// without padding.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Lower-case hexadecimal digits of `bytes`, two per byte.
std::string HexEncode(std::string_view bytes);
std::string HexEncode(const uint8_t* p, size_t n);
// The digit for a nibble (0-15), lower case.
inline char HexDigit(unsigned v) { return "0123456789abcdef"[v & 0xF]; }
// The bytes of an even-length run of hex digits (either case); nullopt otherwise.
std::optional<std::string> HexDecode(std::string_view hex);

enum class Base64Padding { kWith, kWithout };
// Standard-alphabet base64 of `bytes`.
std::string Base64Encode(std::string_view bytes, Base64Padding pad = Base64Padding::kWith);
std::string Base64Encode(const uint8_t* p, size_t n, Base64Padding pad = Base64Padding::kWith);
// Decodes standard base64, padded or not; nullopt on any other byte or a bad length.
std::optional<std::string> Base64Decode(std::string_view text);

}  // namespace platform

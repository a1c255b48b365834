// UTF-8 decoding and repair.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

constexpr int32_t kRuneError = 0xFFFD;

// Decodes the UTF-8 sequence at s[i] (i < s.size()). Returns the code point
// and its length in *len, or -1 with *len = 1 for a byte that does not begin
// a valid, shortest-form sequence (surrogates and values above U+10FFFF are
// invalid).
int32_t DecodeRune(std::string_view s, size_t i, size_t* len);

// Appends the UTF-8 form of `cp` (a valid code point).
void AppendRune(std::string& out, int32_t cp);

bool ValidUTF8(std::string_view s);
// `s` with each invalid byte replaced by U+FFFD.
std::string ToValidUTF8(std::string_view s);
// The longest prefix of `s` of at most `max` bytes that does not cut a
// multi-byte sequence in two.
std::string_view CutUTF8(std::string_view s, size_t max);

}  // namespace platform

/*
 * Decodes, encodes, validates, repairs and cuts UTF-8. DecodeRune is the single judge of what is
 * valid, and the validator, the repair and the cut all build on its result and length. Because it
 * reports length 1 for a bad byte, their loops always advance.
 */
#include "platform/base/utf8.h"

namespace platform {

// `i` must be less than s.size(), as the first byte is read unchecked.
int32_t DecodeRune(std::string_view s, size_t i, size_t* len) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  *len = 1;
  if (c < 0x80) return c;
  int n = 0;
  int32_t cp = 0;
  if ((c & 0xE0) == 0xC0) {
    n = 2;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4;
    cp = c & 0x07;
  } else {
    return -1;
  }
  if (i + n > s.size()) return -1;
  for (int k = 1; k < n; ++k) {
    unsigned char cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (cc & 0x3F);
  }
  // Rejects values written with more bytes than they need, such as C0 AF for 0x2F, as well as
  // surrogates and anything above 0x10FFFF.
  if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10FFFF ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return -1;
  *len = static_cast<size_t>(n);
  return cp;
}

// Does not check `cp`; the caller must pass a valid code point.
void AppendRune(std::string& out, int32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool ValidUTF8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t len;
    if (DecodeRune(s, i, &len) < 0) return false;
    i += len;
  }
  return true;
}

std::string ToValidUTF8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t len;
    if (DecodeRune(s, i, &len) < 0) {
      // One replacement per bad byte, so a truncated E2 82 yields two.
      AppendRune(out, kRuneError);
    } else {
      out.append(s.substr(i, len));
    }
    i += len;
  }
  return out;
}

std::string_view CutUTF8(std::string_view s, size_t max) {
  if (s.size() <= max) return s;
  size_t end = max;
  // Find the lead byte of the sequence holding s[end - 1]; drop that
  // sequence when it runs past the cut.
  size_t start = end;
  while (start > 0 && end - start < 3 && (static_cast<unsigned char>(s[start - 1]) & 0xC0) == 0x80) --start;
  if (start > 0) {
    size_t lead = start - 1, len;
    // Decodes from the full text, not the cut one, to learn the real length. For "ab\xe2\x82\xac"
    // cut at 4, the lead is at 2 and 2 + 3 > 4, so the result is "ab".
    if (DecodeRune(s, lead, &len) >= 0 && lead + len > end) end = lead;
  }
  return s.substr(0, end);
}

}  // namespace platform

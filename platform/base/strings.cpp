/*
 * Works byte by byte without the locale, so in UTF-8 text just the ASCII letters are folded. The
 * trimming functions return views into the caller's text, which must outlive them, while the case,
 * Split and Join functions build new strings.
 */
#include "platform/base/strings.h"

namespace platform {
namespace {
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
}  // namespace

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Lower(c);
  return out;
}

std::string AsciiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Upper(c);
  return out;
}

bool EqualFoldAscii(std::string_view a, std::string_view b) {
  // Folding keeps the length, so texts of different sizes can't match.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

std::string_view TrimSpace(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsSpace(s[b])) ++b;
  while (e > b && IsSpace(s[e - 1])) --e;
  return s.substr(b, e - b);
}

std::string_view Trim(std::string_view s, std::string_view cut) {
  size_t b = s.find_first_not_of(cut);
  // Taken when s is empty or holds nothing but bytes from cut; substr would throw on a start of
  // npos.
  if (b == std::string_view::npos) return s.substr(0, 0);
  size_t e = s.find_last_not_of(cut);
  // e is the index of the last kept byte: "--ab-" cut by "-" gives b = 2, e = 3 and length 2.
  return s.substr(b, e - b + 1);
}

std::string_view TrimPrefix(std::string_view s, std::string_view prefix) {
  if (s.starts_with(prefix)) s.remove_prefix(prefix.size());
  return s;
}

std::string_view TrimSuffix(std::string_view s, std::string_view suffix) {
  if (s.ends_with(suffix)) s.remove_suffix(suffix.size());
  return s;
}

bool HasPrefixFold(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && EqualFoldAscii(s.substr(0, prefix.size()), prefix);
}

std::vector<std::string> Split(std::string_view s, std::string_view sep) {
  std::vector<std::string> out;
  // An empty separator would match at start each time and the loop would not advance, so the whole
  // text becomes the one part.
  if (sep.empty()) {
    out.emplace_back(s);
    return out;
  }
  size_t start = 0;
  for (;;) {
    size_t i = s.find(sep, start);
    if (i == std::string_view::npos) break;
    out.emplace_back(s.substr(start, i - start));
    start = i + sep.size();
  }
  // The tail is kept even when empty: "a,b," gives "a", "b" and "".
  out.emplace_back(s.substr(start));
  return out;
}

std::string Join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

}  // namespace platform

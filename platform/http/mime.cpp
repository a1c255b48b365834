/*
 * Parses a Content-Type value in one pass from left to right over views of the input, copying only
 * what goes into the result. The type is cut off at the first semicolon and checked as token,
 * slash, token; the loop then takes one parameter per round, each starting at its semicolon. The
 * first malformed piece ends the parse with an error, so no partial result is returned.
 */
#include "platform/http/mime.h"

#include "platform/base/format.h"

namespace platform::http {
namespace {

bool IsTSpecial(char c) { return std::string_view("()<>@,;:\\\"/[]?=").find(c) != std::string_view::npos; }

// Accepts printable ASCII except the space and the separators above; control bytes, DEL and bytes
// from 0x80 up end a token.
bool IsTokenChar(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return u > 0x20 && u < 0x7f && !IsTSpecial(c);
}

std::string_view TrimSpace(std::string_view s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Consumes a token from the front of *s.
std::string_view ConsumeToken(std::string_view* s) {
  size_t n = 0;
  while (n < s->size() && IsTokenChar((*s)[n])) n++;
  std::string_view tok = s->substr(0, n);
  *s = s->substr(n);
  return tok;
}

}  // namespace

Result<MediaType> ParseMediaType(std::string_view value) {
  std::string_view rest = value;
  size_t semi = rest.find(';');
  std::string_view base = TrimSpace(rest.substr(0, semi));
  // The semicolon stays at the front of `rest`, because each round of the loop below expects to
  // start on one.
  rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi);
  MediaType mt;
  {
    std::string_view b = base;
    std::string_view major = ConsumeToken(&b);
    if (major.empty()) return New("mime: no media type");
    if (b.empty() || b[0] != '/') return New("mime: expected slash after first token");
    b = b.substr(1);
    std::string_view minor = ConsumeToken(&b);
    // Anything left after the subtype is an error: "text/plain x" leaves " x" in `b`.
    if (minor.empty() || !b.empty()) return New("mime: expected token after slash");
    mt.type = Lower(base);
  }
  while (true) {
    rest = TrimSpace(rest);
    if (rest.empty()) break;
    // Reached after a value with text behind it that starts no new parameter, as in "a=1 b=2".
    if (rest[0] != ';') return Errorf("mime: invalid media parameter");
    rest = TrimSpace(rest.substr(1));
    if (rest.empty()) break;  // a trailing ";" is tolerated
    std::string_view name = ConsumeToken(&rest);
    if (name.empty()) return New("mime: invalid media parameter");
    rest = TrimSpace(rest);
    if (rest.empty() || rest[0] != '=') return New("mime: invalid media parameter");
    rest = TrimSpace(rest.substr(1));
    std::string val;
    if (!rest.empty() && rest[0] == '"') {
      size_t i = 1;
      bool closed = false;
      for (; i < rest.size(); i++) {
        char c = rest[i];
        // A backslash makes the next byte literal, so an escaped quote does not close the string.
        // A backslash as the very last byte is kept as it is, and the string then fails as
        // unclosed.
        if (c == '\\' && i + 1 < rest.size()) {
          val.push_back(rest[++i]);
        } else if (c == '"') {
          closed = true;
          break;
        } else {
          val.push_back(c);
        }
      }
      if (!closed) return New("mime: invalid media parameter");
      // `i` stands on the closing quote here, so parsing goes on one byte behind it.
      rest = rest.substr(i + 1);
    } else {
      std::string_view tok = ConsumeToken(&rest);
      if (tok.empty()) return New("mime: invalid media parameter");
      val = std::string(tok);
    }
    std::string key = Lower(name);
    // Compared after lowering, so "a=1; A=2" counts as a duplicate.
    if (mt.params.count(key)) return New("mime: duplicate parameter name");
    mt.params[key] = std::move(val);
  }
  return mt;
}

}  // namespace platform::http

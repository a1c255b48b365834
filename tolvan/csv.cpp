/*
 * Turns one comma-separated record into a list of strings and back. The reader takes the text line
 * by line and scans a line field by field, fetching a further line only while a quoted field is
 * open. Its scan depends on the current line ending in a line feed, which is added when the last
 * line lacks one. The writer works on each field alone and decides from its content whether to
 * quote it.
 */
#include "tolvan/csv.h"

#include "platform/base/format.h"
#include "platform/base/utf8.h"

namespace tolvan {

using platform::Error;
using platform::Result;

const Error& ErrCSVEOF() {
  static const Error err = platform::New("EOF");
  return err;
}

namespace {

// The line of `text` that starts at `pos`, with its line feed (a "\r\n"
// ending becomes "\n"); `pos` moves past it.
std::string NextLine(std::string_view text, size_t& pos) {
  size_t nl = text.find('\n', pos);
  std::string line;
  if (nl == std::string_view::npos) {
    line = std::string(text.substr(pos));
    pos = text.size();
  } else {
    line = std::string(text.substr(pos, nl + 1 - pos));
    pos = nl + 1;
  }
  if (line.size() >= 2 && line[line.size() - 2] == '\r' && line.back() == '\n') {
    line.erase(line.size() - 2, 1);
  }
  return line;
}

// Columns count characters, 1-based, as editors show them.
int Column(std::string_view line, size_t byte) {
  int col = 1;
  size_t i = 0;
  while (i < byte && i < line.size()) {
    size_t len = 0;
    platform::DecodeRune(line, i, &len);
    // Moves on by at least one byte, so the loop ends even if the decoder reports a length of
    // zero.
    i += len > 0 ? len : 1;
    col++;
  }
  return col;
}

Error ParseError(int line, int col, const char* why) {
  return platform::Errorf("parse error on line %d, column %d: %s", line, col, why);
}

}  // namespace

Result<std::vector<std::string>> ReadCSVRecord(std::string_view text) {
  size_t pos = 0;
  int line_no = 0;
  std::string line;
  // Skip empty lines.
  while (true) {
    // Also reached when the text holds nothing but empty lines.
    if (pos >= text.size()) return ErrCSVEOF();
    line = NextLine(text, pos);
    line_no++;
    if (line != "\n" && !line.empty()) break;
  }
  // From here the line feed acts as an end mark: the searches and index reads below rely on it to
  // stay inside the line.
  if (line.back() != '\n') line += '\n';  // a last line without its line feed
  std::vector<std::string> fields;
  size_t i = 0;  // position in `line`
  while (true) {
    if (i < line.size() && line[i] == '"') {
      // A quoted field; it may run over several lines.
      std::string field;
      i++;
      while (true) {
        size_t q = line.find('"', i);
        if (q == std::string::npos) {
          field.append(line, i, std::string::npos);
          if (pos >= text.size()) {
            return ParseError(line_no, Column(line, line.size() - 1), "extraneous or missing \" in quoted-field");
          }
          // Text remains at this point, so NextLine returns at least one byte and back() is valid.
          // The line number advances too, so a later error names the line where it was found, not
          // where the field began.
          line = NextLine(text, pos);
          line_no++;
          if (line.back() != '\n') line += '\n';
          i = 0;
          continue;
        }
        field.append(line, i, q - i);
        i = q + 1;
        // The character after a quote decides: another quote is a literal one, a comma or line
        // feed closes the field, and anything else is an error. So "a""b",c gives a"b and then c.
        if (line[i] == '"') {
          field += '"';
          i++;
        } else if (line[i] == ',' || line[i] == '\n') {
          fields.push_back(std::move(field));
          if (line[i] == '\n') return fields;
          i++;
          break;
        } else {
          return ParseError(line_no, Column(line, i), "extraneous or missing \" in quoted-field");
        }
      }
    } else {
      // The end mark guarantees a match. For "a," the second search starts on the line feed itself
      // and yields an empty last field.
      size_t end = line.find_first_of(",\n", i);
      std::string field = line.substr(i, end - i);
      size_t bare = field.find('"');
      if (bare != std::string::npos) {
        return ParseError(line_no, Column(line, i + bare), "bare \" in non-quoted-field");
      }
      fields.push_back(std::move(field));
      if (line[end] == '\n') return fields;
      i = end + 1;
    }
  }
}

std::string WriteCSVRecord(const std::vector<std::string>& fields) {
  std::string out;
  for (size_t n = 0; n < fields.size(); n++) {
    if (n > 0) out += ',';
    const std::string& f = fields[n];
    bool quote = false;
    if (f == "\\.") {
      quote = true;
    } else if (!f.empty()) {
      quote = f.find_first_of(",\"\r\n") != std::string::npos;
      if (!quote) {
        size_t len = 0;
        int32_t r = platform::DecodeRune(f, 0, &len);
        quote = r == ' ' || r == '\t' || r == '\v' || r == '\f' || r == 0x85 || r == 0xA0 || r == 0x1680 ||
                (r >= 0x2000 && r <= 0x200a) || r == 0x2028 || r == 0x2029 || r == 0x202f || r == 0x205f || r == 0x3000;
      }
    }
    if (!quote) {
      out += f;
      continue;
    }
    out += '"';
    for (char c : f) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  out += '\n';
  return out;
}

}  // namespace tolvan

// One CSV record with the comma as separator: the reader behind the text of
// string lists, and the writer that gives it back.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace tolvan {

// The end of input before any record: "EOF".
const platform::Error& ErrCSVEOF();

// Reads the first record of `text`. Fields may be enclosed in double quotes;
// a doubled quote inside stands for one; a quoted field may hold commas and
// line breaks ("\r\n" inside reads as "\n"); spaces are kept; empty lines are
// skipped; what follows the first record is ignored. Errors: ErrCSVEOF() when
// there is no record; "parse error on line L, column C: <reason>" for
// malformed quoting.
platform::Result<std::vector<std::string>> ReadCSVRecord(std::string_view text);

// Writes one record ending in a line feed. A field is quoted only where it
// must be: it holds a comma, a double quote, a carriage return or a line
// feed, begins with white space, or is the text \. ; inner quotes are doubled.
std::string WriteCSVRecord(const std::vector<std::string>& fields);

}  // namespace tolvan

/*
 * Table-driven tests of the five name checks: each table pairs inputs with the exact error text
 * expected, and RunCases feeds every input to its check and compares the messages. Accepted names
 * compare against an empty text, so the tables rely on an error that reports no failure having an
 * empty message. Where an input breaks two rules at once, the expected text also fixes which rule
 * is applied first. The last test looks at where an error says it was made.
 */
#include "vorlasdk/name.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace vorlasdk {
namespace {

using Check = std::function<platform::Error(std::string_view)>;

// The input is a std::string rather than a C string so that a row can hold a NUL byte. Such a row
// must give the length itself, as in std::string("a\0b", 3), because conversion from a literal
// stops at the first NUL.
struct Case {
  const char* check_name;
  Check check;
  std::string in;
  std::string want;  // empty: acceptable
};

// The result is n times s.size() bytes long, which is the unit the limits are counted in:
// Rep("ab-", 40) is 120 bytes. A count of zero or less gives an empty string.
std::string Rep(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// EXPECT_EQ lets the remaining rows run after a mismatch. All rows fail at this same source line,
// so the check name and the input are added to the message to tell them apart.
void RunCases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    platform::Error err = c.check(c.in);
    EXPECT_EQ(err.Message(), c.want) << c.check_name << "(\"" << c.in << "\")";
  }
}

// Three-byte UTF-8 character, so 20 of them are 60 bytes.
const std::string kEuro = "\xe2\x82\xac";

// Thirty-three hyphens break both the length and the alphabet rule, and the expected text shows
// that length is tested first. Reserved words are matched by exact case, so "NEW" passes. The
// "ab\n" row guards against an end-of-text match that tolerates a final line break.
TEST(Names, NameValid) {
  const char* n = "NameValid";
  RunCases({
      {n, NameValid, Rep("a", 32), ""},
      {n, NameValid, Rep("a", 33), "must be <= 32 characters"},
      {n, NameValid, Rep("-", 33), "must be <= 32 characters"},
      {n, NameValid, "", "must be >= 1 character"},
      {n, NameValid, "new", "cannot use \"new\" as a name"},
      {n, NameValid, "create", "cannot use \"create\" as a name"},
      {n, NameValid, "NEW", ""},
      {n, NameValid, "Create", ""},
      {n, NameValid, "a", ""},
      {n, NameValid, "user-1-b2", ""},
      {n, NameValid, "a--b", "must be alphanumeric with hyphens"},
      {n, NameValid, "-ab", "must be alphanumeric with hyphens"},
      {n, NameValid, "ab-", "must be alphanumeric with hyphens"},
      {n, NameValid, "a_b", "must be alphanumeric with hyphens"},
      {n, NameValid, "a.b", "must be alphanumeric with hyphens"},
      {n, NameValid, "a b", "must be alphanumeric with hyphens"},
      {n, NameValid, "ab\n", "must be alphanumeric with hyphens"},
      {n, NameValid, std::string("a\0b", 3), "must be alphanumeric with hyphens"},
      {n, NameValid, "caf\xc3\xa9", "must be alphanumeric with hyphens"},
  });
}

// The empty name gets the alphabet message here, while NameValid has a message of its own for it.
// The last row is 121 bytes long; its closing "c" matters because a name ending in a hyphen would
// be refused.
TEST(Names, GroupNameValid) {
  const char* n = "GroupNameValid";
  RunCases({
      {n, GroupNameValid, Rep("g", 255), ""},
      {n, GroupNameValid, Rep("g", 256), "must be <= 255 characters"},
      {n, GroupNameValid, "", "must be alphanumeric with hyphens"},
      {n, GroupNameValid, "new", "cannot use \"new\" as a name"},
      {n, GroupNameValid, "create", "cannot use \"create\" as a name"},
      {n, GroupNameValid, "Everyone-2", ""},
      {n, GroupNameValid, "my group", "must be alphanumeric with hyphens"},
      // The 32-byte limit of resource names does not apply to groups.
      {n, GroupNameValid, Rep("ab-", 40) + "c", ""},
  });
}

// Separators may be mixed within a name but not adjacent, so "v1.2_rc-3" passes while "a._b" fails
// just as "a..b" does.
TEST(Names, TemplateVersionNameValid) {
  const char* n = "TemplateVersionNameValid";
  RunCases({
      {n, TemplateVersionNameValid, "v1.2_rc-3", ""},
      {n, TemplateVersionNameValid, "a", ""},
      {n, TemplateVersionNameValid, Rep("a", 64), ""},
      {n, TemplateVersionNameValid, Rep("a", 65), "must be <= 64 characters"},
      {n, TemplateVersionNameValid, "", "must be alphanumeric with underscores and dots"},
      {n, TemplateVersionNameValid, "a..b", "must be alphanumeric with underscores and dots"},
      {n, TemplateVersionNameValid, "a._b", "must be alphanumeric with underscores and dots"},
      {n, TemplateVersionNameValid, ".a", "must be alphanumeric with underscores and dots"},
      {n, TemplateVersionNameValid, "a_", "must be alphanumeric with underscores and dots"},
      {n, TemplateVersionNameValid, "a b", "must be alphanumeric with underscores and dots"},
  });
}

// Twenty euro signs are 60 bytes and pass, while 22 are 66 bytes and fail although they are far
// fewer than 64 characters. Inside the text, a tab, a carriage return, repeated spaces and even an
// invalid UTF-8 byte are accepted; a line feed is not.
TEST(Names, DisplayNameValid) {
  const char* n = "DisplayNameValid";
  RunCases({
      {n, DisplayNameValid, "", ""},
      {n, DisplayNameValid, "x", ""},
      {n, DisplayNameValid, "My Team (EU) #1!", ""},
      {n, DisplayNameValid, "a  b", ""},
      {n, DisplayNameValid, "tab\there", ""},
      {n, DisplayNameValid, " lead", "must be alphanumeric with spaces"},
      {n, DisplayNameValid, "trail ", "must be alphanumeric with spaces"},
      {n, DisplayNameValid, "trail\t", "must be alphanumeric with spaces"},
      {n, DisplayNameValid, " ", "must be alphanumeric with spaces"},
      {n, DisplayNameValid, "two\nlines", "must be alphanumeric with spaces"},
      {n, DisplayNameValid, "cr\rinside", ""},
      {n, DisplayNameValid, "\fform", "must be alphanumeric with spaces"},
      // Vertical tab is not white space to the pattern.
      {n, DisplayNameValid, "\vvt", ""},
      {n, DisplayNameValid, Rep("d", 64), ""},
      {n, DisplayNameValid, Rep("d", 65), "must be <= 64 characters"},
      {n, DisplayNameValid, Rep(kEuro, 20), ""},
      {n, DisplayNameValid, Rep(kEuro, 22), "must be <= 64 characters"},
      {n, DisplayNameValid, "bad\xff utf8", ""},
  });
}

// The limit is met exactly by 42 euro signs plus "ab" (126 + 2 = 128 bytes) and passed by 43
// (129). A leading vertical tab is refused here, though DisplayNameValid accepts it. The literals
// are split after the hex escapes because "A" and "B" are hex digits and would be taken into the
// escape.
TEST(Names, UserRealNameValid) {
  const char* n = "UserRealNameValid";
  RunCases({
      {n, UserRealNameValid, "", ""},
      {n, UserRealNameValid, "Ada Lovelace", ""},
      {n, UserRealNameValid, "Ada Lovelace ", "must not have leading or trailing whitespace"},
      {n, UserRealNameValid, "\tAda", "must not have leading or trailing whitespace"},
      {n, UserRealNameValid, "Ada\n", "must not have leading or trailing whitespace"},
      {n, UserRealNameValid, "\vAda", "must not have leading or trailing whitespace"},
      // No-break space and ideographic space are Unicode white space.
      {n, UserRealNameValid,
       "\xc2\xa0"
       "Ada",
       "must not have leading or trailing whitespace"},
      {n, UserRealNameValid, "Ada\xe3\x80\x80", "must not have leading or trailing whitespace"},
      {n, UserRealNameValid,
       "Ada\xe3\x80\x80"
       "Byron",
       ""},
      // A stray continuation byte is not white space, even one that looks
      // like the tail of U+0085.
      {n, UserRealNameValid, "Ada\x85", ""},
      {n, UserRealNameValid, "\xe2\x80", ""},
      {n, UserRealNameValid, Rep("r", 128), ""},
      {n, UserRealNameValid, Rep("r", 129), "must be <= 128 characters"},
      {n, UserRealNameValid, Rep(kEuro, 42) + "ab", ""},
      {n, UserRealNameValid, Rep(kEuro, 43), "must be <= 128 characters"},
  });
}

// The location must name the file that implements the check, not this test: "name_test.cpp" does
// not contain "name.cpp", so an error recording its caller's file would fail here.
TEST(Names, ErrorsRecordWhereTheyWereMade) {
  platform::Error err = NameValid("");
  platform::ErrorDetail d;
  // A fatal assertion, since the fields of d mean nothing unless Detail succeeded.
  ASSERT_TRUE(err->Detail(&d));
  EXPECT_EQ(d.msg, "must be >= 1 character");
  EXPECT_NE(d.loc.find("name.cpp"), std::string::npos);
}

}  // namespace
}  // namespace vorlasdk

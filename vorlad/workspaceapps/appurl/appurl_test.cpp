/*
 * Covers the pattern compiler from both sides: patterns it must reject, with the whole message
 * compared, and patterns it must accept, tried against hosts. Comparing full messages also shows
 * which check fired first when a pattern breaks several rules. The last test looks at the text of
 * the expression itself, where the other two see only its effect.
 */
#include "vorlad/workspaceapps/appurl/appurl.h"

#include <gtest/gtest.h>

#include <string>

namespace vorlad::workspaceapps::appurl {
namespace {

// The messages quote the pattern as it stood at the check that failed: already lower-cased, and
// without its port once the labels are reached.
TEST(CompileHostnamePattern, ChecksInOrderWithTheirTexts) {
  struct Case {
    std::string pattern;
    std::string err;
  } cases[] = {
      {"https://*.apps.test", "hostname pattern must not contain a scheme: \"https://*.apps.test\""},
      {"*.http:x", "hostname pattern must not contain a scheme: \"*.http:x\""},
      // The scheme check comes before the period check.
      {".https:", "hostname pattern must not contain a scheme: \".https:\""},
      {".apps.test", "hostname pattern must not start or end with a period: \".apps.test\""},
      {"*.apps.test.", "hostname pattern must not start or end with a period: \"*.apps.test.\""},
      {"*", "hostname pattern must contain at least two labels/segments: \"*\""},
      {"apps.test", "hostname pattern must contain exactly one asterisk: \"apps.test\""},
      {"*.*.apps.test", "hostname pattern must contain exactly one asterisk: \"*.*.apps.test\""},
      {"app.*.apps.test", "hostname pattern must only contain an asterisk at the beginning: \"app.*.apps.test\""},
      {"*.ap_ps.test", "hostname pattern contains invalid label \"ap_ps\": \"*.ap_ps.test\""},
      {"*.-x.test", "hostname pattern contains invalid label \"-x\": \"*.-x.test\""},
      {"*_x.test", "hostname pattern contains invalid label \"a_x\": \"*_x.test\""},
      // Lower-cased before any check; the port is split off before labels.
      {"*.AP_PS.test:80", "hostname pattern contains invalid label \"ap_ps\": \"*.ap_ps.test\""},
      {"*.apps..test", "hostname pattern contains invalid label \"\": \"*.apps..test\""},
  };
  for (const Case& c : cases) {
    auto re = CompileHostnamePattern(c.pattern);
    ASSERT_FALSE(re) << c.pattern;
    EXPECT_EQ(re.error().Message(), c.err);
  }
}

// The refused hosts probe the edges of the wildcard: "a.b.apps.test" fails because the group takes
// no period, ".apps.test" because it needs at least one character, and "foo.appsXtest" because the
// pattern's periods are literal. Hosts are written in lower case, since only the pattern is
// lower-cased and the expression is case-sensitive.
TEST(CompileHostnamePattern, MatchesHostsAndCapturesTheWildcard) {
  struct Case {
    std::string pattern;
    std::string host;
    bool match;
    std::string captured;
  } cases[] = {
      {"*.Apps.TEST", "foo.apps.test", true, "foo"},
      {"*.Apps.TEST", "foo.apps.test.", true, "foo"},
      {"*.Apps.TEST", "foo.apps.test:8080", true, "foo"},
      {"*.Apps.TEST", "  foo.apps.test.:443 ", true, "foo"},
      {"*.Apps.TEST", "a.b.apps.test", false, ""},
      {"*.Apps.TEST", "apps.test", false, ""},
      {"*.Apps.TEST", ".apps.test", false, ""},
      {"*.Apps.TEST", "foo.appsXtest", false, ""},
      {"*.Apps.TEST", "foo.apps.test:port", false, ""},
      {"*-dev.apps.test", "web-dev.apps.test", true, "web"},
      {"*-dev.apps.test", "web.apps.test", false, ""},
      // A port in the pattern does not restrict the port matched.
      {"*.apps.test:8080", "foo.apps.test:9", true, "foo"},
  };
  for (const Case& c : cases) {
    auto re = CompileHostnamePattern(c.pattern);
    ASSERT_TRUE(re) << c.pattern << ": " << re.error().Message();
    std::string got;
    EXPECT_EQ(re2::RE2::FullMatch(c.host, **re, &got), c.match) << c.pattern << " vs " << c.host;
    // The captured text is compared only after an expected match; the rows that must not match
    // leave it empty.
    if (c.match) {
      EXPECT_EQ(got, c.captured) << c.host;
    }
  }
}

TEST(CompileHostnamePattern, PortDoesNotChangeTheExpression) {
  auto with_port = CompileHostnamePattern("*.apps.test:8080");
  auto without = CompileHostnamePattern("*.apps.test");
  // Both results are dereferenced below, so a failed compile has to end the test here.
  ASSERT_TRUE(with_port && without);
  EXPECT_EQ((*with_port)->pattern(), (*without)->pattern());
  EXPECT_EQ((*without)->pattern(), "^\\s*([^.]+)\\.apps\\.test\\.?(:\\d+)?\\s*$");
}

}  // namespace
}  // namespace vorlad::workspaceapps::appurl

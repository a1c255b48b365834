/*
 * Checks the version rules on fixed tables, then checks that the values compiled into this build
 * pass through the same rules. The table tests call the pure functions directly; the last test
 * uses the cached BuildSettings and Version, so it compares against the build constants instead of
 * literal text.
 */
#include "buildinfo/buildinfo.h"

#include <gtest/gtest.h>

#include "buildinfo/build_constants.h"

namespace buildinfo {
namespace {

TEST(VersionText, Rules) {
  struct Case {
    std::string tag;
    std::optional<std::string> revision;
    std::string want;
  };
  const Case cases[] = {
      {"", "hhhhhhhhhhhh", "v0.0.0-devel+hhhhhhh"},
      {"", std::nullopt, "v0.0.0-devel"},
      {"", "abc", "v0.0.0-devel+abc"},
      {"1.2.3", "0123456789abcdef", "v1.2.3+0123456"},
      {"1.2.3+build", "0123456789abcdef", "v1.2.3+build"},
      {"1.2.3-rc.1+build.7", "0123456789abcdef", "v1.2.3-rc.1+build.7"},
      {"1.2.3-rc.1", "0123456789abcdef", "v1.2.3-rc.1+0123456"},
      {"1.2.3", std::nullopt, "v1.2.3"},
      // Not a valid semantic version, so its "+" part is no build part.
      {"1.2+x", "0123456789abcdef", "v1.2+x+0123456"},
      {"01.2.3+x", "0123456789abcdef", "v01.2.3+x+0123456"},
  };
  for (const auto& c : cases) {
    // The view borrows from the table entry, which outlives the call; a missing revision stays
    // nullopt, distinct from an empty string.
    std::optional<std::string_view> rev;
    if (c.revision) rev = *c.revision;
    EXPECT_EQ(VersionText(c.tag, rev), c.want) << c.tag;
  }
}

TEST(Semver, Validity) {
  struct Case {
    const char* v;
    bool valid;
    const char* build;
  };
  // "v1.2.3+001" passes while "v1.2.3-01" fails, since leading zeros are barred only from numeric
  // pre-release identifiers. Invalid texts expect an empty build part even where they contain a
  // '+'.
  const Case cases[] = {
      {"v1.2.3", true, ""},
      {"v0.0.0", true, ""},
      {"v1.2.3+build", true, "+build"},
      {"v1.2.3-alpha.1+b.2-x", true, "+b.2-x"},
      {"v1.2.3+001", true, "+001"},
      {"1.2.3", false, ""},
      {"v1.2", false, ""},
      {"v1.2.3.4", false, ""},
      {"v01.2.3", false, ""},
      {"v1.2.3-01", false, ""},
      {"v1.2.3+", false, ""},
      {"v1.2.3+a..b", false, ""},
      {"v1.2.3-", false, ""},
      {"v1.2.x", false, ""},
      {"v1.2.3+a_b", false, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsValidSemver(c.v), c.valid) << c.v;
    EXPECT_EQ(SemverBuild(c.v), c.build) << c.v;
  }
}

TEST(BuildSettings, FirstExactMatch) {
  // One key extends the wanted one and a later one repeats it, so a prefix match or a last-match
  // search would fail here.
  std::vector<BuildSetting> s = {{"vcs.revision.x", "no"}, {"vcs.revision", "first"}, {"vcs.revision", "second"}};
  EXPECT_EQ(FindSetting(s, "vcs.revision"), "first");
  EXPECT_EQ(FindSetting(s, "vcs"), std::nullopt);
}

TEST(Version, MatchesThisBuild) {
  std::string_view rev = VORLA_BUILD_REVISION;
  std::optional<std::string_view> want_rev;
  if (!rev.empty()) want_rev = rev;
  EXPECT_EQ(FindSetting(BuildSettings(), "vcs.revision"), want_rev);
  EXPECT_EQ(Version(), VersionText(VORLA_BUILD_RELEASE_TAG, want_rev));
  // Equal addresses show that both calls return the one cached string.
  EXPECT_EQ(&Version(), &Version());
  EXPECT_EQ(IsDev(), std::string_view(VORLA_BUILD_RELEASE_TAG).empty());
}

}  // namespace
}  // namespace buildinfo

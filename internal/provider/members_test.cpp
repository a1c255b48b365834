/*
 * Checks the two kinds of difference on small lists: which side an element ends up on, what an
 * empty result looks like, and which spelling of a UUID is returned.
 */
#include "internal/provider/members.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace provider {
namespace {

using ::testing::ElementsAre;

TEST(MembersTest, MemberDiff) {
  const platform::UUID a = platform::UUID::New(), b = platform::UUID::New(), c = platform::UUID::New();
  // From {a, b} to {b, c}: b is on both sides and stays out, c is added, a is removed.
  MemberDiff d = memberDiff({a, b}, {UUIDValue(b), UUIDValue(c)});
  ASSERT_TRUE(d.add && d.remove);
  EXPECT_THAT(*d.add, ElementsAre(c.String()));
  EXPECT_THAT(*d.remove, ElementsAre(a.String()));

  MemberDiff same = memberDiff({a, b}, {UUIDValue(b), UUIDValue(a)});
  EXPECT_FALSE(same.add);
  EXPECT_FALSE(same.remove);

  // A planned text in capitals names the same member.
  std::string upper = b.String();
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  MemberDiff caps = memberDiff({b}, {*UUID::FromTerraformValue(platform::tfplugin::Value::String(upper))});
  EXPECT_FALSE(caps.add);
  EXPECT_FALSE(caps.remove);
  // With no current members the capitals text itself must come back, although the comparison above
  // ignored its case.
  MemberDiff added = memberDiff({}, {*UUID::FromTerraformValue(platform::tfplugin::Value::String(upper))});
  ASSERT_TRUE(added.add);
  EXPECT_THAT(*added.add, ElementsAre(upper));  // as planned, not re-formatted
}

TEST(MembersTest, SymmetricDifference) {
  // The repeated "y" is also in the second list, so neither copy may show up as a removal.
  auto [add, remove] = SymmetricDifference({"x", "y", "y"}, {"y", "z"});
  EXPECT_THAT(add, ElementsAre("z"));
  EXPECT_THAT(remove, ElementsAre("x"));
  auto [add2, remove2] = SymmetricDifference({"a", "b"}, {"b", "a"});
  EXPECT_TRUE(add2.empty());
  EXPECT_TRUE(remove2.empty());
  auto [add3, remove3] = SymmetricDifference({}, {"q", "q"});
  EXPECT_THAT(add3, ElementsAre("q"));
  EXPECT_TRUE(remove3.empty());
}

}  // namespace
}  // namespace provider

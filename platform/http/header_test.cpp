#include "platform/http/header.h"

#include <gtest/gtest.h>

namespace platform::http {
namespace {

TEST(HeaderTest, NamesMatchWithoutCase) {
  // Lookups compare against the stored canonical names without building the
  // canonical form of the asked name; every way of asking must agree with
  // CanonicalHeaderKey.
  struct Case {
    std::string stored;
    std::string asked;
    bool found;
  } cases[] = {
      {"Content-Type", "content-type", true},
      {"content-type", "CONTENT-TYPE", true},
      {"Vorla-Session-Token", "vorla-SESSION-token", true},
      {"X-Id", "X-Ids", false},
      {"X-Ids", "X-Id", false},
      {"X-A", "X-B", false},
      // A name with a byte no header name may hold is kept as given and
      // matches only itself.
      {"bad name", "bad name", true},
      {"bad name", "Bad Name", false},
      {"bad name", "bad-name", false},
      {"Bad-Name", "bad name", false},
      {"", "", true},
  };
  for (const auto& c : cases) {
    Header h;
    h.Add(c.stored, "v");
    EXPECT_EQ(h.Has(c.asked), c.found) << c.stored << " / " << c.asked;
    EXPECT_EQ(h.Get(c.asked), c.found ? "v" : "") << c.stored << " / " << c.asked;
    EXPECT_EQ(h.Values(c.asked).size(), c.found ? 1u : 0u) << c.stored << " / " << c.asked;
    EXPECT_EQ(CanonicalHeaderKey(c.stored) == CanonicalHeaderKey(c.asked), c.found) << c.stored << " / " << c.asked;
    h.Del(c.asked);
    EXPECT_EQ(h.empty(), c.found) << c.stored << " / " << c.asked;
  }
}

TEST(HeaderTest, SetReplacesEveryValueInPlace) {
  Header h;
  h.Add("a", "1");
  h.Add("B", "2");
  h.Add("A", "3");
  h.Set("a", "4");
  ASSERT_EQ(h.fields().size(), 2u);
  EXPECT_EQ(h.fields()[0], Header::Field("A", "4"));
  EXPECT_EQ(h.fields()[1], Header::Field("B", "2"));
}

}  // namespace
}  // namespace platform::http

/*
 * Holds Parse to a table of accepted and refused texts, then checks the nil value, the fixed bits
 * of random UUIDs and the ordering. Most expectations go through String, so parsing and printing
 * are tested against each other.
 */
#include "platform/base/uuid.h"

#include <gtest/gtest.h>

#include <set>
#include <unordered_set>

namespace platform {
namespace {

constexpr const char* kCanon = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";

TEST(UUID, ParseForms) {
  struct Case {
    std::string in;
    std::string want;  // canonical text, or the error text
    bool ok;
  };
  // Several refused texts have a valid length, so they get past the size switch:
  // "6ba7b8109-dad-..." is 36 characters with its first hyphen one place late, and fails at s[8].
  // The 38-character rows pin down that the outer pair may be anything, even unmatched.
  const Case cases[] = {
      {kCanon, kCanon, true},
      {"6BA7B810-9DAD-11D1-80B4-00C04FD430C8", kCanon, true},
      {"urn:uuid:6ba7b810-9dad-11d1-80b4-00c04fd430c8", kCanon, true},
      {"URN:UUID:6ba7b810-9dad-11d1-80b4-00c04fd430c8", kCanon, true},
      {"{6ba7b810-9dad-11d1-80b4-00c04fd430c8}", kCanon, true},
      {"6ba7b8109dad11d180b400c04fd430c8", kCanon, true},
      {"00000000-0000-0000-0000-000000000000", "00000000-0000-0000-0000-000000000000", true},
      {"", "invalid UUID length: 0", false},
      {"6ba7b810-9dad-11d1-80b4-00c04fd430c", "invalid UUID length: 35", false},
      {"6ba7b810-9dad-11d1-80b4-00c04fd430c8a", "invalid UUID length: 37", false},
      {"6ba7b810x9dad-11d1-80b4-00c04fd430c8", "invalid UUID format", false},
      {"6ba7b8109-dad-11d1-80b4-00c04fd430c8", "invalid UUID format", false},
      {"6ba7b810-9dad-11d1-80b4-00c04fd430cg", "invalid UUID format", false},
      {"6ba7b8109dad11d180b400c04fd430cZ", "invalid UUID format", false},
      {"(6ba7b810-9dad-11d1-80b4-00c04fd430c8)", kCanon, true},
      {"x6ba7b810-9dad-11d1-80b4-00c04fd430c8x", kCanon, true},
      {"{6ba7b810-9dad-11d1-80b4-00c04fd430c8x", kCanon, true},
      {"{6ba7b810x9dad-11d1-80b4-00c04fd430c8}", "invalid UUID format", false},
      {"urn:uuix:6ba7b810-9dad-11d1-80b4-00c04fd430c8", "invalid urn prefix: \"urn:uuix:\"", false},
  };
  for (const auto& c : cases) {
    Result<UUID> r = UUID::Parse(c.in);
    // Must be fatal: the next line reads the value or the error according to c.ok, and the wrong
    // one would not be there.
    ASSERT_EQ(r.ok(), c.ok) << c.in;
    EXPECT_EQ(c.ok ? r->String() : r.error().Message(), c.want) << c.in;
  }
}

TEST(UUID, NilAndBytes) {
  EXPECT_TRUE(UUID::Nil().IsNil());
  EXPECT_EQ(UUID().String(), "00000000-0000-0000-0000-000000000000");
  UUID u = *UUID::Parse(kCanon);
  EXPECT_FALSE(u.IsNil());
  EXPECT_EQ(u.bytes()[0], 0x6b);
  EXPECT_EQ(u.bytes()[15], 0xc8);
  EXPECT_EQ(UUID(u.bytes()), u);
}

TEST(UUID, NewIsRandomVersion4) {
  std::unordered_set<UUID> seen;
  for (int i = 0; i < 64; ++i) {
    UUID u = UUID::New();
    EXPECT_EQ(u.bytes()[6] >> 4, 4) << u.String();
    // The mask keeps the top two bits, which must be 10; the six below them are random.
    EXPECT_EQ(u.bytes()[8] & 0xc0, 0x80) << u.String();
    EXPECT_EQ(*UUID::Parse(u.String()), u);
    seen.insert(u);
  }
  EXPECT_EQ(seen.size(), 64u);
}

TEST(UUID, OrdersByBytes) {
  // The low value ends in 0xff and the high one starts with 0x01, so a comparison that began at
  // the last byte would give the opposite order.
  UUID a = *UUID::Parse("00000000-0000-0000-0000-0000000000ff");
  UUID b = *UUID::Parse("01000000-0000-0000-0000-000000000000");
  EXPECT_LT(a, b);
  EXPECT_NE(a, b);
  std::set<UUID> ordered{b, a};
  EXPECT_EQ(*ordered.begin(), a);
}

}  // namespace
}  // namespace platform

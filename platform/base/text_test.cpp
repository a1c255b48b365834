/*
 * Checks the text helpers against fixed byte strings: hex and Base64 in both directions, UTF-8
 * decoding, repair and cutting, and ASCII string handling. The tests share no state, so they can
 * run in any order. The inputs favour edges, such as embedded NUL bytes, truncated sequences and
 * empty fields, where the expected value pins down the contract.
 */
#include <gtest/gtest.h>

#include "platform/base/encoding.h"
#include "platform/base/strings.h"
#include "platform/base/utf8.h"

namespace platform {
namespace {

TEST(Encoding, HexAndBase64) {
  EXPECT_EQ(HexEncode(std::string_view("\x00\xff\x10", 3)), "00ff10");
  EXPECT_EQ(HexDecode("00FF10"), std::string("\x00\xff\x10", 3));
  EXPECT_FALSE(HexDecode("0"));
  EXPECT_FALSE(HexDecode("zz"));
  struct Case {
    std::string in, padded, bare;
  } cases[] = {{"", "", ""},
               {"f", "Zg==", "Zg"},
               {"fo", "Zm8=", "Zm8"},
               {"foo", "Zm9v", "Zm9v"},
               {"foob", "Zm9vYg==", "Zm9vYg"},
               {std::string("\xfb\xff", 2), "+/8=", "+/8"}};
  // One decoder has to accept both the padded and the bare form, while the encoder picks by
  // argument. The last row reaches the alphabet's end: fb ff splits into the values 62, 63 and 60,
  // written "+/8".
  for (const Case& c : cases) {
    EXPECT_EQ(Base64Encode(c.in), c.padded);
    EXPECT_EQ(Base64Encode(c.in, Base64Padding::kWithout), c.bare);
    EXPECT_EQ(Base64Decode(c.padded), c.in) << c.padded;
    EXPECT_EQ(Base64Decode(c.bare), c.in) << c.bare;
  }
  EXPECT_FALSE(Base64Decode("Z"));
  EXPECT_FALSE(Base64Decode("Zm9v!"));
  EXPECT_FALSE(Base64Decode("Zh=="));  // non-zero leftover bits
}

TEST(UTF8, DecodeRepairAndCut) {
  size_t len;
  EXPECT_EQ(DecodeRune("\xe2\x82\xac", 0, &len), 0x20AC);
  EXPECT_EQ(len, 3u);
  // In order: an overlong '/', the surrogate D800, 0x110000 (just past the last code point), a
  // truncated sequence and a lone continuation byte. A length of 1 lets a caller resume at the
  // next byte.
  for (std::string bad : {"\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82", "\x80"}) {
    EXPECT_EQ(DecodeRune(bad, 0, &len), -1) << bad;
    EXPECT_EQ(len, 1u);
    EXPECT_FALSE(ValidUTF8(bad));
  }
  EXPECT_EQ(ToValidUTF8("a\xffz"), "a\xef\xbf\xbdz");
  EXPECT_TRUE(ValidUTF8(ToValidUTF8("\xe2\x82 x \xc3")));
  std::string euro = "ab\xe2\x82\xac";  // 5 bytes
  EXPECT_EQ(CutUTF8(euro, 5), euro);
  EXPECT_EQ(CutUTF8(euro, 4), "ab");
  EXPECT_EQ(CutUTF8(euro, 3), "ab");
  EXPECT_EQ(CutUTF8(euro, 2), "ab");
  EXPECT_EQ(CutUTF8("abc\xff\xff", 4), "abc\xff");  // invalid bytes are kept for the repair
}

TEST(Strings, CaseTrimSplit) {
  EXPECT_EQ(AsciiLower("X-Api-\xc3\x84"), "x-api-\xc3\x84");
  EXPECT_TRUE(EqualFoldAscii("Content-Type", "content-type"));
  EXPECT_FALSE(EqualFoldAscii("a", "ab"));
  EXPECT_EQ(TrimSpace(" \t x y \r\n"), "x y");
  EXPECT_EQ(Trim("--x-", "-"), "x");
  EXPECT_EQ(Trim("---", "-"), "");
  EXPECT_EQ(TrimPrefix("/api/v2", "/api"), "/v2");
  EXPECT_EQ(TrimSuffix("a.tfvars", ".json"), "a.tfvars");
  EXPECT_TRUE(HasPrefixFold("Bearer x", "bearer "));
  EXPECT_EQ(Split("a,,b", ","), (std::vector<std::string>{"a", "", "b"}));
  // An empty input still has one field, the empty one.
  EXPECT_EQ(Split("", ","), (std::vector<std::string>{""}));
  EXPECT_EQ(Join({"a", "b"}, ", "), "a, b");
}

}  // namespace
}  // namespace platform

/*
 * Checks the chain's links and the text they give, then the colour formatter built on them. Links
 * are checked in both directions around a split, since the reading methods walk back to the head
 * by Prev and forward by Next. Most calls start from a piece other than the head on purpose, to
 * show that the starting piece does not matter.
 */
#include "tinsel/tinsel.h"

#include <gtest/gtest.h>

namespace tinsel {
namespace {

std::vector<std::string> Pieces(Text* t) {
  std::vector<std::string> out;
  for (Text* p = t->Head(); p != nullptr; p = p->Next) out.push_back(p->S);
  return out;
}

TEST(Text, SplitLinksTheRestAfterThePiece) {
  Chain c("abc");
  Text* head = c.Head();
  EXPECT_EQ(head->Split(3), head);
  Text* rest = head->Split(1);
  EXPECT_EQ(rest->S, "bc");
  EXPECT_EQ(Pieces(head), (std::vector<std::string>{"a", "bc"}));
  head->Append({"z"});
  Text* mid = rest->Split(1);  // in the middle: before the old successor
  EXPECT_EQ(Pieces(head), (std::vector<std::string>{"a", "b", "c", "z"}));
  EXPECT_EQ(mid->Next->S, "z");
  EXPECT_EQ(mid->Next->Prev, mid);
  EXPECT_EQ(mid->Prev, rest);
  // The piece holds only "a" by now, so 5 is beyond its length. The second argument is matched
  // against standard error, where the message names the index.
  EXPECT_DEATH(head->Split(5), "5");
  EXPECT_DEATH(head->Split(0), "0");
}

TEST(Text, PrependAppendInsert) {
  Chain c("z");
  Text* z = c.Head();
  Text* x = z->Prepend({"x", "y"});
  EXPECT_EQ(x->S, "x");
  EXPECT_EQ(z->String(), "xyz");
  Chain d("z");
  Text* y = d.Head()->Append({"x", "y"});
  EXPECT_EQ(y->S, "y");
  EXPECT_EQ(y->String(), "zxy");
  EXPECT_EQ(d.Head()->Append({}), d.Head());
  EXPECT_EQ(d.Head()->Prepend({}), d.Head());
  Text* ins = y->Insert("-");
  EXPECT_EQ(ins->Next, y);
  EXPECT_EQ(d.String(), "zx-y");
}

TEST(Text, WholeTextFromAnyPiece) {
  Chain c("he");
  // The pieces are "he", "l", "" and "lo", five bytes in all. The empty one still gets a write
  // call of its own, which the failing writer below relies on.
  Text* tail = c.Head()->Append({"l", "", "lo"});
  EXPECT_EQ(tail->String(), c.Head()->String());
  EXPECT_EQ(tail->Len(), 5);
  std::string out;
  auto [n, err] = tail->WriteTo([&](std::string_view s) {
    out += s;
    return platform::Error();
  });
  EXPECT_FALSE(err);
  EXPECT_EQ(n, 5);
  EXPECT_EQ(out, "hello");
  int calls = 0;
  auto [m, failed] = c.Head()->WriteTo(
      [&](std::string_view) { return ++calls == 3 ? platform::New("full") : platform::Error(); });
  EXPECT_EQ(m, 3);  // "he" and "l" went out, "" failed
  EXPECT_EQ(failed.Message(), "full");
  // Two bytes of capacity are too few for the five of "hello", so Bytes has to grow the buffer.
  std::vector<char> small(2);
  std::vector<char> bytes = tail->Bytes(std::move(small));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "hello");
}

TEST(FgColor, WrapsTheWholeChain) {
  using platform::term::FromHex;
  using platform::term::Profile;
  Chain c("USAGE");
  c.Head()->Append({":"});
  // Format gets the second piece, ":", and the escapes must still land at the two ends of the
  // chain.
  FgColor(FromHex("#337CA0", Profile::kTrueColor))->Format(c.Head()->Next);
  EXPECT_EQ(c.String(), "\x1b[38;2;51;124;160mUSAGE:\x1b[0m");
  Chain k("kw");
  FgColor(FromHex("#04A777", Profile::kTrueColor))->Format(k.Head());
  EXPECT_EQ(k.String(), "\x1b[38;2;4;167;119mkw\x1b[0m");
  Chain plain("plain");
  auto none = FgColor(FromHex("#04A777", Profile::kAscii));
  EXPECT_EQ(none.get(), Nop());
  none->Format(plain.Head());
  EXPECT_EQ(plain.String(), "plain");
}

}  // namespace
}  // namespace tinsel

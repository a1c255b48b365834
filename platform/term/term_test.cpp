/*
 * Runs FromHex and Sequence together over a table of colours, and checks the terminal queries on a
 * pipe.
 */
#include "platform/term/term.h"

#include <gtest/gtest.h>

namespace platform::term {
namespace {

// #808080 takes the gray ramp (232 + 12), #04A777 the cube (16 + 6 * 3 + 2 = 36). The last three
// rows lack the "#", a digit, or valid digits.
TEST(Color, HexToEveryProfile) {
  struct Case {
    const char* hex;
    Profile p;
    std::string fg;
  } cases[] = {
      {"#04A777", Profile::kTrueColor, "38;2;4;167;119"},
      {"#337CA0", Profile::kTrueColor, "38;2;51;124;160"},
      {"#fff", Profile::kTrueColor, "38;2;255;255;255"},
      {"#000000", Profile::kANSI256, "38;5;16"},
      {"#ff0000", Profile::kANSI256, "38;5;196"},
      {"#808080", Profile::kANSI256, "38;5;244"},
      {"#04A777", Profile::kANSI256, "38;5;36"},
      {"#ff0000", Profile::kANSI, "91"},
      {"#800000", Profile::kANSI, "31"},
      {"#000000", Profile::kANSI, "30"},
      {"#ffffff", Profile::kANSI, "97"},
      {"#04A777", Profile::kAscii, ""},
      {"04A777", Profile::kTrueColor, ""},
      {"#04A77", Profile::kTrueColor, ""},
      {"#zzzzzz", Profile::kTrueColor, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FromHex(c.hex, c.p).Sequence(), c.fg) << c.hex;
  EXPECT_EQ(FromHex("#ff0000", Profile::kANSI).Sequence(true), "101");
}

// A pipe is an open descriptor but no terminal, so the results do not depend on TERM or on where
// the test runs.
TEST(Terminal, PipesAreNoTerminals) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  EXPECT_FALSE(IsTerminal(fds[1]));
  EXPECT_EQ(DetectProfile(fds[1]), Profile::kAscii);
  EXPECT_EQ(Width(fds[1]), 0);
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace platform::term

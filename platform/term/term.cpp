/*
 * Turns a hexadecimal colour into one the terminal can show and into the parameters of its escape
 * sequence. FromHex parses the digits and, for the palettes, lets To256 or To16 choose an entry by
 * squared RGB distance; Sequence later formats what was stored. DetectProfile picks a profile from
 * the descriptor and the environment.
 */
#include "platform/term/term.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <limits>

#include "platform/base/format.h"

namespace platform::term {
namespace {

struct RGB {
  int r, g, b;
};

// The 16 colours as xterm shows them.
constexpr RGB kAnsi[16] = {
    {0, 0, 0},     {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128}, {128, 0, 128},
    {0, 128, 128}, {192, 192, 192}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0}, {255, 255, 0},
    {0, 0, 255},   {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
};

// Squared distances rank like true ones, and the largest, 3 * 255 * 255 = 195075, fits an int.
int Dist(RGB a, RGB b) {
  int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return dr * dr + dg * dg + db * db;
}

constexpr int kCubeLevels[6] = {0, 95, 135, 175, 215, 255};

// The nearest cube level: the cuts lie midway between neighbours, and from 95 on the levels are 40
// apart. 167 gives 132 / 40 = 3, level 175.
int CubeIndex(int v) {
  if (v < 48) return 0;
  if (v < 115) return 1;
  return (v - 35) / 40;
}

// Weighs the nearest cube colour against one gray; a tie goes to the cube. #808080 has cube level
// 135 (distance 147) and gray 8 + 10 * 12 = 128 (distance 0), so the result is 232 + 12 = 244.
int To256(RGB c) {
  int ri = CubeIndex(c.r), gi = CubeIndex(c.g), bi = CubeIndex(c.b);
  RGB cube{kCubeLevels[ri], kCubeLevels[gi], kCubeLevels[bi]};
  int cube_index = 16 + 36 * ri + 6 * gi + bi;
  int avg = (c.r + c.g + c.b) / 3;
  // The ramp ends at 23; an average of 255 would otherwise give 25 and an index above 255.
  int gi2 = avg > 238 ? 23 : (avg - 3) / 10;
  if (gi2 < 0) gi2 = 0;
  int gv = 8 + 10 * gi2;
  RGB gray{gv, gv, gv};
  return Dist(c, gray) < Dist(c, cube) ? 232 + gi2 : cube_index;
}

int To16(RGB c) {
  int best = 0, best_d = std::numeric_limits<int>::max();
  for (int i = 0; i < 16; i++) {
    int d = Dist(c, kAnsi[i]);
    // Strictly less, so the lower index wins a tie.
    if (d < best_d) {
      best = i;
      best_d = d;
    }
  }
  return best;
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string Color::Sequence(bool background) const {
  switch (profile) {
    case Profile::kTrueColor: return Sprintf("%s;2;%d;%d;%d", background ? "48" : "38", r, g, b);
    case Profile::kANSI256: return Sprintf("%s;5;%d", background ? "48" : "38", index);
    case Profile::kANSI: {
      // Index 9 gives 91, and 101 as a background.
      int base = index < 8 ? 30 + index : 90 + (index - 8);
      return std::to_string(background ? base + 10 : base);
    }
    case Profile::kAscii: break;
  }
  return "";
}

Color FromHex(std::string_view hex, Profile p) {
  Color c;
  // `c` is still kAscii here and at the returns below, which makes it no colour.
  if (p == Profile::kAscii || hex.empty() || hex[0] != '#') return c;
  hex.remove_prefix(1);
  RGB rgb{};
  if (hex.size() == 6) {
    int v[6];
    for (int i = 0; i < 6; i++) {
      v[i] = Hex(hex[i]);
      if (v[i] < 0) return c;
    }
    rgb = {v[0] * 16 + v[1], v[2] * 16 + v[3], v[4] * 16 + v[5]};
  } else if (hex.size() == 3) {
    int v[3];
    for (int i = 0; i < 3; i++) {
      v[i] = Hex(hex[i]);
      if (v[i] < 0) return c;
    }
    // A short digit counts as doubled: f is 15 * 17 = 255.
    rgb = {v[0] * 17, v[1] * 17, v[2] * 17};
  } else {
    return c;
  }
  c.profile = p;
  switch (p) {
    case Profile::kTrueColor:
      c.r = static_cast<uint8_t>(rgb.r);
      c.g = static_cast<uint8_t>(rgb.g);
      c.b = static_cast<uint8_t>(rgb.b);
      break;
    case Profile::kANSI256: c.index = To256(rgb); break;
    case Profile::kANSI: c.index = To16(rgb); break;
    case Profile::kAscii: break;
  }
  return c;
}

bool IsTerminal(int fd) { return isatty(fd) == 1; }

// The order decides: a dumb or missing TERM beats COLORTERM, which beats the palette named in
// TERM. Other terminals get 16 colours.
Profile DetectProfile(int fd) {
  if (!IsTerminal(fd)) return Profile::kAscii;
  std::string colorterm = std::getenv("COLORTERM") ? std::getenv("COLORTERM") : "";
  std::string term = std::getenv("TERM") ? std::getenv("TERM") : "";
  if (term == "dumb" || term.empty()) return Profile::kAscii;
  if (colorterm == "truecolor" || colorterm == "24bit") return Profile::kTrueColor;
  if (term.find("256color") != std::string::npos) return Profile::kANSI256;
  if (term.find("color") != std::string::npos || term.find("xterm") != std::string::npos ||
      term.find("linux") != std::string::npos || term.find("screen") != std::string::npos ||
      term.find("tmux") != std::string::npos || term.find("vt100") != std::string::npos) {
    return Profile::kANSI;
  }
  return Profile::kANSI;
}

int Width(int fd) {
  struct winsize ws {};
  if (ioctl(fd, TIOCGWINSZ, &ws) != 0) return 0;
  return ws.ws_col;
}

}  // namespace platform::term

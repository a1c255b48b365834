// Terminal queries and colours: the width of a terminal, the colour profile
// of an output, and colour values with their escape parameters in the
// true-colour, 256-colour and 16-colour palettes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::term {

// What a terminal can show, from most to least.
enum class Profile { kTrueColor, kANSI256, kANSI, kAscii };

// A colour in one profile: RGB for true colour, a palette index for the
// others, nothing for kAscii.
struct Color {
  Profile profile = Profile::kAscii;
  uint8_t r = 0, g = 0, b = 0;  // kTrueColor
  int index = 0;                // kANSI256: 0-255; kANSI: 0-15

  // The SGR parameters of the colour as a foreground ("38;2;r;g;b",
  // "38;5;n", "30"-"37", "90"-"97") or background colour; empty for none.
  std::string Sequence(bool background = false) const;
};

// Parses "#RRGGBB" (or "#RGB") and converts it to the profile; a text that
// is no hexadecimal colour gives no colour.
Color FromHex(std::string_view hex, Profile p);

// The profile of the output `fd`: kAscii when it is no terminal; else from
// COLORTERM and TERM (truecolor/24bit, *-256color, dumb, ...).
Profile DetectProfile(int fd);

// The width in columns of the terminal on `fd`; 0 when it is none.
int Width(int fd);

// True when `fd` is a terminal.
bool IsTerminal(int fd);

}  // namespace platform::term

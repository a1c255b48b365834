// Log levels. A Level is a signed integer; the six named levels are 0..5 and
// any other value is still a Level that compares and prints.
#pragma once

#include <compare>
#include <string>

namespace marl {

class Level {
 public:
  constexpr Level() = default;
  constexpr explicit Level(int v) : v_(v) {}

  constexpr int value() const { return v_; }
  // "DEBUG", "INFO", "WARN", "ERROR", "CRITICAL", "FATAL", or
  // "marl.Level(<n>)" for any other value.
  std::string String() const;

  friend constexpr auto operator<=>(Level a, Level b) = default;

 private:
  int v_ = 0;
};

inline constexpr Level LevelDebug{0};
inline constexpr Level LevelInfo{1};
inline constexpr Level LevelWarn{2};
inline constexpr Level LevelError{3};
inline constexpr Level LevelCritical{4};
inline constexpr Level LevelFatal{5};

}  // namespace marl

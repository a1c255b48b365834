/*
 * Gives levels their printed names.
 */
#include "marl/level.h"

#include <array>

#include "platform/base/format.h"

namespace marl {

namespace {
// Indexed by level value, so the order must follow the constants from LevelDebug to LevelFatal.
constexpr std::array<const char*, 6> kNames = {"DEBUG", "INFO", "WARN", "ERROR", "CRITICAL", "FATAL"};
}  // namespace

std::string Level::String() const {
  if (v_ >= 0 && v_ < static_cast<int>(kNames.size())) return kNames[static_cast<size_t>(v_)];
  return platform::Sprintf("marl.Level(%v)", v_);
}

}  // namespace marl

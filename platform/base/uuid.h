// UUID: 16 bytes with the canonical 8-4-4-4-12 text form.
//
//   Result<UUID> id = UUID::Parse("c7a8...-....");
//   UUID fresh = UUID::New();   // random, version 4
//   id->String();               // lower-case canonical text
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace platform {

class UUID {
 public:
  using Bytes = std::array<uint8_t, 16>;

  // The all-zero UUID.
  constexpr UUID() : b_{} {}
  constexpr explicit UUID(const Bytes& b) : b_(b) {}

  static constexpr UUID Nil() { return UUID(); }
  // A random (version 4, RFC 4122 variant) UUID from the system's strong
  // random source. Aborts the process if that source fails: there is no
  // safe fallback for identifiers that must not collide.
  static UUID New();

  // Accepts the canonical 36-character form, the same wrapped in braces or
  // preceded by "urn:uuid:", and 32 bare hexadecimal digits. Hex digits may
  // be of either case.
  // Errors: "invalid UUID length: %d", "invalid urn prefix: %q",
  // "invalid UUID format".
  static Result<UUID> Parse(std::string_view text);

  // The canonical lower-case 36-character text.
  std::string String() const;
  bool IsNil() const { return *this == UUID(); }
  const Bytes& bytes() const { return b_; }

  friend bool operator==(const UUID&, const UUID&) = default;
  friend std::strong_ordering operator<=>(const UUID&, const UUID&) = default;

 private:
  Bytes b_;
};

}  // namespace platform

template <>
struct std::hash<platform::UUID> {
  size_t operator()(const platform::UUID& u) const noexcept;
};

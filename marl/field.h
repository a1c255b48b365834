// Fields: named values attached to log entries, and the ordered Map of them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "marl/value.h"
#include "platform/base/errors.h"

namespace marl {

struct Field {
  std::string Name;
  marl::Value Value;

  Field() = default;
  Field(std::string name, marl::Value value) : Name(std::move(name)), Value(std::move(value)) {}
};

// An ordered list of fields. Order is kept everywhere and duplicate names
// are allowed: nothing merges or removes fields.
class Map : public std::vector<Field> {
 public:
  using std::vector<Field>::vector;
  Map() = default;
  explicit Map(std::vector<Field> fields) : std::vector<Field>(std::move(fields)) {}

  // The map as one JSON object: "{", then per field a newline, the name as a
  // JSON string, ":" and the rendered value, fields separated by ","; then
  // "}". No other white space. Rendering never fails: a value the encoder
  // rejects is replaced by a record saying why.
  std::string MarshalJSON() const;
};

// The field named "error" holding `err`, as the whole system logs errors.
inline Field Error(const platform::Error& err) { return Field("error", err); }

// A field; shorter than Field{...} in argument lists.
inline Field F(std::string name, marl::Value value) { return Field(std::move(name), std::move(value)); }

}  // namespace marl

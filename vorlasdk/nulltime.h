// NullTime: a time that may be absent, as the API writes it: null when
// absent, else an RFC 3339 text with up to nine fractional digits. As a
// member of a record it is always written, even where the record leaves
// other empty members out.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "platform/base/result.h"
#include "platform/base/time.h"

namespace vorlasdk {

// The JSON form of a plain time member, shared with NullTime: the RFC 3339
// text with up to nine fractional digits, in the time's own offset. Fails
// for a year outside 0..9999 ("Time.MarshalJSON: year outside of range
// [0,9999]").
platform::Result<std::string> TimeJSONText(const platform::Time& t);
// Reads a JSON string holding an RFC 3339 time ("Time.UnmarshalJSON: input
// is not a JSON string" for any other JSON value).
platform::Result<platform::Time> TimeFromJSON(const nlohmann::json& j);

struct NullTime {
  platform::Time time;
  bool valid = false;  // present

  NullTime() = default;
  // A present time.
  static NullTime Of(platform::Time t) {
    NullTime n;
    n.time = t;
    n.valid = true;
    return n;
  }

  // Absent, or present with the zero time.
  bool IsZero() const { return !valid || time.IsZero(); }

  // null, or the time's RFC 3339 text. Fails for a year outside 0..9999
  // ("vorlasdk.NullTime: json encode failed: ...").
  platform::Result<nlohmann::json> MarshalJSON() const;
  // Clears the value, then: null leaves it absent; a JSON string holding an
  // RFC 3339 time makes it present. Anything else fails
  // ("vorlasdk.NullTime: json decode failed: ...") and leaves it absent.
  platform::Error UnmarshalJSON(const nlohmann::json& j);
  // The same from raw JSON text: exactly "null", or a quoted time.
  platform::Error UnmarshalJSONText(std::string_view data);

  // The database form: the time when present, else nothing.
  std::optional<platform::Time> Value() const;
  // From the database form.
  void Scan(const std::optional<platform::Time>& v);

  // Same presence and, when present, the same instant.
  friend bool operator==(const NullTime& a, const NullTime& b) {
    return a.valid == b.valid && (!a.valid || a.time == b.time);
  }
};

// nlohmann adapters for record codecs. They report failure by throwing
// nlohmann::json::other_error with the texts above; record decoders already
// catch nlohmann's exceptions at their boundary and turn them into errors.
void to_json(nlohmann::json& j, const NullTime& t);
void from_json(const nlohmann::json& j, NullTime& t);

}  // namespace vorlasdk

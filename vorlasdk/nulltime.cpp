/*
 * Converts times and NullTime to and from JSON and the database form. Encoding runs through
 * TimeJSONText, which holds the year check; decoding uses TimeFromJSON for a parsed value and
 * TimeFromJSONText for raw text. The NullTime members put their own prefix on errors from these
 * helpers, and the nlohmann adapters at the end turn those errors into exceptions.
 */
#include "vorlasdk/nulltime.h"

#include "platform/base/format.h"

namespace vorlasdk {
namespace {

// The length test has to come first: front() and back() need a non-empty view, and a lone quote
// would otherwise count as both the opening and the closing one.
platform::Result<platform::Time> TimeFromJSONText(std::string_view data) {
  if (data.size() < 2 || data.front() != '"' || data.back() != '"') {
    return platform::New("Time.UnmarshalJSON: input is not a JSON string");
  }
  // The RFC 3339 alphabet needs no JSON escapes, so an escaped text is not
  // a time either; ParseRFC3339 rejects the backslash.
  return platform::ParseRFC3339(data.substr(1, data.size() - 2));
}

}  // namespace

platform::Result<std::string> TimeJSONText(const platform::Time& t) {
  int year = t.Year();
  if (year < 0 || year > 9999) {
    return platform::New("Time.MarshalJSON: year outside of range [0,9999]");
  }
  return t.RFC3339Nano();
}

platform::Result<platform::Time> TimeFromJSON(const nlohmann::json& j) {
  if (!j.is_string()) return platform::New("Time.UnmarshalJSON: input is not a JSON string");
  return platform::ParseRFC3339(j.get_ref<const std::string&>());
}

platform::Result<nlohmann::json> NullTime::MarshalJSON() const {
  if (!valid) return nlohmann::json(nullptr);
  platform::Result<std::string> text = TimeJSONText(time);
  if (!text) return platform::Errorf("vorlasdk.NullTime: json encode failed: %w", text.error());
  return nlohmann::json(*text);
}

platform::Error NullTime::UnmarshalJSON(const nlohmann::json& j) {
  *this = NullTime();
  if (j.is_null()) return nullptr;
  platform::Result<platform::Time> t = TimeFromJSON(j);
  if (!t) return platform::Errorf("vorlasdk.NullTime: json decode failed: %w", t.error());
  *this = Of(*t);
  return nullptr;
}

platform::Error NullTime::UnmarshalJSONText(std::string_view data) {
  *this = NullTime();
  if (data == "null") return nullptr;
  platform::Result<platform::Time> t = TimeFromJSONText(data);
  if (!t) return platform::Errorf("vorlasdk.NullTime: json decode failed: %w", t.error());
  *this = Of(*t);
  return nullptr;
}

// The flag decides, not the time held: a present zero time is returned as a value, and a time left
// over in an absent one is not.
std::optional<platform::Time> NullTime::Value() const {
  if (!valid) return std::nullopt;
  return time;
}

void NullTime::Scan(const std::optional<platform::Time>& v) { *this = v ? Of(*v) : NullTime(); }

// The adapter returns void, so throwing is its way to report failure; j is assigned only after
// encoding succeeded.
void to_json(nlohmann::json& j, const NullTime& t) {
  platform::Result<nlohmann::json> r = t.MarshalJSON();
  if (!r) throw nlohmann::json::other_error::create(501, r.error().Message(), nullptr);
  j = std::move(*r);
}

void from_json(const nlohmann::json& j, NullTime& t) {
  if (platform::Error err = t.UnmarshalJSON(j)) {
    throw nlohmann::json::other_error::create(501, err.Message(), nullptr);
  }
}

}  // namespace vorlasdk

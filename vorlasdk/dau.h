// Daily-active-user queries: the request's time-zone offset, the answer
// records, and the hour offset of a time zone as those queries send it.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/time.h"
#include "vorlasdk/request_option.h"

namespace vorlasdk {

// Sets one query parameter of an outgoing request, replacing any earlier
// value of the key.
using QueryParamSetter = std::function<void(std::string_view key, std::string value)>;

struct DAURequest {
  int TZHourOffset = 0;

  // The request option's edit: sets "tz_offset" to the decimal offset,
  // always, 0 included. As a RequestOption it reads the request URL's query,
  // calls this with a setter that replaces the key's value in it, and stores
  // the query back encoded.
  void ApplyQuery(const QueryParamSetter& set) const;
  // ApplyQuery as a request option on the request URL's query.
  RequestOption asRequestOption() const;
};

struct DAUEntry {
  std::string date;    // "date"
  int64_t amount = 0;  // "amount"

  friend bool operator==(const DAUEntry&, const DAUEntry&) = default;
};

struct DAUsResponse {
  std::vector<DAUEntry> entries;  // "entries"
  int tz_hour_offset = 0;         // "tz_hour_offset"

  friend bool operator==(const DAUsResponse&, const DAUsResponse&) = default;
};

// Keys in the order above. Decoding leaves missing keys at their defaults
// and reads a null "entries" as none; a value of the wrong type throws
// nlohmann's type_error, which record decoders turn into an error.
void to_json(nlohmann::json& j, const DAUEntry& e);
void from_json(const nlohmann::json& j, DAUEntry& e);
void to_json(nlohmann::json& j, const DAUsResponse& r);
void from_json(const nlohmann::json& j, DAUsResponse& r);

// The hour offset the daily-active-user queries send: minus the zone's
// offset from UTC at `t`, in whole hours truncated toward zero. A zone two
// hours east of UTC gives -2; UTC+5:30 gives -5, UTC-3:30 gives 3. No
// location means UTC.
int TimezoneOffsetHourWithTime(const platform::Time& t, const std::optional<platform::Location>& loc);
// The same at the current time.
int TimezoneOffsetHour(const std::optional<platform::Location>& loc);

}  // namespace vorlasdk

#include "vorlasdk/dau.h"

namespace vorlasdk {
namespace {

// A record decodes from an object; null leaves it at its defaults.
bool RecordJSON(const nlohmann::json& j, const char* record) {
  if (j.is_null()) return false;
  if (!j.is_object()) {
    throw nlohmann::json::type_error::create(
        302, std::string("cannot decode ") + j.type_name() + " into vorlasdk." + record, &j);
  }
  return true;
}

}  // namespace

void DAURequest::ApplyQuery(const QueryParamSetter& set) const { set("tz_offset", std::to_string(TZHourOffset)); }

RequestOption DAURequest::asRequestOption() const {
  DAURequest r = *this;
  return QueryOption([r](platform::http::Values& q) {
    r.ApplyQuery([&q](std::string_view key, std::string value) { q.Set(std::string(key), value); });
  });
}

void to_json(nlohmann::json& j, const DAUEntry& e) {
  j = nlohmann::json::object();
  j["date"] = e.date;
  j["amount"] = e.amount;
}

void from_json(const nlohmann::json& j, DAUEntry& e) {
  e = DAUEntry();
  if (!RecordJSON(j, "DAUEntry")) return;
  if (auto it = j.find("date"); it != j.end() && !it->is_null()) it->get_to(e.date);
  if (auto it = j.find("amount"); it != j.end() && !it->is_null()) it->get_to(e.amount);
}

void to_json(nlohmann::json& j, const DAUsResponse& r) {
  // nlohmann's object keeps keys sorted; "entries" sorts before
  // "tz_hour_offset", which is also the record's order.
  j = nlohmann::json::object();
  j["entries"] = r.entries;
  j["tz_hour_offset"] = r.tz_hour_offset;
}

void from_json(const nlohmann::json& j, DAUsResponse& r) {
  r = DAUsResponse();
  if (!RecordJSON(j, "DAUsResponse")) return;
  if (auto it = j.find("entries"); it != j.end() && !it->is_null()) it->get_to(r.entries);
  if (auto it = j.find("tz_hour_offset"); it != j.end() && !it->is_null()) {
    it->get_to(r.tz_hour_offset);
  }
}

int TimezoneOffsetHourWithTime(const platform::Time& t, const std::optional<platform::Location>& loc) {
  int offset = loc ? loc->OffsetAt(t) : 0;
  // Each division truncates toward zero, as C++ integer division does.
  return -offset / 60 / 60;
}

int TimezoneOffsetHour(const std::optional<platform::Location>& loc) {
  return TimezoneOffsetHourWithTime(platform::Time::Now(), loc);
}

}  // namespace vorlasdk

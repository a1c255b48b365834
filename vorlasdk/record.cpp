#include "vorlasdk/record.h"

#include <cstring>

namespace vorlasdk {
namespace record_detail {

platform::UUID UUIDFromJSON(const nlohmann::json& j) {
  if (!j.is_string()) {
    throw nlohmann::json::type_error::create(302, "UUID must be a string, but is " + std::string(j.type_name()),
                                             nullptr);
  }
  auto u = platform::UUID::Parse(j.get<std::string>());
  if (!u) throw nlohmann::json::other_error::create(501, u.error().Message(), nullptr);
  return *u;
}

std::string TimeToJSON(const platform::Time& t) {
  auto s = TimeJSONText(t);
  if (!s) throw nlohmann::json::other_error::create(501, s.error().Message(), nullptr);
  return *s;
}

platform::Time TimeFromJSONOrThrow(const nlohmann::json& j) {
  auto t = TimeFromJSON(j);
  if (!t) throw nlohmann::json::other_error::create(501, t.error().Message(), nullptr);
  return *t;
}

std::string ExceptionText(const std::exception& e) {
  std::string_view w = e.what();
  if (w.substr(0, 16) == "[json.exception.") {
    size_t close = w.find("] ");
    if (close != std::string_view::npos) w.remove_prefix(close + 2);
  }
  return std::string(w);
}

}  // namespace record_detail

const platform::Error& ErrEmptyJSON() {
  static const platform::Error e = platform::New("EOF");
  return e;
}

platform::Result<nlohmann::ordered_json> ParseFirstJSON(std::string_view data) {
  size_t start = data.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return ErrEmptyJSON();
  // One value from the front; the parser's SAX mode with strict=false stops
  // after it and leaves the rest unread.
  nlohmann::ordered_json out;
  nlohmann::detail::json_sax_dom_parser<nlohmann::ordered_json> sax(out, true);
  bool ok = false;
  bool at_end = false;
  std::string error;
  try {
    ok = nlohmann::ordered_json::sax_parse(data.begin() + static_cast<std::ptrdiff_t>(start), data.end(), &sax,
                                           nlohmann::ordered_json::input_format_t::json, false);
  } catch (const nlohmann::json::parse_error& e) {
    error = e.what();
    // An error found past the last byte means the text stopped mid-value.
    at_end = e.byte >= data.size() - start;
  }
  if (ok && !sax.is_errored()) return out;
  if (at_end || error.find("unexpected end of input") != std::string::npos) return platform::New("unexpected EOF");
  if (error.empty()) error = "invalid JSON";
  struct Ex : std::exception {
    std::string m;
    const char* what() const noexcept override { return m.c_str(); }
  } ex;
  ex.m = error;
  return platform::New(record_detail::ExceptionText(ex));
}

}  // namespace vorlasdk

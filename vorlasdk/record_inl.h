// Template bodies of record.h.
#pragma once

namespace vorlasdk {

template <class T>
platform::Result<std::string> EncodeJSON(const T& v) {
  try {
    nlohmann::ordered_json j = v;
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  } catch (const std::exception& e) {
    return platform::New(e.what());
  }
}

namespace record_detail {
// nlohmann's message without its "[json.exception...] " prefix.
std::string ExceptionText(const std::exception& e);
}  // namespace record_detail

namespace record_detail {
template <class T>
platform::Error Assign(platform::Result<nlohmann::ordered_json> j, T& out) {
  if (!j) return j.error();
  // A JSON null leaves the value as it is (a list stays empty).
  if (j->is_null()) return nullptr;
  try {
    if (j->is_null()) {
      out = T{};
    } else {
      j->get_to(out);
    }
  } catch (const std::exception& e) {
    return platform::Errorf("json: %s", ExceptionText(e));
  }
  return nullptr;
}
}  // namespace record_detail

template <class T>
platform::Error DecodeJSON(std::string_view data, T& out) {
  return record_detail::Assign(ParseFirstJSON(data), out);
}

template <class T>
platform::Error DecodeWholeJSON(std::string_view data, T& out) {
  return record_detail::Assign(ParseWholeJSON(data), out);
}

template <class T>
platform::Error DecodeJSONFrom(platform::http::Reader& r, size_t limit, T& out) {
  return record_detail::Assign(ReadFirstJSON(r, limit), out);
}

}  // namespace vorlasdk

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

template <class T>
platform::Error DecodeJSON(std::string_view data, T& out) {
  auto j = ParseFirstJSON(data);
  if (!j) return j.error();
  // A JSON null leaves the value as it is (a list stays empty).
  if (j->is_null()) return nullptr;
  try {
    j->get_to(out);
  } catch (const std::exception& e) {
    return platform::Errorf("json: %s", record_detail::ExceptionText(e));
  }
  return nullptr;
}

}  // namespace vorlasdk

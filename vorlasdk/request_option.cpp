/*
 * Builds request options as closures that own their arguments and do nothing until run on a
 * request; query options edit decoded values, then write the query back.
 */
#include "vorlasdk/request_option.h"

namespace vorlasdk {

RequestOption QueryOption(std::function<void(platform::http::Values&)> edit) {
  return [edit = std::move(edit)](platform::http::Request& r) {
    platform::http::Values q = r.url.Query();
    edit(q);
    r.url.raw_query = q.Encode();
    r.url.force_query = false;
  };
}

RequestOption WithQueryParam(std::string key, std::string value) {
  // A callable that does nothing, since invoking an empty std::function would throw.
  if (value.empty()) return [](platform::http::Request&) {};
  return QueryOption(
      [key = std::move(key), value = std::move(value)](platform::http::Values& q) { q.Add(key, value); });
}

RequestOption WithSecret(std::string secret) {
  return [secret = std::move(secret)](platform::http::Request& r) { r.secrets.push_back(secret); };
}

RequestOption WithHeader(std::string name, std::string value) {
  return [name = std::move(name), value = std::move(value)](platform::http::Request& r) { r.header.Set(name, value); };
}

}  // namespace vorlasdk

/*
 * Prefers the platform's parser and cuts the type out by hand only when that fails.
 */
#include "vorlasdk/mime.h"

#include "platform/http/mime.h"

namespace vorlasdk {

std::string parseMimeType(std::string_view value) {
  if (value.empty()) return {};
  auto mt = platform::http::ParseMediaType(value);
  if (mt) return mt->type;
  // Without a ";" find gives npos, so substr keeps the whole value.
  std::string_view base = value.substr(0, value.find(';'));
  size_t b = base.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  size_t e = base.find_last_not_of(" \t\r\n");
  return std::string(base.substr(b, e - b + 1));
}

}  // namespace vorlasdk

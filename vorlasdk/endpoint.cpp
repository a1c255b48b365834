/*
 * Fills a path format in one pass, switching to query escaping once the format itself, not an
 * argument, shows a "?".
 */
#include "vorlasdk/endpoint.h"

namespace vorlasdk {

platform::Result<std::string> BuildPath(std::string_view format, std::initializer_list<PathArg> args) {
  std::string out;
  auto it = args.begin();
  bool in_query = false;
  for (size_t i = 0; i < format.size(); i++) {
    if (format[i] == '?') in_query = true;
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's') {
      // Too few arguments end the pass early; the count below then turns the partial path into an
      // error.
      if (it == args.end()) break;
      out += (it++)->Escaped(in_query);
      i++;
      continue;
    }
    out.push_back(format[i]);
  }
  size_t want = 0;
  for (size_t p = format.find("%s"); p != std::string_view::npos; p = format.find("%s", p + 2)) want++;
  if (want != args.size()) {
    return platform::Errorf("path %q takes %d arguments, got %d", std::string(format), want, args.size());
  }
  return out;
}

}  // namespace vorlasdk

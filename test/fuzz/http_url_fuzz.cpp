// The URL parser on arbitrary text: no crash, and whatever parses prints to
// a text that parses again to the same URL.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/http/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using platform::http::URL;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto u = URL::Parse(text);
  if (!u) return 0;
  std::string printed = u->String();
  (void)u->Redacted();
  (void)u->RequestURI();
  (void)u->Hostname();
  (void)u->Port();
  (void)u->Query().Encode();
  auto again = URL::Parse(printed);
  if (!again || again->String() != printed) std::abort();
  static const URL base = *URL::Parse("https://vorla.example.com/api/v2/users?q=1");
  (void)base.ResolveReference(*u).String();
  return 0;
}

// RFC 3339 times: parsing never crashes, and a parsed time's own text parses
// to the same instant in the same offset.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/base/time.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto t = platform::ParseRFC3339(text);
  if (!t) return 0;
  std::string nano = t->RFC3339Nano();
  auto again = platform::ParseRFC3339(nano);
  if (!again || *again != *t || again->Offset() != t->Offset()) {
    std::fprintf(stderr, "%s does not read back\n", nano.c_str());
    std::abort();
  }
  (void)t->FormatMicro6Z();
  (void)t->RFC3339();
  return 0;
}

// Media types as a "Content-Type" answer header carries them.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/http/mime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view value(reinterpret_cast<const char*>(data), size);
  (void)platform::http::ParseMediaType(value);
  return 0;
}

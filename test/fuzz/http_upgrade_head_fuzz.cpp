// The upgrade answer's head as a server might send it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/http/upgrade.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view head(reinterpret_cast<const char*>(data), size);
  auto r = platform::http::ParseResponseHead(head);
  if (r) {
    (void)r->header.Get("Sec-WebSocket-Accept");
    (void)r->header.Values("Connection");
  }
  return 0;
}

// Frames of any bytes: parsing and reassembly never crash and never make a
// packet beyond the size limit.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/drpc/wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  platform::drpc::Assembler a;
  for (;;) {
    auto f = platform::drpc::ParseFrame(&in);
    if (!f || !*f) break;
    auto p = a.Add(**f);
    if (!p) break;
    if (*p && (*p)->data.size() > platform::drpc::kMaxPacketData) std::abort();
  }
  return 0;
}

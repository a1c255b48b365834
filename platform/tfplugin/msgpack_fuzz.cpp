// Terraform's msgpack values as Terraform sends them: decoding never crashes,
// and what decodes encodes and decodes again to the same value.
#include <cstdio>
#include <cstdlib>

#include "platform/tfplugin/codec.h"
#include "platform/tfplugin/fuzz_types.h"

namespace tp = platform::tfplugin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes;
  const tp::Type& type = tp::FuzzType(data, size, &bytes);
  auto v = tp::DecodeMsgpack(bytes, type);
  if (!v) return 0;
  auto packed = tp::EncodeMsgpack(*v, type);
  if (!packed) {
    std::fprintf(stderr, "decoded value does not encode: %s\n", packed.error().Message().c_str());
    std::abort();
  }
  auto again = tp::DecodeMsgpack(*packed, type);
  if (!again || *again != *v) {
    std::fprintf(stderr, "round trip changed the value: %s\n",
                 again ? again->DebugString().c_str() : again.error().Message().c_str());
    std::abort();
  }
  return 0;
}

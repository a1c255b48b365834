// Stored state as Terraform keeps it (JSON): decoding never crashes, and
// what decodes encodes and decodes again to the same value.
#include <cstdio>
#include <cstdlib>

#include "platform/tfplugin/codec.h"
#include "platform/tfplugin/fuzz_types.h"

namespace tp = platform::tfplugin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text;
  const tp::Type& type = tp::FuzzType(data, size, &text);
  auto v = tp::DecodeJSONState(text, type);
  if (!v) return 0;
  auto json = tp::EncodeJSON(*v, type);
  if (!json) {
    std::fprintf(stderr, "decoded value does not encode: %s\n", json.error().Message().c_str());
    std::abort();
  }
  auto again = tp::DecodeJSONState(*json, type);
  if (!again || *again != *v) {
    std::fprintf(stderr, "round trip changed the value: %s -> %s\n", json->c_str(),
                 again ? again->DebugString().c_str() : again.error().Message().c_str());
    std::abort();
  }
  return 0;
}

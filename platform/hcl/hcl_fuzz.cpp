// Parses and evaluates arbitrary input: no crash, no hang, no leak, and
// every diagnostic has a range inside the input.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/hcl/hcl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view src(reinterpret_cast<const char*>(data), size);
  auto [file, diags] = platform::hcl::ParseConfig(src, "fuzz.hcl");
  std::vector<platform::hcl::Attribute> attrs;
  diags.Append(platform::hcl::JustAttributes(file.body, &attrs));
  for (const auto& a : attrs) {
    auto [v, d] = platform::hcl::Evaluate(*a.expr);
    (void)v.String();
    (void)v.TypeName();
    diags.Append(d);
  }
  for (const auto& d : diags) {
    if (d.subject.start.byte < 0 || static_cast<size_t>(d.subject.end.byte) > size + 1) __builtin_trap();
    (void)d.Error();
  }
  return 0;
}

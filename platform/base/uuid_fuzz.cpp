// UUID texts: parsing never crashes, and a parsed UUID's canonical text is
// 36 lower-case characters that parse to the same UUID.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/base/uuid.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto id = platform::UUID::Parse(text);
  if (!id) return 0;
  std::string s = id->String();
  auto again = platform::UUID::Parse(s);
  bool lower = s.find_first_of("ABCDEF") == std::string::npos;
  if (s.size() != 36 || !lower || !again || *again != *id) {
    std::fprintf(stderr, "%s does not read back\n", s.c_str());
    std::abort();
  }
  return 0;
}

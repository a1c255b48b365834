#include "internal/provider/directory_hash.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/fs/fs.h"

namespace provider {

platform::Result<std::string> computeDirectoryHash(const std::string& dir) {
  // Every non-directory entry (path, relative path), links included as
  // entries of their own: the walk never follows one.
  std::vector<std::pair<std::string, std::string>> files;
  RETURN_IF_ERROR(platform::fs::Walk(dir, [&](const platform::fs::WalkEntry& e) -> platform::Error {
    if (e.err) return e.err;
    if (!e.IsDir()) files.emplace_back(e.path, e.rel);
    return platform::Error();
  }));
  platform::fs::Sha256 sum;
  for (const auto& [path, rel] : files) {
    ASSIGN_OR_RETURN(std::string data, platform::fs::ReadFile(path));
    // The relative path, a NUL (no path holds one), the length in eight
    // big-endian bytes, then the contents: no two trees share a stream.
    std::array<char, 8> len;
    uint64_t n = data.size();
    for (int i = 7; i >= 0; --i, n >>= 8) len[i] = static_cast<char>(n & 0xff);
    sum.Update(rel);
    sum.Update(std::string_view("\0", 1));
    sum.Update(std::string_view(len.data(), len.size()));
    sum.Update(data);
  }
  return sum.HexDigest();
}

}  // namespace provider

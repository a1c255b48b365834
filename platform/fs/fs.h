// Files on the local disk: whole-file reads, a lexical walk of a directory
// tree that does not follow symbolic links, and SHA-256 digests.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/base/errors.h"
#include "platform/base/result.h"

namespace platform::fs {

// The error of a failed system call on a path: "<op> <path>: <reason>", the
// reason as strerror gives it with its first letter in lower case
// ("lstat /x: no such file or directory").
Error PathError(std::string_view op, std::string_view path, int err);

// The whole contents of the file at `path` (links followed).
Result<std::string> ReadFile(const std::string& path);

// One entry the walk visits: its path (the root joined with "/" and the
// names below it), its path relative to the root ("" for the root itself),
// its lstat information, and the error met reaching it (lstat failed, or the
// directory's listing failed; then `info` holds what lstat gave).
struct WalkEntry {
  std::string path;
  std::string rel;
  struct stat info {};
  Error err;
  bool IsDir() const { return S_ISDIR(info.st_mode); }
};

// Returned by a walk function for a directory: do not enter it.
extern const Error SkipDir;

// Visits `root` and everything below it depth first, the names of each
// directory in byte-wise order, the directory before its contents. Links are
// reported, never followed. A function error other than SkipDir ends the
// walk and is returned.
Error Walk(const std::string& root, const std::function<Error(const WalkEntry&)>& fn);

// Incremental SHA-256.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void Update(std::string_view bytes);
  // The digest as 64 lower-case hexadecimal digits; ends the digest.
  std::string HexDigest();

 private:
  void* ctx_;
};

// SHA-256 of `bytes` as 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::string_view bytes);

}  // namespace platform::fs

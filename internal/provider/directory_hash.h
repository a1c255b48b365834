// The content hash of a directory tree (a template's files).
#pragma once

#include <string>

#include "platform/base/result.h"

namespace provider {

// The SHA-256 (64 lower-case hex digits) of every non-directory entry under
// `dir`, walked depth first in byte-wise name order without following
// links. Each file contributes its path relative to `dir`, its length and
// its contents, so a rename or bytes moved between files change the hash.
// The walk's or a read's error is returned as it is.
platform::Result<std::string> computeDirectoryHash(const std::string& dir);

}  // namespace provider

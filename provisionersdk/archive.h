// The template archive: a template directory written as a tar stream for
// upload, without what must not reach the server.
//
//   xio::WriterFunc sink([&](std::string_view p) -> xio::WriteResult { ... });
//   if (platform::Error e = provisionersdk::Tar(sink, logger, dir, 1 << 20)) ...
//
// The stream holds one entry per kept path in lexical walk order (the
// directory itself has none), regular files padded to 512 bytes, and no
// end-of-archive blocks. At most limit - 1 bytes are written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "marl/logger.h"
#include "platform/base/result.h"
#include "vorlad/util/xio/xio.h"

namespace provisionersdk {

// The extensions that make a directory a template, in the order the
// not-a-template message lists them.
const std::vector<std::string>& TemplateExtensions();

// Writes the archive of `directory` into `w`. Left out: hidden paths (a
// hidden directory with everything below it; ".terraform.lock.hcl" is kept),
// paths containing ".tfstate" and variable-definition files, the last two
// each logged at DEBUG on `logger` ("skip state", "skip variable
// definitions", field "name"). A template path that is a symbolic link to a
// directory is followed. Failures: the directory cannot be listed; it has no
// ".tf" or ".tf.json" entry ("%s is not a valid template since it has no %s
// files"); every path would be left out ("%s is not a valid template since
// every path in it is left out of the archive"); the stream would pass
// limit - 1 bytes ("Archive too big. Must be <= %d bytes", the limit as
// given); any file-system or tar failure as it is. What was written before
// a failure must be thrown away. No file stays open.
platform::Error Tar(vorlad::xio::Writer& w, marl::Logger logger, const std::string& directory, int64_t limit);

// True when a direct entry of `dir` (of any kind) has a name ending in one
// of `exts`; the listing's error when `dir` cannot be listed.
platform::Result<bool> dirHasExt(const std::string& dir, const std::vector<std::string>& exts);

}  // namespace provisionersdk

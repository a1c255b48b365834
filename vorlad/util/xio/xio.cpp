/*
 * Checks a write against what remains of the limit before the sink sees it, then counts what the
 * sink took.
 */
#include "vorlad/util/xio/xio.h"

namespace vorlad::xio {

const platform::Error& ErrWriteLimit() {
  static const platform::Error err = platform::New("i/o limit reached");
  return err;
}

WriteResult LimitWriter::Write(std::string_view p) {
  if (N >= Limit) return {0, ErrWriteLimit()};
  // Comparing with Limit - N avoids the overflow that N + p.size() could have.
  if (static_cast<uint64_t>(p.size()) > static_cast<uint64_t>(Limit - N)) return {0, ErrWriteLimit()};
  WriteResult r = W->Write(p);
  N += static_cast<int64_t>(r.n);
  return r;
}

}  // namespace vorlad::xio

// Byte sinks that report how much they took, and LimitWriter, which passes at
// most a fixed number of bytes on and refuses, whole, any write that would
// pass more.
//
//   xio::LimitWriter lw(&sink, 1 << 20);
//   xio::WriteResult r = lw.Write(data);
//   if (platform::Is(r.err, xio::ErrWriteLimit())) ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/base/errors.h"

namespace vorlad::xio {

// What a write did: the count of bytes taken and, when it stopped short, why.
// Both matter: a sink may take part of a write and then fail.
struct [[nodiscard]] WriteResult {
  size_t n = 0;
  platform::Error err;
};

// A byte sink.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual WriteResult Write(std::string_view p) = 0;
};

// A Writer made of a function.
class WriterFunc final : public Writer {
 public:
  explicit WriterFunc(std::function<WriteResult(std::string_view)> fn) : fn_(std::move(fn)) {}
  WriteResult Write(std::string_view p) override { return fn_(p); }

 private:
  std::function<WriteResult(std::string_view)> fn_;
};

// "i/o limit reached": the one value every refused write of a LimitWriter
// returns. Recognise it with platform::Is, also behind wrapping.
const platform::Error& ErrWriteLimit();

// Passes writes to W while the total stays within Limit. A write that would
// pass the limit is refused whole (nothing of it reaches W); once N has
// reached Limit every write is refused, an empty one too. One writer at a
// time; no lock.
class LimitWriter final : public Writer {
 public:
  // A negative limit counts as 0.
  LimitWriter(Writer* w, int64_t limit) : Limit(limit < 0 ? 0 : limit), W(w) {}

  WriteResult Write(std::string_view p) override;

  int64_t Limit = 0;
  int64_t N = 0;  // bytes passed so far
  Writer* W = nullptr;
};

// A LimitWriter over `w` with the limit `n`.
inline LimitWriter NewLimitWriter(Writer* w, int64_t n) { return LimitWriter(w, n); }

}  // namespace vorlad::xio

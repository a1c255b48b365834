// Byte sinks and sources for the standard streams of an invocation.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace tolvan {

class Writer {
 public:
  virtual ~Writer() = default;
  virtual platform::Error Write(std::string_view data) = 0;
};

class Reader {
 public:
  virtual ~Reader() = default;
  // Reads up to `n` bytes; 0 bytes at the end of the input.
  virtual platform::Result<size_t> Read(char* buf, size_t n) = 0;
  // Sources that can be closed say so; the run closes them afterwards.
  virtual bool CanClose() const { return false; }
  virtual platform::Error Close() { return nullptr; }
};

// Drops everything.
std::shared_ptr<Writer> DiscardWriter();
// Collects everything written (for tests and captured output).
class BufferWriter : public Writer {
 public:
  platform::Error Write(std::string_view data) override {
    buf.append(data);
    return nullptr;
  }
  std::string buf;
};
// Writes to a file descriptor (not owned).
std::shared_ptr<Writer> FdWriter(int fd);
// The empty input.
std::shared_ptr<Reader> EmptyReader();
// Reads a file descriptor; Close closes it.
std::shared_ptr<Reader> FdReader(int fd);

}  // namespace tolvan

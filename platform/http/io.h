// Byte streams of the HTTP client: the Reader that request bodies come from
// and answer bodies are read through, an in-memory reader, and Pipe, whose
// writer side feeds a reader on another thread and can end the stream with
// an error of its own.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace platform::http {

// The error of a use of a pipe after its reader or writer closed it:
// "io: read/write on closed pipe".
const Error& ErrClosedPipe();

class Reader {
 public:
  virtual ~Reader() = default;
  // Reads up to `n` bytes into `p`. Returns 0 at the end of the stream (for
  // n > 0); blocks until at least one byte, the end or a failure.
  virtual Result<size_t> Read(char* p, size_t n) = 0;
  // Releases the stream. A Read blocked on another thread must return.
  virtual Error Close() { return nullptr; }
};

class Writer {
 public:
  virtual ~Writer() = default;
  // Writes all of `data` or fails.
  virtual Error Write(std::string_view data) = 0;
};

// Reads the rest of `r` into memory.
Result<std::string> ReadAll(Reader& r);

// A reader over bytes it owns.
class BytesReader : public Reader {
 public:
  explicit BytesReader(std::string data) : data_(std::move(data)) {}
  Result<size_t> Read(char* p, size_t n) override;
  size_t Size() const { return data_.size(); }

 private:
  std::string data_;
  size_t pos_ = 0;
};

// A synchronous in-memory pipe: each Write waits until the reader has taken
// all of it. The writer ends the stream with Close (the reader sees the end)
// or CloseWithError (the reader sees that error). A reader that closes makes
// later writes fail with ErrClosedPipe().
class Pipe {
 public:
  class WriterSide {
   public:
    // Fails when the reader closed, or the pipe was closed.
    Result<size_t> Write(std::string_view data);
    Error Close() { return CloseWithError(Error()); }
    // `err` null means a clean end.
    Error CloseWithError(Error err);

   private:
    friend class Pipe;
    std::shared_ptr<struct PipeState> s_;
  };
  class ReaderSide : public Reader {
   public:
    Result<size_t> Read(char* p, size_t n) override;
    Error Close() override { return CloseWithError(Error()); }
    Error CloseWithError(Error err);

   private:
    friend class Pipe;
    std::shared_ptr<struct PipeState> s_;
  };

  Pipe();
  std::shared_ptr<ReaderSide> reader() const { return reader_; }
  std::shared_ptr<WriterSide> writer() const { return writer_; }

 private:
  std::shared_ptr<ReaderSide> reader_;
  std::shared_ptr<WriterSide> writer_;
};

}  // namespace platform::http

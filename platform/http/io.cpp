/*
 * Implements in-memory byte streams: draining a reader, reading from an owned string, and a pipe
 * that passes bytes between threads without a buffer of its own. Both pipe sides share one
 * PipeState under its mutex and condition variable. Write publishes a view of the caller's bytes
 * and waits while Read copies them out. Closing a side sets its flag and wakes the waiters.
 */
#include "platform/http/io.h"

#include <cstring>

namespace platform::http {

const Error& ErrClosedPipe() {
  static const Error e = New("io: read/write on closed pipe");
  return e;
}

Result<std::string> ReadAll(Reader& r) {
  std::string out;
  char buf[16384];
  while (true) {
    auto n = r.Read(buf, sizeof buf);
    if (!n) return n.error();
    if (*n == 0) return out;
    out.append(buf, *n);
  }
}

Result<size_t> BytesReader::Read(char* p, size_t n) {
  size_t k = std::min(n, data_.size() - pos_);
  if (k) std::memcpy(p, data_.data() + pos_, k);
  pos_ += k;
  return k;
}

struct PipeState {
  std::mutex mu;
  std::condition_variable cv;
  // Not owned: it stays valid because Write blocks while the reader uses it and clears it before
  // returning.
  std::string_view pending;  // bytes of the Write under way
  bool writer_closed = false;
  Error writer_err;  // what the reader sees once pending is drained
  bool reader_closed = false;
  Error reader_err;  // what writers see
};

Pipe::Pipe() {
  auto s = std::make_shared<PipeState>();
  reader_ = std::make_shared<ReaderSide>();
  writer_ = std::make_shared<WriterSide>();
  reader_->s_ = s;
  writer_->s_ = s;
}

Result<size_t> Pipe::WriterSide::Write(std::string_view data) {
  std::unique_lock<std::mutex> l(s_->mu);
  if (s_->writer_closed) return ErrClosedPipe();
  if (s_->reader_closed) return s_->reader_err ? s_->reader_err : ErrClosedPipe();
  if (data.empty()) return size_t{0};
  s_->pending = data;
  s_->cv.notify_all();
  s_->cv.wait(l, [&] { return s_->pending.empty() || s_->reader_closed; });
  // What is left in pending was never read: if the reader takes 4 of 10 bytes and closes, written
  // is 4 and the Write fails.
  size_t written = data.size() - s_->pending.size();
  s_->pending = {};
  if (written < data.size()) return s_->reader_err ? s_->reader_err : ErrClosedPipe();
  return written;
}

Error Pipe::WriterSide::CloseWithError(Error err) {
  std::lock_guard<std::mutex> l(s_->mu);
  // The first close decides the error, so a later plain Close cannot turn a failure into a clean
  // end.
  if (!s_->writer_closed) {
    s_->writer_closed = true;
    s_->writer_err = err;
  }
  s_->cv.notify_all();
  return nullptr;
}

Result<size_t> Pipe::ReaderSide::Read(char* p, size_t n) {
  std::unique_lock<std::mutex> l(s_->mu);
  s_->cv.wait(l, [&] { return !s_->pending.empty() || s_->writer_closed || s_->reader_closed; });
  if (s_->reader_closed) return ErrClosedPipe();
  if (!s_->pending.empty()) {
    size_t k = std::min(n, s_->pending.size());
    std::memcpy(p, s_->pending.data(), k);
    s_->pending.remove_prefix(k);
    // The writer is woken only when all is taken: a 5-byte Write read with n = 2 takes three
    // Reads, of 2, 2 and 1.
    if (s_->pending.empty()) s_->cv.notify_all();
    return k;
  }
  if (s_->writer_err) return s_->writer_err;
  return size_t{0};
}

Error Pipe::ReaderSide::CloseWithError(Error err) {
  std::lock_guard<std::mutex> l(s_->mu);
  if (!s_->reader_closed) {
    s_->reader_closed = true;
    s_->reader_err = err;
  }
  s_->cv.notify_all();
  return nullptr;
}

}  // namespace platform::http

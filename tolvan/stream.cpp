/*
 * Implements the byte sinks and sources behind private classes, which callers see only as shared
 * Writer and Reader pointers from the factories at the end. Failures come back as error values,
 * and reads and writes interrupted by a signal are retried. A descriptor is closed only by an
 * explicit Close on its reader; dropping the last pointer leaves it open.
 */
#include "tolvan/stream.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/base/format.h"

namespace tolvan {
namespace {

class Discard final : public Writer {
 public:
  platform::Error Write(std::string_view) override { return nullptr; }
};

class Fd final : public Writer {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  platform::Error Write(std::string_view data) override {
    while (!data.empty()) {
      ssize_t n = ::write(fd_, data.data(), data.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return platform::Errorf("write: %s", std::strerror(errno));
      }
      // The kernel may take fewer bytes than offered: if it takes 4 of 10, the loop goes round
      // again for the remaining 6.
      data.remove_prefix(static_cast<size_t>(n));
    }
    return nullptr;
  }

 private:
  int fd_;
};

class Empty final : public Reader {
 public:
  platform::Result<size_t> Read(char*, size_t) override { return size_t{0}; }
};

class FdIn final : public Reader {
 public:
  explicit FdIn(int fd) : fd_(fd) {}
  platform::Result<size_t> Read(char* buf, size_t n) override {
    while (true) {
      ssize_t got = ::read(fd_, buf, n);
      if (got >= 0) return static_cast<size_t>(got);
      if (errno != EINTR) return platform::Errorf("read: %s", std::strerror(errno));
    }
  }
  bool CanClose() const override { return true; }
  platform::Error Close() override {
    if (fd_ < 0) return platform::New("close: file already closed");
    int fd = fd_;
    // Cleared before the close call, so that a second Close gets an error instead of closing a
    // number the system may have reused.
    fd_ = -1;
    if (::close(fd) != 0) return platform::Errorf("close: %s", std::strerror(errno));
    return nullptr;
  }

 private:
  int fd_;
};

}  // namespace

std::shared_ptr<Writer> DiscardWriter() {
  static const std::shared_ptr<Writer> d = std::make_shared<Discard>();
  return d;
}
std::shared_ptr<Writer> FdWriter(int fd) { return std::make_shared<Fd>(fd); }
std::shared_ptr<Reader> EmptyReader() { return std::make_shared<Empty>(); }
std::shared_ptr<Reader> FdReader(int fd) { return std::make_shared<FdIn>(fd); }

}  // namespace tolvan

// A session reading frames of any bytes from its peer: it answers or shuts
// down, and never crashes.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/yamux/yamux.h"

namespace {

// Hands out the input, then the end of the stream; takes every write.
class Feed : public platform::net::Conn {
 public:
  explicit Feed(std::string data) : data_(std::move(data)) {}
  platform::Result<size_t> Read(void* p, size_t n) override {
    std::lock_guard<std::mutex> l(mu_);
    if (closed_) return platform::net::ErrClosed();
    if (pos_ >= data_.size()) return platform::net::ErrEOF();
    size_t k = std::min(n, data_.size() - pos_);
    std::copy(data_.data() + pos_, data_.data() + pos_ + k, static_cast<char*>(p));
    pos_ += k;
    return k;
  }
  platform::Result<size_t> Write(const void*, size_t n) override { return n; }
  platform::Error Close() override {
    std::lock_guard<std::mutex> l(mu_);
    closed_ = true;
    return nullptr;
  }
  platform::net::Addr LocalAddr() const override { return {"pipe", "local"}; }
  platform::net::Addr RemoteAddr() const override { return {"pipe", "remote"}; }
  platform::Error SetReadDeadline(platform::net::Deadline) override { return nullptr; }
  platform::Error SetWriteDeadline(platform::net::Deadline) override { return nullptr; }

 private:
  std::mutex mu_;
  std::string data_;
  size_t pos_ = 0;
  bool closed_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::yamux::Config cfg = platform::yamux::DefaultConfig();
  cfg.EnableKeepAlive = false;
  auto s = platform::yamux::Session::Client(
      std::make_unique<Feed>(std::string(reinterpret_cast<const char*>(data), size)), cfg);
  if (!s) return 0;
  (*s)->CloseChan().Wait();  // the feed's end shuts the session down
  (*s)->Close().IgnoreError();
  return 0;
}

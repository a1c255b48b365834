// A connection whose peer sends arbitrary bytes: frame headers, control
// frames, close payloads, fragments and (when the first byte asks for it)
// compressed messages, read until the connection fails.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "websocket/conn.h"

namespace {

namespace net = platform::net;

class MemConn : public net::Conn {
 public:
  explicit MemConn(std::string in) : in_(std::move(in)) {}
  platform::Result<size_t> Read(void* p, size_t n) override {
    if (closed_) return net::ErrClosed();
    if (pos_ == in_.size()) return net::ErrEOF();
    size_t k = std::min(n, in_.size() - pos_);
    std::memcpy(p, in_.data() + pos_, k);
    pos_ += k;
    return k;
  }
  platform::Result<size_t> Write(const void*, size_t n) override {
    if (closed_) return net::ErrClosed();
    return n;
  }
  platform::Error Close() override {
    if (closed_) return net::ErrClosed();
    closed_ = true;
    return nullptr;
  }
  net::Addr LocalAddr() const override { return {}; }
  net::Addr RemoteAddr() const override { return {}; }
  platform::Error SetReadDeadline(net::Deadline) override { return nullptr; }
  platform::Error SetWriteDeadline(net::Deadline) override { return nullptr; }

 private:
  std::string in_;
  size_t pos_ = 0;
  bool closed_ = false;
};

}  // namespace

int Run(const uint8_t* data, size_t size);

// One compressed and one plain connection before the first input, so that
// the process-wide pools and helper threads exist already and an input's
// run allocates and frees in balance (which spares a leak scan per input).
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static const uint8_t warm[][8] = {{0x00, 0x81, 0x01, 'a', 0x88, 0x00}, {0x01, 0xc1, 0x01, 0x00, 0x88, 0x00}};
  for (const auto& w : warm) Run(w, 6);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return Run(data, size); }

int Run(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  websocket::Conn::Config cfg;
  cfg.rwc = std::make_shared<MemConn>(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  if (mode & 1) {
    websocket::CompressionOptions o;
    o.serverNoContextTakeover = (mode & 2) != 0;
    o.clientNoContextTakeover = (mode & 4) != 0;
    cfg.copts = o;
  }
  auto conn = std::make_shared<websocket::Conn>(std::move(cfg));
  if (mode & 8) conn->SetReadLimit(64);
  const platform::Context ctx = platform::Context::Background();
  for (int i = 0; i < 64; i++) {
    auto m = conn->Read(ctx);
    if (m.err) break;
  }
  conn->CloseNow().IgnoreError();  // the reads ended it already, most often
  return 0;
}

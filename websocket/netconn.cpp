// The byte-stream adapter: a connection presented as a network connection.
#include <atomic>

#include "platform/base/format.h"
#include "platform/base/sync.h"
#include "websocket/conn.h"

namespace websocket {

using platform::Context;
using platform::Error;
using platform::Errorf;
using platform::Result;
namespace net = platform::net;

class NetConnAdapter : public net::Conn {
 public:
  NetConnAdapter(const Context& ctx, std::shared_ptr<websocket::Conn> c, MessageType type)
      : c_(std::move(c)), msgType_(type), s_(std::make_shared<Shared>()) {
    c_->SetReadLimit(-1);
    Context base = ctx ? ctx : Context::Background();
    std::tie(writeCtx_, s_->writeCancel) = platform::WithCancel(base);
    std::tie(readCtx_, s_->readCancel) = platform::WithCancel(base);
    auto s = s_;
    constexpr auto kForever = std::chrono::hours(24 * 365 * 100);
    writeTimer_ = platform::Timer::AfterFunc(kForever, [s] { s->Expire(s->writeMu, s->writeExpired, s->writeCancel); });
    writeTimer_.Stop();
    readTimer_ = platform::Timer::AfterFunc(kForever, [s] { s->Expire(s->readMu, s->readExpired, s->readCancel); });
    readTimer_.Stop();
  }

  ~NetConnAdapter() override {
    writeTimer_.Stop();
    readTimer_.Stop();
    s_->writeCancel();
    s_->readCancel();
  }

  Result<size_t> Read(void* p, size_t n) override {
    // An empty buffer can take no byte: answer at once rather than loop.
    if (n == 0) return size_t{0};
    s_->readMu.ForceLock();
    Result<size_t> r = ReadLocked(static_cast<uint8_t*>(p), n);
    s_->readMu.Unlock();
    return r;
  }

  Result<size_t> Write(const void* p, size_t n) override {
    s_->writeMu.ForceLock();
    Result<size_t> r = n;
    if (s_->writeExpired.load() == 1) {
      r = Errorf("failed to write: %w", platform::ErrDeadlineExceeded());
    } else if (Error e = c_->Write(writeCtx_, msgType_, p, n); e) {
      r = e;
    }
    s_->writeMu.Unlock();
    return r;
  }

  // The close handshake comes before the read and write contexts end: a
  // read or write waiting under one of them would have the connection shut
  // its transport at once, before the close frame has gone out or the
  // peer's answer has come in. The waiting operation ends with the
  // handshake instead (the peer's close reads as the end of the stream).
  Error Close() override {
    writeTimer_.Stop();
    readTimer_.Stop();
    Error err = c_->Close(StatusNormalClosure, "");
    s_->writeCancel();
    s_->readCancel();
    return err;
  }

  net::Addr LocalAddr() const override { return c_->LocalAddr(); }
  net::Addr RemoteAddr() const override { return c_->RemoteAddr(); }

  // The write deadline first, then the read deadline; never fails.
  Error SetDeadline(net::Deadline t) override {
    Arm(writeTimer_, s_->writeExpired, t);
    Arm(readTimer_, s_->readExpired, t);
    return nullptr;
  }
  Error SetWriteDeadline(net::Deadline t) override {
    Arm(writeTimer_, s_->writeExpired, t);
    return nullptr;
  }
  Error SetReadDeadline(net::Deadline t) override {
    Arm(readTimer_, s_->readExpired, t);
    return nullptr;
  }

 private:
  // State the timers' actions share with the adapter; they only try the
  // locks, never wait for them.
  struct Shared {
    platform::SlotLock writeMu, readMu;
    std::atomic<int64_t> writeExpired{0}, readExpired{0};
    platform::CancelFunc writeCancel, readCancel;
    void Expire(platform::SlotLock& mu, std::atomic<int64_t>& expired, const platform::CancelFunc& cancel) {
      if (mu.TryLock()) {
        expired.store(1);
        mu.Unlock();
      } else {
        cancel();
      }
    }
  };

  static void Arm(const platform::Timer& t, std::atomic<int64_t>& expired, net::Deadline d) {
    expired.store(0);
    if (d == net::Deadline{}) {
      t.Stop();
      return;
    }
    auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(d - std::chrono::system_clock::now());
    if (left.count() < 1) left = std::chrono::nanoseconds(1);
    t.Reset(left);
  }

  Result<size_t> ReadLocked(uint8_t* p, size_t n) {
    for (;;) {
      if (s_->readExpired.load() == 1) return Errorf("failed to read: %w", platform::ErrDeadlineExceeded());
      if (readEOFed_) return net::ErrEOF();
      if (!reader_) {
        auto r = c_->Reader(readCtx_);
        if (!r) {
          StatusCode code = CloseStatus(r.error());
          if (code == StatusNormalClosure || code == StatusGoingAway) {
            readEOFed_ = true;
            return net::ErrEOF();
          }
          return r.error();
        }
        if (r->type != msgType_) {
          Error err = Errorf("unexpected frame type read (expected %v): %v", msgType_, r->type);
          c_->Close(StatusUnsupportedData, err.Message()).IgnoreError();  // the read reports `err`
          return err;
        }
        reader_ = r->reader;
      }
      auto got = reader_->Read(p, n);
      if (!got) {
        if (got.error() == net::ErrEOF()) {
          reader_ = nullptr;
          continue;
        }
        return got.error();
      }
      return got;
    }
  }

  std::shared_ptr<websocket::Conn> c_;
  MessageType msgType_;
  std::shared_ptr<Shared> s_;
  Context writeCtx_, readCtx_;
  platform::Timer writeTimer_, readTimer_;
  bool readEOFed_ = false;
  MessageReader* reader_ = nullptr;
};

std::unique_ptr<net::Conn> NetConn(const Context& ctx, std::shared_ptr<Conn> c, MessageType type) {
  return std::make_unique<NetConnAdapter>(ctx, std::move(c), type);
}

}  // namespace websocket

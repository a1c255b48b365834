#include "websocket/conn.h"

#include <condition_variable>

#include "platform/base/format.h"

namespace websocket {

using platform::Context;
using platform::Error;
using platform::Errorf;

const Error& ErrClosed() { return platform::net::ErrClosed(); }

// What the timeout task watches. A frame read or write hands its context
// over before it touches the transport and the never-ending context after it
// succeeded; a context that ends while it is the one handed over closes the
// connection.
struct Conn::Watch {
  std::mutex mu;
  std::condition_variable cv;
  bool closed = false;
  bool expired = false;
  uint64_t gen[2] = {0, 0};
  std::function<bool()> stop[2];
};

Conn::Conn(Config cfg)
    : subprotocol_(std::move(cfg.subprotocol)),
      rwc_(std::move(cfg.rwc)),
      copts_(cfg.copts),
      flateThreshold_(cfg.flateThreshold),
      br_(rwc_.get(), kReadBufferSize),
      bw_(rwc_.get()),
      readMu_(closed_, ErrClosed()),
      writeFrameMu_(closed_, ErrClosed()),
      msgReader_(this),
      msgWriter_(this),
      watch_(std::make_shared<Watch>()) {
  if (copts_ && flateThreshold_ == 0) flateThreshold_ = copts_->clientNoContextTakeover ? 512 : 128;
  timeoutThread_ = std::thread([this] { TimeoutLoop(); });
}

Conn::~Conn() {
  CloseInternal().IgnoreError();  // dropped while open: nobody is left to tell
  if (timeoutThread_.joinable()) timeoutThread_.join();
  std::thread cr;
  {
    std::lock_guard<std::mutex> l(closeReadMu_);
    cr = std::move(closeReadThread_);
  }
  if (cr.joinable()) {
    if (cr.get_id() == std::this_thread::get_id()) {
      cr.detach();
    } else {
      cr.join();
    }
  }
}

Error Conn::LockWith(platform::SlotLock& l, const Context& ctx) {
  if (l.TryLock()) {
    if (closedFlag_.load(std::memory_order_acquire)) {
      l.Unlock();
      return ErrClosed();
    }
    return nullptr;
  }
  Error err = l.Lock(ctx);
  if (err) {
    if (err == ErrClosed()) return err;
    return Errorf("failed to acquire lock: %w", err);
  }
  if (closed_.Fired()) {
    l.Unlock();
    return ErrClosed();
  }
  return nullptr;
}

Error Conn::HandOffSlow(int side, const Context& ctx) {
  bool canEnd = ctx.CanEnd();
  auto w = watch_;
  uint64_t g;
  std::function<bool()> old;
  {
    std::lock_guard<std::mutex> l(w->mu);
    if (w->closed) return ErrClosed();
    g = ++w->gen[side];
    old = std::move(w->stop[side]);
    w->stop[side] = nullptr;
    watching_[side].store(canEnd, std::memory_order_release);
  }
  if (old) old();
  if (!canEnd) return nullptr;
  auto stop = platform::AfterFunc(ctx, [w, side, g] {
    std::lock_guard<std::mutex> l(w->mu);
    if (w->gen[side] == g) {
      w->expired = true;
      w->cv.notify_all();
    }
  });
  {
    std::lock_guard<std::mutex> l(w->mu);
    if (w->gen[side] == g && !w->closed) {
      w->stop[side] = std::move(stop);
      return nullptr;
    }
  }
  // A later hand-off or the close came first: this watch is void.
  stop();
  return nullptr;
}

void Conn::TimeoutLoop() {
  auto w = watch_;
  bool expired;
  {
    std::unique_lock<std::mutex> l(w->mu);
    w->cv.wait(l, [&] { return w->closed || w->expired; });
    expired = w->expired && !w->closed;
  }
  if (expired) CloseInternal().IgnoreError();  // the operation whose context ended reports it
  std::function<bool()> stops[2];
  {
    std::lock_guard<std::mutex> l(w->mu);
    stops[0] = std::move(w->stop[0]);
    stops[1] = std::move(w->stop[1]);
  }
  for (auto& s : stops) {
    if (s) s();
  }
  timeoutLoopDone_.Fire();
}

Error Conn::CloseInternal(bool readLocked) {
  std::lock_guard<std::mutex> l(closeMu_);
  if (closedDone_) return ErrClosed();
  closedDone_ = true;
  closedFlag_.store(true, std::memory_order_release);
  closed_.Fire();
  {
    std::lock_guard<std::mutex> wl(watch_->mu);
    watch_->closed = true;
    watch_->cv.notify_all();
  }
  Error err = rwc_->Close();
  // The forced locks are never given back: a closed connection's locks stay
  // taken, so every later reader and writer meets the closed error.
  writeFrameMu_.ForceLock();
  msgWriter_.writeMu_.ForceLock();
  if (!readLocked) readMu_.ForceLock();
  return err;
}

}  // namespace websocket

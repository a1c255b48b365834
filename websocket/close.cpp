// Close frames and the close handshake, CloseNow and CloseRead.
#include "platform/base/format.h"
#include "websocket/conn.h"

namespace websocket {

using platform::Context;
using platform::Error;
using platform::Errorf;

Error Conn::WriteClose(StatusCode code, const std::string& reason) {
  std::vector<uint8_t> payload;
  if (code != StatusNoStatusRcvd) {
    auto b = CloseBytes(code, reason);
    if (!b) return Errorf("failed to marshal close frame: %w", b.error());
    payload = std::move(*b);
  }
  Error err = WriteControl(Context::Background(), opClose, payload.data(), payload.size());
  // The frame may have gone out and the peer's answer been handled already.
  if (err && platform::Is(err, ErrClosed())) return nullptr;
  return err;
}

// Best effort: the caller reports `err`, whether the close frame went out or not.
void Conn::WriteError(StatusCode code, const Error& err) { WriteClose(code, err.Message()).IgnoreError(); }

bool Conn::CasClosing() {
  std::lock_guard<std::mutex> l(closeMu_);
  if (closing_) return false;
  closing_ = true;
  return true;
}

Error Conn::Close(StatusCode code, const std::string& reason) {
  if (!CasClosing()) {
    Error err = WaitGoroutines();
    return Errorf("failed to close WebSocket: %w", err ? err : ErrClosed());
  }
  Error err = CloseHandshake(code, reason);
  Error cerr = CloseInternal();
  if (!err) err = cerr;
  Error werr = WaitGoroutines();
  if (!err) err = werr;
  if (!err || platform::Is(err, ErrClosed())) return nullptr;
  return Errorf("failed to close WebSocket: %w", err);
}

Error Conn::CloseNow() {
  if (!CasClosing()) {
    Error err = WaitGoroutines();
    return Errorf("failed to immediately close WebSocket: %w", err ? err : ErrClosed());
  }
  Error err = CloseInternal();
  Error werr = WaitGoroutines();
  if (!err) err = werr;
  if (!err || platform::Is(err, ErrClosed())) return nullptr;
  return Errorf("failed to immediately close WebSocket: %w", err);
}

Error Conn::CloseHandshake(StatusCode code, const std::string& reason) {
  RETURN_IF_ERROR(WriteClose(code, reason));
  Error err = WaitCloseHandshake();
  if (CloseStatus(err) == code) return nullptr;
  return err;
}

// Reads until the peer's close arrives, discarding data. Every read here,
// data payloads included, runs under the 5-second context, so a peer that
// stops in the middle of a frame cannot hold the close.
Error Conn::WaitCloseHandshake() {
  Context ctx;
  platform::CancelFunc cancel;
  std::tie(ctx, cancel) = platform::WithTimeout(Context::Background(), std::chrono::seconds(5));
  if (Error e = LockWith(readMu_, ctx); e) {
    cancel();
    return e;
  }
  uint8_t scratch[4096];
  auto discard = [&](int64_t left) -> Error {
    while (left > 0) {
      size_t k = static_cast<size_t>(std::min<int64_t>(left, sizeof scratch));
      size_t got = 0;
      RETURN_IF_ERROR(ReadFramePayload(ctx, scratch, k, &got));
      left -= static_cast<int64_t>(got);
    }
    return nullptr;
  };
  Error err = discard(msgReader_.payloadLength_);
  msgReader_.payloadLength_ = 0;
  while (!err) {
    auto h = ReadLoop(ctx);
    if (!h) {
      err = h.error();
      break;
    }
    err = discard(h->payloadLength);
  }
  readMu_.Unlock();
  cancel();
  return err;
}

Error Conn::WaitGoroutines() {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  if (!timeoutLoopDone_.WaitUntil(until)) return platform::New("failed to wait for timeout task to finish");
  std::optional<platform::Signal> crDone;
  bool self = false;
  {
    std::lock_guard<std::mutex> l(closeReadMu_);
    if (closeReadCtx_) crDone = closeReadDone_;
    self = closeReadThread_.get_id() == std::this_thread::get_id();
  }
  // The close-read task itself may be the one closing: it cannot wait for its own end.
  if (crDone && !self && !crDone->WaitUntil(until)) {
    return platform::New("failed to wait for close read task to finish");
  }
  if (!closed_.WaitUntil(until)) return platform::New("failed to wait for connection to be closed");
  return nullptr;
}

Context Conn::CloseRead(const Context& parent) {
  std::lock_guard<std::mutex> l(closeReadMu_);
  if (closeReadCtx_) return *closeReadCtx_;
  auto [ctx, cancel] = platform::WithCancel(parent ? parent : Context::Background());
  closeReadCtx_ = ctx;
  closeReadDone_ = platform::Signal();
  platform::Signal done = closeReadDone_;
  closeReadThread_ = std::thread([this, ctx = ctx, cancel = cancel, done] {
    auto r = Reader(ctx);
    if (r) Close(StatusPolicyViolation, "unexpected data message").IgnoreError();  // the task has no caller
    CloseInternal().IgnoreError();
    cancel();
    done.Fire();
  });
  return ctx;
}

}  // namespace websocket

#include "platform/base/chan.h"

namespace platform {

const Error& ErrChannelClosed() {
  static const Error e = New("send on closed channel");
  return e;
}

SlotLock::SlotLock(Signal closed, Error closed_err)
    : s_(std::make_shared<State>()), closed_(std::move(closed)), closed_err_(std::move(closed_err)) {}

Error SlotLock::Lock(const Context& ctx) {
  auto s = s_;
  auto wake = [s] {
    std::lock_guard<std::mutex> l(s->mu);
    s->cv.notify_all();
  };
  auto stop_ctx = AfterFunc(ctx, wake);
  uint64_t closed_id = closed_.OnFire(wake);
  Error err;
  {
    std::unique_lock<std::mutex> l(s->mu);
    s->cv.wait(l, [&] { return !s->held || (ctx && ctx.IsDone()) || closed_.Fired(); });
    if (closed_.Fired()) {
      err = closed_err_ ? closed_err_ : ErrChannelClosed();
    } else if (ctx && ctx.IsDone()) {
      err = ctx.Err();
    } else {
      s->held = true;
    }
  }
  stop_ctx();
  closed_.RemoveOnFire(closed_id);
  return err;
}

bool SlotLock::TryLock() {
  std::lock_guard<std::mutex> l(s_->mu);
  if (s_->held) return false;
  s_->held = true;
  return true;
}

void SlotLock::ForceLock() {
  std::unique_lock<std::mutex> l(s_->mu);
  s_->cv.wait(l, [&] { return !s_->held; });
  s_->held = true;
}

void SlotLock::Unlock() {
  std::lock_guard<std::mutex> l(s_->mu);
  s_->held = false;
  s_->cv.notify_all();
}

}  // namespace platform

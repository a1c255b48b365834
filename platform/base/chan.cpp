#include "platform/base/chan.h"

namespace platform {

const Error& ErrChannelClosed() {
  static const Error e = New("send on closed channel");
  return e;
}

SlotLock::SlotLock(Signal closed, Error closed_err)
    : s_(std::make_shared<State>()), closed_(std::move(closed)), closed_err_(std::move(closed_err)) {}

// The checks a waiter makes, in this order, before it takes the slot: a
// closed owner wins over an ended context, and both over a free slot.
Error SlotLock::Lock(const Context& ctx) {
  if (closed_.Fired()) return closed_err_ ? closed_err_ : ErrChannelClosed();
  const bool can_end = ctx.CanEnd();
  if (can_end) {
    if (Error e = ctx.Err(); e) return e;
  }
  if (TryLock()) return Error();
  return Wait(true, can_end ? &ctx : nullptr);
}

bool SlotLock::TryLock() {
  bool expected = false;
  return s_->held.compare_exchange_strong(expected, true);
}

void SlotLock::ForceLock() {
  if (TryLock()) return;
  // Watching neither the closed signal nor a context, the wait cannot fail.
  Wait(false, nullptr).IgnoreError();
}

// Waits for the slot. With `watch` set it also gives up when the closed
// signal fires or `ctx` (when not null) ends; ForceLock watches neither.
//
// No wake-up is lost: a waiter counts itself in `waiters` before it tests
// `held`, and Unlock clears `held` before it reads `waiters` (both in the one
// sequentially consistent order), so either the waiter sees the slot free or
// Unlock sees the waiter and notifies under mu, which the waiter holds until
// it sleeps.
Error SlotLock::Wait(bool watch, const Context* ctx) {
  auto s = s_;
  auto wake = [s] {
    std::lock_guard<std::mutex> l(s->mu);
    s->cv.notify_all();
  };
  std::function<bool()> stop_ctx;
  uint64_t closed_id = 0;
  if (watch) {
    if (ctx) stop_ctx = AfterFunc(*ctx, wake);
    closed_id = closed_.OnFire(wake);
  }
  Error err;
  {
    std::unique_lock<std::mutex> l(s->mu);
    s->waiters.fetch_add(1);
    for (;;) {
      if (watch && closed_.Fired()) {
        err = closed_err_ ? closed_err_ : ErrChannelClosed();
        break;
      }
      if (ctx) {
        if (err = ctx->Err(); err) break;
      }
      if (TryLock()) break;
      s->cv.wait(l);
    }
    s->waiters.fetch_sub(1);
  }
  if (stop_ctx) stop_ctx();
  if (watch) closed_.RemoveOnFire(closed_id);
  return err;
}

void SlotLock::Unlock() {
  s_->held.store(false);
  if (s_->waiters.load() > 0) {
    std::lock_guard<std::mutex> l(s_->mu);
    s_->cv.notify_all();
  }
}

}  // namespace platform

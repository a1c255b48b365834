// A bounded channel with close, and a one-slot lock whose waiter gives up
// when its context ends or its owner closes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/base/context.h"

namespace platform {

// The error a send on a closed channel gets: "send on closed channel".
const Error& ErrChannelClosed();

// A queue of at most `capacity` elements (at least 1) shared by producers and
// consumers. Copies share one channel.
template <class T>
class Channel {
 public:
  explicit Channel(size_t capacity = 1) : s_(std::make_shared<State>()) { s_->capacity = capacity == 0 ? 1 : capacity; }

  // Blocks while the channel is full. Fails with ErrChannelClosed() once the
  // channel is closed, or with the context's error when it ends first.
  Error Send(const Context& ctx, T value) const {
    auto s = s_;
    auto stop = Watch(ctx);
    std::unique_lock<std::mutex> l(s->mu);
    s->cv.wait(l, [&] { return s->closed || s->q.size() < s->capacity || (ctx && ctx.IsDone()); });
    Error err;
    if (s->closed) {
      err = ErrChannelClosed();
    } else if (s->q.size() < s->capacity) {
      s->q.push_back(std::move(value));
      s->cv.notify_all();
    } else {
      err = ctx.Err();
    }
    l.unlock();
    stop();
    return err;
  }

  bool TrySend(T value) const {
    std::lock_guard<std::mutex> l(s_->mu);
    if (s_->closed || s_->q.size() >= s_->capacity) return false;
    s_->q.push_back(std::move(value));
    s_->cv.notify_all();
    return true;
  }

  // Blocks until an element arrives. Returns nothing when the channel is
  // closed and drained, or when the context ends (then *err holds its error).
  std::optional<T> Recv(const Context& ctx, Error* err = nullptr) const {
    auto s = s_;
    auto stop = Watch(ctx);
    std::unique_lock<std::mutex> l(s->mu);
    s->cv.wait(l, [&] { return s->closed || !s->q.empty() || (ctx && ctx.IsDone()); });
    std::optional<T> out;
    if (!s->q.empty()) {
      out = std::move(s->q.front());
      s->q.pop_front();
      s->cv.notify_all();
    } else if (!s->closed && err) {
      *err = ctx.Err();
    }
    l.unlock();
    stop();
    return out;
  }
  std::optional<T> Recv() const { return Recv(Context()); }

  std::optional<T> TryRecv() const {
    std::lock_guard<std::mutex> l(s_->mu);
    if (s_->q.empty()) return std::nullopt;
    std::optional<T> out = std::move(s_->q.front());
    s_->q.pop_front();
    s_->cv.notify_all();
    return out;
  }

  // Closes the channel; queued elements can still be received. Idempotent.
  void Close() const {
    std::lock_guard<std::mutex> l(s_->mu);
    s_->closed = true;
    s_->cv.notify_all();
  }
  bool Closed() const {
    std::lock_guard<std::mutex> l(s_->mu);
    return s_->closed;
  }
  size_t Size() const {
    std::lock_guard<std::mutex> l(s_->mu);
    return s_->q.size();
  }
  size_t Capacity() const { return s_->capacity; }

 private:
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<T> q;
    size_t capacity = 1;
    bool closed = false;
  };

  std::function<bool()> Watch(const Context& ctx) const {
    if (!ctx) return [] { return true; };
    auto s = s_;
    return AfterFunc(ctx, [s] {
      std::lock_guard<std::mutex> l(s->mu);
      s->cv.notify_all();
    });
  }

  std::shared_ptr<State> s_;
};

// A lock with one slot. Lock waits until the slot is free, the context ends
// (its error is returned) or the `closed` signal given at construction fires
// (`closed_err` is returned). Unlike a mutex it may be released by another
// thread than the one that took it.
//
// Taking a free slot and giving back one nobody waits for cost one atomic
// operation each; only a Lock that must wait registers with its context and
// the closed signal.
class SlotLock {
 public:
  SlotLock() : SlotLock(Signal(), Error()) {}
  SlotLock(Signal closed, Error closed_err);

  Error Lock(const Context& ctx);
  bool TryLock();
  // Takes the slot, waiting as long as it takes, watching neither a context
  // nor the closed signal.
  void ForceLock();
  void Unlock();

 private:
  struct State {
    std::mutex mu;  // guards the waits on cv, not `held`
    std::condition_variable cv;
    std::atomic<bool> held{false};
    // Threads inside a wait; Unlock only takes mu to wake them when some are.
    std::atomic<int> waiters{0};
  };
  Error Wait(bool watch, const Context* ctx);
  std::shared_ptr<State> s_;
  Signal closed_;
  Error closed_err_;
};

}  // namespace platform

// Small concurrency primitives: a one-shot Signal and Timers that run an
// action after a duration (with stop and reset).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>

namespace platform {

// A one-shot event. Copies share one state: firing any copy fires them all.
// Callbacks registered with OnFire run exactly once, on the thread that fires
// the signal (or at once, on the registering thread, if it has already fired);
// they must not block.
class Signal {
 public:
  Signal();

  // Fires the signal; only the first call has an effect. Returns true for it.
  bool Fire() const;
  bool Fired() const;

  void Wait() const;
  // Waits at most `d`; true when the signal fired.
  bool WaitFor(std::chrono::nanoseconds d) const;
  bool WaitUntil(std::chrono::steady_clock::time_point t) const;

  // Registers `fn` to run when the signal fires. Returns an id for RemoveOnFire,
  // or 0 when the signal had already fired and `fn` ran at once.
  uint64_t OnFire(std::function<void()> fn) const;
  // Unregisters a callback; true when it was removed before it ran.
  bool RemoveOnFire(uint64_t id) const;

  bool SameAs(const Signal& o) const { return s_ == o.s_; }

 private:
  struct State;
  std::shared_ptr<State> s_;
};

// Waits until one of the signals fires or the deadline (if any) passes.
// Returns the index of a fired signal, or -1 on time-out.
int WaitAny(std::initializer_list<Signal> signals,
            std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

// A timer that runs an action once after a duration. The action runs on the
// process's timer thread and must not block (hand longer work to a thread of
// its own). Copies share one timer.
class Timer {
 public:
  Timer() = default;
  static Timer AfterFunc(std::chrono::nanoseconds d, std::function<void()> fn);

  // Stops the timer; true when this prevented the action from running.
  bool Stop() const;
  // Makes the timer run its action after `d` from now; true when the timer
  // was still pending.
  bool Reset(std::chrono::nanoseconds d) const;
  explicit operator bool() const { return s_ != nullptr; }

  struct State;

 private:
  std::shared_ptr<State> s_;
};

}  // namespace platform

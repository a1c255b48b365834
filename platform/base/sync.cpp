/*
 * Provides a one-shot signal that threads can wait on or attach callbacks to, and timers that run
 * a function after a delay. A signal goes from unfired to fired once and stays so; WaitAny builds
 * on its callbacks to wait for several at once. Timers share one background thread that sleeps
 * until the earliest queued entry is due. Callbacks are run with the internal locks released, so
 * they may call back into the same signal or timer.
 */
#include "platform/base/sync.h"

#include <atomic>
#include <map>
#include <thread>
#include <vector>

namespace platform {

struct Signal::State {
  mutable std::mutex mu;
  std::condition_variable cv;
  // Written under mu; read without it so that Fired() costs no lock on paths
  // that test it for every operation.
  std::atomic<bool> fired{false};
  // Starts at 1 because OnFire returns 0 for a callback it ran at once.
  uint64_t next_id = 1;
  std::map<uint64_t, std::function<void()>> callbacks;
};

Signal::Signal() : s_(std::make_shared<State>()) {}

bool Signal::Fire() const {
  std::map<uint64_t, std::function<void()>> cbs;
  {
    std::lock_guard<std::mutex> l(s_->mu);
    if (s_->fired.load(std::memory_order_relaxed)) return false;
    s_->fired.store(true, std::memory_order_release);
    // Taking the whole map under the lock means each callback is run by Fire or removed by
    // RemoveOnFire, not both.
    cbs.swap(s_->callbacks);
  }
  s_->cv.notify_all();
  for (auto& [id, fn] : cbs) fn();
  return true;
}

bool Signal::Fired() const { return s_->fired.load(std::memory_order_acquire); }

void Signal::Wait() const {
  std::unique_lock<std::mutex> l(s_->mu);
  s_->cv.wait(l, [&] { return s_->fired.load(std::memory_order_relaxed); });
}

bool Signal::WaitFor(std::chrono::nanoseconds d) const { return WaitUntil(std::chrono::steady_clock::now() + d); }

bool Signal::WaitUntil(std::chrono::steady_clock::time_point t) const {
  std::unique_lock<std::mutex> l(s_->mu);
  return s_->cv.wait_until(l, t, [&] { return s_->fired.load(std::memory_order_relaxed); });
}

uint64_t Signal::OnFire(std::function<void()> fn) const {
  {
    std::lock_guard<std::mutex> l(s_->mu);
    if (!s_->fired.load(std::memory_order_relaxed)) {
      uint64_t id = s_->next_id++;
      s_->callbacks.emplace(id, std::move(fn));
      return id;
    }
  }
  fn();
  return 0;
}

bool Signal::RemoveOnFire(uint64_t id) const {
  if (id == 0) return false;
  std::lock_guard<std::mutex> l(s_->mu);
  // False also when Fire has already taken the callback, which may still be running.
  return s_->callbacks.erase(id) > 0;
}

int WaitAny(std::initializer_list<Signal> signals, std::optional<std::chrono::steady_clock::time_point> deadline) {
  struct Waker {
    std::mutex mu;
    std::condition_variable cv;
    int fired = -1;
  };
  // Shared with the callbacks because a concurrent Fire may still run one after this function has
  // returned.
  auto w = std::make_shared<Waker>();
  std::vector<std::pair<const Signal*, uint64_t>> regs;
  int i = 0;
  for (const Signal& s : signals) {
    uint64_t id = s.OnFire([w, i] {
      std::lock_guard<std::mutex> l(w->mu);
      // The first signal to fire wins. One that had fired before the call reports here during
      // registration.
      if (w->fired < 0) w->fired = i;
      w->cv.notify_all();
    });
    regs.emplace_back(&s, id);
    ++i;
  }
  int result;
  {
    std::unique_lock<std::mutex> l(w->mu);
    if (deadline) {
      w->cv.wait_until(l, *deadline, [&] { return w->fired >= 0; });
    } else {
      w->cv.wait(l, [&] { return w->fired >= 0; });
    }
    // Still -1 when the deadline passed first.
    result = w->fired;
  }
  for (auto& [s, id] : regs) s->RemoveOnFire(id);
  return result;
}

// ---- timers ----

struct Timer::State {
  std::mutex mu;
  // Raised by each Stop and Reset, which makes entries queued earlier stale without searching the
  // queue for them.
  uint64_t generation = 0;
  bool pending = false;
  std::function<void()> fn;
};

namespace {

class TimerThread {
 public:
  static TimerThread& Get() {
    // Never destroyed: timers may be in use while the process exits.
    static TimerThread* t = new TimerThread();
    return *t;
  }

  void Schedule(std::chrono::steady_clock::time_point when, std::weak_ptr<Timer::State> s, uint64_t gen) {
    {
      std::lock_guard<std::mutex> l(mu_);
      queue_.emplace(when, Entry{std::move(s), gen});
    }
    cv_.notify_one();
  }

 private:
  struct Entry {
    std::weak_ptr<Timer::State> state;
    uint64_t generation;
  };

  TimerThread() {
    std::thread([this] { Run(); }).detach();
  }

  void Run() {
    std::unique_lock<std::mutex> l(mu_);
    for (;;) {
      if (queue_.empty()) {
        cv_.wait(l);
        continue;
      }
      auto first = queue_.begin();
      auto now = std::chrono::steady_clock::now();
      if (first->first > now) {
        // A new entry also ends this wait; the loop then looks at the head again, as the new one
        // may be due sooner.
        cv_.wait_until(l, first->first);
        continue;
      }
      Entry e = first->second;
      queue_.erase(first);
      // Unlocked so that the callback can arm timers. Callbacks run one after another here, so a
      // slow one delays the rest.
      l.unlock();
      Fire(e);
      l.lock();
    }
  }

  static void Fire(const Entry& e) {
    // The queue holds weak references, so a timer whose state is gone is skipped.
    auto s = e.state.lock();
    if (!s) return;
    std::function<void()> fn;
    {
      std::lock_guard<std::mutex> l(s->mu);
      // After AfterFunc (generation 1) and Reset (generation 2), the entry carrying 1 is dropped
      // and the one carrying 2 runs.
      if (!s->pending || s->generation != e.generation) return;
      s->pending = false;
      fn = s->fn;
    }
    if (fn) fn();
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::multimap<std::chrono::steady_clock::time_point, Entry> queue_;
};

}  // namespace

Timer Timer::AfterFunc(std::chrono::nanoseconds d, std::function<void()> fn) {
  Timer t;
  t.s_ = std::make_shared<State>();
  t.s_->fn = std::move(fn);
  t.Reset(d);
  return t;
}

bool Timer::Stop() const {
  if (!s_) return false;
  std::lock_guard<std::mutex> l(s_->mu);
  bool was = s_->pending;
  s_->pending = false;
  ++s_->generation;
  // False means nothing was pending; the callback may be running, and Stop does not wait for it.
  return was;
}

bool Timer::Reset(std::chrono::nanoseconds d) const {
  if (!s_) return false;
  uint64_t gen;
  bool was;
  {
    std::lock_guard<std::mutex> l(s_->mu);
    was = s_->pending;
    s_->pending = true;
    gen = ++s_->generation;
  }
  TimerThread::Get().Schedule(std::chrono::steady_clock::now() + d, s_, gen);
  return was;
}

}  // namespace platform

// A cancellable context with deadlines and values, after Go's context package.
//
// A Context is a cheap handle; copies share one state. A default-constructed
// Context is the "missing" context and tests false. Background() is never
// cancelled. Derived contexts end when their parent ends.
#pragma once

#include <any>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "platform/base/errors.h"
#include "platform/base/sync.h"

namespace platform {

// The error of a context ended by its cancel function: "context canceled".
const Error& ErrCanceled();
// The error of a context whose deadline passed: "context deadline exceeded".
const Error& ErrDeadlineExceeded();

// A typed key for context values; use one static instance per kind of value.
template <class T>
struct ContextKey {
  const char* name;
};

class Context {
 public:
  Context() = default;
  static Context Background();

  explicit operator bool() const { return s_ != nullptr; }

  // No error while the context is live; then ErrCanceled() or ErrDeadlineExceeded()
  // (or the error given to a cause-carrying cancel).
  Error Err() const;
  bool IsDone() const { return static_cast<bool>(Err()); }
  // False for contexts that can never end (the missing context, Background
  // and contexts derived from them or from WithoutCancel by values only):
  // their Done() never fires and their Err() stays empty, so callers may skip
  // watching them.
  bool CanEnd() const;
  // A signal that fires when the context ends. Background's never fires.
  Signal Done() const;
  std::optional<std::chrono::system_clock::time_point> Deadline() const;

  // The value stored under `key` by this context or an ancestor; nullptr if none.
  const std::any* Value(const void* key) const;
  template <class T>
  const T* Get(const ContextKey<T>& key) const {
    const std::any* a = Value(&key);
    return a ? std::any_cast<T>(a) : nullptr;
  }

  struct State;
  explicit Context(std::shared_ptr<const State> s) : s_(std::move(s)) {}
  const std::shared_ptr<const State>& state() const { return s_; }

 private:
  std::shared_ptr<const State> s_;
};

using CancelFunc = std::function<void()>;
using CancelCauseFunc = std::function<void(Error)>;

std::pair<Context, CancelFunc> WithCancel(const Context& parent);
// Like WithCancel, but the cancel function sets the context's error.
std::pair<Context, CancelCauseFunc> WithCancelCause(const Context& parent);
std::pair<Context, CancelFunc> WithDeadline(const Context& parent, std::chrono::system_clock::time_point deadline);
std::pair<Context, CancelFunc> WithTimeout(const Context& parent, std::chrono::nanoseconds timeout);
Context WithValue(const Context& parent, const void* key, std::any value);
template <class T>
Context WithValue(const Context& parent, const ContextKey<T>& key, T value) {
  return WithValue(parent, &key, std::any(std::move(value)));
}
// The parent's values without its cancellation and deadline.
Context WithoutCancel(const Context& parent);

// Runs `fn` once `ctx` has ended (at once, on this thread, if it already has;
// otherwise on the thread that ends it; it must not block). The returned
// function unregisters `fn` and reports whether it did so before `fn` ran.
std::function<bool()> AfterFunc(const Context& ctx, std::function<void()> fn);

// Blocks until the context ends or `d` passes; returns the context's error
// (no error on time-out).
Error SleepContext(const Context& ctx, std::chrono::nanoseconds d);

}  // namespace platform

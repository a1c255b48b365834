// Result<T>: a value or an error. Errors are values; nothing here throws.
//
//   Result<User> r = client.User(ctx, "me");
//   if (!r) return r.error();
//   use(*r);
#pragma once

#include <cassert>
#include <optional>
#include <utility>

#include "platform/base/errors.h"

namespace platform {

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit by design
  Result(Error err) : err_(std::move(err)) {     // NOLINT
    assert(err_ && "a Result made from an error needs a non-null error");
  }

  bool ok() const { return !err_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return err_; }

  T& value() & {
    assert(ok());
    return *value_;
  }
  const T& value() const& {
    assert(ok());
    return *value_;
  }
  T&& value() && {
    assert(ok());
    return std::move(*value_);
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*value_); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  T value_or(T fallback) const& { return ok() ? *value_ : std::move(fallback); }

 private:
  std::optional<T> value_;
  Error err_;
};

}  // namespace platform

// Evaluates a Result expression; on error returns the error from the
// enclosing function (which must return Error or a Result).
#define PLATFORM_CONCAT_INNER(a, b) a##b
#define PLATFORM_CONCAT(a, b) PLATFORM_CONCAT_INNER(a, b)
#define ASSIGN_OR_RETURN(lhs, expr)                                                             \
  auto PLATFORM_CONCAT(_result_, __LINE__) = (expr);                                            \
  if (!PLATFORM_CONCAT(_result_, __LINE__)) return PLATFORM_CONCAT(_result_, __LINE__).error(); \
  lhs = std::move(*PLATFORM_CONCAT(_result_, __LINE__))
#define RETURN_IF_ERROR(expr)         \
  do {                                \
    ::platform::Error _err_ = (expr); \
    if (_err_) return _err_;          \
  } while (0)

// Error values: a message, a chain of causes, tests by identity and by type
// at any depth, and the join of several errors into one.
//
// An `Error` is a cheap, shared, immutable handle. A default-constructed
// Error is "no error" and tests false. Errors are compared by identity: two
// handles are equal when they point at the same error value, which is how
// sentinel errors (context::Canceled, websocket's closed-connection error) are
// recognised.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

namespace platform {

// The caller's source location. clang before 15 lacks the builtin that
// libstdc++'s std::source_location needs; there a stand-in with the same
// members serves.
#if defined(__cpp_lib_source_location)
using SourceLocation = std::source_location;
#else
struct SourceLocation {
  static constexpr SourceLocation current(const char* file = __builtin_FILE(), const char* func = __builtin_FUNCTION(),
                                          unsigned line = __builtin_LINE()) noexcept {
    SourceLocation l;
    l.file_ = file;
    l.func_ = func;
    l.line_ = line;
    return l;
  }
  constexpr const char* file_name() const noexcept { return file_; }
  constexpr const char* function_name() const noexcept { return func_; }
  constexpr unsigned line() const noexcept { return line_; }
  constexpr unsigned column() const noexcept { return 0; }

 private:
  const char* file_ = "";
  const char* func_ = "";
  unsigned line_ = 0;
};
#endif

class Error;

// The detail a detail-printing error shows of itself: its own message (without
// the causes), the function and the source location where it was made, and the
// cause it wraps (if any).
struct ErrorDetail {
  std::string msg;
  std::string func;
  std::string loc;
};

// The polymorphic error value behind an Error handle. Subclass it for errors
// that carry data callers need to inspect (As<T> finds them at any depth).
class ErrorValue {
 public:
  virtual ~ErrorValue() = default;
  // The error's full text, causes included, as callers print it.
  virtual std::string Message() const = 0;
  // The causes this error wraps, outermost first. Most errors wrap one or none;
  // a joined error wraps several.
  virtual std::vector<Error> Unwrap() const;
  // The name of the error's type, as "%T" prints it.
  virtual std::string TypeName() const;
  // Detail-printing errors (those made by New and by Errorf) fill `out` with
  // their own link of the chain and return true; the rest return false.
  virtual bool Detail(ErrorDetail* out) const;
};

// [[nodiscard]]: an error is handled or dropped on purpose with IgnoreError().
class [[nodiscard]] Error {
 public:
  Error() = default;
  Error(std::nullptr_t) {}  // NOLINT: lets `return nullptr;` mean no error
  explicit Error(std::shared_ptr<const ErrorValue> v) : v_(std::move(v)) {}

  explicit operator bool() const { return v_ != nullptr; }
  // The error's text; empty for no error.
  std::string Message() const { return v_ ? v_->Message() : std::string(); }
  const ErrorValue* get() const { return v_.get(); }
  const ErrorValue* operator->() const { return v_.get(); }
  const std::shared_ptr<const ErrorValue>& ptr() const { return v_; }
  // Drops the error on purpose: for a call whose failure changes nothing
  // for the caller (a best-effort close, a cleanup after another error).
  void IgnoreError() const {}

  friend bool operator==(const Error& a, const Error& b) { return a.v_ == b.v_; }
  friend bool operator!=(const Error& a, const Error& b) { return a.v_ != b.v_; }

 private:
  std::shared_ptr<const ErrorValue> v_;
};

// The type name "%T" prints for a C++ type. Known primitive types print their
// Go-like names (string, int, int64, float64, bool); other types print their
// demangled C++ name.
std::string TypeNameOf(const std::type_info& t);
template <class T>
std::string TypeNameOf() {
  return TypeNameOf(typeid(T));
}

// A plain error with a fixed message that records where it was made.
Error New(std::string message, SourceLocation loc = SourceLocation::current());

// An error value of the given subclass type, for errors that carry data.
template <class T, class... Args>
Error MakeError(Args&&... args) {
  return Error(std::make_shared<const T>(std::forward<Args>(args)...));
}

// Wraps `cause` under `message`: the result's text is "message: cause".
Error Wrap(const Error& cause, std::string_view message, SourceLocation loc = SourceLocation::current());

// True when `err` or any error in its chain (depth first) is `target`, by identity.
bool Is(const Error& err, const Error& target);

// The first error in the chain of `err` (depth first) whose value is a T.
template <class T>
const T* As(const Error& err);

// Visits `err` and every cause, depth first; stops when `visit` returns true.
bool WalkChain(const Error& err, const std::function<bool(const Error&)>& visit);

// One error made of several: nulls are dropped; no error when none is left.
// Its text is the texts of its parts joined by newlines.
Error Join(const std::vector<Error>& errs);

// The cause a single-cause error wraps; no error for none or for several.
Error Unwrap(const Error& err);

template <class T>
const T* As(const Error& err) {
  const T* found = nullptr;
  WalkChain(err, [&](const Error& e) {
    found = dynamic_cast<const T*>(e.get());
    return found != nullptr;
  });
  return found;
}
}  // namespace platform

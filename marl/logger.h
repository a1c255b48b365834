// Structured, levelled logging.
//
//   marl::Logger log = marl::Make(sink).Leveled(marl::LevelDebug).Named("sdk");
//   log.Debug(ctx, "sdk request", "method", "GET", "url", url);
//   log.Error(ctx, "request failed", marl::Error(err));
//
// A Logger is an immutable value: every change returns a new Logger and the
// old one stays as it was, so one logger may be used from many threads. A
// log call builds one SinkEntry and hands it to every sink in order, on the
// caller's thread; nothing is locked and nothing runs in the background.
//
// The arguments after the message are read left to right: a text is a key
// and the next argument (of any type, none included) is its value; a Field
// is taken as it is; a Map is spliced in; an empty text where a key is due is
// passed over. Anything else where a key is due, or a key left without a
// value, is a coding error: the call then logs nothing, syncs nothing, does
// not exit, and returns the error ("unexpected field type %T at index %v
// (does it have a key?)" or "field %q has no value"). Otherwise the level
// methods return no error.
#pragma once

#include <functional>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "marl/field.h"
#include "marl/level.h"
#include "marl/sink.h"
#include "platform/base/context.h"
#include "platform/base/errors.h"

namespace marl {

// A log message that remembers where the log call was made. Made implicitly
// from any text at the call site.
struct Msg {
  std::string_view text;
  std::source_location loc;
  template <class S, class = std::enable_if_t<std::is_convertible_v<const S&, std::string_view>>>
  Msg(const S& s, std::source_location l = std::source_location::current())  // NOLINT
      : text(s), loc(l) {}
};

// Records, for the life of the object, the location of a logging helper's
// caller on this thread, so that a logger with a skip of n reports the n-th
// recorded caller above the log call instead of the helper itself:
//
//   void LogRequest(const marl::Logger& l, const Context& ctx,
//                   std::source_location caller = std::source_location::current()) {
//     marl::CallerFrame frame(caller);
//     l.WithSkip(1).Debug(ctx, "sdk request");  // located at LogRequest's caller
//   }
//
// Helpers that record no frame are not counted.
class CallerFrame {
 public:
  explicit CallerFrame(std::source_location caller = std::source_location::current());
  ~CallerFrame();
  CallerFrame(const CallerFrame&) = delete;
  CallerFrame& operator=(const CallerFrame&) = delete;
};

// One argument of a level method, as the field scan sees it.
struct Arg {
  enum class Kind { kText, kField, kMap, kOther };
  Kind kind = Kind::kOther;
  std::string_view text;
  const Field* field = nullptr;
  const Map* map = nullptr;
  Value value;  // kOther only
  // The argument as a value, for when it follows a key.
  Value AsValue() const;
};

template <class T>
Arg MakeArg(const T& v) {
  using D = std::decay_t<T>;
  Arg a;
  if constexpr (std::is_same_v<D, Field>) {
    a.kind = Arg::Kind::kField;
    a.field = &v;
  } else if constexpr (std::is_same_v<D, Map>) {
    a.kind = Arg::Kind::kMap;
    a.map = &v;
  } else if constexpr (std::is_same_v<D, std::nullptr_t>) {
    // An absent value (C++20 still converts nullptr to string_view).
  } else if constexpr (std::is_convertible_v<const T&, std::string_view> &&
                       !std::is_pointer_v<std::remove_cvref_t<T>>) {
    a.kind = Arg::Kind::kText;
    a.text = std::string_view(v);
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    // A C string pointer: a null one is an absent value, not a key.
    if (v != nullptr) {
      a.kind = Arg::Kind::kText;
      a.text = std::string_view(v);
    }
  } else {
    a.value = Value(v);
  }
  return a;
}

// The fields the arguments stand for, or the coding error they contain.
platform::Result<Map> ParseArgs(const std::vector<Arg>& args);

class Logger {
 public:
  using ExitFunc = std::function<void(int)>;

  // No sinks, level INFO: logs nothing.
  Logger() = default;

  template <class... Args>
  platform::Error Debug(const platform::Context& ctx, Msg msg, const Args&... args) const {
    return LogAt(ctx, LevelDebug, msg, {MakeArg(args)...});
  }
  template <class... Args>
  platform::Error Info(const platform::Context& ctx, Msg msg, const Args&... args) const {
    return LogAt(ctx, LevelInfo, msg, {MakeArg(args)...});
  }
  template <class... Args>
  platform::Error Warn(const platform::Context& ctx, Msg msg, const Args&... args) const {
    return LogAt(ctx, LevelWarn, msg, {MakeArg(args)...});
  }
  // Logs, then syncs every sink (whether or not the entry passed the level).
  template <class... Args>
  platform::Error Error(const platform::Context& ctx, Msg msg, const Args&... args) const {
    return LogAt(ctx, LevelError, msg, {MakeArg(args)...});
  }
  // Logs, then syncs every sink (whether or not the entry passed the level).
  template <class... Args>
  platform::Error Critical(const platform::Context& ctx, Msg msg, const Args&... args) const {
    return LogAt(ctx, LevelCritical, msg, {MakeArg(args)...});
  }
  // Logs, syncs every sink, then calls the exit hook with 1 (by default the
  // process ends at once, without running exit handlers). Returns only when
  // a hook returns, or on a coding error in the arguments.
  template <class... Args>
  platform::Error Fatal(const platform::Context& ctx, Msg msg, const Args&... args) const {
    return LogAt(ctx, LevelFatal, msg, {MakeArg(args)...});
  }

  // Delivers a finished entry unless its level is below the logger's: adds
  // the logger's fields in front of the entry's and its names in front of
  // the entry's, then calls every sink in order. Time, location and span are
  // used as they are.
  void Log(const platform::Context& ctx, SinkEntry entry) const;

  // A copy with `fields` after the logger's own.
  Logger With(Map fields) const;
  // A copy with `name` after the logger's names.
  Logger Named(std::string name) const;
  // A copy with another minimum level.
  Logger Leveled(Level level) const;
  // A copy with `sinks` after the logger's own.
  Logger AppendSinks(std::vector<std::shared_ptr<Sink>> sinks) const;
  // A copy whose caller location is taken `skip` recorded frames further up
  // (see CallerFrame).
  Logger WithSkip(int skip) const;
  // A copy with another exit hook (nullptr: the process exit).
  Logger WithExit(ExitFunc exit) const;

  // Syncs every sink, in order.
  void Sync() const;

  const std::vector<std::shared_ptr<Sink>>& sinks() const { return sinks_; }
  marl::Level level() const { return level_; }
  const std::vector<std::string>& names() const { return names_; }
  const Map& fields() const { return fields_; }
  int skip() const { return skip_; }

 private:
  friend Logger Make(std::vector<std::shared_ptr<Sink>> sinks);

  platform::Error LogAt(const platform::Context& ctx, marl::Level level, const Msg& msg,
                        const std::vector<Arg>& args) const;

  std::vector<std::shared_ptr<Sink>> sinks_;
  marl::Level level_ = LevelInfo;
  std::vector<std::string> names_;
  Map fields_;
  int skip_ = 0;
  ExitFunc exit_;
};

// A logger over `sinks` at level INFO, without names or fields.
Logger Make(std::vector<std::shared_ptr<Sink>> sinks = {});
template <class... S>
Logger Make(const std::shared_ptr<S>&... sinks) {
  return Make(std::vector<std::shared_ptr<Sink>>{sinks...});
}

// A context carrying the fields already in `ctx` followed by `fields`; every
// entry logged with it starts with them.
platform::Context With(const platform::Context& ctx, Map fields);
// The fields carried by `ctx` (none for the missing context).
Map FieldsFromContext(const platform::Context& ctx);

// The qualified name of a function from the compiler's signature text
// ("int ns::C::f(int) const" gives "ns::C::f"); the text itself when it does
// not parse.
std::string FunctionName(std::string_view signature);

}  // namespace marl

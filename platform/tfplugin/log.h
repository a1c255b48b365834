// The provider log: levelled lines on stderr that Terraform parses into its
// own log. A context carries the logger (where lines go, the module name and
// the fields of the call); code logs on the context it was given.
//
//   LogInfo(ctx, "creating user", {{"name", "alice"}});
//
// One line is one JSON object, keys in this order: "@level", "@message",
// "@module", "@timestamp" (UTC, six fractional digits), "@caller", then the
// context's fields and the call's fields (a later field of the same name
// replaces the earlier value in its place).
//
// Level: TF_LOG_PROVIDER, else TF_LOG. TRACE, DEBUG, INFO, WARN and ERROR
// (any letter case) set the minimum level; OFF or neither variable set writes
// nothing (Terraform would drop the lines anyway); any other text means TRACE,
// as Terraform reads an unknown level as the most verbose one.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/context.h"

namespace platform::tfplugin {

enum class LogLevel { kTrace = 0, kDebug, kInfo, kWarn, kError, kOff };

// Ordered fields: (name, JSON value).
using LogFields = std::vector<std::pair<std::string, nlohmann::json>>;

// Where lines go and the minimum level. Safe to use from any thread: each line
// is written whole, with one write, under a lock.
class LogSink {
 public:
  using WriteFunc = std::function<void(std::string_view line)>;
  // `write` receives each line with its trailing newline.
  LogSink(LogLevel min_level, WriteFunc write);
  // Writes to stderr at the level the environment gives.
  static std::shared_ptr<LogSink> FromEnvironment();
  // The level TF_LOG_PROVIDER / TF_LOG give (see above).
  static LogLevel LevelFromEnvironment();
  static LogLevel ParseLevel(std::string_view text);

  bool Enabled(LogLevel level) const { return level >= min_level_ && min_level_ != LogLevel::kOff; }
  LogLevel min_level() const { return min_level_; }
  void Write(LogLevel level, std::string_view module, std::string_view message, const LogFields& ctx_fields,
             const LogFields& fields, std::source_location loc);

 private:
  const LogLevel min_level_;
  std::mutex mu_;
  WriteFunc write_;
};

// The text of one log line (without the newline), for a given time.
std::string FormatLogLine(LogLevel level, std::string_view module, std::string_view message,
                          const LogFields& ctx_fields, const LogFields& fields, std::source_location loc,
                          std::chrono::system_clock::time_point now);

// A context whose log lines go to `sink` under `module` (e.g. "provider").
// Replaces any logger and fields of the parent.
Context WithLogger(const Context& parent, std::shared_ptr<LogSink> sink, std::string module);
// A context that adds `fields` to every line logged on it (after the parent's).
Context WithLogFields(const Context& parent, LogFields fields);
// A context with the same sink and fields under another module name.
Context WithLogModule(const Context& parent, std::string module);
// True when a line at `level` on `ctx` would be written.
bool LogEnabled(const Context& ctx, LogLevel level);

// Log on the context's logger; nothing happens when the context has none.
void Log(const Context& ctx, LogLevel level, std::string_view message, const LogFields& fields = {},
         std::source_location loc = std::source_location::current());
void LogTrace(const Context& ctx, std::string_view message, const LogFields& fields = {},
              std::source_location loc = std::source_location::current());
void LogDebug(const Context& ctx, std::string_view message, const LogFields& fields = {},
              std::source_location loc = std::source_location::current());
void LogInfo(const Context& ctx, std::string_view message, const LogFields& fields = {},
             std::source_location loc = std::source_location::current());
void LogWarn(const Context& ctx, std::string_view message, const LogFields& fields = {},
             std::source_location loc = std::source_location::current());
void LogError(const Context& ctx, std::string_view message, const LogFields& fields = {},
              std::source_location loc = std::source_location::current());

}  // namespace platform::tfplugin

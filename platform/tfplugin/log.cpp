/*
 * Turns log calls into single JSON lines and hands them to a sink, which drops those below its
 * minimum level. The logger travels as a LogBinding inside the Context: WithLogger installs it,
 * WithLogFields and WithLogModule derive changed copies, and Log looks it up and passes its parts
 * to LogSink::Write. WithLogger has to come first, because the other two return the parent
 * unchanged when it has no binding, and because it starts with an empty field list.
 */
#include "platform/tfplugin/log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace platform::tfplugin {

namespace {

// The value stored in a context. Copies share one sink, and so one lock, but own their module name
// and fields.
struct LogBinding {
  std::shared_ptr<LogSink> sink;
  std::string module;
  LogFields fields;
};

const ContextKey<LogBinding> kLogBinding{"tfplugin.log"};

const char* LevelName(LogLevel l) {
  switch (l) {
    case LogLevel::kTrace: return "trace";
    case LogLevel::kDebug: return "debug";
    case LogLevel::kInfo: return "info";
    case LogLevel::kWarn: return "warn";
    case LogLevel::kError: return "error";
    // Leaves the switch for the return below, which also covers values outside the enum. With no
    // default label, compilers can warn when a new level is not handled.
    case LogLevel::kOff: break;
  }
  return "off";
}

// "dir/file.cpp:12": the last two path components keep the caller readable
// without the build machine's absolute paths.
std::string Caller(const std::source_location& loc) {
  std::string_view f = loc.file_name();
  size_t cut = f.rfind('/');
  if (cut != std::string_view::npos && cut > 0) {
    // Searches for the slash before the last one: "/src/a/b.cpp" becomes "a/b.cpp", while
    // "a/b.cpp" has no earlier slash and stays whole.
    size_t prev = f.rfind('/', cut - 1);
    if (prev != std::string_view::npos) f = f.substr(prev + 1);
  }
  return std::string(f) + ":" + std::to_string(loc.line());
}

std::string Timestamp(std::chrono::system_clock::time_point now) {
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(us / 1000000);
  long frac = static_cast<long>(us % 1000000);
  // Division truncates toward zero, so times before 1970 leave a negative remainder. For -500000
  // microseconds, secs 0 and frac -500000 become -1 and 500000, which prints as 23:59:59.500000 on
  // the previous day.
  if (frac < 0) {
    frac += 1000000;
    --secs;
  }
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%06ldZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, frac);
  return buf;
}

void WriteAllStderr(std::string_view line) {
  const char* p = line.data();
  size_t left = line.size();
  // write may accept only part of the line, so the loop goes on from the first unwritten byte. An
  // interrupted call is repeated.
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // a closed stderr loses the log, nothing else
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace

LogSink::LogSink(LogLevel min_level, WriteFunc write) : min_level_(min_level), write_(std::move(write)) {}

LogLevel LogSink::ParseLevel(std::string_view text) {
  std::string up;
  // toupper is undefined for negative values, which a plain char can hold for non-ASCII bytes,
  // hence the cast.
  for (char c : text) up += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (up.empty() || up == "OFF") return LogLevel::kOff;
  if (up == "TRACE") return LogLevel::kTrace;
  if (up == "DEBUG") return LogLevel::kDebug;
  if (up == "INFO") return LogLevel::kInfo;
  if (up == "WARN") return LogLevel::kWarn;
  if (up == "ERROR") return LogLevel::kError;
  return LogLevel::kTrace;
}

LogLevel LogSink::LevelFromEnvironment() {
  const char* p = std::getenv("TF_LOG_PROVIDER");
  // An empty variable counts as unset and falls through to TF_LOG, but "OFF" is a decision and
  // ends the search here.
  if (p && *p) return ParseLevel(p);
  const char* l = std::getenv("TF_LOG");
  if (l && *l) return ParseLevel(l);
  return LogLevel::kOff;
}

std::shared_ptr<LogSink> LogSink::FromEnvironment() {
  return std::make_shared<LogSink>(LevelFromEnvironment(), WriteAllStderr);
}

std::string FormatLogLine(LogLevel level, std::string_view module, std::string_view message,
                          const LogFields& ctx_fields, const LogFields& fields, std::source_location loc,
                          std::chrono::system_clock::time_point now) {
  nlohmann::ordered_json j;
  j["@level"] = LevelName(level);
  j["@message"] = std::string(message);
  j["@module"] = std::string(module);
  j["@timestamp"] = Timestamp(now);
  j["@caller"] = Caller(loc);
  // Context fields go in first, so a call field of the same name wins.
  for (const auto* list : {&ctx_fields, &fields}) {
    for (const auto& [k, v] : *list) j[k] = v;  // an existing key keeps its place
  }
  // Replace invalid UTF-8 rather than fail: a log line must never throw.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void LogSink::Write(LogLevel level, std::string_view module, std::string_view message, const LogFields& ctx_fields,
                    const LogFields& fields, std::source_location loc) {
  if (!Enabled(level)) return;
  // Formatting happens before the lock to keep the locked part short. Threads may therefore write
  // their lines slightly out of timestamp order.
  std::string line = FormatLogLine(level, module, message, ctx_fields, fields, loc, std::chrono::system_clock::now());
  line += '\n';
  // The mutex is not recursive: a write function must not log to this same sink.
  std::lock_guard<std::mutex> lock(mu_);
  write_(line);
}

Context WithLogger(const Context& parent, std::shared_ptr<LogSink> sink, std::string module) {
  return WithValue(parent, kLogBinding, LogBinding{std::move(sink), std::move(module), {}});
}

Context WithLogFields(const Context& parent, LogFields fields) {
  const LogBinding* b = parent.Get(kLogBinding);
  if (!b) return parent;
  // Changes a copy, so the parent context and others derived from it keep their own fields.
  LogBinding nb = *b;
  for (auto& f : fields) nb.fields.push_back(std::move(f));
  return WithValue(parent, kLogBinding, std::move(nb));
}

Context WithLogModule(const Context& parent, std::string module) {
  const LogBinding* b = parent.Get(kLogBinding);
  if (!b) return parent;
  LogBinding nb = *b;
  nb.module = std::move(module);
  return WithValue(parent, kLogBinding, std::move(nb));
}

bool LogEnabled(const Context& ctx, LogLevel level) {
  const LogBinding* b = ctx ? ctx.Get(kLogBinding) : nullptr;
  return b && b->sink && b->sink->Enabled(level);
}

void Log(const Context& ctx, LogLevel level, std::string_view message, const LogFields& fields,
         std::source_location loc) {
  const LogBinding* b = ctx ? ctx.Get(kLogBinding) : nullptr;
  if (!b || !b->sink) return;
  b->sink->Write(level, b->module, message, b->fields, fields, loc);
}

// The location is passed on explicitly. Its default argument is evaluated at the call site, so
// leaving it out here would record this wrapper as the caller of the line.
void LogTrace(const Context& ctx, std::string_view m, const LogFields& f, std::source_location l) {
  Log(ctx, LogLevel::kTrace, m, f, l);
}
void LogDebug(const Context& ctx, std::string_view m, const LogFields& f, std::source_location l) {
  Log(ctx, LogLevel::kDebug, m, f, l);
}
void LogInfo(const Context& ctx, std::string_view m, const LogFields& f, std::source_location l) {
  Log(ctx, LogLevel::kInfo, m, f, l);
}
void LogWarn(const Context& ctx, std::string_view m, const LogFields& f, std::source_location l) {
  Log(ctx, LogLevel::kWarn, m, f, l);
}
void LogError(const Context& ctx, std::string_view m, const LogFields& f, std::source_location l) {
  Log(ctx, LogLevel::kError, m, f, l);
}

}  // namespace platform::tfplugin

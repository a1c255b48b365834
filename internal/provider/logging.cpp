/*
 * Two marl sinks end in the same Terraform log call and differ in what they build on the way
 * there. Each LogEntry turns marl's numeric level into a Terraform level, renders the fields
 * through ToJSON into a FieldMap and hands both to Emit. One writes on the caller's context with
 * location and logger names added, the other on its stored context with the bare entry.
 */
#include "internal/provider/logging.h"

#include <chrono>

#include "marl/json.h"

namespace provider {

namespace tf = platform::tfplugin;

namespace {

nlohmann::json ToJSON(const marl::Value& v) {
  // The logger's own rendering, so that errors, records and times read in
  // Terraform's log as they do in any other marl sink.
  nlohmann::json j = nlohmann::json::parse(marl::EncodeValue(v), nullptr, false);
  // With exceptions off, text that does not parse comes back as a discarded value, so one odd
  // field falls back to its debug rendering and the entry is still logged.
  if (j.is_discarded()) return v.DebugString();
  return j;
}

tf::LogFields ToLogFields(const FieldMap& m) {
  tf::LogFields out;
  out.reserve(m.size());
  for (const auto& [k, v] : m) out.emplace_back(k, v);
  return out;
}

void Emit(const platform::Context& ctx, tf::LogLevel level, const std::string& message, const FieldMap& fields) {
  tf::Log(ctx, level, message, ToLogFields(fields));
}

}  // namespace

FieldMap mapToFields(const marl::Map& fields) {
  FieldMap out;
  for (const marl::Field& f : fields) out[f.Name] = ToJSON(f.Value);
  return out;
}

void tfmarl::LogEntry(const platform::Context& ctx, const marl::SinkEntry& entry) {
  tf::LogLevel level;
  switch (entry.Level.value()) {
    case 0: level = tf::LogLevel::kDebug; break;
    case 1: level = tf::LogLevel::kInfo; break;
    case 2: level = tf::LogLevel::kWarn; break;
    case 3:
    case 4:
    case 5: level = tf::LogLevel::kError; break;
    default: return;
  }
  FieldMap fields;
  // The cast truncates to whole seconds: 1700000000.9 is logged as 1700000000.
  fields["time"] = static_cast<int64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(entry.Time.time_since_epoch()).count());
  fields["func"] = entry.Func;
  fields["file"] = entry.File;
  fields["line"] = entry.Line;
  // Must run after the four location fields are set, because an entry field of the same name
  // replaces them.
  for (const marl::Field& f : entry.Fields) fields[f.Name] = ToJSON(f.Value);
  std::string message = entry.Message;
  if (!entry.LoggerNames.empty()) {
    std::string names;
    for (const std::string& n : entry.LoggerNames) {
      // The dot goes in only once something precedes it: "a", "b" gives "a.b".
      if (!names.empty()) names += ".";
      names += n;
    }
    message = "[" + names + "] " + message;
  }
  Emit(ctx, level, message, fields);
}

void tfLogSink::LogEntry(const platform::Context&, const marl::SinkEntry& entry) {
  tf::LogLevel level;
  switch (entry.Level.value()) {
    case 0: level = tf::LogLevel::kDebug; break;
    case 1: level = tf::LogLevel::kInfo; break;
    case 2: level = tf::LogLevel::kWarn; break;
    // Unlike tfmarl, nothing is dropped here: 6 and -1 both land in this case.
    default: level = tf::LogLevel::kError; break;
  }
  Emit(tfCtx, level, entry.Message, mapToFields(entry.Fields));
}

std::shared_ptr<tfLogSink> newTFLogSink(const platform::Context& ctx) { return std::make_shared<tfLogSink>(ctx); }

}  // namespace provider

/*
 * Stores a copy of each log entry under a mutex and renders the stored entries as text for tests.
 * Lines and Text work on the copy that Entries takes under the lock, so they format without
 * holding it and see the entries of one moment even while logging goes on.
 */
#include "marl/capture_sink.h"

namespace marl {

void CaptureSink::LogEntry(const platform::Context&, const SinkEntry& entry) {
  std::lock_guard<std::mutex> l(mu_);
  entries_.push_back(entry);
}

// The counter is atomic, so it needs no lock; Clear leaves it as it is.
void CaptureSink::Sync() { ++syncs_; }

std::vector<SinkEntry> CaptureSink::Entries() const {
  std::lock_guard<std::mutex> l(mu_);
  return entries_;
}

void CaptureSink::Clear() {
  std::lock_guard<std::mutex> l(mu_);
  entries_.clear();
}

std::vector<std::string> CaptureSink::Lines() const {
  std::vector<std::string> out;
  // Entries locks mu_ itself, and a std::mutex cannot be locked twice by one thread, so the lock
  // must not be held here.
  for (const auto& e : Entries()) out.push_back(e.Message + " " + e.Fields.MarshalJSON());
  return out;
}

std::string CaptureSink::Text() const {
  std::string out;
  for (const auto& e : Entries()) {
    out += e.Message + "\n";
    for (const auto& f : e.Fields) out += f.Name + "=" + f.Value.DebugString() + "\n";
  }
  return out;
}

std::string FieldText(const SinkEntry& entry, const std::string& name) {
  for (const auto& f : entry.Fields) {
    // Names may repeat in an entry; the first match wins.
    if (f.Name != name) continue;
    if (f.Value.kind() == Value::Kind::kString) return f.Value.AsString();
    if (f.Value.kind() == Value::Kind::kInt) return std::to_string(f.Value.AsInt());
    return f.Value.DebugString();
  }
  return "<absent>";
}

}  // namespace marl

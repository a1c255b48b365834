// CaptureSink: a sink for tests that keeps every entry it is given and
// counts Sync calls; safe for concurrent use.
//
//   auto sink = std::make_shared<marl::CaptureSink>();
//   marl::Logger log = marl::Make(sink).Leveled(marl::LevelDebug);
//   ... code under test logs through `log` ...
//   EXPECT_EQ(sink->Entries().size(), 1u);
//   EXPECT_EQ(sink->Text().find("secret"), std::string::npos);
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "marl/sink.h"

namespace marl {

class CaptureSink : public Sink {
 public:
  void LogEntry(const platform::Context& ctx, const SinkEntry& entry) override;
  void Sync() override;

  // The entries so far, in arrival order.
  std::vector<SinkEntry> Entries() const;
  void Clear();
  int Syncs() const { return syncs_; }

  // Each entry as one line: its message, a blank and its fields as JSON.
  std::vector<std::string> Lines() const;
  // Every message and every field (as "name=<debug text>"), one per line:
  // for looking for a text anywhere in what was logged.
  std::string Text() const;

 private:
  mutable std::mutex mu_;
  std::vector<SinkEntry> entries_;
  std::atomic<int> syncs_{0};
};

// The field `name` of `entry` as text: a string as it is, an integer in
// decimal, anything else in its debug form; "<absent>" without that field.
std::string FieldText(const SinkEntry& entry, const std::string& name);

}  // namespace marl

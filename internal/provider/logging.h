// Sinks of the marl logger that write into Terraform's provider log.
//
// tfmarl logs each entry on the context that came with it, so that the API
// client's request lines appear under the Terraform call that caused them.
// tfLogSink is bound to one context when it is made, for loggers used by
// background tasks that have no call context of their own.
#pragma once

#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "marl/sink.h"
#include "platform/base/context.h"
#include "platform/tfplugin/log.h"

namespace provider {

// Field name -> value, without order; a later field of a name wins.
using FieldMap = std::map<std::string, nlohmann::json>;

FieldMap mapToFields(const marl::Map& fields);

// Adds "time", "func", "file" and "line", prefixes the message with
// "[<names joined by .>] " when the logger is named, and maps ERROR and
// above to Terraform's error level (unknown levels are dropped).
class tfmarl : public marl::Sink {
 public:
  void LogEntry(const platform::Context& ctx, const marl::SinkEntry& entry) override;
  void Sync() override {}
};

// Logs the entry's message and fields alone on the context it was made
// with; every level above WARN is Terraform's error level.
class tfLogSink : public marl::Sink {
 public:
  explicit tfLogSink(platform::Context ctx) : tfCtx(std::move(ctx)) {}
  void LogEntry(const platform::Context& ctx, const marl::SinkEntry& entry) override;
  void Sync() override {}

 private:
  const platform::Context tfCtx;
};

std::shared_ptr<tfLogSink> newTFLogSink(const platform::Context& ctx);

}  // namespace provider

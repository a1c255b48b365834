// Server-sent events: the reader of an event-stream body and the two watch
// streams of Client built on it, one workspace's changes and one agent's
// metadata.
//
//   auto next = vorlasdk::ServerSentEventReader(ctx, body);
//   for (;;) {
//     auto ev = next();
//     if (!ev) break;                  // end of the body, a bad line, ...
//     if (ev->Type == vorlasdk::kServerSentEventTypeData) Use(*ev->Data);
//   }
//
// The wire form is a strict subset of the event-stream format: an event
// line ("event: <kind>"), then for the kinds "data" and "error" a data line
// ("data: <JSON>"); blank lines before an expected line are skipped; nothing
// else is accepted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/chan.h"
#include "platform/base/context.h"
#include "platform/base/result.h"
#include "platform/base/time.h"
#include "platform/base/uuid.h"
#include "platform/http/io.h"
#include "vorlasdk/record.h"
#include "vorlasdk/workspaces.h"

namespace vorlasdk {

class ClientCore;

using ServerSentEventType = std::string;
inline constexpr std::string_view kServerSentEventTypeData = "data";
inline constexpr std::string_view kServerSentEventTypePing = "ping";
inline constexpr std::string_view kServerSentEventTypeError = "error";

struct ServerSentEvent {
  ServerSentEventType Type;
  // The data line's bytes, trimmed; none for a ping.
  std::optional<std::string> Data;
};

// The longest line the reader takes, its line feed included. A longer line
// ends the stream with ErrEventLineTooLong() (inside "reading next string:
// %w") instead of growing the reader's memory without bound.
inline constexpr size_t kServerSentEventLineLimit = size_t{1} << 20;
const platform::Error& ErrEventLineTooLong();

// Takes the next event. Failures, each final (later calls repeat it):
// "reading next line value: %w" around the line step's error ("reading next
// string: %w" around the end of the body (EOF, also for a last line without
// line feed), a read error or ErrEventLineTooLong(); "expecting %s prefix,
// got: %s" for a line of the wrong form), or "unknown event type: %s".
using NextServerSentEvent = std::function<platform::Result<ServerSentEvent>()>;

// A reader of `body` through a buffer of 4096 bytes. It does not close the
// body; its caller does. The next-event function reads the body on the
// caller's thread and must not be called from two threads at once.
NextServerSentEvent ServerSentEventReader(const platform::Context& ctx, std::shared_ptr<platform::http::Reader> body);

struct WorkspaceAgentMetadataResult {
  platform::Time CollectedAt;
  int64_t Age = 0;
  std::string Value;
  std::string Error;
  friend bool operator==(const WorkspaceAgentMetadataResult&, const WorkspaceAgentMetadataResult&) = default;
};
VORLASDK_RECORD(WorkspaceAgentMetadataResult, Key("collected_at", &WorkspaceAgentMetadataResult::CollectedAt),
                Key("age", &WorkspaceAgentMetadataResult::Age), Key("value", &WorkspaceAgentMetadataResult::Value),
                Key("error", &WorkspaceAgentMetadataResult::Error))

struct WorkspaceAgentMetadataDescription {
  std::string DisplayName;
  std::string Key;
  std::string Script;
  int64_t Interval = 0;
  int64_t Timeout = 0;
  friend bool operator==(const WorkspaceAgentMetadataDescription&, const WorkspaceAgentMetadataDescription&) = default;
};
VORLASDK_RECORD(WorkspaceAgentMetadataDescription, Key("display_name", &WorkspaceAgentMetadataDescription::DisplayName),
                Key("key", &WorkspaceAgentMetadataDescription::Key),
                Key("script", &WorkspaceAgentMetadataDescription::Script),
                Key("interval", &WorkspaceAgentMetadataDescription::Interval),
                Key("timeout", &WorkspaceAgentMetadataDescription::Timeout))

struct WorkspaceAgentMetadata {
  WorkspaceAgentMetadataResult Result;
  WorkspaceAgentMetadataDescription Description;
  friend bool operator==(const WorkspaceAgentMetadata&, const WorkspaceAgentMetadata&) = default;
};
VORLASDK_RECORD(WorkspaceAgentMetadata, Key("result", &WorkspaceAgentMetadata::Result),
                Key("description", &WorkspaceAgentMetadata::Description))

// The queue size of both watches: how far a reader task runs ahead of its
// consumer.
inline constexpr size_t kWatchQueueSize = 256;

// An agent metadata watch: lists of metadata as the agent reports them
// (never closed), and the one error that ends the watch, after which the
// error queue closes.
struct WorkspaceAgentMetadataWatch {
  platform::Channel<std::vector<WorkspaceAgentMetadata>> Metadata{kWatchQueueSize};
  platform::Channel<platform::Error> Errors{1};
};

// The watches run one reader task each, which alone reads and closes the
// answer's body. A caller that stops reading ends the context, or the task
// waits on a full queue until it does; the Client must outlive the task.
class WatchEndpoints {
 public:
  // GET ".../workspaces/<id>/watch". A send failure or a refused status is
  // returned at once (no task starts). Otherwise the queue holds each "data"
  // event's workspace (pings and error events are skipped) and closes when
  // the stream ends: the end of the body, a bad event or record, or the end
  // of the context, also while the task is blocked in a body read. No error
  // is reported then.
  platform::Result<platform::Channel<vorlasdk::Workspace>> WatchWorkspace(const platform::Context& ctx,
                                                                          const platform::UUID& id) const;
  // GET ".../workspaceagents/<id>/watch-metadata" on the task. Returns once
  // the first event has arrived, the watch has failed, or the context has
  // ended, whichever is first. Every failure, the refused status and the
  // end of the context included, is the one error in the error queue.
  WorkspaceAgentMetadataWatch WatchWorkspaceAgentMetadata(const platform::Context& ctx, const platform::UUID& id) const;

 protected:
  ~WatchEndpoints() = default;
  virtual const ClientCore& self() const = 0;
};

}  // namespace vorlasdk

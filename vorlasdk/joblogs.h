// Job log streams: one line of a provisioner job's log, and the stream of
// them that the server sends over a WebSocket while the job runs.
//
//   auto s = client.TemplateVersionLogsAfter(ctx, version.ID, 0);
//   if (!s) return s.error();
//   while (auto line = s->Logs.Recv()) Relay(*line);   // until the job ends
//   s->Close().IgnoreError();                            // on every way out
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/base/chan.h"
#include "platform/base/context.h"
#include "platform/base/result.h"
#include "platform/base/time.h"
#include "vorlasdk/record.h"
#include "vorlasdk/wsjson/decoder.h"

namespace vorlasdk {

class ClientCore;

// True for the statuses of a job that has not ended: "pending", "running"
// and "canceling"; false for every other text, unknown ones included.
bool JobStatusActive(std::string_view status);

// Where a log line came from, passed through as received.
using LogSource = std::string;
inline constexpr std::string_view kLogSourceProvisionerDaemon = "provisioner_daemon";
inline constexpr std::string_view kLogSourceProvisioner = "provisioner";

using LogLevel = std::string;
inline constexpr std::string_view kLogLevelTrace = "trace";
inline constexpr std::string_view kLogLevelDebug = "debug";
inline constexpr std::string_view kLogLevelInfo = "info";
inline constexpr std::string_view kLogLevelWarn = "warn";
inline constexpr std::string_view kLogLevelError = "error";

// One line of a job's log; the element of the job log streams.
struct ProvisionerJobLog {
  int64_t ID = 0;  // what the after argument of a log stream takes
  platform::Time CreatedAt;
  LogSource Source;
  LogLevel Level;
  std::string Stage;
  std::string Output;
  friend bool operator==(const ProvisionerJobLog&, const ProvisionerJobLog&) = default;
};
VORLASDK_RECORD(ProvisionerJobLog, Key("id", &ProvisionerJobLog::ID), Key("created_at", &ProvisionerJobLog::CreatedAt),
                Key("log_source", &ProvisionerJobLog::Source), Key("log_level", &ProvisionerJobLog::Level),
                Key("stage", &ProvisionerJobLog::Stage), Key("output", &ProvisionerJobLog::Output))

// The cookie that carries the session token on the WebSocket dials.
inline constexpr std::string_view kSessionTokenCookie = "vorla_session_token";

// The largest log line a job log stream takes: far above any line a build
// writes, so no real line ends a stream; a larger one ends it with the read
// error, which Err() reports.
inline constexpr int64_t kJobLogLineLimit = int64_t{64} << 20;

// An open job log stream. Logs closes when the stream ends (the job ended,
// the link failed, or the stream was closed); the caller calls Close once it
// stops reading, also after Logs closed.
struct JobLogStream {
  platform::Channel<ProvisionerJobLog> Logs;
  std::shared_ptr<wsjson::Decoder<ProvisionerJobLog>> closer;

  // Closes the connection (status 1000) and frees the reader task; safe to
  // call more than once and from any thread.
  platform::Error Close() const { return closer ? closer->Close() : platform::Error(); }
  // Why the stream ended, when it ended in a failure (a broken link, a line
  // over kJobLogLineLimit, a message that is not a log line); nothing while
  // it runs, after the server ended it normally, or after Close.
  platform::Error Err() const { return closer ? closer->Err() : platform::Error(); }
};

// The job log operation the template version and workspace build streams
// share: dials `path` through the client core `c`, as the member of
// JobLogsEndpoints of the same name describes.
platform::Result<JobLogStream> provisionerJobLogsAfter(const ClientCore& c, const platform::Context& ctx,
                                                       std::string_view path, int64_t after);

class JobLogsEndpoints {
 public:
  // Dials `path` (below the server, such as
  // "/api/v2/templateversions/<id>/logs") with "?follow" and, when `after`
  // is not 0, "&after=<after>"; the session token travels as the
  // "vorla_session_token" cookie alone. A refused dial with an answer is the
  // API error made of that answer; one without an answer is the dial's
  // error. The context bounds the dial only.
  platform::Result<JobLogStream> provisionerJobLogsAfter(const platform::Context& ctx, std::string_view path,
                                                         int64_t after) const;

 protected:
  ~JobLogsEndpoints() = default;
  // The core of the Client this family is a base of.
  virtual const ClientCore& self() const = 0;
};

}  // namespace vorlasdk

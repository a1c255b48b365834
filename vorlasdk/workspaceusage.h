// Workspace usage: the two usage posts of Client and the reporter built on
// each, which posts one report at once and then one per period from a
// background task until it is stopped.
//
//   auto stop = client.UpdateWorkspaceUsageContext(ctx, workspace_id);
//   ...                 // a report every minute while the workspace is used
//   stop();             // ends the task and waits for it; may be called again
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "platform/base/context.h"
#include "platform/base/errors.h"
#include "platform/base/uuid.h"
#include "vorlasdk/record.h"

namespace vorlasdk {

class ClientCore;

// The server names the applications; the client passes the caller's text.
using UsageAppName = std::string;

struct PostWorkspaceUsageRequest {
  platform::UUID AgentID;
  UsageAppName AppName;
};
VORLASDK_RECORD(PostWorkspaceUsageRequest, Key("agent_id", &PostWorkspaceUsageRequest::AgentID),
                Key("app_name", &PostWorkspaceUsageRequest::AppName))

inline constexpr std::chrono::nanoseconds kWorkspaceUsagePeriod = std::chrono::minutes(1);

// Cancels the reporter's task and returns once it has ended. Safe to call
// more than once and from any thread; later calls return at once.
using StopWorkspaceUsage = std::function<void()>;

class WorkspaceUsageEndpoints {
 public:
  // POST ".../workspaces/<id>/usage" with the record; 204 is success, a send
  // failure is "post workspace usage: %w".
  platform::Error PostWorkspaceUsageWithBody(const platform::Context& ctx, const platform::UUID& workspace,
                                             const PostWorkspaceUsageRequest& req) const;
  // The same without a body (and so without a content type).
  platform::Error PostWorkspaceUsage(const platform::Context& ctx, const platform::UUID& workspace) const;

  // Posts one report on this thread, then one per `period` (counted from
  // the return) on a background task until the stop function is called or
  // `ctx` ends. Ticks that fall due during a slow post do not pile up: at
  // most one further post follows at once. A failed post is a warning on
  // the client's logger ("failed to post workspace usage", "... in
  // background", with the field "error"); nothing stops the reporter but
  // the end of its context. The Client must outlive the task.
  StopWorkspaceUsage UpdateWorkspaceUsageWithBodyContext(const platform::Context& ctx, const platform::UUID& workspace,
                                                         const PostWorkspaceUsageRequest& req,
                                                         std::chrono::nanoseconds period = kWorkspaceUsagePeriod) const;
  StopWorkspaceUsage UpdateWorkspaceUsageContext(const platform::Context& ctx, const platform::UUID& workspace,
                                                 std::chrono::nanoseconds period = kWorkspaceUsagePeriod) const;

 protected:
  ~WorkspaceUsageEndpoints() = default;
  virtual const ClientCore& self() const = 0;
};

}  // namespace vorlasdk

/*
 * Serves the agent calls of the API client. Three of them are driven by constant endpoint
 * descriptions (method, path pattern, expected status, wrapping) that Call carries out against
 * self(). The log call builds its own URL and then either dials a WebSocket or sends one GET; both
 * ways end in the same WorkspaceAgentLogStream, so the reader needn't know which it got.
 */
#include "vorlasdk/workspaceagents.h"

#include <memory>

#include "platform/base/format.h"
#include "platform/http/io.h"
#include "platform/http/url.h"
#include "vorlasdk/core.h"
#include "vorlasdk/endpoint.h"
#include "vorlasdk/error.h"
#include "vorlasdk/wsjson/decoder.h"

namespace vorlasdk {
namespace {

namespace http = platform::http;

constexpr Endpoint<WorkspaceAgent> kWorkspaceAgent{"GET", "/api/v2/workspaceagents/%s", Status::Exact(200),
                                                   Wrap::kNone};
constexpr Endpoint<WorkspaceAgentListeningPortsResponse> kListeningPorts{
    "GET", "/api/v2/workspaceagents/%s/listening-ports", Status::Exact(200), Wrap::kNone};
constexpr Endpoint<IssueReconnectingPTYSignedTokenResponse> kIssuePTYToken{
    "POST", "/api/v2/applications/reconnecting-pty-signed-token", Status::Exact(200), Wrap::kNone};

using AgentLogs = std::vector<WorkspaceAgentLog>;

}  // namespace

bool LifecycleStarting(std::string_view lifecycle) {
  return lifecycle == kWorkspaceAgentLifecycleCreated || lifecycle == kWorkspaceAgentLifecycleStarting;
}

bool LifecycleShuttingDown(std::string_view lifecycle) {
  // "off" counts as shutting down too, so true doesn't mean that the agent is still running.
  return lifecycle == kWorkspaceAgentLifecycleShuttingDown || lifecycle == kWorkspaceAgentLifecycleShutdownTimeout ||
         lifecycle == kWorkspaceAgentLifecycleShutdownError || lifecycle == kWorkspaceAgentLifecycleOff;
}

bool AgentSubsystemValid(std::string_view subsystem) {
  return subsystem == kAgentSubsystemQuarnix || subsystem == kAgentSubsystemMoltrave ||
         subsystem == kAgentSubsystemSpindrel;
}

platform::Result<WorkspaceAgent> WorkspaceAgentsEndpoints::WorkspaceAgent(const platform::Context& ctx,
                                                                          const platform::UUID& id) const {
  return Call(self(), ctx, kWorkspaceAgent, {id});
}

platform::Result<WorkspaceAgentListeningPortsResponse> WorkspaceAgentsEndpoints::WorkspaceAgentListeningPorts(
    const platform::Context& ctx, const platform::UUID& id) const {
  return Call(self(), ctx, kListeningPorts, {id});
}

platform::Result<IssueReconnectingPTYSignedTokenResponse> WorkspaceAgentsEndpoints::IssueReconnectingPTYSignedToken(
    const platform::Context& ctx, const IssueReconnectingPTYSignedTokenRequest& req) const {
  // The path has no %s, hence the empty argument list; the agent's ID travels inside req.
  return Call(self(), ctx, kIssuePTYToken, {}, req);
}

platform::Result<WorkspaceAgentLogStream> WorkspaceAgentsEndpoints::WorkspaceAgentLogsAfter(
    const platform::Context& ctx, const platform::UUID& id, int64_t after, bool follow) const {
  std::string query;
  // An after of 0 is the same as not asking for a start. With after 42 and follow the query
  // becomes "?after=42&follow", with follow alone "?follow", with neither it stays empty.
  if (after != 0) query = platform::Sprintf("after=%d", after);
  if (follow) query += query.empty() ? "follow" : "&follow";
  if (!query.empty()) query = "?" + query;
  ASSIGN_OR_RETURN(http::URL ref,
                   http::URL::Parse(platform::Sprintf("/api/v2/workspaceagents/%s/logs%s", id.String(), query)));
  const http::URL u = self().URL.ResolveReference(ref);

  if (follow) {
    websocket::DialResult d = dialWithSessionCookie(ctx, self(), u);
    if (d.err) {
      // With an answer from the server the error is read from its body; without one the dial error
      // is all there is.
      if (d.response) return ReadBodyAsError(&*d.response);
      return d.err;
    }
    auto dec = wsjson::NewDecoder<AgentLogs>(std::move(d.conn), websocket::MessageText, self().Logger());
    WorkspaceAgentLogStream s;
    s.Logs = dec->Chan();
    // The closer holds a copy of dec, through which the stream reaches the decoder after this
    // function returns. std::function needs a copyable callable, so dec has to stay a copyable
    // handle.
    s.closer = [dec] { return dec->Close(); };
    return s;
  }

  // An absolute URL: the request routine keeps it as it is.
  auto res = self().Request(ctx, "GET", u.String());
  if (!res) return platform::Errorf("execute request: %w", res.error());
  if (res->status_code != 200) return ReadBodyAsError(&*res);
  auto data = http::ReadAll(*res->body);
  // Closed before data is checked, so that a failed read closes the body as well.
  res->body->Close().IgnoreError();
  AgentLogs logs;
  if (!data) return platform::Errorf("decode startup logs: %w", data.error());
  if (platform::Error e = DecodeJSON(*data, logs)) return platform::Errorf("decode startup logs: %w", e);
  WorkspaceAgentLogStream s;
  // Room for one element is enough: the whole answer is sent as a single list.
  s.Logs = platform::Channel<AgentLogs>(1);
  s.Logs.TrySend(std::move(logs));  // the fresh queue has room for it
  s.Logs.Close();
  s.closer = [] { return platform::Error(); };
  return s;
}

}  // namespace vorlasdk

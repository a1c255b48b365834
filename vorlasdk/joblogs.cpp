#include "vorlasdk/joblogs.h"

#include "platform/base/format.h"
#include "platform/http/cookie.h"
#include "platform/http/upgrade.h"
#include "vorlasdk/core.h"
#include "vorlasdk/error.h"
#include "vorlasdk/provisionerkeys.h"
#include "websocket/conn.h"

namespace vorlasdk {

namespace http = platform::http;

// The one place the client opens a WebSocket of its own: on the transport
// of the client's HTTP client, with a cookie jar of its own that holds the
// session cookie for `u` alone and no session-token header.
websocket::DialResult dialWithSessionCookie(const platform::Context& ctx, const ClientCore& c, const http::URL& u) {
  http::TransportSettings t;
  if (c.HTTPClient) t = c.HTTPClient->transport();
  t.jar = std::make_shared<http::CookieJar>();
  http::Cookie cookie;
  cookie.name = std::string(kSessionTokenCookie);
  cookie.value = c.SessionToken();
  t.jar->SetCookie(u, cookie);
  websocket::DialOptions opts;
  opts.HTTPClient = std::make_shared<const http::UpgradeClient>(t);
  return websocket::Dial(ctx, u.String(), &opts);
}

bool JobStatusActive(std::string_view status) {
  return status == kProvisionerJobPending || status == kProvisionerJobRunning || status == kProvisionerJobCanceling;
}

platform::Result<JobLogStream> provisionerJobLogsAfter(const ClientCore& c, const platform::Context& ctx,
                                                       std::string_view path, int64_t after) {
  std::string suffix = after != 0 ? platform::Sprintf("&after=%d", after) : std::string();
  auto ref = http::URL::Parse(platform::Sprintf("%s?follow%s", std::string(path), suffix));
  if (!ref) return ref.error();
  const http::URL u = c.URL.ResolveReference(*ref);

  websocket::DialResult d = dialWithSessionCookie(ctx, c, u);
  if (d.err) {
    if (d.response) return ReadBodyAsError(&*d.response);
    return d.err;
  }
  d.conn->SetReadLimit(kJobLogLineLimit);
  JobLogStream s;
  s.closer = wsjson::NewDecoder<ProvisionerJobLog>(std::move(d.conn), websocket::MessageText, c.Logger());
  s.Logs = s.closer->Chan();
  return s;
}

}  // namespace vorlasdk

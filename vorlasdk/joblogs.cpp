#include "vorlasdk/joblogs.h"

#include "platform/base/format.h"
#include "platform/http/url.h"
#include "platform/net/upgrade.h"
#include "vorlasdk/client.h"
#include "vorlasdk/error.h"
#include "websocket/conn.h"

namespace vorlasdk {
namespace {

namespace http = platform::http;
namespace net = platform::net;

// The one place the client opens a WebSocket of its own: through the TLS
// settings of the client's HTTP client, with a cookie jar that holds the
// session cookie for `u` alone and no session-token header.
websocket::DialResult dialWithSessionCookie(const platform::Context& ctx, const Client& c, const http::URL& u) {
  net::UpgradeClient::Options o;
  if (c.HTTPClient) o.tls.ca_file = c.HTTPClient->options().ca_file;
  // The upgrade client asks for cookies only for the host first dialled and
  // never after a redirect from https down to http.
  o.cookies = [token = c.SessionToken()](const net::Url&) {
    return std::vector<net::Cookie>{{std::string(kSessionTokenCookie), token}};
  };
  websocket::DialOptions opts;
  opts.HTTPClient = std::make_shared<const net::UpgradeClient>(std::move(o));
  return websocket::Dial(ctx, u.String(), &opts);
}

// The refusing answer of a dial as the HTTP answer ReadBodyAsError reads.
http::Response refusal(const net::Response& r, const http::URL& u) {
  http::Response out;
  out.status_code = r.status_code;
  out.status = r.status;
  out.proto = r.proto;
  for (const auto& [name, values] : r.header.map()) {
    for (const auto& v : values) out.header.Add(name, v);
  }
  out.body = std::make_shared<http::BytesReader>(r.body);
  out.request.method = "GET";
  out.request.url = u;
  return out;
}

}  // namespace

bool JobStatusActive(std::string_view status) {
  return status == kProvisionerJobPending || status == kProvisionerJobRunning || status == kProvisionerJobCanceling;
}

const Client& JobLogsEndpoints::self() const { return static_cast<const Client&>(*this); }

platform::Result<JobLogStream> JobLogsEndpoints::provisionerJobLogsAfter(const platform::Context& ctx,
                                                                         std::string_view path,
                                                                         int64_t after) const {
  std::string suffix = after != 0 ? platform::Sprintf("&after=%d", after) : std::string();
  auto ref = http::URL::Parse(platform::Sprintf("%s?follow%s", std::string(path), suffix));
  if (!ref) return ref.error();
  const http::URL u = self().URL.ResolveReference(*ref);

  websocket::DialResult d = dialWithSessionCookie(ctx, self(), u);
  if (d.err) {
    if (d.response) {
      http::Response r = refusal(*d.response, u);
      return ReadBodyAsError(&r);
    }
    return d.err;
  }
  d.conn->SetReadLimit(kJobLogLineLimit);
  JobLogStream s;
  s.closer = wsjson::NewDecoder<ProvisionerJobLog>(std::move(d.conn), websocket::MessageText, self().Logger());
  s.Logs = s.closer->Chan();
  return s;
}

}  // namespace vorlasdk

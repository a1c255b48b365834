// UpgradeClient: the HTTP/1.1 client of connection upgrades (the WebSocket
// opening handshake). It sends one GET on a fresh connection of
// platform/net (TCP, or TLS with peer verification), follows redirects, and
// on a 101 answer hands the raw stream to the caller in Response::conn,
// bytes already read after the answer's head included. Any other answer
// comes back with its status, headers and a bounded body.
//
// It takes the transport settings of the libcurl client (CA bundle, default
// headers, cookie jar, credential names), so a dial made from
// Client::transport() carries that client's cookies and headers:
//
//   http::UpgradeClient dialer(client.transport());
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/context.h"
#include "platform/base/result.h"
#include "platform/http/message.h"
#include "platform/http/transport.h"
#include "platform/net/conn.h"

namespace platform::http {

// Looks at the next hop of a redirect (`via` holds the requests so far,
// oldest first) and may change it; an error stops the redirect.
using RedirectCheck = std::function<Error(Request& next, const std::vector<Request>& via)>;

class UpgradeClient {
 public:
  struct Options {
    // Cookies from the jar go only to the host first asked, and not after a
    // redirect from https down to http; credential headers likewise.
    TransportSettings transport;
    RedirectCheck check_redirect;  // none: follow up to 10 redirects
    // Bounds the whole request (connect, handshake, answer); 0: no bound.
    std::chrono::nanoseconds timeout{0};
    size_t max_body = 64 * 1024;
    // How long a non-101 answer's body may take to arrive.
    std::chrono::nanoseconds body_timeout = std::chrono::seconds(3);
  };

  UpgradeClient() = default;
  explicit UpgradeClient(Options o) : opts_(std::move(o)) {}
  explicit UpgradeClient(const TransportSettings& t) { opts_.transport = t; }

  Options& options() { return opts_; }
  const Options& options() const { return opts_; }

  // Sends `req` (scheme http, https, ws or wss). Errors read
  // `Get "<url>": <cause>`, the URL's password masked. User information in
  // the URL becomes a basic "Authorization" unless the request has one.
  // A URL without a host and header fields with CR, LF or NUL are refused
  // before anything is sent.
  Result<Response> Do(const Context& ctx, Request req) const;

 private:
  Options opts_;
};

// The head of an HTTP/1.1 answer (status line and header fields, without
// the blank line that ends it), as the upgrade client reads it.
Result<Response> ParseResponseHead(std::string_view head);

// The wire form of the upgrade request head: request line, Host (the
// override or the URL's), the fields in order, the cookies in one "Cookie"
// field, the blank line. Fails on a field or cookie that would break the
// head.
Result<std::string> WriteRequestHead(const Request& req, const std::vector<Cookie>& cookies);

}  // namespace platform::http

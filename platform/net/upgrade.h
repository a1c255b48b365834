// UpgradeClient: the HTTP/1.1 client of connection upgrades. It sends one GET
// on a fresh connection (TCP, or TLS with peer verification), follows
// redirects, and on a 101 answer hands the raw stream to the caller, bytes
// already read after the answer's head included. Any other answer comes back
// with its status, headers and a bounded body.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/context.h"
#include "platform/base/result.h"
#include "platform/net/conn.h"
#include "platform/net/header.h"
#include "platform/net/url.h"

namespace platform::net {

struct Cookie {
  std::string name;
  std::string value;
};

struct Request {
  std::string method = "GET";
  Url url;
  std::string host;  // when not empty, the Host header sent instead of the URL's
  Header header;
};

struct Response {
  int status_code = 0;
  std::string status;  // "101 Switching Protocols"
  std::string proto;   // "HTTP/1.1"
  Header header;
  // The answer's body, at most Options::max_body bytes, for answers other
  // than 101.
  std::string body;
  Url url;  // the URL of the request that got this answer
  // The upgraded stream, set for a 101 answer only.
  std::unique_ptr<Conn> conn;
};

// Looks at the next hop of a redirect (`via` holds the requests so far,
// oldest first) and may change it; an error stops the redirect.
using RedirectCheck = std::function<Error(Request& next, const std::vector<Request>& via)>;
// Gives the cookies to send with a request for `url`. It is asked only for
// requests to the host first asked, and not after a redirect from https down
// to http, so a source that hands out a session cookie cannot leak it.
using CookieSource = std::function<std::vector<Cookie>(const Url& url)>;

class UpgradeClient {
 public:
  struct Options {
    Header default_headers;  // sent unless the request sets the same name
    TLSConfig tls;
    CookieSource cookies;
    RedirectCheck check_redirect;  // none: follow up to 10 redirects
    // Bounds the whole request (connect, handshake, answer); 0: no bound.
    std::chrono::nanoseconds timeout{0};
    size_t max_body = 64 * 1024;
    // How long a non-101 answer's body may take to arrive.
    std::chrono::nanoseconds body_timeout = std::chrono::seconds(3);
  };

  UpgradeClient() = default;
  explicit UpgradeClient(Options o) : opts_(std::move(o)) {}

  Options& options() { return opts_; }
  const Options& options() const { return opts_; }

  // Sends `req` (scheme http, https, ws or wss). Errors read
  // `Get "<url>": <cause>`.
  Result<Response> Do(const Context& ctx, Request req) const;

 private:
  Options opts_;
};

// True for headers that carry credentials: they are not sent on to another
// host or from https to http when a redirect is followed.
bool IsCredentialHeader(std::string_view canonical_name);

}  // namespace platform::net

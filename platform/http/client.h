// An HTTP/1.1 client on libcurl: requests bound to a Context, streamed
// request bodies, answer bodies read in parts as they arrive, connection reuse, a
// cookie jar, verified TLS, and redirects that never carry credentials to
// another host or from https to http.
//
//   http::Client client;
//   http::Request req{.method = "GET", .url = *http::URL::Parse("http://127.0.0.1:8080/x")};
//   Result<http::Response> r = client.Do(ctx, std::move(req));
//   if (!r) return r.error();           // wraps ErrCanceled() when ctx ended
//   auto text = http::ReadAll(*r->body);
//   r->body->Close();
//
// One Client is shared by any number of threads. A transfer runs on the
// thread that waits for it (Do until the answer's head, the body's reader
// for more bytes), so a request costs no thread hand-over; ending the
// request's context wakes that thread and aborts the transfer at once, also
// while the caller is blocked in a read of the body.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/context.h"
#include "platform/base/result.h"
#include "platform/http/cookie.h"
#include "platform/http/credential.h"
#include "platform/http/header.h"
#include "platform/http/io.h"
#include "platform/http/message.h"
#include "platform/http/transport.h"
#include "platform/http/url.h"

namespace platform::http {

struct ClientOptions {
  // CA bundle, default headers, cookie jar and credential names, shared with
  // upgrade dials made from transport().
  TransportSettings transport;
  int max_redirects = 10;
  // Bytes of answer body taken in ahead of the reader before the transfer
  // pauses.
  size_t body_buffer = 256 * 1024;
};

class Client {
 public:
  Client();
  explicit Client(ClientOptions options);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Sends the request and returns once the answer's head has arrived.
  // Failures read `<Method> "<url>": <cause>` (the URL's password masked)
  // and wrap the cause: the context's error, the body producer's error, or
  // the transport's. A URL without a host ("http: no Host in request URL")
  // and a header field that could end early or forge another (CR, LF or NUL
  // in a value) are refused before anything is sent.
  Result<Response> Do(const Context& ctx, Request req) const;

  const ClientOptions& options() const;
  // The transport settings, the cookie jar filled in: an UpgradeClient made
  // from them dials with this client's CA bundle, headers, cookies and
  // credential rule.
  const TransportSettings& transport() const { return options().transport; }
  // The jar's cookies that a request to `u` would carry.
  std::vector<Cookie> Cookies(const URL& u) const;
  // Stores a cookie as if `u` had answered with it (domain and path default
  // from `u`).
  void SetCookie(const URL& u, const Cookie& c) const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace platform::http

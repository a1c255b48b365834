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
#include "platform/http/header.h"
#include "platform/http/io.h"
#include "platform/http/url.h"

namespace platform::http {

// Produces a fresh copy of a request body, for a redirect that must send
// the body again (307, 308).
using BodyFactory = std::function<Result<std::shared_ptr<Reader>>()>;

struct Request {
  std::string method = "GET";
  URL url;
  Header header;
  // The body; none when null. With content_length -1 the body is sent with
  // chunked transfer encoding, so a body cut short by a failing producer is
  // never taken for a complete one.
  std::shared_ptr<Reader> body;
  int64_t content_length = -1;
  BodyFactory get_body;
  // The URL as error texts show it; empty means url.String() with the
  // secrets masked.
  std::string display_url;
  // Texts that must never show in an error text or a dump (a key that
  // travels in the path, say): replaced by kMasked wherever they appear, in
  // plain, path-escaped and query-escaped form.
  std::vector<std::string> secrets;
  // Keep the request head exactly as it was written (Response::sent_head).
  bool capture_head = false;

  // A request with an in-memory body of known length that can be replayed.
  void SetBody(std::string data);
  std::string DisplayURL() const { return display_url.empty() ? Redact(url.String()) : display_url; }
  // `text` with every secret masked.
  std::string Redact(std::string_view text) const;
};

struct Response {
  int status_code = 0;
  std::string status;  // "200 OK"
  std::string proto;   // "HTTP/1.1"
  Header header;
  // The answer body; always set on success. The caller reads it and must
  // close it; closing before the end drops the connection.
  std::shared_ptr<Reader> body;
  // The request that produced this answer (after redirects), without body.
  Request request;
  // The request head as written on the wire, when the request asked for it.
  std::string sent_head;
};

struct Cookie {
  std::string name;
  std::string value;
  std::string domain;
  std::string path = "/";
  bool secure = false;
  bool http_only = false;
  int64_t expires = 0;  // Unix seconds; 0 for a session cookie
};

struct ClientOptions {
  // CA bundle to verify servers with; empty means the system's store. Peer
  // and host-name verification cannot be switched off.
  std::string ca_file;
  // Headers added to every request that does not set them itself.
  Header default_header;
  // More header names that count as credentials on redirects, besides the
  // built-in ones (IsCredentialHeader).
  std::vector<std::string> credential_headers;
  int max_redirects = 10;
  // Bytes of answer body taken in ahead of the reader before the transfer
  // pauses.
  size_t body_buffer = 256 * 1024;
};

// Header names that carry credentials: "Authorization", "Cookie", and any
// name holding "token", "key", "cookie", "secret" or "password" (any case).
// They are masked in dumps and dropped on a redirect to another host.
bool IsCredentialHeader(std::string_view name);

class Client {
 public:
  Client();
  explicit Client(ClientOptions options);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Sends the request and returns once the answer's head has arrived.
  // Failures read `<Method> "<url>": <cause>` and wrap the cause: the
  // context's error, the body producer's error, or the transport's.
  Result<Response> Do(const Context& ctx, Request req) const;

  // For callers that open connections of their own (the WebSocket dial):
  const ClientOptions& options() const;
  // The jar's cookies that a request to `u` would carry.
  std::vector<Cookie> Cookies(const URL& u) const;
  // Stores a cookie as if `u` had answered with it (domain and path default
  // from `u`).
  void SetCookie(const URL& u, const Cookie& c) const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

// The HTTP/1.1 wire form of a request head as sent (sent_head), with the
// values of credential headers masked, and the body after it when
// `with_body`. `secret` adds header names to mask; the request's secrets are
// masked everywhere.
std::string DumpRequest(const Response& resp, std::string_view body, bool with_body,
                        const std::vector<std::string>& secret = {});
// The wire form of an answer head (status line, headers, blank line), the
// body after it when `with_body`, credential headers masked.
std::string DumpResponse(const Response& resp, std::string_view body, bool with_body,
                         const std::vector<std::string>& secret = {});

// What dumps show in place of a credential.
inline constexpr std::string_view kMasked = "<redacted>";

// `text` with every occurrence of each secret (and of its escaped forms)
// replaced by kMasked. Empty secrets are ignored.
std::string RedactSecrets(std::string_view text, const std::vector<std::string>& secrets);

}  // namespace platform::http

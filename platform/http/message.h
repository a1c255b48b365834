// The request and the answer that the libcurl client and the upgrade dial
// both use.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/result.h"
#include "platform/http/credential.h"
#include "platform/http/header.h"
#include "platform/http/io.h"
#include "platform/http/url.h"
#include "platform/net/conn.h"

namespace platform::http {

// Produces a fresh copy of a request body, for a redirect that must send
// the body again (307, 308).
using BodyFactory = std::function<Result<std::shared_ptr<Reader>>()>;

struct Request {
  std::string method = "GET";
  URL url;
  // When not empty, the Host header sent in place of the URL's host; the
  // URL still decides where to connect.
  std::string host;
  Header header;
  // The body; none when null. With content_length -1 the body is sent with
  // chunked transfer encoding, so a body cut short by a failing producer is
  // never taken for a complete one.
  std::shared_ptr<Reader> body;
  int64_t content_length = -1;
  BodyFactory get_body;
  // The URL as error texts show it; empty means url.Redacted() with the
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
  std::string DisplayURL() const { return display_url.empty() ? Redact(url.Redacted()) : display_url; }
  // `text` with every secret masked.
  std::string Redact(std::string_view text) const { return RedactSecrets(text, secrets); }
};

struct Response {
  int status_code = 0;
  std::string status;  // "200 OK"
  std::string proto;   // "HTTP/1.1"
  Header header;
  // The answer body; always set on success. The caller reads it and must
  // close it; closing before the end drops the connection. For an upgrade
  // refused by the server it is an in-memory copy of a bounded prefix.
  std::shared_ptr<Reader> body;
  // The request that produced this answer (after redirects), without body.
  Request request;
  // The request head as written on the wire, when the request asked for it.
  std::string sent_head;
  // The credential rule of the transport that sent the request; dumps mask
  // by it.
  std::shared_ptr<const CredentialPolicy> credentials;
  // The upgraded stream of a 101 answer to an upgrade dial (bytes that came
  // behind the answer's head first); null otherwise.
  std::shared_ptr<net::Conn> conn;
};

// The HTTP/1.1 wire form of a request head as sent (sent_head, else built
// from the request), with the values of credential headers masked, and the
// body after it when `with_body`. `secret` adds header names to mask; the
// request's secrets are masked everywhere.
std::string DumpRequest(const Response& resp, std::string_view body, bool with_body,
                        const std::vector<std::string>& secret = {});
// The wire form of an answer head (status line, headers, blank line), the
// body after it when `with_body`, credential headers masked.
std::string DumpResponse(const Response& resp, std::string_view body, bool with_body,
                         const std::vector<std::string>& secret = {});

}  // namespace platform::http

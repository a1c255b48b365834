// ClientCore: what every endpoint family needs of the client: the server's
// base URL, the HTTP client, the session token, the logger and the one
// request routine. Client (client.h) is this core plus every family's
// operations; a family's source reaches the core through this header alone,
// so that a change to one family rebuilds only that family and the users of
// the aggregate.
//
//   auto res = core.Request(ctx, "GET", "/api/v2/buildinfo");
//   if (!res) return res.error();
//   ... res->body ... res->body->Close();
#pragma once

#include <memory>
#include <shared_mutex>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "marl/logger.h"
#include "platform/base/context.h"
#include "platform/base/result.h"
#include "platform/http/client.h"
#include "platform/http/url.h"
#include "vorlasdk/record.h"
#include "vorlasdk/request_option.h"

namespace vorlasdk {

// The default name of the header that carries the session token.
inline constexpr std::string_view kSessionTokenHeader = "Vorla-Session-Token";

// A request body: none, bytes sent as they are, a stream sent as it is read,
// or any other value, encoded as JSON (one value, one newline after it, <, >
// and & left as they are).
class Body {
 public:
  enum class Kind { kNone, kBytes, kStream, kJSON };

  Body() = default;
  Body(std::nullptr_t) {}  // NOLINT: `nullptr` reads as "no body"
  static Body Bytes(std::string data) {
    Body b;
    b.kind_ = Kind::kBytes;
    b.bytes_ = std::move(data);
    return b;
  }
  // Text is a byte string: sent as it is, not as a JSON string.
  Body(std::string data) : kind_(Kind::kBytes), bytes_(std::move(data)) {}                          // NOLINT
  Body(const char* data) : kind_(Kind::kBytes), bytes_(data) {}                                     // NOLINT
  Body(std::shared_ptr<platform::http::Reader> r) : kind_(Kind::kStream), stream_(std::move(r)) {}  // NOLINT
  template <class R, class = std::enable_if_t<std::is_base_of_v<platform::http::Reader, R>>>
  Body(std::shared_ptr<R> r) : Body(std::shared_ptr<platform::http::Reader>(std::move(r))) {}  // NOLINT
  // Any record or other JSON-encodable value.
  template <class T, class = std::enable_if_t<
                         !std::is_convertible_v<const T&, std::shared_ptr<platform::http::Reader>> &&
                         !std::is_convertible_v<const T&, std::string_view> && !std::is_same_v<std::decay_t<T>, Body>>>
  Body(const T& value) : kind_(Kind::kJSON) {  // NOLINT: implicit by design
    auto r = EncodeJSON(value);
    if (r) {
      bytes_ = std::move(*r) + "\n";
    } else {
      err_ = r.error();
    }
  }

  Kind kind() const { return kind_; }
  const std::string& bytes() const { return bytes_; }
  // Moves the bytes out, for the one request that sends them.
  std::string take_bytes() { return std::move(bytes_); }
  const std::shared_ptr<platform::http::Reader>& stream() const { return stream_; }
  const platform::Error& encode_error() const { return err_; }

 private:
  Kind kind_ = Kind::kNone;
  std::string bytes_;
  std::shared_ptr<platform::http::Reader> stream_;
  platform::Error err_;
};

// How much of an answer's body the logs and dumps show when bodies are
// logged; the caller still reads all of it.
inline constexpr size_t kMaxLoggedBodyBytes = size_t{1} << 20;

class ClientCore {
 public:
  ClientCore(platform::http::URL url, std::shared_ptr<platform::http::Client> http_client)
      : HTTPClient(std::move(http_client)), URL(std::move(url)) {}
  ClientCore(const ClientCore&) = delete;
  ClientCore& operator=(const ClientCore&) = delete;
  virtual ~ClientCore() = default;

  marl::Logger Logger() const;
  void SetLogger(marl::Logger logger);
  bool LogBodies() const;
  void SetLogBodies(bool on);
  std::string SessionToken() const;
  void SetSessionToken(std::string token);

  // Builds, authenticates, logs and sends one request and returns the answer
  // whatever its status; the caller closes its body. `path` is resolved
  // against URL as a reference (a leading "/" replaces the base path; a
  // query in it stays). The span of the call is named after `caller`: the
  // endpoint operation, which passes its own location on.
  platform::Result<platform::http::Response> Request(
      const platform::Context& ctx, std::string_view method, std::string_view path, Body body = {},
      std::vector<RequestOption> opts = {}, std::source_location caller = std::source_location::current()) const;

  // Set once, before the client is used; read without the lock.
  std::shared_ptr<platform::http::Client> HTTPClient;
  platform::http::URL URL;
  std::string SessionTokenHeader;                       // empty: kSessionTokenHeader
  std::shared_ptr<platform::http::Writer> PlainLogger;  // full dumps when set
  bool Trace = false;
  bool DisableDirectConnections = false;

 private:
  mutable std::shared_mutex mu;
  std::string sessionToken;
  marl::Logger logger;
  bool logBodies = false;
};

// `data` with `prefix` before every line: the data is split at each newline
// (an empty last piece kept when it ends with one) and each piece written as
// prefix, piece, newline.
std::string prefixLines(std::string_view prefix, std::string_view data);

}  // namespace vorlasdk

// The opening handshake.
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <cctype>
#include <clocale>
#include <cwctype>

#include "platform/base/format.h"
#include "platform/base/sync.h"
#include "platform/base/utf8.h"
#include "platform/http/url.h"
#include "websocket/conn.h"

namespace websocket {

using platform::Context;
using platform::Error;
using platform::Errorf;
using platform::Result;
namespace net = platform::net;
namespace http = platform::http;

namespace {

std::string Base64(const uint8_t* p, size_t n) {
  std::string out(4 * ((n + 2) / 3), '\0');
  int len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), p, static_cast<int>(n));
  out.resize(static_cast<size_t>(len));
  return out;
}

std::string SecWebSocketAccept(const std::string& key) {
  static const char kGUID[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  std::string in = key + kGUID;
  uint8_t digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(in.data()), in.size(), digest);
  return Base64(digest, sizeof digest);
}

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Whether two runes are equal under Unicode simple case folding: the same,
// or one of them maps to the other, or both map to one rune, in lower or in
// upper case (the C.UTF-8 locale's full tables; ASCII only without it).
bool RuneEqualFold(int32_t a, int32_t b) {
  if (a == b) return true;
  static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (a < 0x80 && b < 0x80) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  }
  if (!loc) return false;
  auto lower = [](int32_t r) { return static_cast<int32_t>(towlower_l(static_cast<wint_t>(r), loc)); };
  auto upper = [](int32_t r) { return static_cast<int32_t>(towupper_l(static_cast<wint_t>(r), loc)); };
  return lower(a) == lower(b) || upper(a) == upper(b) || lower(a) == b || upper(a) == b || lower(b) == a ||
         upper(b) == a;
}

// Subprotocol names compared as texts under Unicode simple case folding;
// bytes that are no UTF-8 count as U+FFFD.
bool EqualFoldUnicode(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    size_t la = 1, lb = 1;
    int32_t ra = platform::DecodeRune(a, i, &la);
    int32_t rb = platform::DecodeRune(b, j, &lb);
    if (ra < 0) ra = 0xFFFD;
    if (rb < 0) rb = 0xFFFD;
    if (!RuneEqualFold(ra, rb)) return false;
    i += la;
    j += lb;
  }
  return i == a.size() && j == b.size();
}

std::vector<std::string> Split(std::string_view s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t i = s.find(sep, start);
    out.emplace_back(s.substr(start, i == std::string_view::npos ? std::string_view::npos : i - start));
    if (i == std::string_view::npos) return out;
    start = i + 1;
  }
}

std::vector<std::string> HeaderTokens(const http::Header& h, std::string_view name) {
  std::vector<std::string> out;
  for (const auto& v : h.Values(name)) {
    for (auto& t : Split(Trim(v), ',')) out.push_back(Trim(t));
  }
  return out;
}

bool HeaderContainsTokenIgnoreCase(const http::Header& h, std::string_view name, std::string_view token) {
  for (const auto& t : HeaderTokens(h, name)) {
    if (EqualFold(t, token)) return true;
  }
  return false;
}

struct Extension {
  std::string name;
  std::vector<std::string> params;
};

std::string ExtensionsText(const std::vector<Extension>& exts) {
  std::string s = "[";
  for (size_t i = 0; i < exts.size(); ++i) {
    if (i) s += " ";
    s += "{name:" + exts[i].name + " params:[";
    for (size_t j = 0; j < exts[i].params.size(); ++j) s += (j ? " " : "") + exts[i].params[j];
    s += "]}";
  }
  return s + "]";
}

std::vector<Extension> WebsocketExtensions(const http::Header& h) {
  std::vector<Extension> out;
  for (const auto& tok : HeaderTokens(h, "Sec-WebSocket-Extensions")) {
    if (tok.empty()) continue;
    auto parts = Split(tok, ';');
    Extension e;
    e.name = Trim(parts[0]);
    for (size_t i = 1; i < parts.size(); ++i) e.params.push_back(Trim(parts[i]));
    out.push_back(std::move(e));
  }
  return out;
}

Result<std::optional<CompressionOptions>> VerifyServerExtensions(const std::optional<CompressionOptions>& offered,
                                                                 const http::Header& h) {
  auto exts = WebsocketExtensions(h);
  if (exts.empty()) return std::optional<CompressionOptions>();
  if (exts[0].name != "permessage-deflate" || exts.size() > 1 || !offered) {
    std::vector<Extension> rest(exts.begin() + 1, exts.end());
    return Errorf("WebSocket protcol violation: unsupported extensions from server: %+v", ExtensionsText(rest));
  }
  CompressionOptions copts = *offered;
  for (const auto& p : exts[0].params) {
    if (p == "client_no_context_takeover") {
      copts.clientNoContextTakeover = true;
    } else if (p == "server_no_context_takeover") {
      copts.serverNoContextTakeover = true;
    } else if (p.rfind("server_max_window_bits=", 0) == 0) {
      // The reading side always keeps a 32768-byte window, which serves any size.
    } else {
      return Errorf("unsupported permessage-deflate parameter: %q", p);
    }
  }
  return std::optional<CompressionOptions>(copts);
}

Result<std::optional<CompressionOptions>> VerifyServerResponse(const DialOptions& opts,
                                                               const std::optional<CompressionOptions>& offered,
                                                               const std::string& key, const http::Response& resp) {
  if (resp.status_code != 101) {
    return Errorf("expected handshake response status code %v but got %v", 101, resp.status_code);
  }
  if (!HeaderContainsTokenIgnoreCase(resp.header, "Connection", "Upgrade")) {
    return Errorf("WebSocket protocol violation: Connection header %q does not contain Upgrade",
                  resp.header.Get("Connection"));
  }
  if (!HeaderContainsTokenIgnoreCase(resp.header, "Upgrade", "WebSocket")) {
    return Errorf("WebSocket protocol violation: Upgrade header %q does not contain websocket",
                  resp.header.Get("Upgrade"));
  }
  if (resp.header.Get("Sec-WebSocket-Accept") != SecWebSocketAccept(key)) {
    return Errorf("WebSocket protocol violation: invalid Sec-WebSocket-Accept %q, key %q",
                  resp.header.Get("Sec-WebSocket-Accept"), key);
  }
  std::string proto = resp.header.Get("Sec-WebSocket-Protocol");
  if (!proto.empty()) {
    bool offeredProto = false;
    for (const auto& p : opts.Subprotocols) offeredProto = offeredProto || EqualFoldUnicode(p, proto);
    if (!offeredProto) {
      return Errorf("WebSocket protocol violation: unexpected Sec-WebSocket-Protocol from server: %q", proto);
    }
  }
  return VerifyServerExtensions(offered, resp.header);
}

Error CryptoRandom(uint8_t* p, size_t n) {
  if (RAND_bytes(p, static_cast<int>(n)) != 1) return platform::New("system random source failed");
  return nullptr;
}

std::shared_ptr<const http::UpgradeClient> DefaultClient() {
  static const auto c = std::make_shared<const http::UpgradeClient>();
  return c;
}

}  // namespace

DialResult Dial(const Context& ctx, const std::string& url, const DialOptions* opts) {
  return DialWithRandom(ctx, url, opts, nullptr);
}

DialResult DialWithRandom(const Context& parent, const std::string& url, const DialOptions* given, RandomSource rand) {
  DialResult out;
  DialOptions opts = given ? *given : DialOptions();
  Context ctx = parent ? parent : Context::Background();
  platform::CancelFunc cancel = [] {};
  auto base = opts.HTTPClient ? opts.HTTPClient : DefaultClient();
  http::UpgradeClient client = *base;
  if (client.options().timeout.count() > 0) {
    std::tie(ctx, cancel) = platform::WithTimeout(ctx, client.options().timeout);
    client.options().timeout = std::chrono::nanoseconds(0);
  }
  // The handshake's redirects may name ws and wss URLs.
  http::RedirectCheck inner = client.options().check_redirect;
  client.options().check_redirect = [inner](http::Request& next, const std::vector<http::Request>& via) -> Error {
    if (next.url.scheme == "ws") next.url.scheme = "http";
    if (next.url.scheme == "wss") next.url.scheme = "https";
    return inner ? inner(next, via) : Error();
  };
  client.options().body_timeout = std::chrono::seconds(3);
  client.options().max_body = std::max<size_t>(client.options().max_body, 1024);

  auto fail = [&](Error e) {
    cancel();
    out.conn.reset();
    out.err = Errorf("failed to WebSocket dial: %w", e);
    return std::move(out);
  };

  uint8_t raw[16];
  Error rerr = rand ? rand(raw, sizeof raw) : CryptoRandom(raw, sizeof raw);
  if (rerr) {
    return fail(Errorf("failed to generate Sec-WebSocket-Key: %w",
                       Errorf("failed to read random data from the random source: %w", rerr)));
  }
  std::string key = Base64(raw, sizeof raw);

  std::optional<CompressionOptions> offered;
  if (opts.CompressionMode != CompressionDisabled) {
    CompressionOptions o;
    o.clientNoContextTakeover = o.serverNoContextTakeover = opts.CompressionMode == CompressionNoContextTakeover;
    offered = o;
  }

  auto u = http::URL::Parse(url);
  if (!u) return fail(Errorf("failed to parse url: %w", u.error()));
  if (u->scheme == "ws") {
    u->scheme = "http";
  } else if (u->scheme == "wss") {
    u->scheme = "https";
  } else if (u->scheme != "http" && u->scheme != "https") {
    return fail(Errorf("unexpected url scheme: %q", u->scheme));
  }
  http::Request req;
  req.url = *u;
  req.host = opts.Host;
  req.header = opts.HTTPHeader;
  req.header.Set("Connection", "Upgrade");
  req.header.Set("Upgrade", "websocket");
  req.header.Set("Sec-WebSocket-Version", "13");
  req.header.Set("Sec-WebSocket-Key", key);
  if (!opts.Subprotocols.empty()) {
    std::string joined;
    for (const auto& p : opts.Subprotocols) joined += (joined.empty() ? "" : ",") + p;
    req.header.Set("Sec-WebSocket-Protocol", joined);
  }
  if (offered) req.header.Set("Sec-WebSocket-Extensions", offered->String());

  auto resp = client.Do(ctx, std::move(req));
  if (!resp) return fail(Errorf("failed to send handshake request: %w", resp.error()));
  std::shared_ptr<net::Conn> body = std::move(resp->conn);
  out.response = std::move(*resp);

  Result<std::optional<CompressionOptions>> copts = VerifyServerResponse(opts, offered, key, *out.response);
  if (copts && !body) copts = platform::New("response body is not a read-write-closer: <nil>");
  if (!copts) {
    // Keep what the server said for the caller's error report: at most 1024
    // bytes, read within 3 seconds.
    std::string b;
    if (body) {
      auto t = platform::Timer::AfterFunc(std::chrono::seconds(3), [body] { body->Close().IgnoreError(); });
      char buf[1024];
      while (b.size() < sizeof buf) {
        auto n = body->Read(buf, sizeof buf - b.size());
        if (!n) break;
        b.append(buf, *n);
      }
      t.Stop();
      body->Close().IgnoreError();  // the read's end and the close's error do not matter here
    } else if (out.response->body) {
      char buf[1024];
      while (b.size() < sizeof buf) {
        auto n = out.response->body->Read(buf, sizeof buf - b.size());
        if (!n || *n == 0) break;
        b.append(buf, *n);
      }
      out.response->body->Close().IgnoreError();
    }
    out.response->body = std::make_shared<http::BytesReader>(std::move(b));
    return fail(copts.error());
  }
  cancel();
  Conn::Config cfg;
  cfg.subprotocol = out.response->header.Get("Sec-WebSocket-Protocol");
  cfg.rwc = std::move(body);
  cfg.copts = *copts;
  cfg.flateThreshold = opts.CompressionThreshold;
  out.conn = std::make_shared<Conn>(std::move(cfg));
  return out;
}

}  // namespace websocket

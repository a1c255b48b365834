#include "vorlasdk/core.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <tuple>

#include "platform/base/format.h"
#include "platform/base/utf8.h"
#include "platform/otel/httpconv.h"
#include "platform/otel/propagation.h"
#include "vorlad/tracing/tracing.h"
#include "vorlasdk/mask.h"
#include "vorlasdk/mime.h"

namespace vorlasdk {
namespace http = platform::http;
namespace otel = platform::otel;

namespace {

// Propagation straight into a request's headers.
class HeaderCarrier final : public otel::TextMapCarrier {
 public:
  explicit HeaderCarrier(http::Header* h) : h_(h) {}
  std::string Get(std::string_view key) const override { return h_->Get(key); }
  void Set(std::string_view key, std::string_view value) override { h_->Set(key, value); }
  std::vector<std::string> Keys() const override {
    std::vector<std::string> out;
    for (const auto& [k, v] : h_->fields()) out.push_back(k);
    return out;
  }

 private:
  http::Header* h_;
};

bool Loggable(const std::string& media_type) {
  static const std::string kTypes[] = {"application/json", "text/plain", "text/html"};
  for (const auto& t : kTypes) {
    if (media_type == t) return true;
  }
  return false;
}

bool ValidMethod(std::string_view m) {
  if (m.empty()) return false;
  for (char c : m) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

// A body that gives `head` first, then the rest of `rest`.
class PrefixedReader final : public http::Reader {
 public:
  PrefixedReader(std::string head, std::shared_ptr<http::Reader> rest)
      : head_(std::move(head)), rest_(std::move(rest)) {}
  platform::Result<size_t> Read(char* p, size_t n) override {
    if (pos_ < head_.size()) {
      size_t k = std::min(n, head_.size() - pos_);
      std::memcpy(p, head_.data() + pos_, k);
      pos_ += k;
      return k;
    }
    return rest_->Read(p, n);
  }
  platform::Error Close() override { return rest_->Close(); }

 private:
  std::string head_;
  size_t pos_ = 0;
  std::shared_ptr<http::Reader> rest_;
};

// What of an answer's body the logs and dumps show: at most
// kMaxLoggedBodyBytes, cut on a character boundary ("..." after a cut). The
// body is replaced by one that gives every byte again, so the caller reads
// the whole answer however long it is.
platform::Result<std::string> KeepForLogs(http::Response& res) {
  std::string head;
  char buf[32 * 1024];
  bool eof = false;
  while (head.size() <= kMaxLoggedBodyBytes) {
    auto n = res.body->Read(buf, sizeof buf);
    if (!n) {
      res.body->Close().IgnoreError();  // failing already
      return n.error();
    }
    if (*n == 0) {
      eof = true;
      break;
    }
    head.append(buf, *n);
  }
  std::string shown = head.size() <= kMaxLoggedBodyBytes
                          ? head
                          : std::string(platform::CutUTF8(head, kMaxLoggedBodyBytes)) + "...";
  if (eof) {
    if (platform::Error e = res.body->Close()) return platform::Errorf("close response body: %w", e);
    res.body = std::make_shared<http::BytesReader>(std::move(head));
  } else {
    res.body = std::make_shared<PrefixedReader>(std::move(head), res.body);
  }
  return shown;
}

// A path that a reference parse would take as it is: absolute ("/", not
// "//"), of unreserved bytes and "/" only, with no "." or ".." segment (no
// "/." at all), and an optional query of printable bytes but "#".
bool SimpleAbsolutePath(std::string_view p) {
  if (p.empty() || p[0] != '/' || (p.size() > 1 && p[1] == '/')) return false;
  size_t i = 0;
  for (; i < p.size() && p[i] != '?'; i++) {
    char c = p[i];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '-' ||
              c == '_' || c == '~' || (c == '.' && p[i - 1] != '/');
    if (!ok) return false;
  }
  for (; i < p.size(); i++) {
    if (p[i] <= 0x20 || p[i] >= 0x7f || p[i] == '#') return false;
  }
  return true;
}

struct SpanEnder {
  otel::Span& span;
  ~SpanEnder() { span.End(); }
};

platform::Error ResolveInto(const http::URL& base, std::string_view path, http::URL* out) {
  // Most paths are a plain absolute path, perhaps with a query: taken as
  // they are, without parsing the reference and resolving it.
  if (base.opaque.empty() && SimpleAbsolutePath(path)) {
    size_t q = path.find('?');
    out->scheme = base.scheme;
    out->user = base.user;
    out->host = base.host;
    out->has_authority = base.has_authority;
    out->path.assign(path.substr(0, q));
    if (q != std::string_view::npos) {
      out->raw_query.assign(path.substr(q + 1));
      out->force_query = out->raw_query.empty();
    }
    return platform::Error();
  }
  auto ref = http::URL::Parse(path);
  if (!ref) return platform::Errorf("parse url: %w", ref.error());
  *out = base.ResolveReference(*ref);
  return platform::Error();
}

// The answer's half of a call: the dumps, the span's status and the log
// entry; an error when a dump cannot be written or the body not kept.
platform::Error FinishCall(const ClientCore& core, http::Response& res, otel::Span& span, bool log_bodies,
                           const marl::Logger* log, const platform::Context& logctx, const std::string& logged_req_body,
                           const std::vector<std::string>& secret_headers) {
  const auto& PlainLogger = core.PlainLogger;
  if (PlainLogger) {
    std::string dump = http::DumpRequest(res, logged_req_body, log_bodies, secret_headers);
    if (platform::Error e = PlainLogger->Write(prefixLines("http --> ", dump))) {
      res.body->Close().IgnoreError();  // failing already
      return platform::Errorf("dump request: %w", e);
    }
  }

  std::string resp_kept;
  bool resp_in_memory = false;
  if (PlainLogger) {
    std::string dumped_body;
    if (log_bodies) {
      auto head = KeepForLogs(res);
      if (!head) return platform::Errorf("dump response: %w", head.error());
      resp_kept = std::move(*head);
      resp_in_memory = true;
      dumped_body = res.request.Redact(MaskCredentialFields(resp_kept));
    }
    std::string dump = http::DumpResponse(res, dumped_body, log_bodies, secret_headers);
    if (platform::Error e = PlainLogger->Write(prefixLines("http <-- ", dump))) {
      res.body->Close().IgnoreError();  // failing already
      return platform::Errorf("dump response: %w", e);
    }
  }
  if (span.IsRecording()) otel::SetHTTPClientResponse(span, res.status_code);

  std::string logged_resp_body;
  if (log_bodies && Loggable(parseMimeType(res.header.Get("Content-Type")))) {
    if (!resp_in_memory) {
      auto head = KeepForLogs(res);
      if (!head) return platform::Errorf("copy response body for logs: %w", head.error());
      resp_kept = std::move(*head);
    }
    logged_resp_body = res.request.Redact(MaskCredentialFields(resp_kept));
  }
  if (log) {
    const std::string trace_id = res.header.Get("X-Trace-Id");
    const std::string span_id = res.header.Get("X-Span-Id");
    const int status = res.status_code;
    vorlad::tracing::RunWithoutSpan(logctx, [&](const platform::Context& c) {
      (void)log->Debug(c, "sdk response", "status", status, "body", logged_resp_body, "trace_id", trace_id, "span_id",
                       span_id);
    });
  }
  return platform::Error();
}

}  // namespace

marl::Logger ClientCore::Logger() const {
  std::shared_lock<std::shared_mutex> l(mu);
  return logger;
}
void ClientCore::SetLogger(marl::Logger l) {
  std::unique_lock<std::shared_mutex> w(mu);
  logger = std::move(l);
}
bool ClientCore::LogBodies() const {
  std::shared_lock<std::shared_mutex> l(mu);
  return logBodies;
}
void ClientCore::SetLogBodies(bool on) {
  std::unique_lock<std::shared_mutex> w(mu);
  logBodies = on;
}
std::string ClientCore::SessionToken() const {
  std::shared_lock<std::shared_mutex> l(mu);
  return sessionToken;
}
void ClientCore::SetSessionToken(std::string token) {
  std::unique_lock<std::shared_mutex> w(mu);
  sessionToken = std::move(token);
}

std::string prefixLines(std::string_view prefix, std::string_view data) {
  std::string out;
  out.reserve(data.size() * 2);
  while (true) {
    size_t nl = data.find('\n');
    out.append(prefix);
    out.append(data.substr(0, nl));
    out.push_back('\n');
    if (nl == std::string_view::npos) break;
    data.remove_prefix(nl + 1);
  }
  return out;
}

platform::Result<http::Response> ClientCore::Request(const platform::Context& ctx, std::string_view method,
                                                     std::string_view path, Body body, std::vector<RequestOption> opts,
                                                     std::source_location caller) const {
  // Under a context whose spans record nothing (no tracing configured) a
  // child span would be a non-recording copy of the parent's identity: the
  // call keeps the caller's context, which carries the same identity.
  otel::Span span;
  std::optional<platform::Context> span_ctx;
  if (ctx && HTTPClient && otel::SpanFromContext(ctx).TracerProvider() != otel::NoopTracerProvider()) {
    auto started = vorlad::tracing::StartSpanWithName(ctx, vorlad::tracing::FuncNameSkip(0, caller));
    span_ctx.emplace(std::move(std::get<0>(started)));
    span = std::move(std::get<1>(started));
  }
  const platform::Context& sctx = span_ctx ? *span_ctx : ctx;
  SpanEnder ender{span};

  // What the answer's half needs of the request's half.
  bool log_bodies = false;
  std::optional<marl::Logger> log;  // set when debug entries reach a sink
  platform::Context logctx;
  std::string logged_req_body;
  std::vector<std::string> secret_headers;

  // The answer is built in place and every later failure replaces it, so
  // that it is returned without a copy.
  platform::Result<http::Response> res = [&]() -> platform::Result<http::Response> {
    if (!ctx) return platform::New("context should not be nil");
    if (!HTTPClient) return platform::New("create request: the client has no HTTP client");
    http::Request req;
    if (platform::Error e = ResolveInto(URL, path, &req.url)) return e;

    if (body.encode_error()) return platform::Errorf("encode body: %w", body.encode_error());
    std::string token;
    {
      std::shared_lock<std::shared_mutex> l(mu);
      log_bodies = logBodies;
      token = sessionToken;
      // The logger drops debug entries before any sink sees them when it
      // has no sink or a higher level; then it is not copied and the lines
      // are not built at all.
      if (!logger.sinks().empty() && logger.level() <= marl::LevelDebug) log.emplace(logger);
    }
    const bool has_body = body.kind() != Body::Kind::kNone;
    std::string kept;  // the request bytes, when held in memory and logged
    // Credentials of the body (a password, a key) are masked like the token
    // wherever the server echoes them.
    std::vector<std::string> body_secrets;
    if (body.kind() == Body::Kind::kBytes || body.kind() == Body::Kind::kJSON) {
      body_secrets = CredentialValues(body.bytes());
      if (log_bodies) kept = body.bytes();
      req.SetBody(body.take_bytes());
    } else if (body.kind() == Body::Kind::kStream) {
      if (log_bodies) {
        auto all = http::ReadAll(*body.stream());
        if (!all) return platform::Errorf("read request body: %w", all.error());
        kept = std::move(*all);
        if (!kept.empty()) body_secrets = CredentialValues(kept);
        req.SetBody(kept);
      } else {
        req.body = body.stream();
        req.content_length = -1;
      }
    }

    if (!ValidMethod(method)) {
      return platform::Errorf("create request: %w",
                              platform::Errorf("net/http: invalid method %q", std::string(method)));
    }
    req.method.assign(method);

    const std::string_view token_header = SessionTokenHeader.empty() ? kSessionTokenHeader
                                                                     : std::string_view(SessionTokenHeader);
    req.header.Reserve(2 + opts.size());
    // The header is empty still: adding is setting.
    req.header.Add(token_header, token);
    if (!token.empty() || !body_secrets.empty()) {
      req.secrets.reserve(body_secrets.size() + 1);
      if (!token.empty()) req.secrets.push_back(std::move(token));
      for (auto& secret : body_secrets) req.secrets.push_back(std::move(secret));
    }
    if (has_body) req.header.Set("Content-Type", "application/json");
    for (const auto& opt : opts) {
      if (opt) opt(req);
    }

    // A span that records nothing (the default, no-op provider) would drop
    // the attributes; skip building them.
    if (span.IsRecording()) span.SetAttributes(otel::HTTPClientRequestAttributes(req.method, req.DisplayURL()));
    if (Trace) {
      HeaderCarrier carrier(&req.header);
      otel::GetTextMapPropagator()->Inject(sctx, carrier);
    }

    if (log || PlainLogger) logged_req_body = req.Redact(MaskCredentialFields(kept));
    if (log) {
      logctx = marl::With(sctx, marl::Map{marl::Field("method", req.method), marl::Field("url", req.DisplayURL())});
      vorlad::tracing::RunWithoutSpan(
          logctx, [&](const platform::Context& c) { (void)log->Debug(c, "sdk request", "body", logged_req_body); });
    }
    if (PlainLogger) {
      secret_headers.push_back(http::CanonicalHeaderKey(token_header));
      req.capture_head = true;
    }
    return HTTPClient->Do(sctx, std::move(req));
  }();
  if (!res) return res;

  if (platform::Error e = FinishCall(*this, *res, span, log_bodies, log ? &*log : nullptr, logctx, logged_req_body,
                                     secret_headers)) {
    res = std::move(e);
  }
  return res;
}

}  // namespace vorlasdk

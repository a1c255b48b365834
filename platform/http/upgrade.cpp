/*
 * Performs an HTTP/1.1 upgrade request over a raw connection and follows redirects itself. Do
 * prepares the headers, credentials and cookies of each hop and calls RoundTrip, which writes the
 * head, parses the answer and either reads a bounded body or hands the stream over on a 101. One
 * context, with the optional timeout, spans all hops. While a hop runs, a Closer shared with the
 * context's callback and the body timer can close the connection to end a blocked call; it must be
 * disarmed before the connection changes owner.
 */
#include "platform/http/upgrade.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/base/encoding.h"
#include "platform/base/format.h"
#include "platform/base/strings.h"
#include "platform/base/sync.h"

namespace platform::http {

namespace {

constexpr size_t kMaxHeadBytes = 1 << 20;
constexpr int kMaxRedirects = 10;

std::string_view TrimOWS(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool Secure(const URL& u) { return u.scheme == "https" || u.scheme == "wss"; }

// A port in the URL wins; otherwise 443 for https and wss, 80 for the rest.
uint16_t EffectivePort(const URL& u) {
  std::string p = u.Port();
  if (!p.empty()) return static_cast<uint16_t>(std::stoi(p));
  return Secure(u) ? 443 : 80;
}

// Closes a connection from a context's or a timer's callback; Disarm makes
// sure no callback touches the connection once the caller moves on.
struct Closer {
  // Held during Close as well, so Disarm waits for a Fire in progress, and a later Fire finds `c`
  // null.
  std::mutex mu;
  net::Conn* c = nullptr;
  bool fired = false;
  void Fire() {
    std::lock_guard<std::mutex> l(mu);
    if (c) {
      fired = true;
      c->Close().IgnoreError();  // the interrupted call reports it
    }
  }
  // Returns whether a callback closed the connection before this call.
  bool Disarm() {
    std::lock_guard<std::mutex> l(mu);
    c = nullptr;
    return fired;
  }
};

// Reads the answer's head; the bytes after it are left in *rest.
Result<Response> ReadHead(net::Conn& conn, std::string* rest) {
  std::string buf;
  size_t end;
  char chunk[4096];
  size_t scanned = 0;
  for (;;) {
    end = buf.find("\r\n\r\n", scanned);
    if (end != std::string::npos) break;
    // The blank line may be split between two reads, so the next search starts three bytes back:
    // with 100 bytes ending in "\r\n\r" it resumes at 97. Earlier bytes are not scanned again.
    scanned = buf.size() < 3 ? 0 : buf.size() - 3;
    if (buf.size() > kMaxHeadBytes) return New("net/http: server response headers exceeded 1048576 bytes");
    auto n = conn.Read(chunk, sizeof chunk);
    if (!n) {
      // A stream that ends before the first byte is a plain EOF; one that ends inside the head is
      // an unexpected EOF.
      if (n.error() == net::ErrEOF()) return buf.empty() ? net::ErrEOF() : net::ErrUnexpectedEOF();
      return n.error();
    }
    buf.append(chunk, *n);
  }
  *rest = buf.substr(end + 4);
  return ParseResponseHead(std::string_view(buf.data(), end));
}

// Reads at most `limit` body bytes: by Content-Length, chunked, or until the
// stream ends. Errors end the body quietly, it is only informative.
std::string ReadBody(net::Conn& conn, const Response& resp, std::string pre, size_t limit) {
  int s = resp.status_code;
  // Answers with these codes carry no body, whatever their headers say.
  if (s / 100 == 1 || s == 204 || s == 304) return {};
  std::string raw = std::move(pre);
  std::string te = resp.header.Get("Transfer-Encoding");
  bool chunked = te.find("chunked") != std::string::npos;
  long long want = -1;
  // Content-Length counts only when the body is not chunked. Without it `want` stays -1, and
  // reading goes on to the limit or the end of the stream.
  if (!chunked && resp.header.Has("Content-Length")) want = std::atoll(resp.header.Get("Content-Length").c_str());
  // Chunk sizes and line ends take up room in `raw` too, so a chunked body gets 64 KiB on top of
  // the limit; the decoded body is cut to the limit at the end.
  size_t raw_limit = chunked ? limit + 64 * 1024 : limit;
  char chunk[4096];
  while (raw.size() < raw_limit && (want < 0 || static_cast<long long>(raw.size()) < want)) {
    auto n = conn.Read(chunk, sizeof chunk);
    if (!n) break;
    raw.append(chunk, *n);
    if (chunked && raw.find("\r\n0\r\n") != std::string::npos) break;
    // An empty chunked body starts with its zero-size chunk, which has no CRLF before it for the
    // search above to find.
    if (chunked && raw.rfind("0\r\n", 0) == 0) break;
  }
  if (!chunked) {
    // The bytes read along with the head may already run past the declared length.
    if (want >= 0 && static_cast<long long>(raw.size()) > want) raw.resize(static_cast<size_t>(want));
    if (raw.size() > limit) raw.resize(limit);
    return raw;
  }
  std::string body;
  size_t pos = 0;
  // Decodes the chunks. For "5\r\nhello\r\n0\r\n\r\n" the size line ends at 1, the data starts at
  // 3, and `pos` moves to 10, where the size 0 ends the loop.
  while (pos < raw.size() && body.size() < limit) {
    size_t le = raw.find("\r\n", pos);
    if (le == std::string::npos) break;
    size_t len = std::strtoul(raw.substr(pos, le - pos).c_str(), nullptr, 16);
    if (len == 0) break;
    pos = le + 2;
    // A chunk cut short gives the bytes that arrived. `pos` is at most raw.size(), since the CRLF
    // before it was found, so the subtraction cannot wrap.
    size_t take = std::min(len, raw.size() - pos);
    body.append(raw, pos, take);
    if (take < len) break;
    pos += len + 2;
  }
  if (body.size() > limit) body.resize(limit);
  return body;
}

// One request on a fresh connection.
Result<Response> RoundTrip(const Context& ctx, const UpgradeClient::Options& o, const Request& req,
                           const std::vector<Cookie>& cookies) {
  // The head is complete before the connection is opened, so a field that
  // cannot go on the wire costs no connection.
  ASSIGN_OR_RETURN(std::string head, WriteRequestHead(req, cookies));
  const URL& u = req.url;
  net::TLSConfig tls{.ca_file = o.transport.ca_file, .server_name = ""};
  Result<std::unique_ptr<net::Conn>> dialed = Secure(u) ? net::DialTLS(ctx, u.Hostname(), EffectivePort(u), tls)
                                                        : net::DialTCP(ctx, u.Hostname(), EffectivePort(u));
  if (!dialed) return dialed.error();
  std::unique_ptr<net::Conn> conn = std::move(*dialed);
  // Shared with the callbacks, so one that runs late still finds a live Closer after this function
  // has returned.
  auto closer = std::make_shared<Closer>();
  closer->c = conn.get();
  auto stop = AfterFunc(ctx, [closer] { closer->Fire(); });
  std::string rest;
  auto w = conn->Write(head.data(), head.size());
  Result<Response> resp = w ? ReadHead(*conn, &rest) : Result<Response>(w.error());
  if (resp && resp->status_code != 101) {
    // When the timer fires, the closed connection ends ReadBody, and the answer is returned with
    // the part of the body that came in time.
    Timer t = Timer::AfterFunc(o.body_timeout, [closer] { closer->Fire(); });
    resp->body = std::make_shared<BytesReader>(ReadBody(*conn, *resp, std::move(rest), o.max_body));
    t.Stop();
  }
  stop();
  // Has to come before `conn` is moved or closed below, since the Closer only borrows the pointer.
  bool interrupted = closer->Disarm();
  // The context's error replaces the read or write error it caused. A 101 is given up too, as its
  // stream is already closed; another answer is kept, perhaps with a shorter body.
  if (interrupted && ctx && ctx.IsDone() && (!resp || resp->status_code == 101)) return ctx.Err();
  if (!resp) return resp.error();
  if (resp->status_code == 101) {
    resp->conn = net::WithPrefix(std::move(rest), std::move(conn));
  } else {
    conn->Close().IgnoreError();  // the answer is complete; nothing more is read
  }
  return resp;
}

bool IsRedirect(int code) { return code == 301 || code == 302 || code == 303 || code == 307 || code == 308; }

// "Basic" credentials from the URL's user information.
Result<std::string> BasicAuth(const std::string& userinfo) {
  size_t colon = userinfo.find(':');
  // Split first and unescaped after, so an escaped colon (%3A) is not taken for the separator.
  // Without a colon the whole text is the user and the password is empty.
  ASSIGN_OR_RETURN(std::string user, PathUnescape(userinfo.substr(0, colon)));
  std::string pass;
  if (colon != std::string::npos) {
    ASSIGN_OR_RETURN(pass, PathUnescape(userinfo.substr(colon + 1)));
  }
  return "Basic " + Base64Encode(user + ":" + pass);
}

}  // namespace

Result<Response> ParseResponseHead(std::string_view head) {
  Response resp;
  // Without a CRLF the whole head is the status line and the field loop below does not run.
  size_t eol = head.find("\r\n");
  std::string_view line = head.substr(0, eol);
  size_t sp = line.find(' ');
  if (sp == std::string_view::npos || line.substr(0, 5) != "HTTP/") {
    return Errorf("malformed HTTP response %q", line);
  }
  resp.proto = std::string(line.substr(0, sp));
  resp.status = std::string(TrimOWS(line.substr(sp + 1)));
  // The reason phrase may be missing: "HTTP/1.0 200" passes, while "HTTP/1.1 2" is too short and
  // fails.
  std::string_view code = std::string_view(resp.status).substr(0, 3);
  if (code.size() != 3 || !std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return Errorf("malformed HTTP status code %q", code);
  }
  resp.status_code = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
  while (eol != std::string_view::npos) {
    size_t next = head.find("\r\n", eol + 2);
    std::string_view h = head.substr(eol + 2, next == std::string_view::npos ? std::string_view::npos : next - eol - 2);
    eol = next;
    if (h.empty()) continue;
    size_t colon = h.find(':');
    if (colon == std::string_view::npos || colon == 0) return Errorf("malformed MIME header line: %s", h);
    resp.header.Add(TrimOWS(h.substr(0, colon)), TrimOWS(h.substr(colon + 1)));
  }
  return resp;
}

Result<std::string> WriteRequestHead(const Request& req, const std::vector<Cookie>& cookies) {
  const std::string& host = req.host.empty() ? req.url.host : req.host;
  // The explicit length 3 keeps the NUL in the set; a plain literal would end before it.
  if (host.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
    return New("http: invalid Host header");
  }
  std::string out = req.method + " " + req.url.RequestURI() + " HTTP/1.1\r\n";
  out += "Host: " + host + "\r\n";
  for (const auto& [name, value] : req.header.fields()) {
    // Host is already written above, and a second one would contradict it.
    if (name == "Host") continue;
    RETURN_IF_ERROR(ValidateHeaderField(name, value));
    out += name + ": " + value + "\r\n";
  }
  if (!cookies.empty()) {
    std::string line;
    for (const auto& c : cookies) {
      if (!line.empty()) line += "; ";
      line += c.name + "=" + c.value;
    }
    // Checks the joined line, so names and values are covered at once.
    if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      return New("net/http: invalid cookie value");
    }
    out += "Cookie: " + line + "\r\n";
  }
  out += "\r\n";
  return out;
}

Result<Response> UpgradeClient::Do(const Context& parent, Request req) const {
  Context ctx = parent ? parent : Context::Background();
  CancelFunc cancel = [] {};
  // Set once before the loop, so all redirects share a single time limit.
  if (opts_.timeout.count() > 0) std::tie(ctx, cancel) = WithTimeout(ctx, opts_.timeout);
  auto fail = [&](const Request& r, const Error& e) -> Error {
    cancel();
    return Errorf("Get %q: %w", r.DisplayURL(), e);
  };
  for (const auto& [name, value] : opts_.transport.default_header.fields()) {
    if (!req.header.Has(name)) req.header.Add(name, value);
  }
  auto policy = std::make_shared<const CredentialPolicy>(opts_.transport.Credentials());
  // A copy, because `req` is replaced on each redirect while trust is still measured against the
  // first URL.
  const URL first = req.url;
  std::vector<Request> via;
  for (;;) {
    const URL& u = req.url;
    if (u.scheme != "http" && u.scheme != "https" && u.scheme != "ws" && u.scheme != "wss") {
      return fail(req, Errorf("unsupported protocol scheme %q", u.scheme));
    }
    if (u.Hostname().empty()) return fail(req, New("http: no Host in request URL"));
    // Credentials travel only to the host first asked, and never from
    // https down to http.
    bool trusted = AsciiLower(u.Hostname()) == AsciiLower(first.Hostname()) && !(Secure(first) && !Secure(u));
    // The Authorization made from the URL below goes into this copy only, so `req`, and with it
    // the next hop, does not inherit it.
    Request sent = req;
    if (!trusted) {
      std::vector<std::string> drop;
      for (const auto& kv : sent.header.fields()) {
        if (policy->IsCredential(kv.first)) drop.push_back(kv.first);
      }
      for (const auto& n : drop) sent.header.Del(n);
      // Dropped from `req` as well, so these headers do not come back if a later hop returns to
      // the first host.
      req.header = sent.header;
    }
    if (!u.user.empty() && !sent.header.Has("Authorization")) {
      auto auth = BasicAuth(u.user);
      if (!auth) return fail(req, auth.error());
      sent.header.Add("Authorization", *auth);
    }
    std::vector<Cookie> cookies;
    if (trusted && opts_.transport.jar) cookies = opts_.transport.jar->Cookies(u);
    auto resp = RoundTrip(ctx, opts_, sent, cookies);
    if (!resp) return fail(req, resp.error());
    resp->request = req;
    resp->credentials = policy;
    if (!IsRedirect(resp->status_code) || !resp->header.Has("Location")) {
      // RoundTrip has disarmed its Closer by now, so this cancel does not close the stream of a
      // 101.
      cancel();
      return resp;
    }
    std::string location = resp->header.Get("Location");
    auto loc = URL::Parse(location);
    if (!loc) return fail(req, Errorf("failed to parse Location header %q: %w", location, loc.error()));
    via.push_back(req);
    Request next = req;
    next.url = req.url.ResolveReference(*loc);
    // The display text belonged to the previous URL.
    next.display_url.clear();
    if (AsciiLower(next.url.Hostname()) != AsciiLower(u.Hostname())) next.host.clear();
    // `via` already counts the hop just answered: the tenth redirect gives 10 and passes, the
    // eleventh gives 11 and fails. The limit holds with a check_redirect too.
    if (via.size() > static_cast<size_t>(kMaxRedirects)) return fail(next, New("stopped after 10 redirects"));
    if (opts_.check_redirect) {
      // The check may change `next`; the scheme, host and credential rules at the top of the loop
      // then apply to what it left.
      if (Error e = opts_.check_redirect(next, via); e) return fail(next, e);
    }
    req = std::move(next);
  }
}

}  // namespace platform::http

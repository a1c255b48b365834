/*
 * Sends each request on a fresh connection and follows redirects until an answer is final. Do
 * merges the default headers, decides on every hop whether credentials go along, and calls
 * RoundTrip, which dials, writes the request and reads the head, then a bounded body unless the
 * answer is 101. A Closer shared with the context's callback and the body timer turns their firing
 * into a closed connection, which unblocks the call under way. On 101 the connection leaves inside
 * the response, with bytes read past the head put back in front.
 */
#include "platform/net/upgrade.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>

#include "platform/base/format.h"
#include "platform/base/sync.h"

namespace platform::net {

namespace {

constexpr size_t kMaxHeadBytes = 1 << 20;
constexpr int kMaxRedirects = 10;

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return std::string(s.substr(b, e - b));
}

bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Closes a connection from a context's or a timer's callback; Disarm makes
// sure no callback touches the connection once the caller moves on.
struct Closer {
  // Guards c and fired. Fire holds it during the close, so Disarm waits for a close in progress
  // and the connection cannot be destroyed under it.
  std::mutex mu;
  Conn* c = nullptr;
  bool fired = false;
  void Fire() {
    std::lock_guard<std::mutex> l(mu);
    if (c) {
      fired = true;
      c->Close();
    }
  }
  bool Disarm() {
    std::lock_guard<std::mutex> l(mu);
    c = nullptr;
    return fired;
  }
};

// Builds the whole head before the single Write, so a rejected header or cookie leaves nothing on
// the wire.
Error WriteRequest(Conn& conn, const Request& req, const std::vector<Cookie>& cookies) {
  std::string out = req.method + " " + req.url.path_query + " HTTP/1.1\r\n";
  out += "Host: " + (req.host.empty() ? req.url.HostPort() : req.host) + "\r\n";
  for (const auto& [name, values] : req.header.map()) {
    // The Host line is already written above; a map entry would send it twice.
    if (name == "Host") continue;
    for (const auto& v : values) {
      // A line break inside a value would end the header early and turn the remainder into a
      // header of its own.
      if (v.find_first_of("\r\n") != std::string::npos || name.find_first_of("\r\n: ") != std::string::npos) {
        return Errorf("net/http: invalid header field %q", name);
      }
      out += name + ": " + v + "\r\n";
    }
  }
  if (!cookies.empty()) {
    std::string line;
    for (const auto& c : cookies) {
      if (!line.empty()) line += "; ";
      line += c.name + "=" + c.value;
    }
    if (line.find_first_of("\r\n") != std::string::npos) return New("net/http: invalid cookie value");
    out += "Cookie: " + line + "\r\n";
  }
  out += "\r\n";
  auto w = conn.Write(out.data(), out.size());
  return w ? Error() : w.error();
}

// Reads the answer's head; the bytes after it are left in *rest.
Result<Response> ReadHead(Conn& conn, std::string* rest) {
  std::string buf;
  size_t end;
  char chunk[4096];
  for (;;) {
    // Searches the whole buffer each time, because the blank line may be split between two reads.
    end = buf.find("\r\n\r\n");
    if (end != std::string::npos) break;
    // Tested before a read, so the buffer can exceed the limit by at most one chunk of 4096 bytes.
    if (buf.size() > kMaxHeadBytes) return New("net/http: server response headers exceeded 1048576 bytes");
    auto n = conn.Read(chunk, sizeof chunk);
    if (!n) {
      // An end before the first byte is a plain EOF; after that the head was cut short.
      if (n.error() == ErrEOF()) return buf.empty() ? ErrEOF() : ErrUnexpectedEOF();
      return n.error();
    }
    buf.append(chunk, *n);
  }
  *rest = buf.substr(end + 4);
  // A view into buf, which must stay unchanged while head is in use. It stops before the blank
  // line, so the last header has no line break after it.
  std::string_view head(buf.data(), end);
  Response resp;
  size_t eol = head.find("\r\n");
  std::string_view line = head.substr(0, eol);
  size_t sp = line.find(' ');
  if (sp == std::string_view::npos || line.substr(0, 5) != "HTTP/") {
    return Errorf("malformed HTTP response %q", line);
  }
  resp.proto = std::string(line.substr(0, sp));
  resp.status = Trim(line.substr(sp + 1));
  std::string_view code = std::string_view(resp.status).substr(0, 3);
  // Three digits are required here, so the stoi below cannot throw.
  if (code.size() != 3 || !std::all_of(code.begin(), code.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
    return Errorf("malformed HTTP status code %q", code);
  }
  resp.status_code = std::stoi(std::string(code));
  // eol is the line break before the next header. For "HTTP/1.1 101 OK\r\nA: b" it is 15, the
  // header starts at 17, next is npos, and the loop ends after "A: b".
  while (eol != std::string_view::npos) {
    size_t next = head.find("\r\n", eol + 2);
    std::string_view h = head.substr(eol + 2, next == std::string_view::npos ? std::string_view::npos : next - eol - 2);
    eol = next;
    if (h.empty()) continue;
    size_t colon = h.find(':');
    if (colon == std::string_view::npos || colon == 0) return Errorf("malformed MIME header line: %s", h);
    resp.header.Add(Trim(h.substr(0, colon)), Trim(h.substr(colon + 1)));
  }
  return resp;
}

// Reads at most `limit` body bytes: by Content-Length, chunked, or until the
// stream ends. Errors end the body quietly, it is only informative.
std::string ReadBody(Conn& conn, const Response& resp, std::string pre, size_t limit) {
  int s = resp.status_code;
  // These answers have no body; a read would only wait for the peer to close or the timer to fire.
  if (s / 100 == 1 || s == 204 || s == 304) return {};
  std::string raw = std::move(pre);
  std::string te = resp.header.Get("Transfer-Encoding");
  bool chunked = te.find("chunked") != std::string::npos;
  // -1 stands for an unknown length: read until the stream ends or the limit is reached.
  long long want = -1;
  if (!chunked && resp.header.Has("Content-Length")) want = std::atoll(resp.header.Get("Content-Length").c_str());
  // Chunk sizes and line breaks take room in raw too, so the raw bytes get 64 KiB on top of the
  // body limit.
  size_t raw_limit = chunked ? limit + 64 * 1024 : limit;
  char chunk[4096];
  while (raw.size() < raw_limit && (want < 0 || static_cast<long long>(raw.size()) < want)) {
    auto n = conn.Read(chunk, sizeof chunk);
    if (!n) break;
    raw.append(chunk, *n);
    if (chunked && raw.find("\r\n0\r\n") != std::string::npos) break;
    if (chunked && raw.rfind("0\r\n", 0) == 0) break;
  }
  if (!chunked) {
    if (want >= 0 && static_cast<long long>(raw.size()) > want) raw.resize(want);
    if (raw.size() > limit) raw.resize(limit);
    return raw;
  }
  std::string body;
  size_t pos = 0;
  while (pos < raw.size() && body.size() < limit) {
    size_t le = raw.find("\r\n", pos);
    if (le == std::string::npos) break;
    // strtoul stops at the first character that is not a hex digit, so "1a;x" gives 26.
    size_t len = std::strtoul(raw.substr(pos, le - pos).c_str(), nullptr, 16);
    if (len == 0) break;
    pos = le + 2;
    // The last chunk may be incomplete when reading stopped early; min keeps what arrived.
    body.append(raw, pos, std::min(len, raw.size() - pos));
    // Skips the data and its line break. In "5\r\nhello\r\n0\r\n" pos goes from 3 to 10, where the
    // zero size ends the loop.
    pos += len + 2;
  }
  if (body.size() > limit) body.resize(limit);
  return body;
}

// One request on a fresh connection.
Result<Response> RoundTrip(const Context& ctx, const UpgradeClient::Options& o, const Request& req,
                           const std::vector<Cookie>& cookies) {
  const Url& u = req.url;
  Result<std::unique_ptr<Conn>> dialed =
      u.Secure() ? DialTLS(ctx, u.host, u.EffectivePort(), o.tls) : DialTCP(ctx, u.host, u.EffectivePort());
  if (!dialed) return dialed.error();
  std::unique_ptr<Conn> conn = std::move(*dialed);
  // Shared with the callbacks, so one that runs late still finds a live Closer after this function
  // has returned.
  auto closer = std::make_shared<Closer>();
  closer->c = conn.get();
  auto stop = AfterFunc(ctx, [closer] { closer->Fire(); });
  std::string rest;
  Error err = WriteRequest(*conn, req, cookies);
  Result<Response> resp = err ? Result<Response>(err) : ReadHead(*conn, &rest);
  if (resp && resp->status_code != 101) {
    // On a timeout the connection is closed, the pending read fails, and ReadBody returns what it
    // has so far.
    Timer t = Timer::AfterFunc(o.body_timeout, [closer] { closer->Fire(); });
    resp->body = ReadBody(*conn, *resp, std::move(rest), o.max_body);
    t.Stop();
  }
  stop();
  // Must come before conn is moved, closed or destroyed below, since a callback could otherwise
  // still reach it.
  bool interrupted = closer->Disarm();
  // After an interruption the read or write error only tells of a closed connection, so the
  // context's own error is reported. A non-101 answer whose head arrived is kept, even with a
  // shortened body.
  if (interrupted && ctx && ctx.IsDone() && (!resp || resp->status_code == 101)) return ctx.Err();
  if (!resp) return resp.error();
  resp->url = req.url;
  if (resp->status_code == 101) {
    resp->conn = WithPrefix(std::move(rest), std::move(conn));
  } else {
    conn->Close();
  }
  return resp;
}

bool IsRedirect(int code) { return code == 301 || code == 302 || code == 303 || code == 307 || code == 308; }

}  // namespace

// The comparison is case sensitive, so the name must be in canonical form, as the keys of a Header
// are.
bool IsCredentialHeader(std::string_view name) {
  // Comes first because "Sec-Websocket-Key" would otherwise match the "-Key" suffix and be dropped
  // on a redirect.
  if (name.substr(0, 14) == "Sec-Websocket-") return false;
  static const char* const kNames[] = {"Authorization", "Proxy-Authorization", "Cookie", "Www-Authenticate"};
  for (const char* n : kNames) {
    if (name == n) return true;
  }
  return EndsWith(name, "-Token") || EndsWith(name, "-Key") || EndsWith(name, "-Psk") ||
         EndsWith(name, "-Secret");
}

Result<Response> UpgradeClient::Do(const Context& parent, Request req) const {
  Context ctx = parent ? parent : Context::Background();
  CancelFunc cancel = [] {};
  // Set once before the loop, so one timeout covers all hops together.
  if (opts_.timeout.count() > 0) std::tie(ctx, cancel) = WithTimeout(ctx, opts_.timeout);
  auto fail = [&](const Url& u, const Error& e) -> Error {
    cancel();
    return Errorf("Get %q: %w", u.String(), e);
  };
  for (const auto& [name, values] : opts_.default_headers.map()) {
    // Has is asked once per name, so a default with several values is added whole. Merging before
    // the loop also puts default credentials under the check on each hop.
    if (!req.header.Has(name)) {
      for (const auto& v : values) req.header.Add(name, v);
    }
  }
  // A copy, because req is replaced on every redirect while later hops are still compared with the
  // first URL.
  const Url first = req.url;
  std::vector<Request> via;
  for (;;) {
    const Url& u = req.url;
    if (u.scheme != "http" && u.scheme != "https" && u.scheme != "ws" && u.scheme != "wss") {
      return fail(u, Errorf("unsupported protocol scheme %q", u.scheme));
    }
    // Credentials travel only to the host first asked, and never from
    // https down to http.
    bool trusted = u.host == first.host && !(first.Secure() && !u.Secure());
    if (!trusted) {
      // Names are collected first, as deleting during the walk would invalidate the iterator. The
      // next request is copied from req, so dropped headers stay dropped on later hops.
      std::vector<std::string> drop;
      for (const auto& kv : req.header.map()) {
        if (IsCredentialHeader(kv.first)) drop.push_back(kv.first);
      }
      for (const auto& n : drop) req.header.Del(n);
    }
    std::vector<Cookie> cookies;
    if (trusted && opts_.cookies) cookies = opts_.cookies(u);
    auto resp = RoundTrip(ctx, opts_, req, cookies);
    if (!resp) return fail(u, resp.error());
    if (!IsRedirect(resp->status_code) || !resp->header.Has("Location")) {
      // Ending the context does not close a 101 connection, since RoundTrip has already disarmed
      // its Closer.
      cancel();
      return resp;
    }
    auto next_url = ResolveReference(u, resp->header.Get("Location"));
    if (!next_url) return fail(u, Errorf("failed to parse Location header %q: %w", resp->header.Get("Location"), next_url.error()));
    via.push_back(req);
    Request next = req;
    next.url = *next_url;
    // A Host override belongs to the host it was set for; a redirect within that host keeps it.
    if (next.url.host != u.host) next.host.clear();
    // via already counts the request just answered: the tenth redirect gives 10 and is followed,
    // the eleventh gives 11 and fails. The check callback runs later and cannot lift this limit.
    if (via.size() > static_cast<size_t>(kMaxRedirects)) return fail(next.url, New("stopped after 10 redirects"));
    if (opts_.check_redirect) {
      // The callback may change next; the scheme and credential checks at the top of the loop then
      // apply to the changed request.
      if (Error e = opts_.check_redirect(next, via); e) return fail(next.url, e);
    }
    // u refers to req.url, so it must not be used for the old URL after this move.
    req = std::move(next);
  }
}

}  // namespace platform::net

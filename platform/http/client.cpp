#include "platform/http/client.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <mutex>

#include "platform/base/format.h"

namespace platform::http {
namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// "GET" -> "Get", as error texts name the operation.
std::string OpName(std::string_view method) {
  std::string out = Lower(method);
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

const Error& ErrBodyClosed() {
  static const Error e = New("http: read on closed response body");
  return e;
}

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

// What every transfer of one client shares: its options and credential
// rule, and the jar's curl share handle (cookies, DNS answers, TLS
// sessions). Slots keep it alive while they exist.
struct Shared {
  ClientOptions options;
  std::shared_ptr<const CredentialPolicy> credentials;
  CURLSH* share = nullptr;

  explicit Shared(ClientOptions o) : options(std::move(o)) {
    if (!options.transport.jar) options.transport.jar = std::make_shared<CookieJar>();
    credentials = std::make_shared<const CredentialPolicy>(options.transport.Credentials());
    share = static_cast<CURLSH*>(options.transport.jar->curl_share());
  }
};

namespace {
size_t OnHeader(char* p, size_t size, size_t n, void* ud);
size_t OnWrite(char* p, size_t size, size_t n, void* ud);
}  // namespace

// A connection slot: one multi handle (whose connection cache keeps
// connections alive between the transfers it runs) and one easy handle.
// Slots wait in the pool between transfers, so a sequence of requests finds
// its connection again.
//
// The options every transfer uses alike are set once, when the slot is
// made; a transfer sets only what is its own, and Clean takes back only
// what it set. The header list of the last transfer stays, so a sequence
// of requests with the same headers builds it once.
struct Slot {
  static size_t NoBody(char*, size_t, size_t, void*) { return 0; }

  std::shared_ptr<Shared> shared;
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  char errbuf[CURL_ERROR_SIZE] = {0};
  // The header lines `headers` was built from (AddLine).
  std::string header_key;
  curl_slist* headers = nullptr;
  // Set by the last transfer beyond the fixed options.
  bool sent_body = false;
  bool custom_method = false;
  bool no_body = false;
  bool verbose = false;

  explicit Slot(std::shared_ptr<Shared> s) : shared(std::move(s)) {
    multi = curl_multi_init();
    easy = curl_easy_init();
    // Once per handle: the handle keeps its share and cookie engine for
    // life (setting the cookie file again for every transfer leaks in curl).
    curl_easy_setopt(easy, CURLOPT_SHARE, shared->share);
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    if (!shared->options.transport.ca_file.empty()) {
      curl_easy_setopt(easy, CURLOPT_CAINFO, shared->options.transport.ca_file.c_str());
    }
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnWrite);
    // Not curl's default, which reads a FILE*: a stray read finds no body.
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, &NoBody);
  }
  // The header list for these lines (see AddLine), built again only when
  // they changed.
  curl_slist* Headers(std::string lines) {
    if (headers && lines == header_key) return headers;
    curl_slist_free_all(headers);
    headers = nullptr;
    header_key.clear();
    for (size_t pos = 0; pos + sizeof(uint32_t) <= lines.size();) {
      uint32_t len;
      std::memcpy(&len, lines.data() + pos, sizeof len);
      pos += sizeof len;
      // curl copies the line up to its first NUL, as a C string.
      curl_slist* next = curl_slist_append(headers, std::string(lines, pos, len).c_str());
      if (!next) {
        curl_slist_free_all(headers);
        headers = nullptr;
        return nullptr;
      }
      headers = next;
      pos += len;
    }
    header_key = std::move(lines);
    return headers;
  }
  // Appends one header line to `lines`, length first, so that no byte of a
  // line can be taken for the end of another.
  static void AddLine(std::string* lines, std::string_view a, std::string_view b = {}, std::string_view c = {}) {
    uint32_t len = static_cast<uint32_t>(a.size() + b.size() + c.size());
    lines->append(reinterpret_cast<const char*>(&len), sizeof len);
    lines->append(a);
    lines->append(b);
    lines->append(c);
  }
  // Clears what one transfer set and the next might not set again, keeping
  // the share, the cookie engine and the fixed options (curl_easy_reset
  // would drop them).
  void Clean() {
    if (sent_body) {
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, nullptr);
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(-1));
      curl_easy_setopt(easy, CURLOPT_READFUNCTION, &NoBody);
      curl_easy_setopt(easy, CURLOPT_READDATA, nullptr);
    }
    if (custom_method) curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, nullptr);
    // Last: setting the post fields above makes the method POST again.
    if (sent_body || no_body) curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    if (verbose) {
      curl_easy_setopt(easy, CURLOPT_VERBOSE, 0L);
      curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, nullptr);
      curl_easy_setopt(easy, CURLOPT_DEBUGDATA, nullptr);
    }
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, nullptr);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, nullptr);
    sent_body = custom_method = no_body = verbose = false;
  }
  ~Slot() {
    curl_easy_cleanup(easy);
    curl_multi_cleanup(multi);
    curl_slist_free_all(headers);
  }
};

struct Pool {
  static constexpr size_t kMaxIdle = 16;
  std::mutex mu;
  std::vector<Slot*> idle;
  bool closed = false;

  ~Pool() {
    for (Slot* s : idle) delete s;
  }
  Slot* Take(const std::shared_ptr<Shared>& shared) {
    {
      std::lock_guard<std::mutex> l(mu);
      if (!idle.empty()) {
        Slot* s = idle.back();
        idle.pop_back();
        return s;
      }
    }
    return new Slot(shared);
  }
  void Give(Slot* s) {
    {
      std::lock_guard<std::mutex> l(mu);
      if (!closed && idle.size() < kMaxIdle) {
        idle.push_back(s);
        return;
      }
    }
    delete s;
  }
};

struct Client::Impl {
  std::shared_ptr<Shared> shared;
  std::shared_ptr<Pool> pool = std::make_shared<Pool>();
};

namespace {

// One exchange of a request and an answer. There is no thread of its own:
// whoever waits for it (Do for the head, the body's reader for data) drives
// the transfer on its own thread, holding `drive`. The context's end and
// Close from another thread wake the driver through the multi handle.
struct Transfer {
  std::mutex mu;
  // Answer head.
  int status_code = 0;
  std::string status;
  std::string proto;
  Header header;
  bool head_done = false;
  std::string sent_head;
  // Answer bytes delivered and not read yet; the transfer pauses while
  // `cap` of them wait.
  std::string buf;
  size_t rpos = 0;
  size_t cap = 0;
  bool paused = false;
  // End of the transfer.
  bool finished = false;
  Error err;
  // An abort asked for by the context's end or the body's close.
  bool aborted = false;
  Error abort_err;
  bool body_closed = false;
  // Request body.
  std::shared_ptr<Reader> req_body;
  Error producer_err;
  std::function<bool()> stop_watch;

  // Held by the thread that runs curl on this transfer.
  std::mutex drive;
  Slot* slot = nullptr;  // while the transfer runs
  std::shared_ptr<Pool> pool;
  std::string url_text;

  size_t Pending() const { return buf.size() - rpos; }

  // From any thread; does not block.
  void Abort(Error e) {
    std::shared_ptr<Reader> body;
    {
      std::lock_guard<std::mutex> l(mu);
      if (finished || aborted) return;
      aborted = true;
      abort_err = e;
      if (slot) curl_multi_wakeup(slot->multi);
      body = req_body;
    }
    // A producer blocked in Read must give up; closing its reader does that.
    if (body) body->Close().IgnoreError();  // only wakes a producer still reading
  }

  // Ends the transfer (with `drive` held): hands the slot back and records
  // the outcome.
  void Finish(CURLMcode mc, CURLcode result) {
    Slot* s = slot;
    curl_multi_remove_handle(s->multi, s->easy);
    s->Clean();
    const char* errbuf = s->errbuf;
    std::shared_ptr<Reader> body;
    {
      std::lock_guard<std::mutex> l(mu);
      slot = nullptr;
      if (aborted) {
        err = abort_err;
      } else if (producer_err) {
        err = producer_err;
      } else if (mc != CURLM_OK) {
        err = New(curl_multi_strerror(mc));
      } else if (result != CURLE_OK) {
        err = New(errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(result)));
      } else if (!head_done) {
        err = New("server closed the connection without an answer");
      }
      finished = true;
      body = std::move(req_body);
    }
    pool->Give(s);
    if (stop_watch) stop_watch();
    if (body) body->Close().IgnoreError();  // only wakes a producer still reading
  }

  // Runs curl (with `drive` held) until `ready` holds or the transfer ends.
  template <class Ready>
  void Drive(Ready ready) {
    while (true) {
      bool unpause = false;
      {
        std::lock_guard<std::mutex> l(mu);
        if (finished || ready()) return;
        if (aborted) break;
        if (paused && Pending() < cap) {
          paused = false;
          unpause = true;
        }
      }
      if (unpause) curl_easy_pause(slot->easy, CURLPAUSE_CONT);
      int running = 0;
      CURLMcode mc = curl_multi_perform(slot->multi, &running);
      if (mc != CURLM_OK) return Finish(mc, CURLE_OK);
      int queued = 0;
      while (CURLMsg* msg = curl_multi_info_read(slot->multi, &queued)) {
        if (msg->msg == CURLMSG_DONE) return Finish(CURLM_OK, msg->data.result);
      }
      {
        std::lock_guard<std::mutex> l(mu);
        if (ready()) return;
        if (aborted) break;
        if (paused) continue;
      }
      mc = curl_multi_poll(slot->multi, nullptr, 0, 1000, nullptr);
      if (mc != CURLM_OK) return Finish(mc, CURLE_OK);
    }
    Finish(CURLM_OK, CURLE_ABORTED_BY_CALLBACK);
  }
};

size_t OnHeader(char* p, size_t size, size_t n, void* ud) {
  auto* t = static_cast<Transfer*>(ud);
  std::string_view line(p, size * n);
  std::lock_guard<std::mutex> l(t->mu);
  if (line.substr(0, 5) == "HTTP/") {
    // A new status line starts a new head (after 100 Continue, say).
    t->header = Header();
    std::string_view s = Trim(line);
    size_t sp = s.find(' ');
    t->proto = std::string(s.substr(0, sp));
    std::string_view rest = sp == std::string_view::npos ? std::string_view() : s.substr(sp + 1);
    t->status = std::string(rest);
    t->status_code = 0;
    for (char c : rest.substr(0, 3)) {
      if (c < '0' || c > '9') break;
      t->status_code = t->status_code * 10 + (c - '0');
    }
    if (t->proto == "HTTP/2") t->proto = "HTTP/2.0";
    return size * n;
  }
  if (Trim(line).empty()) {
    if (t->status_code >= 200 || t->status_code == 101) t->head_done = true;
    return size * n;
  }
  if ((line[0] == ' ' || line[0] == '\t') && !t->header.empty()) {
    // An obsolete folded line continues the last field.
    std::string name = t->header.fields().back().first;
    std::vector<std::string> all = t->header.Values(name);
    all.back() += " " + std::string(Trim(line));
    t->header.Del(name);
    for (auto& v : all) t->header.Add(name, v);
    return size * n;
  }
  size_t colon = line.find(':');
  if (colon != std::string_view::npos) {
    t->header.Add(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
  }
  return size * n;
}

size_t OnWrite(char* p, size_t size, size_t n, void* ud) {
  auto* t = static_cast<Transfer*>(ud);
  size_t len = size * n;
  std::lock_guard<std::mutex> l(t->mu);
  if (t->aborted) return 0;
  if (t->Pending() >= t->cap) {
    t->paused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  if (t->rpos > 0 && t->rpos >= t->buf.size() / 2) {
    t->buf.erase(0, t->rpos);
    t->rpos = 0;
  }
  t->buf.append(p, len);
  return len;
}

size_t OnRead(char* p, size_t size, size_t n, void* ud) {
  auto* t = static_cast<Transfer*>(ud);
  std::shared_ptr<Reader> body;
  {
    std::lock_guard<std::mutex> l(t->mu);
    if (t->aborted) return CURL_READFUNC_ABORT;
    body = t->req_body;
  }
  if (!body) return 0;
  auto r = body->Read(p, size * n);
  if (!r) {
    std::lock_guard<std::mutex> l(t->mu);
    if (!t->aborted) t->producer_err = r.error();
    return CURL_READFUNC_ABORT;
  }
  return *r;
}

int OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* ud) {
  if (type != CURLINFO_HEADER_OUT) return 0;
  auto* t = static_cast<Transfer*>(ud);
  std::lock_guard<std::mutex> l(t->mu);
  t->sent_head.assign(data, size);
  return 0;
}

// The answer body: hands out what arrived and drives the transfer for more.
class TransferBody : public Reader {
 public:
  explicit TransferBody(std::shared_ptr<Transfer> t) : t_(std::move(t)) {}
  ~TransferBody() override { Close().IgnoreError(); }

  Result<size_t> Read(char* p, size_t n) override {
    if (n == 0) return size_t{0};
    {
      std::lock_guard<std::mutex> l(t_->mu);
      if (t_->body_closed) return ErrBodyClosed();
      if (auto k = Take(p, n)) return k;
      if (t_->finished) return Ended();
    }
    std::lock_guard<std::mutex> d(t_->drive);
    t_->Drive([&] { return t_->Pending() > 0; });
    std::lock_guard<std::mutex> l(t_->mu);
    if (auto k = Take(p, n)) return k;
    return Ended();
  }

  Error Close() override {
    {
      std::lock_guard<std::mutex> l(t_->mu);
      if (t_->body_closed) return nullptr;
      t_->body_closed = true;
    }
    t_->Abort(ErrBodyClosed());
    // Waits for a Read under way on another thread, which the abort ends.
    std::lock_guard<std::mutex> d(t_->drive);
    if (t_->slot) t_->Drive([] { return false; });
    return nullptr;
  }

 private:
  // With mu held.
  size_t Take(char* p, size_t n) {
    size_t k = std::min(n, t_->Pending());
    if (k) {
      std::memcpy(p, t_->buf.data() + t_->rpos, k);
      t_->rpos += k;
    }
    return k;
  }
  Result<size_t> Ended() {
    if (t_->err) return t_->err;
    return size_t{0};
  }

  std::shared_ptr<Transfer> t_;
};

// Sets up `t` on its slot's handles and adds it to the slot's multi handle.
void Start(Transfer* t, const Request& req) {
  Slot* s = t->slot;
  CURL* e = s->easy;
  const ClientOptions& opt = s->shared->options;
  if (req.url.fragment.empty()) {
    t->url_text = req.url.String();
  } else {
    URL target = req.url;
    target.fragment.clear();
    t->url_text = target.String();
  }
  s->errbuf[0] = '\0';
  curl_easy_setopt(e, CURLOPT_URL, t->url_text.c_str());
  curl_easy_setopt(e, CURLOPT_HEADERDATA, t);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t);
  if (req.capture_head) {
    s->verbose = true;
    curl_easy_setopt(e, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(e, CURLOPT_DEBUGFUNCTION, &OnDebug);
    curl_easy_setopt(e, CURLOPT_DEBUGDATA, t);
  }

  std::string lines;
  lines.reserve(256);
  for (const auto& [k, v] : req.header.fields()) {
    // "Name;" is curl's way to send a header with an empty value.
    if (v.empty()) {
      Slot::AddLine(&lines, k, ";");
    } else {
      Slot::AddLine(&lines, k, ": ", v);
    }
  }
  if (!req.host.empty()) Slot::AddLine(&lines, "Host: ", req.host);
  for (const auto& [k, v] : opt.transport.default_header.fields()) {
    if (req.header.Has(k)) continue;
    if (v.empty()) {
      Slot::AddLine(&lines, k, ";");
    } else {
      Slot::AddLine(&lines, k, ": ", v);
    }
  }
  // Headers curl would add of its own accord go unless the caller set them.
  if (!req.header.Has("Accept")) Slot::AddLine(&lines, "Accept:");
  Slot::AddLine(&lines, "Expect:");

  const std::string& m = req.method;
  if (req.body) {
    s->sent_body = true;
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_READFUNCTION, &OnRead);
    curl_easy_setopt(e, CURLOPT_READDATA, t);
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.content_length));
    if (req.content_length < 0) Slot::AddLine(&lines, "Transfer-Encoding: chunked");
    if (!req.header.Has("Content-Type")) Slot::AddLine(&lines, "Content-Type:");
    if (m != "POST") {
      s->custom_method = true;
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, m.c_str());
    }
  } else if (m == "GET") {
    // The slot's state between transfers.
  } else if (m == "HEAD") {
    s->no_body = true;
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (m == "POST" || m == "PUT" || m == "PATCH") {
    // An empty body still says so: "Content-Length: 0".
    s->sent_body = true;
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE, 0L);
    if (!req.header.Has("Content-Type")) Slot::AddLine(&lines, "Content-Type:");
    if (m != "POST") {
      s->custom_method = true;
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, m.c_str());
    }
  } else {
    s->custom_method = true;
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, m.c_str());
  }
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, s->Headers(std::move(lines)));
  curl_multi_add_handle(s->multi, e);
}

// The fields of the request and the client's default fields, and the Host
// override, checked before anything goes on the wire.
Error CheckFields(const Request& req, const ClientOptions& opt) {
  RETURN_IF_ERROR(ValidateHeader(req.header));
  RETURN_IF_ERROR(ValidateHeader(opt.transport.default_header));
  if (req.host.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
    return New("http: invalid Host header");
  }
  return nullptr;
}

bool SameHostAndNoDowngrade(const URL& from, const URL& to) {
  if (Lower(from.Hostname()) != Lower(to.Hostname())) return false;
  if (from.scheme == "https" && to.scheme != "https") return false;
  return true;
}

}  // namespace

Client::Client() : Client(ClientOptions()) {}

Client::Client(ClientOptions options) : impl_(std::make_shared<Impl>()) {
  GlobalInit();
  impl_->shared = std::make_shared<Shared>(std::move(options));
}

Client::~Client() = default;

const ClientOptions& Client::options() const { return impl_->shared->options; }

Result<Response> Client::Do(const Context& ctx, Request req) const {
  if (!ctx) return New("http: nil context");
  const ClientOptions& opt = impl_->shared->options;
  URL first_url;  // taken on the first redirect: most answers have none
  bool stripped = false;
  for (int hop = 0;; hop++) {
    auto fail = [&](const Error& cause) -> Error {
      return Errorf("%s %q: %w", OpName(req.method), req.DisplayURL(), cause);
    };
    if (req.url.scheme != "http" && req.url.scheme != "https") {
      return fail(Errorf("unsupported protocol scheme %q", req.url.scheme));
    }
    if (req.url.Hostname().empty()) return fail(New("http: no Host in request URL"));
    if (Error e = CheckFields(req, opt); e) return fail(e);
    if (Error e = ctx.Err()) return fail(e);

    auto t = std::make_shared<Transfer>();
    t->cap = opt.body_buffer == 0 ? 1 : opt.body_buffer;
    t->req_body = req.body;
    t->pool = impl_->pool;
    t->slot = impl_->pool->Take(impl_->shared);
    Start(t.get(), req);
    {
      std::weak_ptr<Transfer> wt = t;
      Context c = ctx;
      t->stop_watch = AfterFunc(ctx, [wt, c] {
        if (auto tt = wt.lock()) tt->Abort(c.Err());
      });
    }

    Response resp;
    {
      std::lock_guard<std::mutex> d(t->drive);
      t->Drive([&] { return t->head_done; });
      std::lock_guard<std::mutex> l(t->mu);
      if (!t->head_done) {
        Error e = t->err;
        if (t->slot) {
          // Not reached: Drive returns early only once the head is in.
        }
        return fail(e ? e : New("no answer"));
      }
      // The head is complete and nothing reads these again: trailers
      // after a chunked body are not part of it.
      resp.status_code = t->status_code;
      resp.status = std::move(t->status);
      resp.proto = std::move(t->proto);
      resp.header = std::move(t->header);
      resp.sent_head = std::move(t->sent_head);
    }
    resp.credentials = impl_->shared->credentials;
    resp.body = std::make_shared<TransferBody>(std::move(t));
    auto answer = [&]() -> Result<Response> {
      resp.request = std::move(req);
      resp.request.body = nullptr;
      resp.request.get_body = nullptr;
      return std::move(resp);
    };

    int code = resp.status_code;
    bool redirect = code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
    if (!redirect) return answer();
    std::string location = resp.header.Get("Location");
    if (location.empty()) return answer();
    bool keep_body = code == 307 || code == 308;
    if (keep_body && req.body && !req.get_body) return answer();  // cannot send the body again
    if (hop == 0) first_url = req.url;
    if (hop >= opt.max_redirects) {
      resp.body->Close().IgnoreError();  // closing a body never fails
      return fail(Errorf("stopped after %d redirects", opt.max_redirects));
    }
    auto loc = URL::Parse(location);
    if (!loc) {
      resp.body->Close().IgnoreError();  // closing a body never fails
      return fail(Errorf("failed to parse Location header %q: %w", location, loc.error()));
    }
    // Drain a little so a short redirect body leaves the connection reusable.
    {
      char buf[4096];
      size_t total = 0;
      while (total < 65536) {
        auto n = resp.body->Read(buf, sizeof buf);
        if (!n || *n == 0) break;
        total += *n;
      }
      resp.body->Close().IgnoreError();  // closing a body never fails
    }
    Request next;
    next.url = req.url.ResolveReference(*loc);
    next.header = req.header;
    next.capture_head = req.capture_head;
    next.secrets = req.secrets;
    next.method = req.method;
    if (keep_body) {
      if (req.get_body) {
        auto b = req.get_body();
        if (!b) return fail(b.error());
        next.body = *b;
        next.content_length = req.content_length;
        next.get_body = req.get_body;
      }
    } else {
      if (code == 303 ? req.method != "HEAD" : req.method == "POST") next.method = "GET";
      next.header.Del("Content-Type");
      next.header.Del("Content-Length");
    }
    if (stripped || !SameHostAndNoDowngrade(first_url, next.url)) {
      stripped = true;
      std::vector<std::string> drop;
      for (const auto& [k, v] : next.header.fields()) {
        if (impl_->shared->credentials->IsCredential(k)) drop.push_back(k);
      }
      for (const auto& k : drop) next.header.Del(k);
    }
    req = std::move(next);
  }
}

std::vector<Cookie> Client::Cookies(const URL& u) const { return impl_->shared->options.transport.jar->Cookies(u); }

void Client::SetCookie(const URL& u, const Cookie& c) const { impl_->shared->options.transport.jar->SetCookie(u, c); }

}  // namespace platform::http

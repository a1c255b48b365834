#include "platform/http/client.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/base/format.h"
#include "platform/http/curl_lib.h"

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

// URL::Hostname without building it: only its emptiness matters here.
bool NoHostname(const URL& u) {
  std::string_view h = u.host;
  if (!h.empty() && h[0] == '[') return h.size() < 2 || h[1] == ']';
  return h.empty() || h[0] == ':';
}

// Whether two URLs name the same request target (the fragment is never
// sent).
bool SameTarget(const URL& a, const URL& b) {
  return a.scheme == b.scheme && a.host == b.host && a.path == b.path && a.raw_query == b.raw_query &&
         a.user == b.user && a.opaque == b.opaque && a.has_authority == b.has_authority &&
         a.force_query == b.force_query;
}

// Whether a variable curl takes a proxy from for http or https is set.
bool ProxyInEnvironment() {
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    if (std::getenv(name)) return true;
  }
  return false;
}

const Error& ErrBodyClosed() {
  static const Error e = New("http: read on closed response body");
  return e;
}

}  // namespace

// What every transfer of one client shares: its options and credential
// rule, and the verdict on its default header fields (they cannot change
// after the client is made).
struct Shared {
  ClientOptions options;
  std::shared_ptr<const CredentialPolicy> credentials;
  Error default_header_err;

  explicit Shared(ClientOptions o) : options(std::move(o)) {
    if (!options.transport.jar) options.transport.jar = std::make_shared<CookieJar>();
    credentials = std::make_shared<const CredentialPolicy>(options.transport.Credentials());
    default_header_err = ValidateHeader(options.transport.default_header);
  }
};

namespace {
struct Transfer;
size_t OnHeader(char* p, size_t size, size_t n, void* ud);
size_t OnWrite(char* p, size_t size, size_t n, void* ud);
size_t OnRead(char* p, size_t size, size_t n, void* ud);
int OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* ud);
}  // namespace

// A connection slot: one multi handle (whose connection cache keeps
// connections alive between the transfers it runs) and one easy handle.
// Slots wait in the pool between transfers, so a sequence of requests finds
// its connection again.
//
// The options every transfer uses alike are set once, when the slot is
// made, the callbacks among them: they find the transfer under way through
// `current`. A transfer sets only what is its own and differs from the last
// one (the URL, the header list), and Clean takes back only what it set.
struct Slot {
  const CurlLib* curl = nullptr;
  std::shared_ptr<Shared> shared;
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  char errbuf[CURL_ERROR_SIZE] = {0};
  // The transfer the callbacks serve; set from Start until Finish.
  Transfer* current = nullptr;
  // The target the easy handle holds, and its text.
  URL url;
  std::string url_text;
  // The header lines `headers` was built from (AddLine), and the lines of
  // the transfer being set up.
  std::string header_key;
  std::string lines;
  curl_slist* headers = nullptr;
  // Set by the last transfer beyond the fixed options.
  bool sent_body = false;
  bool custom_method = false;
  bool no_body = false;
  bool verbose = false;

  static Result<Slot*> Make(const std::shared_ptr<Shared>& shared) {
    ASSIGN_OR_RETURN(const CurlLib* curl, Curl());
    ASSIGN_OR_RETURN(void* share, shared->options.transport.jar->curl_share());
    auto s = std::make_unique<Slot>(curl, shared);
    s->multi = curl->multi_init();
    s->easy = curl->easy_init();
    if (!s->multi || !s->easy) return New("http: cannot make a curl handle");
    CURL* e = s->easy;
    // Once per handle: the handle keeps its share and cookie engine for
    // life (setting the cookie file again for every transfer leaks in curl).
    curl->easy_setopt(e, CURLOPT_SHARE, share);
    curl->easy_setopt(e, CURLOPT_COOKIEFILE, "");
    curl->easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
    curl->easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl->easy_setopt(e, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl->easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl->easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl->easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    curl->easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // curl looks for a proxy in the environment on every transfer; when
    // there is none to find, saying so spares the look-ups.
    if (!ProxyInEnvironment()) {
      curl->easy_setopt(e, CURLOPT_PROXY, "");
      curl->easy_setopt(e, CURLOPT_NOPROXY, "");
    }
    if (!shared->options.transport.ca_file.empty()) {
      curl->easy_setopt(e, CURLOPT_CAINFO, shared->options.transport.ca_file.c_str());
    }
    curl->easy_setopt(e, CURLOPT_ERRORBUFFER, s->errbuf);
    Slot* self = s.get();
    curl->easy_setopt(e, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl->easy_setopt(e, CURLOPT_HEADERDATA, self);
    curl->easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnWrite);
    curl->easy_setopt(e, CURLOPT_WRITEDATA, self);
    // Not curl's default, which reads a FILE*: a stray read finds no body.
    curl->easy_setopt(e, CURLOPT_READFUNCTION, &OnRead);
    curl->easy_setopt(e, CURLOPT_READDATA, self);
    // Called only while CURLOPT_VERBOSE is on.
    curl->easy_setopt(e, CURLOPT_DEBUGFUNCTION, &OnDebug);
    curl->easy_setopt(e, CURLOPT_DEBUGDATA, self);
    return s.release();
  }
  Slot(const CurlLib* c, std::shared_ptr<Shared> s) : curl(c), shared(std::move(s)) {}
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;

  // Points the easy handle at `u`, unless it already is.
  void SetURL(const URL& u) {
    if (!url_text.empty() && SameTarget(u, url)) return;
    url = u;
    url.fragment.clear();
    url_text = url.String();
    curl->easy_setopt(easy, CURLOPT_URL, url_text.c_str());
  }
  // Sets the header list for `lines` (see AddLine), built again only when
  // the lines changed. False when curl has no memory for it.
  bool SetHeaders() {
    if (headers && lines == header_key) return true;
    curl->slist_free_all(headers);
    headers = nullptr;
    header_key.clear();
    std::string line;
    for (size_t pos = 0; pos + sizeof(uint32_t) <= lines.size();) {
      uint32_t len;
      std::memcpy(&len, lines.data() + pos, sizeof len);
      pos += sizeof len;
      // curl copies the line up to its first NUL, as a C string.
      line.assign(lines, pos, len);
      curl_slist* next = curl->slist_append(headers, line.c_str());
      if (!next) {
        curl->slist_free_all(headers);
        headers = nullptr;
        curl->easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
        return false;
      }
      headers = next;
      pos += len;
    }
    header_key.swap(lines);
    curl->easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    return true;
  }
  // Appends one header line to `lines`, length first, so that no byte of a
  // line can be taken for the end of another.
  void AddLine(std::string_view a, std::string_view b = {}, std::string_view c = {}) {
    uint32_t len = static_cast<uint32_t>(a.size() + b.size() + c.size());
    size_t at = lines.size();
    lines.resize(at + sizeof len + len);
    char* p = lines.data() + at;
    std::memcpy(p, &len, sizeof len);
    p += sizeof len;
    if (!a.empty()) std::memcpy(p, a.data(), a.size());
    if (!b.empty()) std::memcpy(p + a.size(), b.data(), b.size());
    if (!c.empty()) std::memcpy(p + a.size() + b.size(), c.data(), c.size());
  }
  // Clears what one transfer set and the next might not set again, keeping
  // the share, the cookie engine and the fixed options (curl_easy_reset
  // would drop them).
  void Clean() {
    if (sent_body) {
      curl->easy_setopt(easy, CURLOPT_POSTFIELDS, nullptr);
      curl->easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(-1));
    }
    if (custom_method) curl->easy_setopt(easy, CURLOPT_CUSTOMREQUEST, nullptr);
    // Last: setting the post fields above makes the method POST again.
    if (sent_body || no_body) curl->easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    if (verbose) curl->easy_setopt(easy, CURLOPT_VERBOSE, 0L);
    sent_body = custom_method = no_body = verbose = false;
    current = nullptr;
  }
  ~Slot() {
    if (easy) curl->easy_cleanup(easy);
    if (multi) curl->multi_cleanup(multi);
    curl->slist_free_all(headers);
  }
};

// Idle slots. The last one handed back waits in `spare`, so a sequence of
// requests takes and gives it without the lock.
struct Pool {
  static constexpr size_t kMaxIdle = 16;
  std::atomic<Slot*> spare{nullptr};
  std::mutex mu;
  std::vector<Slot*> idle;

  ~Pool() {
    delete spare.load();
    for (Slot* s : idle) delete s;
  }
  Result<Slot*> Take(const std::shared_ptr<Shared>& shared) {
    if (Slot* s = spare.exchange(nullptr, std::memory_order_acquire)) return s;
    {
      std::lock_guard<std::mutex> l(mu);
      if (!idle.empty()) {
        Slot* s = idle.back();
        idle.pop_back();
        return s;
      }
    }
    return Slot::Make(shared);
  }
  void Give(Slot* s) {
    Slot* none = nullptr;
    if (spare.compare_exchange_strong(none, s, std::memory_order_release, std::memory_order_relaxed)) return;
    {
      std::lock_guard<std::mutex> l(mu);
      if (idle.size() < kMaxIdle) {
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

// One exchange of a request and an answer, and the answer's body as the
// caller reads it. There is no thread of its own: whoever waits for it (Do
// for the head, a reader of the body for data) drives the transfer on its
// own thread, holding `drive`. The context's end and Close from another
// thread wake the driver through the multi handle.
struct Transfer final : Reader {
  // Held by the thread that runs curl on this transfer.
  std::mutex drive;
  // The answer head, written by the callbacks and read by Do: only ever
  // touched with `drive` held.
  int status_code = 0;
  std::string status;
  std::string proto;
  Header header;
  bool head_done = false;
  std::string sent_head;

  std::mutex mu;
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

  Slot* slot = nullptr;  // while the transfer runs (written with both locks held)
  std::shared_ptr<Pool> pool;

  ~Transfer() override { Close().IgnoreError(); }

  size_t Pending() const { return buf.size() - rpos; }

  // From any thread; does not block.
  void Abort(Error e) {
    std::shared_ptr<Reader> body;
    {
      std::lock_guard<std::mutex> l(mu);
      if (finished || aborted) return;
      aborted = true;
      abort_err = e;
      if (slot) slot->curl->multi_wakeup(slot->multi);
      body = req_body;
    }
    // A producer blocked in Read must give up; closing its reader does that.
    if (body) body->Close().IgnoreError();  // only wakes a producer still reading
  }

  // Ends the transfer (with `drive` held): hands the slot back and records
  // the outcome.
  void Finish(CURLMcode mc, CURLcode result) {
    Slot* s = slot;
    const CurlLib* curl = s->curl;
    curl->multi_remove_handle(s->multi, s->easy);
    s->Clean();
    std::shared_ptr<Reader> body;
    {
      std::lock_guard<std::mutex> l(mu);
      slot = nullptr;
      if (aborted) {
        err = abort_err;
      } else if (producer_err) {
        err = producer_err;
      } else if (mc != CURLM_OK) {
        err = New(curl->multi_strerror(mc));
      } else if (result != CURLE_OK) {
        err = New(s->errbuf[0] ? std::string(s->errbuf) : std::string(curl->easy_strerror(result)));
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

  // With mu held: whether the reader has made room in a paused transfer,
  // which then goes on.
  bool TakeUnpause() {
    if (!paused || Pending() >= cap) return false;
    paused = false;
    return true;
  }

  // Runs curl (with `drive` held) until `ready` holds or the transfer ends.
  template <class Ready>
  void Drive(Ready ready) {
    bool unpause = false;
    bool stop = false;
    {
      std::lock_guard<std::mutex> l(mu);
      if (finished || ready()) return;
      stop = aborted;
      if (!stop) unpause = TakeUnpause();
    }
    if (stop) return Finish(CURLM_OK, CURLE_ABORTED_BY_CALLBACK);
    const CurlLib* curl = slot->curl;
    while (true) {
      if (unpause) curl->easy_pause(slot->easy, CURLPAUSE_CONT);
      int running = 0;
      CURLMcode mc = curl->multi_perform(slot->multi, &running);
      if (mc != CURLM_OK) return Finish(mc, CURLE_OK);
      int queued = 0;
      while (CURLMsg* msg = curl->multi_info_read(slot->multi, &queued)) {
        if (msg->msg == CURLMSG_DONE) return Finish(CURLM_OK, msg->data.result);
      }
      bool wait;
      {
        std::lock_guard<std::mutex> l(mu);
        if (ready()) return;
        if (aborted) break;
        // A paused transfer has nothing to wait for until the reader takes
        // some of its bytes.
        wait = !paused;
        unpause = TakeUnpause();
      }
      if (wait) {
        mc = curl->multi_poll(slot->multi, nullptr, 0, 1000, nullptr);
        if (mc != CURLM_OK) return Finish(mc, CURLE_OK);
      }
    }
    Finish(CURLM_OK, CURLE_ABORTED_BY_CALLBACK);
  }

  // The answer body.
  Result<size_t> Read(char* p, size_t n) override {
    if (n == 0) return size_t{0};
    {
      std::lock_guard<std::mutex> l(mu);
      if (body_closed) return ErrBodyClosed();
      if (size_t k = Take(p, n)) return k;
      if (finished) return Ended();
    }
    std::lock_guard<std::mutex> d(drive);
    Drive([&] { return Pending() > 0; });
    std::lock_guard<std::mutex> l(mu);
    if (size_t k = Take(p, n)) return k;
    return Ended();
  }

  Error Close() override {
    {
      std::lock_guard<std::mutex> l(mu);
      if (body_closed) return nullptr;
      body_closed = true;
      if (finished) return nullptr;
    }
    Abort(ErrBodyClosed());
    // Waits for a Read under way on another thread, which the abort ends.
    std::lock_guard<std::mutex> d(drive);
    if (slot) Drive([] { return false; });
    return nullptr;
  }

  // With mu held.
  size_t Take(char* p, size_t n) {
    size_t k = std::min(n, Pending());
    if (k) {
      std::memcpy(p, buf.data() + rpos, k);
      rpos += k;
    }
    return k;
  }
  Result<size_t> Ended() {
    if (err) return err;
    return size_t{0};
  }
};

Transfer* Current(void* ud) { return static_cast<Slot*>(ud)->current; }

// The head fields need no lock: the callbacks run on the thread driving
// the transfer.
size_t OnHeader(char* p, size_t size, size_t n, void* ud) {
  Transfer* t = Current(ud);
  const size_t len = size * n;
  std::string_view line(p, len);
  if (line.empty()) return len;
  if (line.size() >= 5 && std::memcmp(p, "HTTP/", 5) == 0) {
    // A new status line starts a new head (after 100 Continue, say).
    if (!t->header.empty()) t->header = Header();
    std::string_view s = Trim(line);
    size_t sp = s.find(' ');
    t->proto.assign(s.substr(0, sp));
    std::string_view rest = sp == std::string_view::npos ? std::string_view() : s.substr(sp + 1);
    t->status.assign(rest);
    t->status_code = 0;
    for (char c : rest.substr(0, 3)) {
      if (c < '0' || c > '9') break;
      t->status_code = t->status_code * 10 + (c - '0');
    }
    if (t->proto == "HTTP/2") t->proto = "HTTP/2.0";
    return len;
  }
  size_t colon = line.find(':');
  bool continued = line[0] == ' ' || line[0] == '\t';
  if (colon == std::string_view::npos || continued) {
    std::string_view trimmed = Trim(line);
    if (trimmed.empty()) {
      if (t->status_code >= 200 || t->status_code == 101) t->head_done = true;
      return len;
    }
    if (continued && !t->header.empty()) {
      // An obsolete folded line continues the last field.
      std::string name = t->header.fields().back().first;
      std::vector<std::string> all = t->header.Values(name);
      all.back() += " " + std::string(trimmed);
      t->header.Del(name);
      for (auto& v : all) t->header.Add(name, v);
      return len;
    }
    if (colon == std::string_view::npos) return len;
  }
  // Room for a usual answer's fields at once.
  if (t->header.empty()) t->header.Reserve(8);
  t->header.Add(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
  return len;
}

size_t OnWrite(char* p, size_t size, size_t n, void* ud) {
  Transfer* t = Current(ud);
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
  Transfer* t = Current(ud);
  if (!t) return 0;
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
  if (Transfer* t = Current(ud)) t->sent_head.assign(data, size);
  return 0;
}

// Sets up `t` on its slot's handles and adds it to the slot's multi handle.
Error Start(Transfer* t, const Request& req) {
  Slot* s = t->slot;
  const CurlLib* curl = s->curl;
  CURL* e = s->easy;
  const ClientOptions& opt = s->shared->options;
  s->current = t;
  s->errbuf[0] = '\0';
  s->SetURL(req.url);
  if (req.capture_head) {
    s->verbose = true;
    curl->easy_setopt(e, CURLOPT_VERBOSE, 1L);
  }

  s->lines.clear();
  for (const auto& [k, v] : req.header.fields()) {
    // "Name;" is curl's way to send a header with an empty value.
    if (v.empty()) {
      s->AddLine(k, ";");
    } else {
      s->AddLine(k, ": ", v);
    }
  }
  if (!req.host.empty()) s->AddLine("Host: ", req.host);
  for (const auto& [k, v] : opt.transport.default_header.fields()) {
    if (req.header.Has(k)) continue;
    if (v.empty()) {
      s->AddLine(k, ";");
    } else {
      s->AddLine(k, ": ", v);
    }
  }
  // Headers curl would add of its own accord go unless the caller set them
  // (it asks to "Expect" only before sending a body).
  if (!req.header.Has("Accept")) s->AddLine("Accept:");
  if (req.body) s->AddLine("Expect:");

  const std::string& m = req.method;
  if (req.body) {
    s->sent_body = true;
    curl->easy_setopt(e, CURLOPT_POST, 1L);
    curl->easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.content_length));
    if (req.content_length < 0) s->AddLine("Transfer-Encoding: chunked");
    if (!req.header.Has("Content-Type")) s->AddLine("Content-Type:");
    if (m != "POST") {
      s->custom_method = true;
      curl->easy_setopt(e, CURLOPT_CUSTOMREQUEST, m.c_str());
    }
  } else if (m == "GET") {
    // The slot's state between transfers.
  } else if (m == "HEAD") {
    s->no_body = true;
    curl->easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (m == "POST" || m == "PUT" || m == "PATCH") {
    // An empty body still says so: "Content-Length: 0".
    s->sent_body = true;
    curl->easy_setopt(e, CURLOPT_POSTFIELDS, "");
    curl->easy_setopt(e, CURLOPT_POSTFIELDSIZE, 0L);
    if (!req.header.Has("Content-Type")) s->AddLine("Content-Type:");
    if (m != "POST") {
      s->custom_method = true;
      curl->easy_setopt(e, CURLOPT_CUSTOMREQUEST, m.c_str());
    }
  } else {
    s->custom_method = true;
    curl->easy_setopt(e, CURLOPT_CUSTOMREQUEST, m.c_str());
  }
  if (!s->SetHeaders()) return New("http: out of memory for the header list");
  if (CURLMcode mc = curl->multi_add_handle(s->multi, e); mc != CURLM_OK) return New(curl->multi_strerror(mc));
  return nullptr;
}

// The fields of the request and the Host override, checked before anything
// goes on the wire (the client's default fields were checked once).
Error CheckFields(const Request& req, const Shared& shared) {
  RETURN_IF_ERROR(ValidateHeader(req.header));
  if (shared.default_header_err) return shared.default_header_err;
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

// The answer of a transfer whose head is in (with `drive` held): the head
// moves out, as nothing reads it again (trailers after a chunked body are
// not part of it).
Response Answer(const std::shared_ptr<Transfer>& t, Request&& req, std::shared_ptr<const CredentialPolicy> creds) {
  req.body = nullptr;
  req.get_body = nullptr;
  return Response{.status_code = t->status_code,
                  .status = std::move(t->status),
                  .proto = std::move(t->proto),
                  .header = std::move(t->header),
                  .body = t,
                  .request = std::move(req),
                  .sent_head = std::move(t->sent_head),
                  .credentials = std::move(creds),
                  .conn = nullptr};
}

}  // namespace

Client::Client() : Client(ClientOptions()) {}

Client::Client(ClientOptions options) : impl_(std::make_shared<Impl>()) {
  impl_->shared = std::make_shared<Shared>(std::move(options));
}

Client::~Client() = default;

const ClientOptions& Client::options() const { return impl_->shared->options; }

Result<Response> Client::Do(const Context& ctx, Request req) const {
  if (!ctx) return New("http: nil context");
  const Shared& shared = *impl_->shared;
  const ClientOptions& opt = shared.options;
  URL first_url;  // taken on the first redirect: most answers have none
  bool stripped = false;
  for (int hop = 0;; hop++) {
    auto fail = [&](const Error& cause) -> Error {
      return Errorf("%s %q: %w", OpName(req.method), req.DisplayURL(), cause);
    };
    if (req.url.scheme != "http" && req.url.scheme != "https") {
      return fail(Errorf("unsupported protocol scheme %q", req.url.scheme));
    }
    if (NoHostname(req.url)) return fail(New("http: no Host in request URL"));
    if (Error e = CheckFields(req, shared); e) return fail(e);
    if (Error e = ctx.Err()) return fail(e);

    auto slot = impl_->pool->Take(impl_->shared);
    if (!slot) return fail(slot.error());
    auto t = std::make_shared<Transfer>();
    t->cap = opt.body_buffer == 0 ? 1 : opt.body_buffer;
    t->req_body = req.body;
    t->pool = impl_->pool;
    t->slot = *slot;
    if (Error e = Start(t.get(), req)) {
      t->slot->Clean();
      impl_->pool->Give(t->slot);
      t->slot = nullptr;
      t->finished = true;
      return fail(e);
    }
    // A context that can never end needs no watch.
    if (ctx.CanEnd()) {
      std::weak_ptr<Transfer> wt = t;
      t->stop_watch = AfterFunc(ctx, [wt, c = ctx] {
        if (auto tt = wt.lock()) tt->Abort(c.Err());
      });
    }

    std::unique_lock<std::mutex> d(t->drive);
    t->Drive([&] { return t->head_done; });
    if (!t->head_done) {
      std::lock_guard<std::mutex> l(t->mu);
      // Drive returns early only once the head is in: the transfer ended.
      return fail(t->err ? t->err : New("no answer"));
    }
    int code = t->status_code;
    bool redirect = code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
    std::string location = redirect ? t->header.Get("Location") : std::string();
    bool keep_body = code == 307 || code == 308;
    if (location.empty() || (keep_body && req.body && !req.get_body)) {  // cannot send the body again
      return Answer(t, std::move(req), shared.credentials);
    }
    d.unlock();
    if (hop == 0) first_url = req.url;
    if (hop >= opt.max_redirects) {
      t->Close().IgnoreError();  // closing a body never fails
      return fail(Errorf("stopped after %d redirects", opt.max_redirects));
    }
    auto loc = URL::Parse(location);
    if (!loc) {
      t->Close().IgnoreError();  // closing a body never fails
      return fail(Errorf("failed to parse Location header %q: %w", location, loc.error()));
    }
    // Drain a little so a short redirect body leaves the connection reusable.
    {
      char buf[4096];
      size_t total = 0;
      while (total < 65536) {
        auto n = t->Read(buf, sizeof buf);
        if (!n || *n == 0) break;
        total += *n;
      }
      t->Close().IgnoreError();  // closing a body never fails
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
        if (shared.credentials->IsCredential(k)) drop.push_back(k);
      }
      for (const auto& k : drop) next.header.Del(k);
    }
    req = std::move(next);
  }
}

std::vector<Cookie> Client::Cookies(const URL& u) const { return impl_->shared->options.transport.jar->Cookies(u); }

void Client::SetCookie(const URL& u, const Cookie& c) const { impl_->shared->options.transport.jar->SetCookie(u, c); }

}  // namespace platform::http

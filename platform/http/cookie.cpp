#include "platform/http/cookie.h"

#include <array>
#include <ctime>
#include <mutex>

#include "platform/base/strings.h"
#include "platform/http/curl_lib.h"

namespace platform::http {
namespace {

// One cookie in the jar's line form (libcurl's cookie-file line), and what
// tells it from another cookie: a newer cookie with the same domain rule,
// path and name replaces it.
struct CookieLine {
  std::string line;
  Cookie cookie;
  bool subdomains = false;

  static bool Parse(std::string_view line, CookieLine* out) {
    std::string_view whole = line;
    Cookie c;
    if (line.substr(0, 10) == "#HttpOnly_") {
      c.http_only = true;
      line.remove_prefix(10);
    }
    std::array<std::string_view, 7> f;
    size_t k = 0;
    while (k < f.size()) {
      size_t tab = line.find('\t');
      f[k++] = line.substr(0, tab);
      if (tab == std::string_view::npos) break;
      line.remove_prefix(tab + 1);
    }
    if (k < f.size()) return false;
    std::string domain = AsciiLower(f[0]);
    if (!domain.empty() && domain[0] == '.') domain.erase(0, 1);
    c.domain = std::move(domain);
    c.path = std::string(f[2]);
    c.secure = f[3] == "TRUE";
    c.expires = std::strtoll(std::string(f[4]).c_str(), nullptr, 10);
    c.name = std::string(f[5]);
    c.value = std::string(f[6]);
    out->line = std::string(whole);
    out->cookie = std::move(c);
    out->subdomains = f[1] == "TRUE";
    return true;
  }

  bool SameCookie(const CookieLine& o) const {
    return subdomains == o.subdomains && cookie.domain == o.cookie.domain && cookie.path == o.cookie.path &&
           cookie.name == o.cookie.name;
  }

  // Whether a request to `u` carries it at `now`.
  bool Matches(const URL& u, int64_t now) const {
    const Cookie& c = cookie;
    std::string host = AsciiLower(u.Hostname());
    std::string path = u.path.empty() ? "/" : u.path;
    const std::string& domain = c.domain;
    bool domain_ok = host == domain || (subdomains && host.size() > domain.size() &&
                                        host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
                                        host[host.size() - domain.size() - 1] == '.');
    bool path_ok = path.compare(0, c.path.size(), c.path) == 0 &&
                   (path.size() == c.path.size() || c.path.back() == '/' || path[c.path.size()] == '/');
    bool secure_ok = !c.secure || u.scheme == "https" || u.scheme == "wss";
    bool live = c.expires == 0 || c.expires > now;
    return domain_ok && path_ok && secure_ok && live;
  }
};

std::string LineOf(const URL& u, const Cookie& c) {
  std::string domain = c.domain.empty() ? AsciiLower(u.Hostname()) : "." + AsciiLower(c.domain);
  return (c.http_only ? "#HttpOnly_" : "") + domain + "\t" + (c.domain.empty() ? "FALSE" : "TRUE") + "\t" +
         (c.path.empty() ? "/" : c.path) + "\t" + (c.secure ? "TRUE" : "FALSE") + "\t" + std::to_string(c.expires) +
         "\t" + c.name + "\t" + c.value;
}

}  // namespace

// Until a transfer needs libcurl the jar keeps its cookies itself; the
// first transfer makes the curl share handle (cookies, DNS answers and TLS
// sessions common to every transfer on the jar) and hands them over.
struct CookieJar::Impl {
  std::mutex mu;
  const CurlLib* curl = nullptr;  // with the share, once made
  CURLSH* share = nullptr;
  std::vector<CookieLine> held;  // before the share
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  ~Impl() {
    if (share) curl->share_cleanup(share);
  }

  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* p) { static_cast<Impl*>(p)->locks[data].lock(); }
  static void Unlock(CURL*, curl_lock_data data, void* p) { static_cast<Impl*>(p)->locks[data].unlock(); }

  // An easy handle attached to the share, for jar access outside transfers.
  CURL* JarHandle() const {
    CURL* e = curl->easy_init();
    if (!e) return nullptr;
    curl->easy_setopt(e, CURLOPT_SHARE, share);
    curl->easy_setopt(e, CURLOPT_COOKIEFILE, "");
    return e;
  }

  void Hold(CookieLine c) {
    std::erase_if(held, [&](const CookieLine& o) { return o.SameCookie(c); });
    held.push_back(std::move(c));
  }
};

CookieJar::CookieJar() : impl_(std::make_unique<Impl>()) {}
CookieJar::~CookieJar() = default;

Result<void*> CookieJar::curl_share() const {
  Impl& m = *impl_;
  std::lock_guard<std::mutex> l(m.mu);
  if (m.share) return static_cast<void*>(m.share);
  ASSIGN_OR_RETURN(const CurlLib* curl, Curl());
  CURLSH* share = curl->share_init();
  if (!share) return New("http: cannot make a curl share handle");
  curl->share_setopt(share, CURLSHOPT_LOCKFUNC, &Impl::Lock);
  curl->share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Impl::Unlock);
  curl->share_setopt(share, CURLSHOPT_USERDATA, &m);
  curl->share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  curl->share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl->share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  if (!m.held.empty()) {
    CURL* e = curl->easy_init();
    if (!e) {
      curl->share_cleanup(share);
      return New("http: cannot make a curl handle");
    }
    curl->easy_setopt(e, CURLOPT_SHARE, share);
    curl->easy_setopt(e, CURLOPT_COOKIEFILE, "");
    for (const CookieLine& c : m.held) curl->easy_setopt(e, CURLOPT_COOKIELIST, c.line.c_str());
    curl->easy_cleanup(e);
    m.held.clear();
  }
  m.curl = curl;
  m.share = share;
  return static_cast<void*>(share);
}

std::vector<Cookie> CookieJar::Cookies(const URL& u) const {
  std::vector<Cookie> out;
  int64_t now = static_cast<int64_t>(std::time(nullptr));
  Impl& m = *impl_;
  {
    std::lock_guard<std::mutex> l(m.mu);
    if (!m.share) {
      for (const CookieLine& c : m.held) {
        if (c.Matches(u, now)) out.push_back(c.cookie);
      }
      return out;
    }
  }
  CURL* e = m.JarHandle();
  if (!e) return out;
  curl_slist* list = nullptr;
  m.curl->easy_getinfo(e, CURLINFO_COOKIELIST, &list);
  for (curl_slist* it = list; it; it = it->next) {
    CookieLine c;
    if (CookieLine::Parse(it->data, &c) && c.Matches(u, now)) out.push_back(std::move(c.cookie));
  }
  m.curl->slist_free_all(list);
  m.curl->easy_cleanup(e);
  return out;
}

void CookieJar::SetCookie(const URL& u, const Cookie& c) {
  std::string line = LineOf(u, c);
  Impl& m = *impl_;
  {
    std::lock_guard<std::mutex> l(m.mu);
    if (!m.share) {
      CookieLine held;
      if (CookieLine::Parse(line, &held)) m.Hold(std::move(held));
      return;
    }
  }
  CURL* e = m.JarHandle();
  if (!e) return;
  m.curl->easy_setopt(e, CURLOPT_COOKIELIST, line.c_str());
  m.curl->easy_cleanup(e);
}

}  // namespace platform::http

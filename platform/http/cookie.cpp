#include "platform/http/cookie.h"

#include <curl/curl.h>

#include <array>
#include <ctime>
#include <mutex>

#include "platform/base/strings.h"

namespace platform::http {

// The curl share handle: cookies, DNS answers and TLS sessions common to
// every transfer on the jar.
struct CookieJar::Impl {
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  Impl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    share = curl_share_init();
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Impl::Lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Impl::Unlock);
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  ~Impl() { curl_share_cleanup(share); }

  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* p) { static_cast<Impl*>(p)->locks[data].lock(); }
  static void Unlock(CURL*, curl_lock_data data, void* p) { static_cast<Impl*>(p)->locks[data].unlock(); }

  // An easy handle attached to the share, for jar access outside transfers.
  CURL* JarHandle() const {
    CURL* e = curl_easy_init();
    curl_easy_setopt(e, CURLOPT_SHARE, share);
    curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");
    return e;
  }
};

CookieJar::CookieJar() : impl_(std::make_unique<Impl>()) {}
CookieJar::~CookieJar() = default;

void* CookieJar::curl_share() const { return impl_->share; }

std::vector<Cookie> CookieJar::Cookies(const URL& u) const {
  std::vector<Cookie> out;
  CURL* e = impl_->JarHandle();
  curl_slist* list = nullptr;
  curl_easy_getinfo(e, CURLINFO_COOKIELIST, &list);
  std::string host = AsciiLower(u.Hostname());
  std::string path = u.path.empty() ? "/" : u.path;
  int64_t now = static_cast<int64_t>(std::time(nullptr));
  for (curl_slist* it = list; it; it = it->next) {
    std::string_view line = it->data;
    Cookie c;
    if (line.substr(0, 10) == "#HttpOnly_") {
      c.http_only = true;
      line.remove_prefix(10);
    }
    std::vector<std::string_view> f;
    while (true) {
      size_t tab = line.find('\t');
      f.push_back(line.substr(0, tab));
      if (tab == std::string_view::npos) break;
      line.remove_prefix(tab + 1);
    }
    if (f.size() < 7) continue;
    std::string domain = AsciiLower(f[0]);
    bool subdomains = f[1] == "TRUE";
    if (!domain.empty() && domain[0] == '.') domain.erase(0, 1);
    c.domain = domain;
    c.path = std::string(f[2]);
    c.secure = f[3] == "TRUE";
    c.expires = std::strtoll(std::string(f[4]).c_str(), nullptr, 10);
    c.name = std::string(f[5]);
    c.value = std::string(f[6]);
    bool domain_ok = host == domain || (subdomains && host.size() > domain.size() &&
                                        host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
                                        host[host.size() - domain.size() - 1] == '.');
    bool path_ok = path.compare(0, c.path.size(), c.path) == 0 &&
                   (path.size() == c.path.size() || c.path.back() == '/' || path[c.path.size()] == '/');
    bool secure_ok = !c.secure || u.scheme == "https" || u.scheme == "wss";
    bool live = c.expires == 0 || c.expires > now;
    if (domain_ok && path_ok && secure_ok && live) out.push_back(std::move(c));
  }
  curl_slist_free_all(list);
  curl_easy_cleanup(e);
  return out;
}

void CookieJar::SetCookie(const URL& u, const Cookie& c) {
  std::string domain = c.domain.empty() ? AsciiLower(u.Hostname()) : "." + AsciiLower(c.domain);
  std::string line = (c.http_only ? "#HttpOnly_" : "") + domain + "\t" + (c.domain.empty() ? "FALSE" : "TRUE") + "\t" +
                     (c.path.empty() ? "/" : c.path) + "\t" + (c.secure ? "TRUE" : "FALSE") + "\t" +
                     std::to_string(c.expires) + "\t" + c.name + "\t" + c.value;
  CURL* e = impl_->JarHandle();
  curl_easy_setopt(e, CURLOPT_COOKIELIST, line.c_str());
  curl_easy_cleanup(e);
}

}  // namespace platform::http

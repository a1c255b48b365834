// Cookies and the jar that the HTTP client and the upgrade dial share: the
// jar takes the cookies that answers set and gives each request the ones
// that belong to its URL.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/result.h"
#include "platform/http/url.h"

namespace platform::http {

struct Cookie {
  std::string name;
  std::string value;
  std::string domain;  // empty: the host of the URL it was set for, alone
  std::string path = "/";
  bool secure = false;
  bool http_only = false;
  int64_t expires = 0;  // Unix seconds; 0 for a session cookie
};

// Thread-safe. Once a client on the jar has sent a request, the jar's
// cookies live in the libcurl transfers' shared state (with the DNS answers
// and TLS sessions of the clients on the same jar), so cookies that answers
// set are seen by every user of the jar. Until then the jar holds them
// itself and needs no libcurl.
class CookieJar {
 public:
  CookieJar();
  ~CookieJar();
  CookieJar(const CookieJar&) = delete;
  CookieJar& operator=(const CookieJar&) = delete;

  // The cookies a request to `u` carries: domain, path, the secure flag
  // (https and wss only) and expiry checked.
  std::vector<Cookie> Cookies(const URL& u) const;
  // Stores a cookie as if `u` had answered with it (domain and path default
  // from `u`).
  void SetCookie(const URL& u, const Cookie& c);

  // The libcurl share handle (a CURLSH*) behind the jar, for the client's
  // transfers: made by the first call (loading libcurl), which hands it the
  // cookies stored so far. Fails when libcurl cannot be loaded.
  Result<void*> curl_share() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::http

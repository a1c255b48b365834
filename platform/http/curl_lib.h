// libcurl, loaded when the client first needs it rather than when the
// process starts: a process that never sends a request never maps libcurl or
// the libraries it needs.
//
//   ASSIGN_OR_RETURN(const CurlLib* curl, Curl());
//   CURL* e = curl->easy_init();
//
// The table holds every libcurl function the client and the cookie jar call;
// the types and constants come from <curl/curl.h> as usual.
#pragma once

#include <curl/curl.h>

#include "platform/base/result.h"

namespace platform::http {

struct CurlLib {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_pause) easy_pause;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_multi_init) multi_init;
  decltype(&::curl_multi_add_handle) multi_add_handle;
  decltype(&::curl_multi_remove_handle) multi_remove_handle;
  decltype(&::curl_multi_perform) multi_perform;
  decltype(&::curl_multi_poll) multi_poll;
  decltype(&::curl_multi_wakeup) multi_wakeup;
  decltype(&::curl_multi_info_read) multi_info_read;
  decltype(&::curl_multi_cleanup) multi_cleanup;
  decltype(&::curl_multi_strerror) multi_strerror;
  decltype(&::curl_share_init) share_init;
  decltype(&::curl_share_setopt) share_setopt;
  decltype(&::curl_share_cleanup) share_cleanup;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
};

// The name the library is loaded by.
inline constexpr char kCurlLibrary[] = "libcurl.so.4";

// The process's libcurl: loaded and curl_global_init run by the first call,
// from whichever thread; later calls return the same table. When the
// library, one of its functions or its initialisation is missing, every
// call returns the same error, which names the library.
Result<const CurlLib*> Curl();

// Opens `library` and looks up every function of the table, without
// initialising it: the table, or an error naming the library and what is
// missing. Curl() loads kCurlLibrary with it; tests try others.
Result<CurlLib> LoadCurlLib(const char* library);

}  // namespace platform::http

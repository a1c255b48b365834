#include "platform/http/curl_lib.h"

#include <dlfcn.h>

#include <mutex>
#include <optional>
#include <string>

#include "platform/base/format.h"

namespace platform::http {
namespace {

std::string LastDlError() {
  const char* e = dlerror();
  return e ? std::string(e) : std::string("unknown error");
}

// Looks up `name` in `handle` into `*fn`; false when it is missing.
template <class Fn>
bool Resolve(void* handle, const char* name, Fn* fn) {
  dlerror();  // clears a stale error
  void* p = dlsym(handle, name);
  if (!p) return false;
  *fn = reinterpret_cast<Fn>(p);
  return true;
}

}  // namespace

Result<CurlLib> LoadCurlLib(const char* library) {
  // Local: the process's other libraries keep their own symbols. Lazy: the
  // two dozen libraries libcurl brings bind only what is called, which
  // takes about a third off the load (the functions the client needs are
  // looked up below, so a missing one is still an error here). The handle
  // is never closed, the table points into it.
  void* handle = dlopen(library, RTLD_LAZY | RTLD_LOCAL);
  if (!handle) return Errorf("http: cannot load %s: %s", library, LastDlError());
  CurlLib lib{};
#define VORLA_CURL_RESOLVE(field)                                                                  \
  if (!Resolve(handle, "curl_" #field, &lib.field)) {                                              \
    return Errorf("http: cannot use %s: no function curl_%s: %s", library, #field, LastDlError()); \
  }
  VORLA_CURL_RESOLVE(global_init)
  VORLA_CURL_RESOLVE(easy_init)
  VORLA_CURL_RESOLVE(easy_setopt)
  VORLA_CURL_RESOLVE(easy_getinfo)
  VORLA_CURL_RESOLVE(easy_pause)
  VORLA_CURL_RESOLVE(easy_cleanup)
  VORLA_CURL_RESOLVE(easy_strerror)
  VORLA_CURL_RESOLVE(multi_init)
  VORLA_CURL_RESOLVE(multi_add_handle)
  VORLA_CURL_RESOLVE(multi_remove_handle)
  VORLA_CURL_RESOLVE(multi_perform)
  VORLA_CURL_RESOLVE(multi_poll)
  VORLA_CURL_RESOLVE(multi_wakeup)
  VORLA_CURL_RESOLVE(multi_info_read)
  VORLA_CURL_RESOLVE(multi_cleanup)
  VORLA_CURL_RESOLVE(multi_strerror)
  VORLA_CURL_RESOLVE(share_init)
  VORLA_CURL_RESOLVE(share_setopt)
  VORLA_CURL_RESOLVE(share_cleanup)
  VORLA_CURL_RESOLVE(slist_append)
  VORLA_CURL_RESOLVE(slist_free_all)
#undef VORLA_CURL_RESOLVE
  return lib;
}

Result<const CurlLib*> Curl() {
  static std::once_flag once;
  static CurlLib lib;
  static Error err;
  std::call_once(once, [] {
    auto loaded = LoadCurlLib(kCurlLibrary);
    if (!loaded) {
      err = loaded.error();
      return;
    }
    // Once for the process, before any other libcurl call: the once flag
    // makes the first users of every thread wait for it.
    if (CURLcode rc = loaded->global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) {
      err = Errorf("http: cannot initialise %s: %s", kCurlLibrary, std::string(loaded->easy_strerror(rc)));
      return;
    }
    lib = *loaded;
  });
  if (err) return err;
  return &lib;
}

}  // namespace platform::http

// Wildcard host names of workspace applications: a pattern such as
// "*.apps.example.com" (one asterisk, at the start of the first label)
// compiled into an expression that matches the hosts of requests.
//
//   auto re = appurl::CompileHostnamePattern("*.apps.example.com");
//   std::string sub;
//   RE2::FullMatch("myapp.apps.example.com:8080", **re, &sub);   // sub == "myapp"
#pragma once

#include <memory>
#include <string_view>

#include <re2/re2.h>

#include "platform/base/result.h"

namespace vorlad::workspaceapps::appurl {

// Checks the pattern (lower-cased first) and compiles it. The expression
// allows white space around the host, one trailing period and any port; its
// first group captures what stood in place of the asterisk. A port in the
// pattern does not restrict the port matched.
platform::Result<std::unique_ptr<re2::RE2>> CompileHostnamePattern(std::string_view pattern);

}  // namespace vorlad::workspaceapps::appurl

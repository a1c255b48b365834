/*
 * Turns a wildcard host pattern into a regular expression in two stages: checks on the lower-cased
 * text, then a translation character by character. The order of the checks matters, as front() is
 * read only once an empty pattern has been turned away, and the translation escapes nothing but
 * periods because the label check has let through only letters, digits and hyphens. A port is
 * dropped before the labels are checked and never reaches the expression.
 */
#include "vorlad/workspaceapps/appurl/appurl.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/base/errors.h"
#include "platform/base/format.h"
#include "platform/base/hostport.h"
#include "platform/base/strings.h"

namespace vorlad::workspaceapps::appurl {
namespace {

// One DNS label: lower-case letters, digits and inner hyphens.
const re2::RE2& LabelPattern() {
  static const re2::RE2* re = new re2::RE2("^[a-z0-9]([-a-z0-9]*[a-z0-9])?$");
  return *re;
}

}  // namespace

platform::Result<std::unique_ptr<re2::RE2>> CompileHostnamePattern(std::string_view raw) {
  const std::string pattern = platform::AsciiLower(raw);
  if (pattern.find("http:") != std::string::npos || pattern.find("https:") != std::string::npos) {
    return platform::Errorf("hostname pattern must not contain a scheme: %q", pattern);
  }
  // An empty pattern skips this check, which would read its ends, and is rejected by the next one
  // for having no period.
  if (!pattern.empty() && (pattern.front() == '.' || pattern.back() == '.')) {
    return platform::Errorf("hostname pattern must not start or end with a period: %q", pattern);
  }
  if (pattern.find('.') == std::string::npos) {
    return platform::Errorf("hostname pattern must contain at least two labels/segments: %q", pattern);
  }
  if (std::count(pattern.begin(), pattern.end(), '*') != 1) {
    return platform::Errorf("hostname pattern must contain exactly one asterisk: %q", pattern);
  }
  if (pattern.front() != '*') {
    return platform::Errorf("hostname pattern must only contain an asterisk at the beginning: %q", pattern);
  }

  std::string host = pattern;
  {
    std::string h, port;
    // Without a port the split fails and host stays the whole pattern.
    if (!platform::SplitHostPort(pattern, &h, &port)) host = h;
  }

  std::vector<std::string> labels = platform::Split(host, ".");
  for (size_t i = 0; i < labels.size(); i++) {
    std::string label = labels[i];
    // A letter stands in for the asterisk so that the rest of the label is judged as usual:
    // "*-dev" is checked as "a-dev" and passes, "*_x" as "a_x" and fails.
    if (i == 0) label = "a" + std::string(platform::TrimPrefix(label, "*"));
    if (!re2::RE2::FullMatch(label, LabelPattern())) {
      return platform::Errorf("hostname pattern contains invalid label %q: %q", label, host);
    }
  }

  std::string expr;
  bool star_done = false;
  for (char c : host) {
    if (c == '.') {
      expr += "\\.";
    } else if (c == '*' && !star_done) {
      expr += "([^.]+)";
      star_done = true;
    } else {
      expr += c;
    }
  }
  expr = "^\\s*" + expr + "\\.?(:\\d+)?\\s*$";
  re2::RE2::Options opts;
  opts.set_log_errors(false);
  auto re = std::make_unique<re2::RE2>(expr, opts);
  if (!re->ok()) return platform::Errorf("compile regex %q: %s", expr, re->error());
  return re;
}

}  // namespace vorlad::workspaceapps::appurl

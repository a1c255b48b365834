/*
 * Decides from a header's name whether it carries a credential, and masks known secret values in
 * text. Names are lower-cased before comparison, so the built-in rule and a policy's extra names
 * both ignore ASCII case. A policy asks the built-in rule first, so its extra names can widen that
 * rule but not narrow it.
 */
#include "platform/http/credential.h"

#include <algorithm>

#include "platform/base/strings.h"
#include "platform/http/url.h"

namespace platform::http {

bool IsCredentialHeader(std::string_view name) {
  std::string n = AsciiLower(name);
  // Must precede the word search below, which would find "key" in "sec-websocket-key".
  if (n.rfind("sec-websocket-", 0) == 0) return false;
  for (std::string_view exact : {"authorization", "proxy-authorization", "www-authenticate", "proxy-authenticate"}) {
    if (n == exact) return true;
  }
  for (std::string_view w : {"token", "key", "secret", "password", "psk", "cookie"}) {
    if (n.find(w) != std::string::npos) return true;
  }
  return false;
}

CredentialPolicy::CredentialPolicy(std::vector<std::string> extra) : extra_(std::move(extra)) {
  for (auto& e : extra_) e = AsciiLower(e);
}

bool CredentialPolicy::IsCredential(std::string_view name) const {
  if (IsCredentialHeader(name)) return true;
  if (extra_.empty()) return false;
  std::string n = AsciiLower(name);
  return std::find(extra_.begin(), extra_.end(), n) != extra_.end();
}

CredentialPolicy CredentialPolicy::With(const std::vector<std::string>& more) const {
  std::vector<std::string> all = extra_;
  all.insert(all.end(), more.begin(), more.end());
  return CredentialPolicy(std::move(all));
}

namespace {

// `form` must not be empty: it would match at every position and the loop would not end.
// Continuing after the inserted mask keeps a secret such as "red", which the mask itself contains,
// from matching again.
void MaskAll(std::string* out, std::string_view form) {
  size_t pos = 0;
  while ((pos = out->find(form, pos)) != std::string::npos) {
    out->replace(pos, form.size(), kMasked);
    pos += kMasked.size();
  }
}

}  // namespace

std::string RedactSecrets(std::string_view text, const std::vector<std::string>& secrets) {
  std::string out(text);
  if (out.empty()) return out;
  for (const auto& secret : secrets) {
    if (secret.empty()) continue;
    MaskAll(&out, secret);
    // Most secrets escape to themselves; each distinct form is looked for
    // once.
    std::string path = PathEscape(secret);
    if (path != secret) MaskAll(&out, path);
    std::string query = QueryEscape(secret);
    if (query != secret && query != path) MaskAll(&out, query);
  }
  return out;
}

}  // namespace platform::http

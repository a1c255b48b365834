/*
 * Finds credentials in JSON by key name, in two independent ways. MaskCredentialFields walks the
 * raw text with ScanString and never parses it, so broken or cut text still works;
 * CredentialValues parses the body and collects the decoded values. Both ask IsCredentialKey, so a
 * key added there changes what is masked and what is collected.
 */
#include "vorlasdk/mask.h"

#include <array>

#include "vorlasdk/record.h"

namespace vorlasdk {
namespace {

bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The end of the JSON string that starts at `open` (the index after its
// closing quote), or npos when the text ends first. Fills `decoded` with an
// ASCII-lower-cased approximation of the key text for matching.
size_t ScanString(std::string_view s, size_t open, std::string* decoded) {
  decoded->clear();
  for (size_t i = open + 1; i < s.size(); i++) {
    char c = s[i];
    if (c == '"') return i + 1;
    if (c == '\\' && i + 1 < s.size()) {
      char e = s[++i];
      if (e == 'u' && i + 4 < s.size()) {
        int v = 0;
        bool ok = true;
        for (int k = 1; k <= 4; k++) {
          int h = Hex(s[i + k]);
          ok = ok && h >= 0;
          v = v * 16 + (h < 0 ? 0 : h);
        }
        if (ok) {
          decoded->push_back(v < 128 ? static_cast<char>(v) : '?');
          i += 4;
          continue;
        }
      }
      // Taking the escaped character here keeps an escaped quote from ending the string.
      decoded->push_back(e);
      continue;
    }
    decoded->push_back(c);
  }
  return std::string_view::npos;
}

}  // namespace

bool IsCredentialKey(std::string_view raw) {
  // Case is folded here, so callers may pass keys as written.
  std::string key(raw);
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  static constexpr std::array<std::string_view, 13> kExact = {
      "password",          "old_password", "session_token", "key",      "api_key",           "proxy_token",
      "client_secret",     "secret",       "token",         "passcode", "one_time_passcode", "device_code",
      "client_secret_full"};
  for (auto k : kExact) {
    if (key == k) return true;
  }
  // Must come before the suffix loop, since "public_key" ends in "_key". Only the whole name is
  // exempt: "ssh_public_key" still counts.
  if (key == "public_key") return false;
  for (std::string_view suffix : {"_token", "_secret", "_password", "_passcode", "_key"}) {
    if (EndsWith(key, suffix)) return true;
  }
  return false;
}

std::string MaskCredentialFields(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::string key;
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '"') {
      out.push_back(s[i++]);
      continue;
    }
    size_t end = ScanString(s, i, &key);
    if (end == std::string_view::npos) {
      out.append(s.substr(i));
      break;
    }
    out.append(s.substr(i, end - i));
    i = end;
    // j looks ahead while i stays at the end of the key, so on either continue below the main loop
    // copies the skipped characters itself and examines the next string as a possible key.
    size_t j = i;
    while (j < s.size() && (s[j] == ' ' || s[j] == '\t' || s[j] == '\r' || s[j] == '\n')) j++;
    if (j >= s.size() || s[j] != ':' || !IsCredentialKey(key)) continue;
    j++;
    while (j < s.size() && (s[j] == ' ' || s[j] == '\t' || s[j] == '\r' || s[j] == '\n')) j++;
    if (j >= s.size() || s[j] != '"') continue;
    // A credential's string value: keep the quotes, mask what lies between
    // (also when the text ends inside it).
    std::string ignored;
    size_t vend = ScanString(s, j, &ignored);
    // For {"token": "abc"}, i is 8 and j is 10, so the colon and space are copied as they stand,
    // then the mask in quotes, and copying resumes at 15, the brace.
    out.append(s.substr(i, j - i));
    out += '"';
    out += kMaskedValue;
    if (vend == std::string_view::npos) return out;
    out += '"';
    i = vend;
  }
  return out;
}

std::vector<std::string> CredentialValues(std::string_view body) {
  std::vector<std::string> out;
  size_t start = body.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos || body[start] != '{') return out;
  auto parsed = ParseFirstJSON(body);
  if (!parsed) return out;
  // Walked with a list of pending values, not by recursion.
  std::vector<const nlohmann::ordered_json*> pending = {&*parsed};
  // The pointers lead into parsed, which must stay alive and unchanged during the walk. The last
  // one pushed is taken first, so values need not come out in document order.
  while (!pending.empty()) {
    const nlohmann::ordered_json* j = pending.back();
    pending.pop_back();
    if (j->is_object()) {
      for (auto it = j->begin(); it != j->end(); ++it) {
        // An object or array under a credential key is not taken whole; only the keys inside it
        // decide.
        if (it.value().is_string() && IsCredentialKey(it.key())) {
          const auto& v = it.value().get_ref<const std::string&>();
          if (!v.empty()) out.push_back(v);
        } else if (it.value().is_structured()) {
          pending.push_back(&it.value());
        }
      }
    } else if (j->is_array()) {
      for (const auto& e : *j) {
        // Strings directly in an array have no key of their own and are not collected.
        if (e.is_structured()) pending.push_back(&e);
      }
    }
  }
  return out;
}

}  // namespace vorlasdk

#include "platform/http/header.h"

#include <algorithm>

#include "platform/base/format.h"

namespace platform::http {
namespace {

// The bytes a header name may hold, as a table: lookups and canonical forms
// run for every header of every request and answer.
struct TokenTable {
  bool ok[256] = {};
  constexpr TokenTable() {
    for (int c = 'a'; c <= 'z'; c++) ok[c] = true;
    for (int c = 'A'; c <= 'Z'; c++) ok[c] = true;
    for (int c = '0'; c <= '9'; c++) ok[c] = true;
    for (char c : std::string_view("!#$%&'*+-.^_`|~")) ok[static_cast<unsigned char>(c)] = true;
  }
};
constexpr TokenTable kToken;

bool IsTokenByte(unsigned char c) { return kToken.ok[c]; }

bool IsTokenName(std::string_view name) {
  for (unsigned char c : name) {
    if (!IsTokenByte(c)) return false;
  }
  return true;
}

char LowerByte(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether a stored (canonical) name is `name`'s canonical form, without
// building that form: for a token name it differs only in case; any other
// name is kept as given.
class KeyMatch {
 public:
  explicit KeyMatch(std::string_view name) : name_(name), token_(IsTokenName(name)) {}
  bool operator()(const std::string& key) const {
    if (key.size() != name_.size()) return false;
    if (!token_) return key == name_;
    for (size_t i = 0; i < key.size(); i++) {
      if (LowerByte(key[i]) != LowerByte(name_[i])) return false;
    }
    return true;
  }

 private:
  std::string_view name_;
  bool token_;
};

}  // namespace

std::string CanonicalHeaderKey(std::string_view name) {
  // One pass over the copy; a name that is no token goes back as given.
  std::string out(name);
  bool upper = true;
  for (char& c : out) {
    if (!IsTokenByte(static_cast<unsigned char>(c))) return std::string(name);
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    upper = c == '-';
  }
  return out;
}

void Header::Add(std::string_view name, std::string_view value) {
  fields_.emplace_back(CanonicalHeaderKey(name), std::string(value));
}

void Header::Set(std::string_view name, std::string_view value) {
  KeyMatch match(name);
  auto it = std::find_if(fields_.begin(), fields_.end(), [&](const Field& f) { return match(f.first); });
  if (it == fields_.end()) {
    fields_.emplace_back(CanonicalHeaderKey(name), std::string(value));
    return;
  }
  it->second.assign(value);
  // Later values of the same name go; the first keeps its place.
  fields_.erase(std::remove_if(it + 1, fields_.end(), [&](const Field& f) { return match(f.first); }), fields_.end());
}

void Header::Del(std::string_view name) {
  KeyMatch match(name);
  fields_.erase(std::remove_if(fields_.begin(), fields_.end(), [&](const Field& f) { return match(f.first); }),
                fields_.end());
}

std::string Header::Get(std::string_view name) const {
  KeyMatch match(name);
  for (const auto& f : fields_) {
    if (match(f.first)) return f.second;
  }
  return {};
}

std::vector<std::string> Header::Values(std::string_view name) const {
  KeyMatch match(name);
  std::vector<std::string> out;
  for (const auto& f : fields_) {
    if (match(f.first)) out.push_back(f.second);
  }
  return out;
}

bool Header::Has(std::string_view name) const {
  KeyMatch match(name);
  return std::any_of(fields_.begin(), fields_.end(), [&](const Field& f) { return match(f.first); });
}

Error ValidateHeaderField(std::string_view name, std::string_view value) {
  if (name.empty() || !IsTokenName(name)) return Errorf("net/http: invalid header field name %q", name);
  for (char c : value) {
    if (c == '\r' || c == '\n' || c == '\0') return Errorf("net/http: invalid header field value for %q", name);
  }
  return nullptr;
}

Error ValidateHeader(const Header& h) {
  for (const auto& [k, v] : h.fields()) RETURN_IF_ERROR(ValidateHeaderField(k, v));
  return nullptr;
}

}  // namespace platform::http

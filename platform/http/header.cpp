#include "platform/http/header.h"

#include <algorithm>

namespace platform::http {
namespace {

bool IsTokenByte(unsigned char c) {
  if (c >= 'a' && c <= 'z') return true;
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= '0' && c <= '9') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

std::string CanonicalHeaderKey(std::string_view name) {
  for (unsigned char c : name) {
    if (!IsTokenByte(c)) return std::string(name);
  }
  std::string out(name);
  bool upper = true;
  for (char& c : out) {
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
  std::string key = CanonicalHeaderKey(name);
  auto it = std::find_if(fields_.begin(), fields_.end(), [&](const Field& f) { return f.first == key; });
  if (it == fields_.end()) {
    fields_.emplace_back(std::move(key), std::string(value));
    return;
  }
  it->second = std::string(value);
  // Later values of the same name go; the first keeps its place.
  fields_.erase(std::remove_if(it + 1, fields_.end(), [&](const Field& f) { return f.first == key; }),
                fields_.end());
}

void Header::Del(std::string_view name) {
  std::string key = CanonicalHeaderKey(name);
  fields_.erase(std::remove_if(fields_.begin(), fields_.end(), [&](const Field& f) { return f.first == key; }),
                fields_.end());
}

std::string Header::Get(std::string_view name) const {
  std::string key = CanonicalHeaderKey(name);
  for (const auto& f : fields_) {
    if (f.first == key) return f.second;
  }
  return {};
}

std::vector<std::string> Header::Values(std::string_view name) const {
  std::string key = CanonicalHeaderKey(name);
  std::vector<std::string> out;
  for (const auto& f : fields_) {
    if (f.first == key) out.push_back(f.second);
  }
  return out;
}

bool Header::Has(std::string_view name) const {
  std::string key = CanonicalHeaderKey(name);
  return std::any_of(fields_.begin(), fields_.end(), [&](const Field& f) { return f.first == key; });
}

}  // namespace platform::http

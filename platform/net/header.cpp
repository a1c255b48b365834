/*
 * Lookups and changes pass the name through one canonical spelling, so the map holds a single
 * entry per header whatever letter case the caller or the wire used.
 */
#include "platform/net/header.h"

#include <cctype>

namespace platform::net {

std::string CanonicalHeaderKey(std::string_view name) {
  std::string out(name);
  bool upper = true;
  for (char& c : out) {
    c = static_cast<char>(upper ? std::toupper(static_cast<unsigned char>(c))
                                : std::tolower(static_cast<unsigned char>(c)));
    // A hyphen arms upper case for the next character only: "x-API-key" becomes "X-Api-Key".
    upper = c == '-';
  }
  return out;
}

std::string Header::Get(std::string_view name) const {
  const auto* v = Values(name);
  return v && !v->empty() ? (*v)[0] : std::string();
}

const std::vector<std::string>* Header::Values(std::string_view name) const {
  auto it = m_.find(CanonicalHeaderKey(name));
  return it == m_.end() ? nullptr : &it->second;
}

void Header::Set(std::string_view name, std::string value) {
  // Replaces the whole list of values, where Add appends to it.
  m_[CanonicalHeaderKey(name)] = {std::move(value)};
}

void Header::Add(std::string_view name, std::string value) {
  m_[CanonicalHeaderKey(name)].push_back(std::move(value));
}

void Header::Del(std::string_view name) { m_.erase(CanonicalHeaderKey(name)); }

}  // namespace platform::net

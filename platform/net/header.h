// HTTP header sets keyed by canonical names ("sec-websocket-key" is stored
// as "Sec-Websocket-Key"), so lookups ignore the letter case of the wire.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace platform::net {

// The canonical form of a header name: the first letter and every letter
// after a hyphen in upper case, the rest in lower case.
std::string CanonicalHeaderKey(std::string_view name);

class Header {
 public:
  using Map = std::map<std::string, std::vector<std::string>>;

  // The first value of `name`; empty when there is none.
  std::string Get(std::string_view name) const;
  const std::vector<std::string>* Values(std::string_view name) const;
  bool Has(std::string_view name) const { return Values(name) != nullptr; }
  void Set(std::string_view name, std::string value);
  void Add(std::string_view name, std::string value);
  void Del(std::string_view name);
  const Map& map() const { return m_; }
  bool empty() const { return m_.empty(); }

 private:
  Map m_;
};

}  // namespace platform::net

// Network access for handlers: stream listeners of the operating system and
// a datagram listener that presents each remote address as one connection.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace tolvan {

class Conn {
 public:
  virtual ~Conn() = default;
  virtual platform::Result<size_t> Read(char* buf, size_t n) = 0;
  virtual platform::Error Write(std::string_view data) = 0;
  virtual platform::Error Close() = 0;
  virtual std::string LocalAddr() const = 0;
  virtual std::string RemoteAddr() const = 0;
};

class Listener {
 public:
  virtual ~Listener() = default;
  virtual platform::Result<std::unique_ptr<Conn>> Accept() = 0;
  virtual platform::Error Close() = 0;
  // "host:port" of the bound address.
  virtual std::string Addr() const = 0;
};

class Net {
 public:
  virtual ~Net() = default;
  virtual platform::Result<std::unique_ptr<Listener>> Listen(std::string_view network, std::string_view address) = 0;
};

// The operating system's network.
std::shared_ptr<Net> OSNet();

}  // namespace tolvan

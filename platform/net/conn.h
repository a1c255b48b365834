// A raw, bidirectional network connection (TCP or TLS over TCP) with
// deadlines, and the dialers that open one under a context.
//
// Closing a connection from another thread interrupts a read or a write that
// is blocked on it; the blocked call then fails with ErrClosed().
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/context.h"
#include "platform/base/result.h"

namespace platform::net {

// The end of a stream: "EOF".
const Error& ErrEOF();
// A stream that ended in the middle of a unit: "unexpected EOF".
const Error& ErrUnexpectedEOF();
// An operation on a closed connection: "use of closed network connection".
const Error& ErrClosed();
// A read or write whose deadline passed: "i/o timeout".
const Error& ErrTimeout();

using Deadline = std::chrono::system_clock::time_point;  // Deadline{} means none

struct Addr {
  std::string network;  // "tcp"
  std::string text;     // "127.0.0.1:8080", "[::1]:443"
};

class Conn {
 public:
  virtual ~Conn() = default;
  // Reads up to `n` bytes; at least one unless `n` is 0. The end of the
  // stream is ErrEOF().
  virtual Result<size_t> Read(void* p, size_t n) = 0;
  // Writes all `n` bytes or fails.
  virtual Result<size_t> Write(const void* p, size_t n) = 0;
  // Closes the connection; a second close reports ErrClosed().
  virtual Error Close() = 0;
  virtual Addr LocalAddr() const = 0;
  virtual Addr RemoteAddr() const = 0;
  // Deadlines apply to calls under way and to later ones.
  virtual Error SetReadDeadline(Deadline t) = 0;
  virtual Error SetWriteDeadline(Deadline t) = 0;
  // Both deadlines, the read deadline first.
  virtual Error SetDeadline(Deadline t) {
    RETURN_IF_ERROR(SetReadDeadline(t));
    return SetWriteDeadline(t);
  }
};

// TLS settings: the peer is always verified against the system's CA store or
// `ca_file`, and its certificate must match the host name dialled (or
// `server_name` when set).
struct TLSConfig {
  std::string ca_file;
  std::string server_name;
};

// Opens a TCP connection; the context's end aborts the connect.
Result<std::unique_ptr<Conn>> DialTCP(const Context& ctx, const std::string& host, uint16_t port);

// Opens a TLS connection (SNI, ALPN "http/1.1") over TCP; the context bounds
// the connect and the TLS handshake.
Result<std::unique_ptr<Conn>> DialTLS(const Context& ctx, const std::string& host, uint16_t port,
                                      const TLSConfig& config);

// A connection that first returns `prefix` (bytes already read from `inner`)
// and then reads from `inner`.
std::unique_ptr<Conn> WithPrefix(std::string prefix, std::unique_ptr<Conn> inner);

}  // namespace platform::net

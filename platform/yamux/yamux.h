// The client side of a yamux session: many byte streams multiplexed over
// one connection, with per-stream flow control, keep-alive pings, stream
// open and close time-outs and go-away.
//
//   auto s = yamux::Session::Client(std::move(conn), yamux::DefaultConfig());
//   auto stream = (*s)->Open();          // a net::Conn of its own
//   (*s)->Close();                       // closes every stream and the conn
//
// Frames: a 12-byte header (version 0, type, flags, stream ID, length, all
// big-endian) and, for data, the payload. The client opens odd stream IDs;
// streams the peer opens are refused with a reset.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/result.h"
#include "platform/base/sync.h"
#include "platform/net/conn.h"

namespace platform::yamux {

struct Config {
  // Streams opened and not yet acknowledged by the peer.
  int AcceptBacklog = 256;
  bool EnableKeepAlive = true;
  std::chrono::nanoseconds KeepAliveInterval = std::chrono::seconds(30);
  // How long one frame may take to be written, and a ping to be answered.
  std::chrono::nanoseconds ConnectionWriteTimeout = std::chrono::seconds(10);
  uint32_t MaxStreamWindowSize = 256 * 1024;
  // How long Open waits for the peer's acknowledgement.
  std::chrono::nanoseconds StreamOpenTimeout = std::chrono::seconds(75);
  // How long a closed stream waits for the peer's close before it is reset.
  std::chrono::nanoseconds StreamCloseTimeout = std::chrono::seconds(300);
};

Config DefaultConfig();
// Refuses settings a session cannot run with.
Error VerifyConfig(const Config& c);

// "session shutdown"
const Error& ErrSessionShutdown();
// "remote end is not accepting connections"
const Error& ErrRemoteGoAway();
// "stream reset"
const Error& ErrStreamReset();
// "stream closed": a write after Close.
const Error& ErrStreamClosed();
// "keepalive timeout"
const Error& ErrKeepAliveTimeout();
// "connection write timeout"
const Error& ErrConnectionWriteTimeout();
// "stream open timeout"
const Error& ErrStreamOpenTimeout();
// The peer broke the framing: "yamux protocol error: ...".
bool IsProtocolError(const Error& err);

class Session {
 public:
  static Result<std::shared_ptr<Session>> Client(std::unique_ptr<net::Conn> conn, Config cfg);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // A new stream, once the peer has acknowledged it.
  Result<std::unique_ptr<net::Conn>> Open();
  // Shuts the session down: every stream fails, the connection is closed
  // and the background tasks have ended when it returns. The result is the
  // connection's close error.
  Error Close();
  // Fires once the session has shut down for any reason.
  Signal CloseChan() const;
  bool IsClosed() const;
  // Why the session shut down; none while it runs or after Close.
  Error Err() const;
  int NumStreams() const;

  struct Impl;

 private:
  explicit Session(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<Impl> impl_;
};

}  // namespace platform::yamux

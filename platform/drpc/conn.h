// A DRPC client: remote calls carrying protocol-buffer messages over one
// byte stream, in unary calls and two-way streams.
//
//   drpc::ClientConn cc(std::move(transport));
//   Error err = cc.Invoke(ctx, "/pkg.Service/Method", enc, in, &out);
//
// A ClientConn runs one stream at a time; its stream IDs start at 1. A
// call whose context ends before its stream has finished fails with the
// context's error and ends the connection (no cancel packet is sent).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/base/context.h"
#include "platform/base/result.h"
#include "platform/base/sync.h"
#include "platform/net/conn.h"

namespace google::protobuf {
class MessageLite;
}

namespace platform::drpc {

using Message = google::protobuf::MessageLite;

// How messages cross the wire.
class Encoding {
 public:
  virtual ~Encoding() = default;
  virtual Result<std::string> Marshal(const Message& msg) const = 0;
  virtual Error Unmarshal(std::string_view data, Message* msg) const = 0;
};

// The binary protocol-buffer form.
const Encoding& ProtoEncoding();

// The error an Error packet carries: its text is the peer's text; Code
// gives the code the peer attached (0 when none).
uint64_t ErrorCode(const Error& err);
bool IsRemoteError(const Error& err);

class Stream {
 public:
  virtual ~Stream() = default;
  // Ends when the stream ends (finished, closed or failed).
  virtual platform::Context Context() const = 0;
  virtual Error MsgSend(const Message& msg, const Encoding& enc) = 0;
  // The next message; platform::net::ErrEOF() once the peer has closed its
  // side, the peer's error after an Error packet.
  virtual Error MsgRecv(Message* msg, const Encoding& enc) = 0;
  virtual Error CloseSend() = 0;
  virtual Error Close() = 0;
};

// The connection interface that service stubs call through.
class Conn {
 public:
  virtual ~Conn() = default;
  virtual Error Close() = 0;
  // Fires once the connection has shut down.
  virtual Signal Closed() const = 0;
  virtual Error Invoke(const platform::Context& ctx, std::string_view rpc, const Encoding& enc, const Message& in,
                       Message* out) = 0;
  virtual Result<std::shared_ptr<Stream>> NewStream(const platform::Context& ctx, std::string_view rpc,
                                                    const Encoding& enc) = 0;
};

class ClientConn : public Conn {
 public:
  explicit ClientConn(std::unique_ptr<net::Conn> transport);
  ~ClientConn() override;
  ClientConn(const ClientConn&) = delete;
  ClientConn& operator=(const ClientConn&) = delete;

  // Ends the connection: the current stream fails, the transport is closed
  // and the reader has stopped when it returns; the result is the
  // transport's close error.
  Error Close() override;
  Signal Closed() const override;
  Error Invoke(const platform::Context& ctx, std::string_view rpc, const Encoding& enc, const Message& in,
               Message* out) override;
  Result<std::shared_ptr<Stream>> NewStream(const platform::Context& ctx, std::string_view rpc,
                                            const Encoding& enc) override;

  struct Core;

 private:
  Result<std::shared_ptr<Stream>> Open(const platform::Context& ctx, std::string_view rpc);
  std::shared_ptr<Core> core_;
  std::thread reader_;
};

}  // namespace platform::drpc

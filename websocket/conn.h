// The client side of RFC 6455: Dial opens a connection through an upgrade
// client; a Conn reads and writes messages, answers control frames while a
// read is under way, and ends with the close handshake.
//
//   auto d = websocket::Dial(ctx, "wss://host/api/logs", &opts);
//   if (d.err) return d.err;               // d.response may hold the refusal
//   auto msg = d.conn->Read(ctx);
//   d.conn->Close(websocket::StatusNormalClosure, "");
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/chan.h"
#include "platform/base/context.h"
#include "platform/base/result.h"
#include "platform/http/header.h"
#include "platform/http/message.h"
#include "platform/http/upgrade.h"
#include "platform/net/conn.h"
#include "websocket/compress.h"
#include "websocket/frame.h"
#include "websocket/status.h"

namespace websocket {

// The one error every operation of a closed connection returns; test it by
// identity (platform::Is).
const platform::Error& ErrClosed();

enum CompressionMode : int {
  CompressionDisabled = 0,
  CompressionContextTakeover = 1,
  CompressionNoContextTakeover = 2,
};

struct DialOptions {
  // Sends the handshake; none means a default client. One made from an
  // HTTP client's transport() carries that client's cookies and headers.
  std::shared_ptr<const platform::http::UpgradeClient> HTTPClient;
  platform::http::Header HTTPHeader;
  std::string Host;  // when not empty, the Host header sent (no CR, LF or NUL)
  std::vector<std::string> Subprotocols;
  websocket::CompressionMode CompressionMode = CompressionDisabled;
  int CompressionThreshold = 0;  // 0: 128 bytes, or 512 without context takeover
};

class Conn;

struct DialResult {
  std::shared_ptr<Conn> conn;
  // The handshake's answer whenever one arrived. On failure its body is an
  // in-memory reader over at most the first 1024 bytes the server sent; on
  // success it has no body (the stream became the connection).
  std::optional<platform::http::Response> response;
  platform::Error err;
};

// Opens a connection. The context bounds the handshake only.
DialResult Dial(const platform::Context& ctx, const std::string& url, const DialOptions* opts = nullptr);

// Fills `p` with `n` random bytes; the dial's key comes from one.
using RandomSource = std::function<platform::Error(uint8_t* p, size_t n)>;
DialResult DialWithRandom(const platform::Context& ctx, const std::string& url, const DialOptions* opts,
                          RandomSource rand);

// The reader of the message being read (one per connection, reused).
class MessageReader {
 public:
  // Up to n bytes (at least one); platform::net::ErrEOF() after the message's last byte.
  platform::Result<size_t> Read(void* p, size_t n);

 private:
  friend class Conn;
  explicit MessageReader(Conn* c) : c_(c) {}
  // Read, and *ended tells whether the message has no byte left, so a whole
  // message read can stop without another call.
  platform::Result<size_t> ReadSome(void* p, size_t n, bool* ended);
  platform::Result<size_t> ReadRaw(uint8_t* p, size_t n);
  platform::Result<size_t> ReadLimited(uint8_t* p, size_t n);

  Conn* c_;
  platform::Context ctx_;
  bool flate_ = false;
  std::unique_ptr<FlateReader> flateReader_;
  std::unique_ptr<SlidingWindow> dict_;
  size_t tailPos_ = 4;
  std::atomic<int64_t> limit_{32769};  // the limit plus one; negative: none
  int64_t n_ = 0;                      // bytes the current message may still deliver
  bool fin_ = true;
  int64_t payloadLength_ = 0;
  uint32_t maskKey_ = 0;
};

// The writer of one message (one per connection, reused).
class MessageWriter {
 public:
  platform::Result<size_t> Write(const void* p, size_t n);
  platform::Error Close();

 private:
  friend class Conn;
  explicit MessageWriter(Conn* c);
  platform::Result<size_t> WriteFrame(const uint8_t* p, size_t n);
  platform::Error CloseInner();
  void Abandon();

  Conn* c_;
  platform::SlotLock mu_;       // held from the message's start until its close
  platform::SlotLock writeMu_;  // held during each Write and Close
  bool closed_ = false;
  platform::Context ctx_;
  int opcode_ = opText;
  bool flate_ = false;
  std::unique_ptr<TrimLastFourBytesWriter> trim_;
  std::unique_ptr<FlateWriter> flateWriter_;
};

struct ReadResult {
  MessageType type = MessageText;
  std::string data;  // the bytes read, also those before an error
  platform::Error err;
};

struct ReaderResult {
  MessageType type;
  MessageReader* reader;
};

class Conn {
 public:
  // The read buffer: large enough that a stream of small messages costs one
  // transport read per thousands of them, and that most messages are taken
  // whole from it without the frame loop. Large payloads bypass it.
  static constexpr size_t kReadBufferSize = 256 * 1024;

  struct Config {
    std::string subprotocol;
    std::shared_ptr<platform::net::Conn> rwc;
    std::optional<CompressionOptions> copts;
    int flateThreshold = 0;
  };
  // Takes over an upgraded stream in the client role.
  explicit Conn(Config cfg);
  // Dropping an open connection closes its transport without a close frame.
  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  const std::string& Subprotocol() const { return subprotocol_; }
  const std::optional<CompressionOptions>& compression() const { return copts_; }

  // The next message; errors are wrapped "failed to get reader: %w".
  platform::Result<ReaderResult> Reader(const platform::Context& ctx);
  // The next message, read whole.
  ReadResult Read(const platform::Context& ctx);
  // n >= 0: messages may hold up to n bytes; negative: no limit. Applies from
  // the next message on.
  void SetReadLimit(int64_t n);

  // Errors are wrapped "failed to get writer: %w".
  platform::Result<MessageWriter*> Writer(const platform::Context& ctx, MessageType type);
  // Errors are wrapped "failed to write msg: %w".
  platform::Error Write(const platform::Context& ctx, MessageType type, const void* p, size_t n);
  platform::Error Write(const platform::Context& ctx, MessageType type, std::string_view s) {
    return Write(ctx, type, s.data(), s.size());
  }
  // Sends a ping and waits for its pong (answered only while some read runs).
  platform::Error Ping(const platform::Context& ctx);

  // The close handshake; errors are wrapped "failed to close WebSocket: %w".
  platform::Error Close(StatusCode code, const std::string& reason);
  // Closes without the handshake; errors wrapped "failed to immediately close WebSocket: %w".
  platform::Error CloseNow();
  // Keeps reading in a background task, for callers that only write; a data
  // message closes the connection with StatusPolicyViolation. The context
  // returned ends once the connection is closed.
  platform::Context CloseRead(const platform::Context& ctx);

  platform::net::Addr LocalAddr() const { return rwc_->LocalAddr(); }
  platform::net::Addr RemoteAddr() const { return rwc_->RemoteAddr(); }

 private:
  friend class MessageReader;
  friend class MessageWriter;
  friend class NetConnAdapter;

  // Locks.
  platform::Error LockWith(platform::SlotLock& l, const platform::Context& ctx);
  // The timeout task.
  void TimeoutLoop();
  // Hands `ctx` to the timeout task before side 0 (read) or 1 (write) uses
  // the transport. Inline for its common case: a context that cannot end,
  // after one that could not either, needs nothing from the task.
  platform::Error HandOff(int side, const platform::Context& ctx) {
    if (!watching_[side].load(std::memory_order_acquire) && !ctx.CanEnd()) {
      return closedFlag_.load(std::memory_order_acquire) ? ErrClosed() : platform::Error();
    }
    return HandOffSlow(side, ctx);
  }
  platform::Error HandOffSlow(int side, const platform::Context& ctx);
  // Shuts the transport and marks the connection closed. `readLocked`: the
  // caller holds the read lock (and gives it back itself).
  platform::Error CloseInternal(bool readLocked = false);
  // Reading.
  platform::Result<ReaderResult> ReaderInner(const platform::Context& ctx);
  platform::Result<FrameHeader> ReadLoop(const platform::Context& ctx);
  bool ReadBuffered(const platform::Context& ctx, ReadResult* out);
  platform::Result<FrameHeader> ReadFrameHeaderCtx(const platform::Context& ctx);
  platform::Error ReadFramePayload(const platform::Context& ctx, uint8_t* p, size_t n, size_t* got);
  platform::Error HandleControl(const platform::Context& ctx, const FrameHeader& h);
  // Writing.
  platform::Result<size_t> WriteFrame(const platform::Context& ctx, bool fin, bool compressed, int opcode,
                                      const uint8_t* p, size_t n);
  platform::Error WriteControl(const platform::Context& ctx, int opcode, const uint8_t* p, size_t n);
  platform::Error ResetWriter(const platform::Context& ctx, MessageType type);
  // Closing.
  platform::Error WriteClose(StatusCode code, const std::string& reason);
  void WriteError(StatusCode code, const platform::Error& err);
  platform::Error CloseHandshake(StatusCode code, const std::string& reason);
  platform::Error WaitCloseHandshake();
  platform::Error WaitGoroutines();
  bool CasClosing();

  std::string subprotocol_;
  std::shared_ptr<platform::net::Conn> rwc_;
  std::optional<CompressionOptions> copts_;
  int flateThreshold_;
  BufReader br_;
  BufWriter bw_;

  platform::Signal closed_;
  platform::Signal timeoutLoopDone_;
  platform::SlotLock readMu_;
  platform::SlotLock writeFrameMu_;
  uint8_t readHeaderBuf_[8];
  uint8_t readControlBuf_[125];
  uint8_t writeHeaderBuf_[8];
  MessageReader msgReader_;
  MessageWriter msgWriter_;

  // Timeout task state: the context each side last handed over, and a
  // generation so a late notice of an older context is ignored.
  struct Watch;
  std::shared_ptr<Watch> watch_;
  // Whether a side last handed over a context that can end; while neither
  // does, hand-offs need not touch the timeout task at all.
  std::atomic<bool> watching_[2] = {false, false};
  std::atomic<bool> closedFlag_{false};
  std::thread timeoutThread_;

  std::mutex closeReadMu_;
  std::optional<platform::Context> closeReadCtx_;
  platform::Signal closeReadDone_;
  std::thread closeReadThread_;

  std::mutex closeMu_;
  bool closing_ = false;
  bool closedDone_ = false;

  std::atomic<int32_t> pingCounter_{0};
  std::mutex activePingsMu_;
  std::map<std::string, platform::Signal> activePings_;
};

// Presents `c` as a byte stream of messages of type `type`: every write is
// one message, reads run across message boundaries, a close with
// StatusNormalClosure or StatusGoingAway reads as the end of the stream.
std::unique_ptr<platform::net::Conn> NetConn(const platform::Context& ctx, std::shared_ptr<Conn> c, MessageType type);

}  // namespace websocket

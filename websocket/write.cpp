// The write side: whole and streamed messages, the frame writer every frame
// goes through, control frames and Ping.
#include <openssl/rand.h>

#include "platform/base/format.h"
#include "websocket/conn.h"

namespace websocket {

using platform::Context;
using platform::Error;
using platform::Errorf;
using platform::Result;

MessageWriter::MessageWriter(Conn* c) : c_(c), mu_(c->closed_, ErrClosed()), writeMu_(c->closed_, ErrClosed()) {}

// On success this returns with the message lock held, and it stays held for the whole message.
// CloseInner, Abandon or the uncompressed path of Conn::Write releases it, so a second message
// cannot start between the frames of the first.
Error Conn::ResetWriter(const Context& ctx, MessageType type) {
  RETURN_IF_ERROR(LockWith(msgWriter_.mu_, ctx));
  // Most callers pass the same context every time; keeping it spares the
  // reference count traffic of a copy per message.
  if (msgWriter_.ctx_.state() != ctx.state()) msgWriter_.ctx_ = ctx;
  msgWriter_.opcode_ = type;
  msgWriter_.flate_ = false;
  msgWriter_.closed_ = false;
  if (msgWriter_.trim_) msgWriter_.trim_->Reset();
  return nullptr;
}

// The caller must Close the writer, or later messages find the lock taken. There is one writer per
// connection, handed out again for each message, so the pointer must not be used after Close.
Result<MessageWriter*> Conn::Writer(const Context& ctx, MessageType type) {
  if (Error e = ResetWriter(ctx, type); e) return Errorf("failed to get writer: %w", e);
  return &msgWriter_;
}

Error Conn::Write(const Context& ctx, MessageType type, const void* p, size_t n) {
  if (Error e = ResetWriter(ctx, type); e) return Errorf("failed to write msg: %w", e);
  // Without negotiated compression the whole message goes out as one final frame. No Close follows
  // on this path, so the message lock is released right here.
  if (!copts_) {
    auto r = WriteFrame(ctx, true, false, type, static_cast<const uint8_t*>(p), n);
    msgWriter_.mu_.Unlock();
    return r ? Error() : Errorf("failed to write msg: %w", r.error());
  }
  if (auto r = msgWriter_.Write(p, n); !r) {
    // A message left half-written would hold the message lock for good and
    // leave the peer inside a compressed message: end the connection.
    msgWriter_.Abandon();
    return Errorf("failed to write msg: %w", r.error());
  }
  // No Abandon is needed here: CloseInner does that itself when the flush or the final frame
  // fails.
  if (Error e = msgWriter_.Close(); e) return Errorf("failed to write msg: %w", e);
  return nullptr;
}

// Frees the message lock and closes the connection after a failure that
// leaves the message unfinishable.
void MessageWriter::Abandon() {
  mu_.Unlock();
  c_->CloseInternal().IgnoreError();  // the write that failed reports why
}

Result<size_t> MessageWriter::Write(const void* p, size_t n) {
  if (Error e = c_->LockWith(writeMu_, ctx_); e) return Errorf("failed to write: %w", e);
  if (closed_) {
    writeMu_.Unlock();
    return platform::New("cannot use closed writer");
  }
  const auto* b = static_cast<const uint8_t*>(p);
  // Compression is settled before the message's first frame, since only that frame can announce
  // it. The size tested is that of this one call: with a threshold of 512, a first write of 100
  // bytes goes out plain, and so does the rest of the message, however long.
  if (c_->copts_ && opcode_ != opContinuation && !flate_ && n >= static_cast<size_t>(c_->flateThreshold_)) {
    if (!trim_) {
      trim_ = std::make_unique<TrimLastFourBytesWriter>(
          [this](const uint8_t* q, size_t k) { return WriteFrame(q, k); });
    }
    if (!flateWriter_) flateWriter_ = std::make_unique<FlateWriter>();
    flate_ = true;
  }
  Result<size_t> r = n;
  if (flate_) {
    // Compressed output passes through trim_ to WriteFrame, so one call may send several frames or
    // none. The count returned is of input bytes taken, not of bytes sent.
    Error e = flateWriter_->Write(b, n, [this](const uint8_t* q, size_t k) { return trim_->Write(q, k); });
    if (e) r = e;
  } else {
    r = WriteFrame(b, n);
  }
  writeMu_.Unlock();
  if (!r) return Errorf("failed to write: %w", r.error());
  return r;
}

Result<size_t> MessageWriter::WriteFrame(const uint8_t* p, size_t n) {
  auto r = c_->WriteFrame(ctx_, false, flate_, opcode_, p, n);
  if (!r) return Errorf("failed to write data frame: %w", r.error());
  // Only the first frame carries the message type. This is set after a successful write, so an
  // empty message still has its type when CloseInner sends the final frame.
  opcode_ = opContinuation;
  return r;
}

Error MessageWriter::Close() {
  Error e = CloseInner();
  if (e) return Errorf("failed to close writer: %w", e);
  return nullptr;
}

Error MessageWriter::CloseInner() {
  RETURN_IF_ERROR(c_->LockWith(writeMu_, ctx_));
  if (closed_) {
    writeMu_.Unlock();
    return platform::New("writer already closed");
  }
  closed_ = true;
  Error err;
  if (flate_) {
    // A sync flush ends its output with the bytes 00 00 ff ff. The compression extension leaves
    // them off the wire and the receiver adds them back, as kTail does on the read side, so trim_
    // holds them back.
    Error fe = flateWriter_->SyncFlush([this](const uint8_t* q, size_t k) { return trim_->Write(q, k); });
    if (fe) err = Errorf("failed to flush flate: %w", fe);
  }
  if (!err) {
    auto r = c_->WriteFrame(ctx_, true, flate_, opcode_, nullptr, 0);
    if (!r) err = Errorf("failed to write fin frame: %w", r.error());
  }
  if (err) {
    // The peer saw a message without its end; nothing sound can follow it.
    writeMu_.Unlock();
    Abandon();
    return err;
  }
  // Under this option each message must decompress on its own, so the compressor forgets its
  // history. Otherwise the history is kept and helps to compress the next message.
  if (flate_ && c_->copts_->clientNoContextTakeover) flateWriter_->Reset();
  mu_.Unlock();
  writeMu_.Unlock();
  return nullptr;
}

Result<size_t> Conn::WriteFrame(const Context& ctx, bool fin, bool compressed, int opcode, const uint8_t* p, size_t n) {
  RETURN_IF_ERROR(LockWith(writeFrameMu_, ctx));
  // Unlocks on every return path. The lock covers a single frame, not a message, so a ping or
  // close can go out between the fragments of a long message.
  struct Release {
    platform::SlotLock& l;
    ~Release() { l.Unlock(); }
  } release{writeFrameMu_};
  if (Error e = HandOff(1, ctx); e) return e;
  // A transport error may be just the effect of a closed connection or an ended context, so those
  // are reported in its place, the closed connection first.
  auto fail = [&](Error e) -> Error {
    if (closed_.Fired()) {
      e = ErrClosed();
    } else if (ctx && ctx.Err()) {
      e = ctx.Err();
    }
    return Errorf("failed to write frame: %w", e);
  };
  FrameHeader h;
  h.fin = fin;
  h.opcode = opcode;
  h.payloadLength = static_cast<int64_t>(n);
  h.masked = true;
  // A client has to mask each frame with a fresh, unpredictable key.
  if (RAND_bytes(writeHeaderBuf_, 4) != 1) {
    return fail(Errorf("failed to generate masking key: %w", platform::New("random source failed")));
  }
  // The first byte is the lowest: 01 02 03 04 gives 0x04030201. The key must be taken out before
  // WriteFrameHeader, which is given the same buffer.
  h.maskKey = uint32_t{writeHeaderBuf_[0]} | uint32_t{writeHeaderBuf_[1]} << 8 | uint32_t{writeHeaderBuf_[2]} << 16 |
              uint32_t{writeHeaderBuf_[3]} << 24;
  h.rsv1 = compressed && (opcode == opText || opcode == opBinary);
  if (Error e = WriteFrameHeader(h, bw_, writeHeaderBuf_); e) return fail(e);
  size_t taken = 0;
  if (Error e = WriteFramePayload(h, bw_, p, n, &taken); e) return fail(e);
  // Fragments before the last may stay in the buffer until it fills or a final frame, control
  // frames included, flushes it.
  if (fin) {
    if (Error e = bw_.Flush(); e) return fail(Errorf("failed to flush: %w", e));
  }
  // A close frame has been flushed by now, so a connection that ends right after it does not count
  // as a failed write.
  if (Error e = HandOff(1, Context()); e && opcode != opClose) return fail(e);
  return n;
}

Error Conn::WriteControl(const Context& ctx, int opcode, const uint8_t* p, size_t n) {
  auto [cctx, cancel] = platform::WithTimeout(ctx ? ctx : Context::Background(), std::chrono::seconds(5));
  auto r = WriteFrame(cctx, true, false, opcode, p, n);
  cancel();
  if (!r) return Errorf("failed to write control frame %v: %w", OpcodeText(opcode), r.error());
  return nullptr;
}

Error Conn::Ping(const Context& ctx) {
  int32_t id = ++pingCounter_;
  std::string payload = std::to_string(id);
  platform::Signal pong;
  {
    std::lock_guard<std::mutex> l(activePingsMu_);
    // Registered before the ping is sent, or a quick pong would find no entry. Pongs are taken in
    // by the frame loop of the read side, so a read must be running elsewhere for Ping to succeed.
    activePings_[payload] = pong;
  }
  auto done = [&] {
    std::lock_guard<std::mutex> l(activePingsMu_);
    activePings_.erase(payload);
  };
  Error err = WriteControl(ctx, opPing, reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
  if (err) {
    done();
    return Errorf("failed to ping: %w", err);
  }
  Context c = ctx ? ctx : Context::Background();
  int which = platform::WaitAny({closed_, c.Done(), pong});
  done();
  // A pong that came in together with the close or the end of the context still counts as success.
  if (which == 2 || pong.Fired()) return nullptr;
  if (which == 0) return Errorf("failed to ping: %w", ErrClosed());
  return Errorf("failed to ping: %w", Errorf("failed to wait for pong: %w", c.Err()));
}

}  // namespace websocket

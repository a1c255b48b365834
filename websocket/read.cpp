// The read side: the next message, the frame loop that handles control
// frames on the way, reassembly across frames and the read limit.
#include <cstring>

#include "platform/base/format.h"
#include "websocket/conn.h"

namespace websocket {

using platform::Context;
using platform::Error;
using platform::Errorf;
using platform::Result;
namespace net = platform::net;

Result<ReaderResult> Conn::Reader(const Context& ctx) {
  auto r = ReaderInner(ctx);
  if (!r) return Errorf("failed to get reader: %w", r.error());
  return r;
}

Result<ReaderResult> Conn::ReaderInner(const Context& ctx) {
  RETURN_IF_ERROR(LockWith(readMu_, ctx));
  MessageReader& mr = msgReader_;
  if (!mr.fin_ || mr.payloadLength_ > 0) {
    readMu_.Unlock();
    return platform::New("previous message not read to completion");
  }
  auto h = ReadLoop(ctx);
  if (!h) {
    readMu_.Unlock();
    return h.error();
  }
  if (h->opcode == opContinuation) {
    Error err = platform::New("received continuation frame without text or binary frame");
    WriteError(StatusProtocolError, err);
    readMu_.Unlock();
    return err;
  }
  // Most callers pass the same context every time; keeping it spares the
  // reference count traffic of a copy per message.
  if (mr.ctx_.state() != ctx.state()) mr.ctx_ = ctx;
  mr.flate_ = h->rsv1;
  mr.fin_ = h->fin;
  mr.payloadLength_ = h->payloadLength;
  mr.maskKey_ = h->maskKey;
  mr.n_ = mr.limit_.load();
  mr.tailPos_ = 4;
  if (mr.flate_) {
    bool keep = !copts_->serverNoContextTakeover;
    if (keep && !mr.dict_) mr.dict_ = std::make_unique<SlidingWindow>(32768);
    if (!mr.flateReader_) mr.flateReader_ = std::make_unique<FlateReader>();
    mr.tailPos_ = 0;
    mr.flateReader_->Reset([&mr](uint8_t* p, size_t n) { return mr.ReadRaw(p, n); },
                           keep ? mr.dict_->bytes() : std::string());
  }
  readMu_.Unlock();
  return ReaderResult{static_cast<MessageType>(h->opcode), &msgReader_};
}

// Takes a whole message that already sits in the read buffer as one plain
// frame: final, no reserved bits, text or binary, unmasked, within the read
// limit, with a previous message read to its end and a context that has not
// ended. Such a message needs no frame loop and no transport read, hence no
// hand-off to the timeout task. Anything else is left to the general path,
// which also reports its errors. Call with readMu_ held.
bool Conn::ReadBuffered(const Context& ctx, ReadResult* out) {
  MessageReader& mr = msgReader_;
  if (!mr.fin_ || mr.payloadLength_ > 0) return false;
  const size_t avail = br_.Buffered();
  if (avail < 2) return false;
  const uint8_t* b = br_.Peek();
  const int op = b[0] & 0x0f;
  if ((b[0] & 0xf0) != 0x80 || (op != opText && op != opBinary) || (b[1] & 0x80)) return false;
  size_t head = 2;
  size_t len = b[1] & 0x7f;
  if (len == 126) {
    if (avail < 4) return false;
    len = (size_t{b[2]} << 8) | b[3];
    head = 4;
  } else if (len == 127) {
    return false;  // messages this large gain nothing from skipping the loop
  }
  if (avail - head < len) return false;
  const int64_t lim = mr.limit_.load();
  if (lim >= 0 && static_cast<int64_t>(len) >= lim) return false;
  // A read under an ended context goes the general way, which closes the
  // connection for it.
  if (ctx.CanEnd() && ctx.Err()) return false;
  out->type = static_cast<MessageType>(op);
  // Built in one step: assigning to the empty result costs a second pass.
  out->data = std::string(reinterpret_cast<const char*>(b + head), len);
  br_.Discard(head + len);
  if (mr.ctx_.state() != ctx.state()) mr.ctx_ = ctx;
  mr.flate_ = false;
  mr.fin_ = true;
  mr.payloadLength_ = 0;
  mr.maskKey_ = 0;
  mr.n_ = lim < 0 ? lim : lim - static_cast<int64_t>(len);
  mr.tailPos_ = 4;
  return true;
}

ReadResult Conn::Read(const Context& ctx) {
  ReadResult out;
  if (Error e = LockWith(readMu_, ctx); e) {
    out.err = Errorf("failed to get reader: %w", e);
    return out;
  }
  bool done = ReadBuffered(ctx, &out);
  readMu_.Unlock();
  if (done) return out;
  auto r = Reader(ctx);
  if (!r) {
    out.err = r.error();
    return out;
  }
  out.type = r->type;
  // Read straight into the result, sized by the first frame's length when
  // that is known and within the limit (an announced length is the peer's
  // word, so it is capped).
  std::string& s = out.data;
  int64_t hint = msgReader_.flate_ ? 0 : msgReader_.payloadLength_;
  if (int64_t lim = msgReader_.n_; lim >= 0) hint = std::min(hint, lim);
  hint = std::min<int64_t>(hint, 16 << 20);
  s.resize(static_cast<size_t>(std::max<int64_t>(hint + 1, 64)));
  size_t len = 0;
  for (;;) {
    if (len == s.size()) s.resize(s.size() * 2);
    bool ended = false;
    auto n = r->reader->ReadSome(s.data() + len, s.size() - len, &ended);
    if (!n) {
      if (n.error() != net::ErrEOF()) out.err = n.error();
      s.resize(len);
      return out;
    }
    len += *n;
    if (ended) {
      s.resize(len);
      return out;
    }
  }
}

void Conn::SetReadLimit(int64_t n) { msgReader_.limit_.store(n >= 0 ? n + 1 : n); }

Result<FrameHeader> Conn::ReadFrameHeaderCtx(const Context& ctx) {
  RETURN_IF_ERROR(HandOff(0, ctx));
  auto h = ReadFrameHeader(br_, readHeaderBuf_);
  if (!h) {
    if (closed_.Fired()) return ErrClosed();
    if (ctx && ctx.Err()) return ctx.Err();
    return h.error();
  }
  RETURN_IF_ERROR(HandOff(0, Context()));
  return h;
}

Error Conn::ReadFramePayload(const Context& ctx, uint8_t* p, size_t n, size_t* got) {
  *got = 0;
  RETURN_IF_ERROR(HandOff(0, ctx));
  Error err = br_.ReadFull(p, n, got);
  if (err) {
    if (closed_.Fired()) return ErrClosed();
    if (ctx && ctx.Err()) return ctx.Err();
    return Errorf("failed to read frame payload: %w", err);
  }
  return HandOff(0, Context());
}

Result<FrameHeader> Conn::ReadLoop(const Context& ctx) {
  for (;;) {
    ASSIGN_OR_RETURN(FrameHeader h, ReadFrameHeaderCtx(ctx));
    bool rsv1Illegal = !(copts_ && (h.opcode == opText || h.opcode == opBinary));
    if ((h.rsv1 && rsv1Illegal) || h.rsv2 || h.rsv3) {
      Error err = Errorf("received header with unexpected rsv bits set: %v:%v:%v", h.rsv1, h.rsv2, h.rsv3);
      WriteError(StatusProtocolError, err);
      return err;
    }
    switch (h.opcode) {
      case opContinuation:
      case opText:
      case opBinary: return h;
      case opClose:
      case opPing:
      case opPong: {
        Error err = HandleControl(ctx, h);
        if (!err) continue;
        if (CloseStatus(err) != -1) return err;
        return Errorf("failed to handle control frame %v: %w", OpcodeText(h.opcode), err);
      }
      default: {
        Error err = Errorf("received unknown opcode %v", OpcodeText(h.opcode));
        WriteError(StatusProtocolError, err);
        return err;
      }
    }
  }
}

Error Conn::HandleControl(const Context& ctx, const FrameHeader& h) {
  if (h.payloadLength < 0 || h.payloadLength > 125) {
    Error err = Errorf("received control frame payload with invalid length: %d", h.payloadLength);
    WriteError(StatusProtocolError, err);
    return err;
  }
  if (!h.fin) {
    Error err = platform::New("received fragmented control frame");
    WriteError(StatusProtocolError, err);
    return err;
  }
  auto [cctx, cancel] = platform::WithTimeout(ctx ? ctx : Context::Background(), std::chrono::seconds(5));
  size_t n = static_cast<size_t>(h.payloadLength);
  size_t got;
  Error err = ReadFramePayload(cctx, readControlBuf_, n, &got);
  if (err) {
    cancel();
    return err;
  }
  if (h.masked) Mask(readControlBuf_, n, h.maskKey);
  switch (h.opcode) {
    case opPing:
      err = WriteControl(cctx, opPong, readControlBuf_, n);
      cancel();
      return err;
    case opPong: {
      cancel();
      std::string key(reinterpret_cast<const char*>(readControlBuf_), n);
      std::lock_guard<std::mutex> l(activePingsMu_);
      if (auto it = activePings_.find(key); it != activePings_.end()) it->second.Fire();
      return nullptr;
    }
    default: break;
  }
  cancel();
  auto ce = ParseClosePayload(readControlBuf_, n);
  if (!ce) {
    Error perr = Errorf("received invalid close payload: %w", ce.error());
    WriteError(StatusProtocolError, perr);
    return perr;
  }
  WriteClose(ce->Code, ce->Reason).IgnoreError();  // the echo is best effort; the read reports the close
  // Closed while the read lock is still held: a reader waiting for it (the
  // close handshake's, or a pending read's) must meet the closed connection,
  // not a transport the peer has ended after its close frame.
  CloseInternal(true).IgnoreError();
  return Errorf("received close frame: %w", platform::MakeError<CloseError>(*ce));
}

Result<size_t> MessageReader::Read(void* p, size_t n) {
  bool ended;
  return ReadSome(p, n, &ended);
}

Result<size_t> MessageReader::ReadSome(void* p, size_t n, bool* ended) {
  *ended = false;
  if (Error e = c_->LockWith(c_->readMu_, ctx_); e) return Errorf("failed to read: %w", e);
  auto* b = static_cast<uint8_t*>(p);
  auto r = ReadLimited(b, n);
  bool keep = flate_ && !c_->copts_->serverNoContextTakeover;
  if (r && keep) dict_->Write(b, *r);
  if (!r) {
    const Error& e = r.error();
    if (e == net::ErrEOF() || (flate_ && fin_ && e == net::ErrUnexpectedEOF())) {
      c_->readMu_.Unlock();
      return net::ErrEOF();
    }
    c_->readMu_.Unlock();
    return Errorf("failed to read: %w", e);
  }
  // With the limit used up the next read must still report it.
  *ended = !flate_ && fin_ && payloadLength_ == 0 && n_ != 0;
  c_->readMu_.Unlock();
  return r;
}

Result<size_t> MessageReader::ReadLimited(uint8_t* p, size_t n) {
  if (n == 0) return size_t{0};
  auto source = [&](uint8_t* q, size_t k) -> Result<size_t> {
    return flate_ ? flateReader_->Read(q, k) : ReadRaw(q, k);
  };
  if (n_ < 0) return source(p, n);
  if (n_ == 0) {
    Error err = Errorf("read limited at %v bytes", limit_.load());
    c_->WriteError(StatusMessageTooBig, err);
    return err;
  }
  auto r = source(p, std::min<int64_t>(n, n_));
  if (r) n_ = std::max<int64_t>(0, n_ - static_cast<int64_t>(*r));
  return r;
}

Result<size_t> MessageReader::ReadRaw(uint8_t* p, size_t n) {
  static const uint8_t kTail[4] = {0x00, 0x00, 0xff, 0xff};
  for (;;) {
    if (payloadLength_ == 0) {
      if (fin_) {
        if (flate_ && tailPos_ < 4) {
          size_t k = std::min(n, 4 - tailPos_);
          std::memcpy(p, kTail + tailPos_, k);
          tailPos_ += k;
          return k;
        }
        return net::ErrEOF();
      }
      ASSIGN_OR_RETURN(FrameHeader h, c_->ReadLoop(ctx_));
      if (h.opcode != opContinuation) {
        Error err = platform::New("received new data message without finishing the previous message");
        c_->WriteError(StatusProtocolError, err);
        return err;
      }
      fin_ = h.fin;
      payloadLength_ = h.payloadLength;
      maskKey_ = h.maskKey;
      continue;
    }
    size_t k = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), payloadLength_));
    size_t got = 0;
    Error err = c_->ReadFramePayload(ctx_, p, k, &got);
    payloadLength_ -= static_cast<int64_t>(got);
    if (err) return err;
    return got;
  }
}

}  // namespace websocket

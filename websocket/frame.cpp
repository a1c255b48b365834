/*
 * Turns frame headers and payloads into wire bytes and back, with one buffer on each side of the
 * transport. Header parsing pulls single bytes and short fields from the reader, which refills
 * only once its buffer is empty. Headers and payloads going out collect in the writer and reach
 * the transport when the buffer must make room or Flush is called, so the tail of a frame needs an
 * explicit Flush. Masking is done inside that buffer, and a failed flush is kept and returned by
 * later flushes.
 */
#include "websocket/frame.h"

#include <bit>
#include <cstring>

#include "platform/base/format.h"

namespace websocket {

using platform::Error;
using platform::Errorf;
using platform::Result;
namespace net = platform::net;

// Appends one transport read at w_, after moving unread bytes to the front so that the free space
// is one piece at the end. The two ranges may overlap, hence memmove.
Error BufReader::Fill() {
  if (r_ > 0) {
    std::memmove(buf_.data(), buf_.data() + r_, w_ - r_);
    w_ -= r_;
    r_ = 0;
  }
  auto n = c_->Read(buf_.data() + w_, buf_.size() - w_);
  if (!n) return n.error();
  w_ += *n;
  return nullptr;
}

Result<size_t> BufReader::Read(void* p, size_t n) {
  if (n == 0) return size_t{0};
  // The direct path is open only while nothing is buffered, since buffered bytes come earlier in
  // the stream. With a 512-byte buffer, reads of 512 bytes or more take it; with 4096 or larger,
  // the threshold stays at 4096.
  if (r_ == w_) {
    // Large reads skip the buffer (however large it is): copying through
    // it would only add a pass over the bytes.
    if (n >= std::min<size_t>(buf_.size(), kDirectRead)) return c_->Read(p, n);
    r_ = w_ = 0;
    if (Error e = Fill(); e) return e;
  }
  // Hands out what is buffered without refilling for the rest: asked for 10 with 3 left, it
  // returns 3. ReadFull loops over this for an exact count.
  size_t k = std::min(n, w_ - r_);
  std::memcpy(p, buf_.data() + r_, k);
  r_ += k;
  return k;
}

Error BufReader::ReadFull(void* p, size_t n, size_t* got) {
  auto* b = static_cast<uint8_t*>(p);
  size_t done = 0;
  Error err;
  while (done < n) {
    auto r = Read(b + done, n - done);
    if (!r) {
      err = r.error();
      if (err == net::ErrEOF() && done > 0) err = net::ErrUnexpectedEOF();
      break;
    }
    done += *r;
  }
  if (got) *got = done;
  return err;
}

Result<uint8_t> BufReader::ReadByte() {
  if (r_ == w_) {
    r_ = w_ = 0;
    if (Error e = Fill(); e) return e;
  }
  return buf_[r_++];
}

Error BufWriter::Flush() {
  if (err_) return err_;
  if (n_ == 0) return nullptr;
  auto r = c_->Write(buf_.data(), n_);
  if (!r) {
    err_ = r.error();
    return err_;
  }
  n_ = 0;
  return nullptr;
}

Error BufWriter::Write(const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  while (n > 0) {
    if (err_) return err_;
    // Flushes only when more bytes need room, so a write that exactly fills the buffer leaves it
    // full until the next write or Flush.
    if (Available() == 0) RETURN_IF_ERROR(Flush());
    size_t k = std::min(n, Available());
    std::memcpy(Free(), b, k);
    Commit(k);
    b += k;
    n -= k;
  }
  return err_;
}

namespace {

Result<FrameHeader> ReadHeaderInner(BufReader& br, uint8_t* scratch) {
  FrameHeader h;
  ASSIGN_OR_RETURN(uint8_t b0, br.ReadByte());
  h.fin = b0 & 0x80;
  h.rsv1 = b0 & 0x40;
  h.rsv2 = b0 & 0x20;
  h.rsv3 = b0 & 0x10;
  h.opcode = b0 & 0x0f;
  ASSIGN_OR_RETURN(uint8_t b1, br.ReadByte());
  h.masked = b1 & 0x80;
  int code = b1 & 0x7f;
  if (code < 126) {
    h.payloadLength = code;
  } else if (code == 126) {
    // Code 126 announces a 16-bit length and 127 a 64-bit one, high byte first: 01 00 reads as
    // 256.
    RETURN_IF_ERROR(br.ReadFull(scratch, 2));
    h.payloadLength = (int64_t{scratch[0]} << 8) | scratch[1];
  } else {
    RETURN_IF_ERROR(br.ReadFull(scratch, 8));
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | scratch[i];
    h.payloadLength = static_cast<int64_t>(v);
    if (h.payloadLength < 0) return Errorf("received negative payload length: %v", h.payloadLength);
  }
  if (h.masked) {
    // The length is already stored in h, so scratch can be reused for the key.
    RETURN_IF_ERROR(br.ReadFull(scratch, 4));
    h.maskKey = uint32_t{scratch[0]} | uint32_t{scratch[1]} << 8 | uint32_t{scratch[2]} << 16 |
                uint32_t{scratch[3]} << 24;
  }
  return h;
}

}  // namespace

Result<FrameHeader> ReadFrameHeader(BufReader& br, uint8_t scratch[8]) {
  auto h = ReadHeaderInner(br, scratch);
  if (!h) return Errorf("failed to read frame header: %w", h.error());
  return h;
}

Error WriteFrameHeader(const FrameHeader& h, BufWriter& bw, uint8_t scratch[8]) {
  // Room for the longest header: 2 fixed bytes, 8 of length and 4 of key.
  uint8_t b[14];
  size_t n = 0;
  b[n++] = static_cast<uint8_t>((h.fin ? 0x80 : 0) | (h.rsv1 ? 0x40 : 0) | (h.rsv2 ? 0x20 : 0) | (h.rsv3 ? 0x10 : 0) |
                                (h.opcode & 0x0f));
  uint8_t mbit = h.masked ? 0x80 : 0;
  uint64_t len = static_cast<uint64_t>(h.payloadLength);
  // Picks the shortest form that holds the length: 125 fits the second byte, 126 becomes 7e 00 7e,
  // and 65536 takes eight bytes.
  if (len > 65535) {
    b[n++] = mbit | 127;
    for (int i = 7; i >= 0; --i) b[n++] = static_cast<uint8_t>(len >> (8 * i));
  } else if (len > 125) {
    b[n++] = mbit | 126;
    b[n++] = static_cast<uint8_t>(len >> 8);
    b[n++] = static_cast<uint8_t>(len);
  } else {
    b[n++] = mbit | static_cast<uint8_t>(len);
  }
  if (h.masked) {
    for (int i = 0; i < 4; ++i) b[n++] = static_cast<uint8_t>(h.maskKey >> (8 * i));
  }
  (void)scratch;
  if (Error e = bw.Write(b, n); e) return Errorf("failed to write frame header: %w", e);
  return nullptr;
}

static_assert(std::endian::native == std::endian::little, "word masking assumes little-endian");

uint32_t Mask(uint8_t* b, size_t n, uint32_t key) {
  if (n >= 8) {
    uint64_t k64 = uint64_t{key} | uint64_t{key} << 32;
    // Unrolled 8-byte words; the byte order of the word is the memory order,
    // so on little-endian machines the key's lowest byte meets byte 0.
    auto xor_words = [&](size_t words) {
      for (size_t w = 0; w < words; ++w) {
        uint64_t v;
        std::memcpy(&v, b + 8 * w, 8);
        v ^= k64;
        std::memcpy(b + 8 * w, &v, 8);
      }
    };
    while (n >= 128) {
      xor_words(16);
      b += 128;
      n -= 128;
    }
    // Fewer than 128 bytes remain, so each run occurs at most once: 127 goes as 64, 32, 16 and 8,
    // leaving 7 for the steps below.
    for (size_t run : {64, 32, 16, 8}) {
      if (n >= run) {
        xor_words(run / 8);
        b += run;
        n -= run;
      }
    }
  }
  if (n >= 4) {
    uint32_t v;
    std::memcpy(&v, b, 4);
    v ^= key;
    std::memcpy(b, &v, 4);
    b += 4;
    n -= 4;
  }
  for (size_t i = 0; i < n; ++i) {
    // Rotating keeps the next key byte lowest. Whole 4- and 8-byte words need no rotation, as they
    // use up full turns of the key.
    b[i] ^= static_cast<uint8_t>(key);
    key = (key >> 8) | (key << 24);
  }
  return key;
}

Error WriteFramePayload(const FrameHeader& h, BufWriter& bw, const uint8_t* p, size_t n, size_t* taken) {
  *taken = 0;
  if (!h.masked) {
    if (Error e = bw.Write(p, n); e) return Errorf("failed to write frame payload: %w", e);
    *taken = n;
    return nullptr;
  }
  uint32_t key = h.maskKey;
  while (*taken < n) {
    if (bw.Available() == 0) {
      if (Error e = bw.Flush(); e) return Errorf("failed to write frame payload: %w", e);
    }
    size_t k = std::min(n - *taken, bw.Available());
    uint8_t* dst = bw.Free();
    std::memcpy(dst, p + *taken, k);
    // Mask the copy before Commit makes it flushable, and carry the key on so the next piece
    // continues where this one stopped.
    key = Mask(dst, k, key);
    bw.Commit(k);
    *taken += k;
  }
  return nullptr;
}

}  // namespace websocket

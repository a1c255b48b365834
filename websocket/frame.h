// The wire layer: frame headers, masking, and the buffered reader
// and writer a connection puts over its transport.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/base/result.h"
#include "platform/net/conn.h"

namespace websocket {

enum Opcode : int {
  opContinuation = 0,
  opText = 1,
  opBinary = 2,
  opClose = 8,
  opPing = 9,
  opPong = 10,
};

struct FrameHeader {
  bool fin = false;
  bool rsv1 = false;
  bool rsv2 = false;
  bool rsv3 = false;
  int opcode = 0;
  int64_t payloadLength = 0;
  bool masked = false;
  uint32_t maskKey = 0;  // first key byte on the wire in the lowest 8 bits
};

// Bytes that are not zeroed first: a large buffer costs only the pages
// that data reaches.
class RawBuffer {
 public:
  explicit RawBuffer(size_t n) : p_(new uint8_t[n]), n_(n) {}
  uint8_t* data() { return p_.get(); }
  const uint8_t* data() const { return p_.get(); }
  size_t size() const { return n_; }
  uint8_t& operator[](size_t i) { return p_[i]; }

 private:
  std::unique_ptr<uint8_t[]> p_;
  size_t n_;
};

// A buffered reader over a transport.
class BufReader {
 public:
  explicit BufReader(platform::net::Conn* c, size_t size = 4096) : c_(c), buf_(size) {}
  // Reads up to n bytes (at least one); ErrEOF() at the end of the stream.
  platform::Result<size_t> Read(void* p, size_t n);
  // Reads exactly n bytes; a short stream is ErrUnexpectedEOF() (ErrEOF()
  // when nothing was read). *got holds the bytes read.
  platform::Error ReadFull(void* p, size_t n, size_t* got = nullptr);
  platform::Result<uint8_t> ReadByte();
  size_t Buffered() const { return w_ - r_; }
  // The buffered bytes, without reading them; Discard(k) then consumes k of
  // them (k <= Buffered()).
  const uint8_t* Peek() const { return buf_.data() + r_; }
  void Discard(size_t k) { r_ += k; }

 private:
  // Reads of at least this many bytes into an empty buffer go straight to
  // the caller's memory.
  static constexpr size_t kDirectRead = 4096;
  platform::Error Fill();
  platform::net::Conn* c_;
  RawBuffer buf_;
  size_t r_ = 0, w_ = 0;
};

// A buffered writer over a transport whose buffer the frame writer masks
// payload bytes in.
class BufWriter {
 public:
  explicit BufWriter(platform::net::Conn* c, size_t size = 4096) : c_(c), buf_(size) {}
  platform::Error Write(const void* p, size_t n);
  platform::Error Flush();
  size_t Available() const { return buf_.size() - n_; }
  size_t Buffered() const { return n_; }
  // The free part of the buffer; Commit makes k bytes of it buffered.
  uint8_t* Free() { return buf_.data() + n_; }
  void Commit(size_t k) { n_ += k; }

 private:
  platform::net::Conn* c_;
  std::vector<uint8_t> buf_;
  size_t n_ = 0;
  platform::Error err_;  // a failed flush sticks, as later bytes would be out of order
};

// Errors are wrapped "failed to read frame header: %w".
platform::Result<FrameHeader> ReadFrameHeader(BufReader& br, uint8_t scratch[8]);
// Errors are wrapped "failed to write frame header: %w".
platform::Error WriteFrameHeader(const FrameHeader& h, BufWriter& bw, uint8_t scratch[8]);

// XORs `b` with the key (RFC 6455 section 5.3) and returns the key rotated
// for the byte after the last, so a payload can be masked piece by piece.
uint32_t Mask(uint8_t* b, size_t n, uint32_t key);

// Copies the payload into the writer, masking it there when the header is
// masked; the caller's bytes are not changed. Returns the bytes taken; errors
// are wrapped "failed to write frame payload: %w" and *taken still counts.
platform::Error WriteFramePayload(const FrameHeader& h, BufWriter& bw, const uint8_t* p, size_t n, size_t* taken);

}  // namespace websocket

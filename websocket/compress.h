// permessage-deflate (RFC 7692) on zlib: the negotiated options, the tail
// trimmer, the sliding dictionary window and raw-DEFLATE streams.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/result.h"

namespace websocket {

struct CompressionOptions {
  bool clientNoContextTakeover = false;
  bool serverNoContextTakeover = false;
  // The offer text: "permessage-deflate[; client_no_context_takeover][; server_no_context_takeover]".
  std::string String() const;
};

using ByteSink = std::function<platform::Result<size_t>(const uint8_t* p, size_t n)>;

// Holds back the last 4 bytes written (the 00 00 FF FF a sync flush ends
// with) and forwards the rest.
class TrimLastFourBytesWriter {
 public:
  explicit TrimLastFourBytesWriter(ByteSink w) : w_(std::move(w)) {}
  platform::Result<size_t> Write(const uint8_t* p, size_t n);
  void Reset() { tail_.clear(); }
  const std::vector<uint8_t>& tail() const { return tail_; }

 private:
  ByteSink w_;
  std::vector<uint8_t> tail_;
};

// The last `capacity` bytes delivered, the preset dictionary of the next
// compressed message.
class SlidingWindow {
 public:
  explicit SlidingWindow(size_t capacity = 32768) : cap_(capacity) { buf_.reserve(capacity); }
  void Write(const uint8_t* p, size_t n);
  const std::string& bytes() const { return buf_; }

 private:
  size_t cap_;
  std::string buf_;
};

// A raw-DEFLATE compressor at the fastest level.
class FlateWriter {
 public:
  FlateWriter();
  ~FlateWriter();
  FlateWriter(const FlateWriter&) = delete;
  FlateWriter& operator=(const FlateWriter&) = delete;
  // Compresses p into `out`, which receives every piece the compressor emits.
  platform::Error Write(const uint8_t* p, size_t n, const ByteSink& out);
  // Emits all pending output, ending with an empty stored block.
  platform::Error SyncFlush(const ByteSink& out);
  void Reset();

 private:
  platform::Error Run(const uint8_t* p, size_t n, int flush, const ByteSink& out);
  z_stream z_{};
  uint8_t buf_[16384];
};

// A raw-DEFLATE decompressor fed from a source function.
class FlateReader {
 public:
  using Source = std::function<platform::Result<size_t>(uint8_t* p, size_t n)>;
  FlateReader();
  ~FlateReader();
  FlateReader(const FlateReader&) = delete;
  FlateReader& operator=(const FlateReader&) = delete;
  // Starts a new stream from `src`, with `dict` (may be empty) as preset dictionary.
  void Reset(Source src, const std::string& dict);
  // Up to n bytes (at least one); ErrUnexpectedEOF() when the source ends
  // inside the stream, ErrEOF() after a final block.
  platform::Result<size_t> Read(uint8_t* p, size_t n);

 private:
  z_stream z_{};
  Source src_;
  std::vector<uint8_t> in_;
  bool ended_ = false;
};

}  // namespace websocket

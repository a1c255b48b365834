/*
 * Turns message bytes into raw DEFLATE and back, with a filter and a history buffer for use around
 * the streams. A writer's SyncFlush ends its output in the four bytes that the trimmer, placed as
 * its sink, holds back. The reader pulls input from the source given to Reset, which must come
 * before the first Read.
 */
#include "websocket/compress.h"

#include <cstring>

#include "platform/base/format.h"
#include "platform/net/conn.h"

namespace websocket {

using platform::Error;
using platform::Errorf;
using platform::Result;

std::string CompressionOptions::String() const {
  std::string s = "permessage-deflate";
  if (clientNoContextTakeover) s += "; client_no_context_takeover";
  if (serverNoContextTakeover) s += "; server_no_context_takeover";
  return s;
}

Result<size_t> TrimLastFourBytesWriter::Write(const uint8_t* p, size_t n) {
  // With 3 bytes held and 5 new, extra is 4: the 3 held bytes go out, then 1 new one, and the last
  // 4 stay.
  long extra = static_cast<long>(tail_.size() + n) - 4;
  if (extra <= 0) {
    tail_.insert(tail_.end(), p, p + n);
    return n;
  }
  size_t fwd = std::min(static_cast<size_t>(extra), tail_.size());
  if (fwd > 0) {
    auto r = w_(tail_.data(), fwd);
    if (!r) return r.error();
    tail_.erase(tail_.begin(), tail_.begin() + fwd);
  }
  if (n <= 4) {
    tail_.insert(tail_.end(), p, p + n);
    return n;
  }
  // Here n exceeds 4, so extra was larger than the held count and tail_ is already empty.
  tail_.insert(tail_.end(), p + n - 4, p + n);
  auto r = w_(p, n - 4);
  if (!r) return r.error();
  return *r + 4;
}

void SlidingWindow::Write(const uint8_t* p, size_t n) {
  if (n >= cap_) {
    buf_.assign(reinterpret_cast<const char*>(p) + (n - cap_), cap_);
    return;
  }
  // With room for 8, 6 held and 5 new, the 3 oldest bytes go and the buffer ends full.
  if (cap_ - buf_.size() < n) buf_.erase(0, n - (cap_ - buf_.size()));
  buf_.append(reinterpret_cast<const char*>(p), n);
}

// Negative window bits select raw DEFLATE without a zlib header, over a 32 KB window.
FlateWriter::FlateWriter() { deflateInit2(&z_, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY); }
FlateWriter::~FlateWriter() { deflateEnd(&z_); }
void FlateWriter::Reset() { deflateReset(&z_); }

Error FlateWriter::Run(const uint8_t* p, size_t n, int flush, const ByteSink& out) {
  z_.next_in = const_cast<uint8_t*>(p);
  z_.avail_in = static_cast<uInt>(n);
  do {
    z_.next_out = buf_;
    z_.avail_out = sizeof buf_;
    int rc = deflate(&z_, flush);
    // Z_BUF_ERROR is let through: it only means no progress, as when the previous round exactly
    // filled buf_ and nothing was left.
    if (rc == Z_STREAM_ERROR) return platform::New("flate: compressor failed");
    size_t have = sizeof buf_ - z_.avail_out;
    if (have > 0) {
      auto r = out(buf_, have);
      if (!r) return r.error();
    }
  } while (z_.avail_out == 0 || z_.avail_in > 0);
  return nullptr;
}

Error FlateWriter::Write(const uint8_t* p, size_t n, const ByteSink& out) {
  if (n == 0) return nullptr;
  return Run(p, n, Z_NO_FLUSH, out);
}

Error FlateWriter::SyncFlush(const ByteSink& out) { return Run(nullptr, 0, Z_SYNC_FLUSH, out); }

FlateReader::FlateReader() : in_(4096) { inflateInit2(&z_, -15); }
FlateReader::~FlateReader() { inflateEnd(&z_); }

void FlateReader::Reset(Source src, const std::string& dict) {
  inflateReset(&z_);
  src_ = std::move(src);
  // Drops input left over from the previous source.
  z_.avail_in = 0;
  ended_ = false;
  if (!dict.empty()) {
    inflateSetDictionary(&z_, reinterpret_cast<const Bytef*>(dict.data()), static_cast<uInt>(dict.size()));
  }
}

Result<size_t> FlateReader::Read(uint8_t* p, size_t n) {
  if (n == 0) return size_t{0};
  if (ended_) return platform::net::ErrEOF();
  for (;;) {
    if (z_.avail_in == 0) {
      auto r = src_(in_.data(), in_.size());
      if (!r) {
        // A final block would have set ended_, so the source ran dry inside the stream.
        if (r.error() == platform::net::ErrEOF()) return platform::net::ErrUnexpectedEOF();
        return r.error();
      }
      z_.next_in = in_.data();
      z_.avail_in = static_cast<uInt>(*r);
    }
    z_.next_out = p;
    z_.avail_out = static_cast<uInt>(n);
    int rc = inflate(&z_, Z_SYNC_FLUSH);
    size_t got = n - z_.avail_out;
    if (rc == Z_STREAM_END) ended_ = true;
    if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT || rc == Z_MEM_ERROR || rc == Z_STREAM_ERROR) {
      return Errorf("flate: corrupt input: %s", z_.msg ? z_.msg : "invalid data");
    }
    // Input can be consumed without yielding output, so the loop fetches more. Bytes that arrive
    // with the final block are returned first, and the next Read reports the end.
    if (got > 0) return got;
    if (ended_) return platform::net::ErrEOF();
  }
}

}  // namespace websocket

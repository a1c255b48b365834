/*
 * Parses JSON text or a byte stream into an ordered DOM and converts UUIDs and times for the
 * record codecs. Both parse paths feed a BoundedSax, which builds the DOM and remembers why a
 * parse stopped; Finish then words the failure, after the stream path has dealt with its own read
 * and limit errors. For streams, StreamIter pulls bytes through StreamSource on demand. The codec
 * helpers throw nlohmann exceptions, whereas the parsing functions return errors in a Result.
 */
#include "vorlasdk/record.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "platform/base/utf8.h"

namespace vorlasdk {
namespace record_detail {

platform::UUID UUIDFromJSON(const nlohmann::json& j) {
  if (!j.is_string()) {
    throw nlohmann::json::type_error::create(302, "UUID must be a string, but is " + std::string(j.type_name()),
                                             nullptr);
  }
  auto u = platform::UUID::Parse(j.get<std::string>());
  // Rethrown as an nlohmann exception because from_json has no return value to carry the error.
  if (!u) throw nlohmann::json::other_error::create(501, u.error().Message(), nullptr);
  return *u;
}

std::string TimeToJSON(const platform::Time& t) {
  auto s = TimeJSONText(t);
  if (!s) throw nlohmann::json::other_error::create(501, s.error().Message(), nullptr);
  return *s;
}

platform::Time TimeFromJSONOrThrow(const nlohmann::json& j) {
  auto t = TimeFromJSON(j);
  if (!t) throw nlohmann::json::other_error::create(501, t.error().Message(), nullptr);
  return *t;
}

std::string ExceptionText(const std::exception& e) {
  std::string_view w = e.what();
  // Drops nlohmann's tag: "[json.exception.type_error.302] type must be array" becomes "type must
  // be array". Text without the tag, or without its closing bracket, passes unchanged.
  if (w.substr(0, 16) == "[json.exception.") {
    size_t close = w.find("] ");
    if (close != std::string_view::npos) w.remove_prefix(close + 2);
  }
  return std::string(w);
}

}  // namespace record_detail

const platform::Error& ErrEmptyJSON() {
  static const platform::Error e = platform::New("EOF");
  return e;
}

namespace {

using OJ = nlohmann::ordered_json;

// The DOM builder with a bound on nesting; errors are kept, not thrown.
class BoundedSax {
 public:
  explicit BoundedSax(OJ& out) : dom_(out, false) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(OJ::number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(OJ::number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(OJ::number_float_t v, const OJ::string_t& s) { return dom_.number_float(v, s); }
  bool string(OJ::string_t& v) { return dom_.string(v); }
  bool binary(OJ::binary_t& v) { return dom_.binary(v); }
  bool start_object(std::size_t n) { return Enter() && dom_.start_object(n); }
  bool key(OJ::string_t& v) { return dom_.key(v); }
  bool end_object() {
    depth_--;
    return dom_.end_object();
  }
  bool start_array(std::size_t n) { return Enter() && dom_.start_array(n); }
  bool end_array() {
    depth_--;
    return dom_.end_array();
  }
  bool parse_error(std::size_t pos, const std::string&, const nlohmann::detail::exception& ex) {
    error_ = ex.what();
    error_pos_ = pos;
    return false;
  }

  bool too_deep() const { return too_deep_; }
  const std::string& error() const { return error_; }
  std::size_t error_pos() const { return error_pos_; }

 private:
  bool Enter() {
    // Level 1000 is accepted and level 1001 refused. The matching end calls lower the count, so
    // siblings such as [[],[]] reach depth 2 only.
    if (++depth_ > kMaxJSONDepth) {
      too_deep_ = true;
      return false;
    }
    return true;
  }

  nlohmann::detail::json_sax_dom_parser<OJ> dom_;
  std::size_t depth_ = 0;
  bool too_deep_ = false;
  std::string error_;
  std::size_t error_pos_ = 0;
};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The outcome of one parse. `consumed_all`: the failure came at the end of
// the input (the text stopped mid-value); `saw_value`: some byte other than
// white space was read.
platform::Result<OJ> Finish(bool ok, OJ out, const BoundedSax& sax, bool at_end, bool saw_value) {
  if (ok) return out;
  // A refused level leaves the error text empty, so this test must precede the one for an empty
  // error.
  if (sax.too_deep()) return platform::New("json: exceeded max depth");
  if (!saw_value) return ErrEmptyJSON();
  const std::string& error = sax.error();
  if (at_end || error.find("unexpected end of input") != std::string::npos) return platform::New("unexpected EOF");
  if (error.empty()) return platform::New("invalid JSON");
  struct Ex : std::exception {
    std::string m;
    const char* what() const noexcept override { return m.c_str(); }
  } ex;
  ex.m = error;
  // The parser quotes the offending bytes; a raw byte of the answer must not
  // make the text invalid UTF-8.
  return platform::New(platform::ToValidUTF8(record_detail::ExceptionText(ex)));
}

platform::Result<OJ> ParseText(std::string_view data, bool strict) {
  size_t start = 0;
  while (start < data.size() && IsSpace(data[start])) start++;
  if (start == data.size()) return ErrEmptyJSON();
  // Invalid bytes read as U+FFFD, as a string of the answer would have them.
  std::string repaired;
  if (!platform::ValidUTF8(data)) {
    repaired = platform::ToValidUTF8(data);
    // data now views repaired, which is therefore declared outside this block. start stays right
    // because the skipped white space is ASCII that the repair leaves alone.
    data = repaired;
  }
  OJ out;
  BoundedSax sax(out);
  std::string_view rest = data.substr(start);
  bool ok = OJ::sax_parse(rest.begin(), rest.end(), &sax, OJ::input_format_t::json, strict);
  bool at_end = !ok && sax.error_pos() >= rest.size();
  return Finish(ok, std::move(out), sax, at_end, true);
}

// Bytes of a Reader as the parser's input iterator, read a chunk at a time
// and at most `limit` in all.
struct StreamSource {
  platform::http::Reader* r = nullptr;
  size_t limit = 0;
  size_t total = 0;
  std::string buf;
  size_t pos = 0;
  bool eof = false;
  bool exceeded = false;
  bool saw_value = false;
  platform::Error err;

  // Makes buf[pos] readable, or returns false at the end, on a read error or at the limit.
  // Repeated calls without moving pos read nothing more.
  bool Fill() {
    if (pos < buf.size()) return true;
    if (eof || err) return false;
    if (total >= limit) {
      exceeded = true;
      return false;
    }
    // The last chunk is cut to what the limit leaves: with limit 40000 and 32768 bytes read, at
    // most 7232 more are asked for.
    buf.resize(std::min<size_t>(32 * 1024, limit - total));
    auto n = r->Read(buf.data(), buf.size());
    if (!n) {
      err = n.error();
      // buf was already resized for the read; emptying it keeps later calls from taking its
      // contents as input.
      buf.clear();
      return false;
    }
    buf.resize(*n);
    pos = 0;
    total += *n;
    if (*n == 0) {
      eof = true;
      return false;
    }
    if (!saw_value) {
      for (char c : buf) {
        if (!IsSpace(c)) {
          saw_value = true;
          break;
        }
      }
    }
    return true;
  }
};

// Copies share the source's position, so advancing one advances all. A default-constructed
// iterator is the end mark.
class StreamIter {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  StreamIter() = default;
  explicit StreamIter(StreamSource* s) : s_(s) {}
  reference operator*() const { return s_->buf[s_->pos]; }
  StreamIter& operator++() {
    s_->pos++;
    return *this;
  }
  StreamIter operator++(int) {
    StreamIter old = *this;
    ++*this;
    return old;
  }
  // Compares end state, not position: two iterators with bytes left are equal. The comparison may
  // read from the stream, and it must come before a dereference because it loads the byte at pos.
  bool operator==(const StreamIter& o) const { return AtEnd() == o.AtEnd(); }
  bool operator!=(const StreamIter& o) const { return !(*this == o); }

 private:
  bool AtEnd() const { return s_ == nullptr || !s_->Fill(); }
  StreamSource* s_ = nullptr;
};

}  // namespace

platform::Result<nlohmann::ordered_json> ParseFirstJSON(std::string_view data) { return ParseText(data, false); }

platform::Result<nlohmann::ordered_json> ParseWholeJSON(std::string_view data) { return ParseText(data, true); }

platform::Result<nlohmann::ordered_json> ReadFirstJSON(platform::http::Reader& r, size_t limit) {
  StreamSource src;
  src.r = &r;
  src.limit = limit;
  OJ out;
  BoundedSax sax(out);
  bool ok = OJ::sax_parse(StreamIter(&src), StreamIter(), &sax, OJ::input_format_t::json, false);
  // A failed read and a reached limit both look like end of input to the parser, so they are
  // reported before Finish. Both count only on failure: with limit 2, the body "42" sets exceeded
  // while the parser looks for another digit, yet the value is complete.
  if (!ok && src.err) return platform::Errorf("read body: %w", src.err);
  if (!ok && src.exceeded) return platform::Errorf("body exceeds %d bytes", limit);
  return Finish(ok, std::move(out), sax, !ok && src.eof, src.saw_value);
}

platform::Result<std::string> ReadAtMost(platform::http::Reader& r, size_t limit, bool* truncated) {
  std::string out;
  *truncated = false;
  char buf[32 * 1024];
  while (true) {
    auto n = r.Read(buf, sizeof buf);
    if (!n) return n.error();
    if (*n == 0) return out;
    // out never exceeds limit here, so the subtraction cannot wrap. With limit 5, 3 bytes held and
    // 4 read, take is 2 and the text is truncated.
    size_t take = std::min(*n, limit - out.size());
    out.append(buf, take);
    if (take < *n || out.size() == limit) {
      if (take < *n) {
        *truncated = true;
        return out;
      }
      // Exactly at the bound: more follows only if another byte comes.
      char one;
      // This probe consumes a byte from the reader, and its failure discards the text already
      // collected.
      auto m = r.Read(&one, 1);
      if (!m) return m.error();
      *truncated = *m > 0;
      return out;
    }
  }
}

}  // namespace vorlasdk

/*
 * Turns packets into bytes and back. Going out, AppendPacket cuts the data into frames and
 * AppendFrame writes each one. Coming in, the caller runs ParseFrame over its buffer and hands the
 * frames to an Assembler, which holds at most one unfinished packet. Input that ends early gives
 * an empty optional, so the caller can retry with more bytes, while broken framing gives a
 * ProtocolError.
 */
#include "platform/drpc/wire.h"

#include "platform/base/format.h"

namespace platform::drpc {
namespace {

class ProtocolError : public ErrorValue {
 public:
  explicit ProtocolError(std::string what) : what_(std::move(what)) {}
  std::string Message() const override { return "protocol error: " + what_; }
  std::string TypeName() const override { return "drpc.ProtocolError"; }

 private:
  std::string what_;
};

Error Protocol(std::string what) { return MakeError<ProtocolError>(std::move(what)); }

}  // namespace

bool IsProtocolError(const Error& err) { return As<ProtocolError>(err) != nullptr; }

// Low seven bits go first, and a set top bit means more bytes follow: 300 becomes 0xAC 0x02, since
// 300 & 0x7f is 0x2C and 300 >> 7 is 2. Zero still takes one byte.
void AppendVarint(std::string* out, uint64_t v) {
  while (v >= 0x80) {
    out->push_back(static_cast<char>((v & 0x7f) | 0x80));
    v >>= 7;
  }
  out->push_back(static_cast<char>(v));
}

Result<std::optional<uint64_t>> ReadVarint(std::string_view* in) {
  uint64_t v = 0;
  for (size_t i = 0; i < in->size(); i++) {
    uint8_t b = static_cast<uint8_t>((*in)[i]);
    // The tenth byte may carry only the 64th bit.
    if (i == 9 && b > 1) return Protocol("varint too long");
    v |= static_cast<uint64_t>(b & 0x7f) << (7 * i);
    if (b < 0x80) {
      in->remove_prefix(i + 1);
      return std::optional<uint64_t>(v);
    }
    if (i == 9) return Protocol("varint too long");
  }
  return std::optional<uint64_t>();
}

void AppendFrame(std::string* out, const Frame& f) {
  // A final kMessage frame without the control flag gives 1 | (2 << 1) = 0x05.
  uint8_t h = static_cast<uint8_t>((f.done ? 1 : 0) | ((static_cast<uint8_t>(f.kind) & 0x3f) << 1) |
                                   (f.control ? 0x80 : 0));
  out->push_back(static_cast<char>(h));
  AppendVarint(out, f.id.stream);
  AppendVarint(out, f.id.message);
  AppendVarint(out, f.data.size());
  out->append(f.data);
}

Result<std::optional<Frame>> ParseFrame(std::string_view* in) {
  // Works on a copy, so a frame cut short leaves `in` at its header byte.
  std::string_view rest = *in;
  if (rest.empty()) return std::optional<Frame>();
  uint8_t h = static_cast<uint8_t>(rest[0]);
  rest.remove_prefix(1);
  Frame f;
  f.done = (h & 1) != 0;
  f.kind = static_cast<Kind>((h >> 1) & 0x3f);
  f.control = (h & 0x80) != 0;
  uint64_t* fields[] = {&f.id.stream, &f.id.message};
  for (uint64_t* field : fields) {
    ASSIGN_OR_RETURN(auto v, ReadVarint(&rest));
    if (!v) return std::optional<Frame>();
    *field = *v;
  }
  ASSIGN_OR_RETURN(auto len, ReadVarint(&rest));
  if (!len) return std::optional<Frame>();
  // Comes before the check for missing data, so an oversized length is refused at once instead of
  // making the caller wait for more bytes.
  if (*len > kMaxPacketData) return Protocol("data overflow");
  if (rest.size() < *len) return std::optional<Frame>();
  // Only a view into the caller's buffer, which must outlive the frame; Assembler::Add copies the
  // bytes.
  f.data = rest.substr(0, *len);
  rest.remove_prefix(*len);
  *in = rest;
  return std::optional<Frame>(f);
}

void AppendPacket(std::string* out, ID id, Kind kind, std::string_view data, bool control) {
  // Runs at least once, so an empty packet still sends a frame with the done flag. 150000 bytes go
  // out as 65536, 65536 and 18928, with only the last done.
  do {
    size_t n = data.size() < kMaxFrameData ? data.size() : kMaxFrameData;
    Frame f{id, kind, n == data.size(), control, data.substr(0, n)};
    AppendFrame(out, f);
    data.remove_prefix(n);
  } while (!data.empty());
}

Result<std::optional<Packet>> Assembler::Add(const Frame& f) {
  // Equal IDs pass, because the frames of one packet share theirs.
  if (have_ && f.id < last_) return Protocol("id monotonicity violation");
  if (pending_ && !(pending_->id == f.id)) pending_.reset();  // a newer packet replaces an unfinished one
  have_ = true;
  last_ = f.id;
  if (!pending_) {
    pending_ = Packet{f.id, f.kind, std::string()};
  } else if (pending_->kind != f.kind) {
    return Protocol("packet kind change");
  }
  if (pending_->data.size() + f.data.size() > kMaxPacketData) return Protocol("data overflow");
  pending_->data.append(f.data);
  if (!f.done) return std::optional<Packet>();
  std::optional<Packet> out = std::move(pending_);
  // A moved-from optional still counts as holding a value, so without the reset the next frame
  // would join this packet.
  pending_.reset();
  return out;
}

std::string EncodeError(uint64_t code, std::string_view text) {
  std::string out(8, '\0');
  // Code 258 ends in the bytes 1 and 2, after six zero bytes.
  for (int i = 0; i < 8; i++) out[i] = static_cast<char>((code >> (56 - 8 * i)) & 0xff);
  out.append(text);
  return out;
}

void DecodeError(std::string_view data, uint64_t* code, std::string* text) {
  *code = 0;
  // Data too short to hold a code is taken as text alone, with code 0.
  if (data.size() < 8) {
    *text = std::string(data);
    return;
  }
  for (int i = 0; i < 8; i++) *code = (*code << 8) | static_cast<uint8_t>(data[i]);
  *text = std::string(data.substr(8));
}

}  // namespace platform::drpc

// The DRPC wire: frames (header byte, stream ID, message ID, data length as
// unsigned varints, then the data) and the packets they make up.
//
// Header byte: bit 0 the done flag (last frame of its packet), bits 1 to 6
// the packet kind, bit 7 the control flag.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace platform::drpc {

enum class Kind : uint8_t {
  kInvoke = 1,
  kMessage = 2,
  kError = 3,
  kCancel = 4,
  kClose = 5,
  kCloseSend = 6,
  kInvokeMetadata = 7,
};

// Largest frame data a sender writes; longer packets are cut.
inline constexpr size_t kMaxFrameData = 64 * 1024;
// Largest packet data a receiver takes.
inline constexpr size_t kMaxPacketData = 4 * 1024 * 1024;

struct ID {
  uint64_t stream = 0;
  uint64_t message = 0;
  friend bool operator<(const ID& a, const ID& b) {
    return a.stream != b.stream ? a.stream < b.stream : a.message < b.message;
  }
  friend bool operator==(const ID& a, const ID& b) = default;
};

struct Frame {
  ID id;
  Kind kind = Kind::kMessage;
  bool done = true;
  bool control = false;
  std::string_view data;
};

struct Packet {
  ID id;
  Kind kind = Kind::kMessage;
  std::string data;
};

// Errors of a peer that breaks the framing; their texts begin "protocol error".
bool IsProtocolError(const Error& err);

void AppendVarint(std::string* out, uint64_t v);
// Reads a varint at the front of `in`. Nothing (and no error) when `in`
// ends first; "protocol error: varint too long" past 64 bits.
Result<std::optional<uint64_t>> ReadVarint(std::string_view* in);

void AppendFrame(std::string* out, const Frame& f);
// Parses one frame at the front of `in` and advances past it. Nothing
// when `in` holds only part of a frame.
Result<std::optional<Frame>> ParseFrame(std::string_view* in);

// The frames of one packet, its data cut at kMaxFrameData.
void AppendPacket(std::string* out, ID id, Kind kind, std::string_view data, bool control = false);

// Puts frames back together into packets, checking the order of IDs, the
// kind within a packet and the packet size.
class Assembler {
 public:
  // A finished packet when `f` completes one.
  Result<std::optional<Packet>> Add(const Frame& f);

 private:
  ID last_;
  bool have_ = false;
  std::optional<Packet> pending_;
};

// The error packet's data: the code as 8 bytes big-endian, then the text.
std::string EncodeError(uint64_t code, std::string_view text);
void DecodeError(std::string_view data, uint64_t* code, std::string* text);

}  // namespace platform::drpc

/*
 * Gives close codes, message types and opcodes their text forms, and converts a close code and
 * reason to and from the payload of a close frame. That payload is the code in two bytes, high
 * byte first, followed by the reason. Building and parsing share one check of the code, so a code
 * refused for sending is refused on receipt too. CloseStatus finds the code inside an error chain,
 * which lets the read loop tell a peer's close from a control frame that failed.
 */
#include "websocket/status.h"

#include "platform/base/format.h"
#include "websocket/frame.h"

namespace websocket {

using platform::Errorf;

std::string StatusCodeText(StatusCode c) {
  static const char* const kNames[] = {
      "StatusNormalClosure",   "StatusGoingAway",     "StatusProtocolError",      "StatusUnsupportedData",
      "statusReserved",        "StatusNoStatusRcvd",  "StatusAbnormalClosure",    "StatusInvalidFramePayloadData",
      "StatusPolicyViolation", "StatusMessageTooBig", "StatusMandatoryExtension", "StatusInternalError",
      "StatusServiceRestart",  "StatusTryAgainLater", "StatusBadGateway",         "StatusTLSHandshake",
  };
  // The table has to stay in numeric order without gaps, as the index is the code less 1000: 1009
  // picks entry 9, StatusMessageTooBig.
  if (c >= 1000 && c <= 1015) return kNames[c - 1000];
  return "StatusCode(" + std::to_string(static_cast<int>(c)) + ")";
}

std::string MessageTypeText(MessageType t) {
  if (t == MessageText) return "MessageText";
  if (t == MessageBinary) return "MessageBinary";
  return "MessageType(" + std::to_string(static_cast<int>(t)) + ")";
}

std::string OpcodeText(int op) {
  switch (op) {
    case opContinuation: return "opContinuation";
    case opText: return "opText";
    case opBinary: return "opBinary";
    case opClose: return "opClose";
    case opPing: return "opPing";
    case opPong: return "opPong";
  }
  return "opcode(" + std::to_string(op) + ")";
}

std::string CloseError::Message() const { return platform::Sprintf("status = %v and reason = %q", Code, Reason); }

StatusCode CloseStatus(const platform::Error& err) {
  const CloseError* ce = platform::As<CloseError>(err);
  return ce ? ce->Code : static_cast<StatusCode>(-1);
}

bool ValidWireCloseCode(StatusCode c) {
  // Leaves out 1004 to 1006 and 1015, which are reserved and must not appear in a frame, and the
  // range 1016 to 2999.
  return (c >= 1000 && c <= 1003) || (c >= 1007 && c <= 1014) || (c >= 3000 && c <= 4999);
}

platform::Result<std::vector<uint8_t>> CloseBytes(StatusCode code, const std::string& reason) {
  // A control frame carries at most 125 bytes and the code takes 2, which leaves 123 bytes, not
  // characters, for the reason.
  if (reason.size() > 123) {
    return Errorf("reason string max is %v but got %q with length %v", 123, reason, reason.size());
  }
  if (!ValidWireCloseCode(code)) return Errorf("status code %v cannot be set", code);
  std::vector<uint8_t> out;
  out.reserve(2 + reason.size());
  out.push_back(static_cast<uint8_t>(static_cast<int>(code) >> 8));
  out.push_back(static_cast<uint8_t>(static_cast<int>(code)));
  out.insert(out.end(), reason.begin(), reason.end());
  return out;
}

platform::Result<CloseError> ParseClosePayload(const uint8_t* p, size_t n) {
  // Handled before the code check, which would refuse 1005.
  if (n == 0) return CloseError(StatusNoStatusRcvd, "");
  if (n == 1) {
    return Errorf("close payload %q too small, cannot even contain the 2 byte status code",
                  std::string(reinterpret_cast<const char*>(p), n));
  }
  auto code = static_cast<StatusCode>(int{p[0]} << 8 | p[1]);
  if (!ValidWireCloseCode(code)) return Errorf("invalid status code %v", code);
  return CloseError(code, std::string(reinterpret_cast<const char*>(p) + 2, n - 2));
}

}  // namespace websocket

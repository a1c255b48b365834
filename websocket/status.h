// Message types, close status codes, the close error through which the
// peer's close reaches callers, and close payloads.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "platform/base/errors.h"
#include "platform/base/result.h"

namespace websocket {

// The RFC 6455 opcode of a message's first frame.
enum MessageType : int {
  MessageText = 1,
  MessageBinary = 2,
};

enum StatusCode : int {
  StatusNormalClosure = 1000,
  StatusGoingAway = 1001,
  StatusProtocolError = 1002,
  StatusUnsupportedData = 1003,
  statusReserved = 1004,
  StatusNoStatusRcvd = 1005,
  StatusAbnormalClosure = 1006,
  StatusInvalidFramePayloadData = 1007,
  StatusPolicyViolation = 1008,
  StatusMessageTooBig = 1009,
  StatusMandatoryExtension = 1010,
  StatusInternalError = 1011,
  StatusServiceRestart = 1012,
  StatusTryAgainLater = 1013,
  StatusBadGateway = 1014,
  StatusTLSHandshake = 1015,
};

// The text forms %v prints: "StatusNormalClosure", "StatusCode(2999)",
// "MessageText", "MessageType(7)", "opClose", "opcode(3)".
std::string StatusCodeText(StatusCode c);
std::string MessageTypeText(MessageType t);
std::string OpcodeText(int op);
inline std::ostream& operator<<(std::ostream& os, StatusCode c) { return os << StatusCodeText(c); }
inline std::ostream& operator<<(std::ostream& os, MessageType t) { return os << MessageTypeText(t); }

// The peer's close: its text is "status = <code> and reason = <quoted reason>".
class CloseError : public platform::ErrorValue {
 public:
  CloseError(StatusCode code, std::string reason) : Code(code), Reason(std::move(reason)) {}
  std::string Message() const override;
  std::string TypeName() const override { return "websocket.CloseError"; }

  StatusCode Code;
  std::string Reason;
};

// The code of the first CloseError in the chain of `err`; -1 when none.
StatusCode CloseStatus(const platform::Error& err);

// Codes that may travel in a close frame.
bool ValidWireCloseCode(StatusCode c);
// The close payload of (code, reason), or why it cannot be made.
platform::Result<std::vector<uint8_t>> CloseBytes(StatusCode code, const std::string& reason);
// Parses a received close payload; an empty one is StatusNoStatusRcvd.
platform::Result<CloseError> ParseClosePayload(const uint8_t* p, size_t n);

}  // namespace websocket

/*
 * Carries the parts of the decoder's reader task that do not depend on the value type, so the
 * template shares one copy of them. They write its log lines, tell a peer's normal end from a
 * failure, and shape the error text that the caller later reads.
 */
#include "vorlasdk/wsjson/decoder.h"

#include <cstdio>
#include <cstdlib>

namespace wsjson::detail {

void ChanCalledTwice() {
  std::fputs("chan called more than once\n", stderr);
  std::abort();
}

void LogReadError(const marl::Logger& logger, const platform::Context& ctx, const platform::Error& err) {
  logger.Debug(ctx, "error reading from websocket", marl::Error(err)).IgnoreError();
}

void LogTypeMismatch(const marl::Logger& logger, const platform::Context& ctx) {
  logger.Error(ctx, "websocket type mismatch while decoding").IgnoreError();
}

void LogUnmarshalError(const marl::Logger& logger, const platform::Context& ctx, const platform::Error& err) {
  logger.Error(ctx, "error unmarshalling", marl::Error(err)).IgnoreError();
}

platform::Error TypeMismatchError() {
  static const platform::Error e = platform::New("websocket type mismatch while decoding");
  return e;
}

bool NormalEnd(const platform::Error& err) {
  websocket::StatusCode s = websocket::CloseStatus(err);
  return s == websocket::StatusNormalClosure || s == websocket::StatusGoingAway;
}

std::string ExceptionText(const std::exception& e) {
  std::string_view w = e.what();
  if (w.substr(0, 16) == "[json.exception.") {
    size_t close = w.find("] ");
    if (close != std::string_view::npos) w.remove_prefix(close + 2);
  }
  return std::string(w);
}

}  // namespace wsjson::detail

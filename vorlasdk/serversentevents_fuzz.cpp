// Reads arbitrary bytes as an event stream: no crash, no hang, every event
// of a known kind, every line within the bound, and the end final.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/http/io.h"
#include "vorlasdk/serversentevents.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto body = std::make_shared<platform::http::BytesReader>(std::string(reinterpret_cast<const char*>(data), size));
  auto next = vorlasdk::ServerSentEventReader(platform::Context::Background(), body);
  for (size_t i = 0; i <= size; i++) {
    auto ev = next();
    if (!ev) {
      auto again = next();
      if (again || again.error().Message() != ev.error().Message()) __builtin_trap();
      return 0;
    }
    const bool ping = ev->Type == vorlasdk::kServerSentEventTypePing;
    if (ping == ev->Data.has_value()) __builtin_trap();
    if (!ping && ev->Type != vorlasdk::kServerSentEventTypeData && ev->Type != vorlasdk::kServerSentEventTypeError) {
      __builtin_trap();
    }
    if (ev->Data && ev->Data->size() > vorlasdk::kServerSentEventLineLimit) __builtin_trap();
  }
  __builtin_trap();  // every event takes at least one byte
}

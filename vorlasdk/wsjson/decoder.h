// Decoder: the JSON documents of one WebSocket connection, one per message,
// as a queue of typed values filled by one reader task.
//
//   auto dec = wsjson::NewDecoder<Line>(conn, websocket::MessageText, logger);
//   platform::Channel<Line> lines = dec->Chan();   // starts the reader task
//   while (auto l = lines.Recv()) Use(*l);         // closes when the stream ends
//   dec->Close().IgnoreError();                    // once the caller stops reading
//
// The decoder owns the connection from construction on. The queue holds one
// value: while the consumer does not take it, the task waits with the next
// value in hand until the consumer takes one or Close ends the wait. Close
// may run on any thread, while the task reads or waits, and more than once.
// Dropping the decoder closes it and waits for the task.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "marl/logger.h"
#include "platform/base/chan.h"
#include "platform/base/context.h"
#include "platform/base/errors.h"
#include "websocket/conn.h"

namespace wsjson {

namespace detail {
// Stops the process: a decoder's Chan was called a second time.
[[noreturn]] void ChanCalledTwice();
// The reader task's log lines.
void LogReadError(const marl::Logger& logger, const platform::Context& ctx, const platform::Error& err);
void LogTypeMismatch(const marl::Logger& logger, const platform::Context& ctx);
void LogUnmarshalError(const marl::Logger& logger, const platform::Context& ctx, const platform::Error& err);
// "websocket type mismatch while decoding": the end reason of such a stream.
platform::Error TypeMismatchError();
// Whether a read error is the peer's normal end of the stream.
bool NormalEnd(const platform::Error& err);
// nlohmann's message without its "[json.exception...] " prefix.
std::string ExceptionText(const std::exception& e);
}  // namespace detail

template <class T>
class Decoder {
 public:
  Decoder(std::shared_ptr<websocket::Conn> conn, websocket::MessageType typ, marl::Logger logger)
      : conn_(std::move(conn)), typ_(typ), logger_(std::move(logger)) {
    std::tie(ctx_, cancel_) = platform::WithCancel(platform::Context::Background());
  }
  ~Decoder() {
    if (!closing_.load()) Close().IgnoreError();
    if (task_.joinable()) task_.join();
  }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // Makes the queue, starts the reader task and returns the queue. A second
  // call breaks the decoder's contract and stops the process.
  platform::Channel<T> Chan() {
    bool expected = false;
    if (!chanCalled_.compare_exchange_strong(expected, true)) detail::ChanCalledTwice();
    platform::Channel<T> ch(1);
    task_ = std::thread([this, ch] { Run(ch); });
    return ch;
  }

  // Closes the connection with status 1000 (the close handshake runs in
  // this call), then frees a reader task that waits to hand over a value.
  // Returns the connection's close result; a later call reports the
  // closed-connection error.
  platform::Error Close() {
    closing_.store(true);
    platform::Error err = conn_->Close(websocket::StatusNormalClosure, "");
    cancel_();
    return err;
  }

  // Why the reader task ended, when it ended in a failure: a broken link or
  // a message over the connection's read limit, a message of another type,
  // or one that does not decode. Nothing while it runs, after the peer
  // closed the stream with status 1000 or 1001, or after Close.
  platform::Error Err() const {
    std::lock_guard<std::mutex> l(mu_);
    return err_;
  }

 private:
  void Fail(platform::Error err) {
    std::lock_guard<std::mutex> l(mu_);
    err_ = std::move(err);
  }

  void Run(platform::Channel<T> ch) {
    struct End {
      Decoder* d;
      platform::Channel<T>& ch;
      ~End() {
        // The first close wins; this one only reports an error then.
        d->conn_->Close(websocket::StatusGoingAway, "").IgnoreError();
        ch.Close();
      }
    } end{this, ch};
    for (;;) {
      // Not the decoder's context: only the connection's close ends a read.
      websocket::ReadResult m = conn_->Read(platform::Context::Background());
      if (m.err) {
        detail::LogReadError(logger_, ctx_, m.err);
        if (!closing_.load() && !detail::NormalEnd(m.err)) Fail(m.err);
        return;
      }
      if (m.type != typ_) {
        detail::LogTypeMismatch(logger_, ctx_);
        Fail(detail::TypeMismatchError());
        return;
      }
      T value{};
      try {
        nlohmann::json j = nlohmann::json::parse(m.data);
        // A JSON null leaves the value empty.
        if (!j.is_null()) j.get_to(value);
      } catch (const std::exception& e) {
        platform::Error err = platform::New(detail::ExceptionText(e));
        detail::LogUnmarshalError(logger_, ctx_, err);
        Fail(err);
        return;
      }
      // Ends when Close ends the context: the value is dropped.
      if (ch.Send(ctx_, std::move(value))) return;
    }
  }

  std::shared_ptr<websocket::Conn> conn_;
  websocket::MessageType typ_;
  platform::Context ctx_;
  platform::CancelFunc cancel_;
  std::atomic<bool> chanCalled_{false};
  marl::Logger logger_;

  std::atomic<bool> closing_{false};
  std::thread task_;
  mutable std::mutex mu_;
  platform::Error err_;
};

// A decoder of T over `conn`, which it owns from now on. It starts nothing.
template <class T>
std::shared_ptr<Decoder<T>> NewDecoder(std::shared_ptr<websocket::Conn> conn, websocket::MessageType typ,
                                       marl::Logger logger) {
  return std::make_shared<Decoder<T>>(std::move(conn), typ, std::move(logger));
}

}  // namespace wsjson

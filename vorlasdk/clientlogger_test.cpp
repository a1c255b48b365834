// The client's logger is swapped while requests read it: every read goes
// through the client's lock (run under ThreadSanitizer in CI).
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/http/client.h"
#include "vorlasdk/client.h"

namespace vorlasdk {
namespace {

struct CountingSink final : marl::Sink {
  std::atomic<int> n{0};
  void LogEntry(const platform::Context&, const marl::SinkEntry&) override { ++n; }
  void Sync() override {}
};

TEST(ClientLogger, ReadAndReplacedConcurrently) {
  Client c(*platform::http::URL::Parse("http://127.0.0.1:1"), std::make_shared<platform::http::Client>());
  auto sink = std::make_shared<CountingSink>();
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      while (!stop) {
        marl::Logger l = c.Logger();
        l.Debug(platform::Context::Background(), "x").IgnoreError();
      }
    });
  }
  for (int i = 0; i < 2000; ++i) {
    c.SetLogger(marl::Make(sink).Leveled(i % 2 ? marl::LevelDebug : marl::LevelInfo).Named("n" + std::to_string(i)));
  }
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(c.Logger().names().back(), "n1999");
}

}  // namespace
}  // namespace vorlasdk

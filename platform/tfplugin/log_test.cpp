/*
 * Tests the log from the text of one line up to contexts used by several threads. The formatting
 * tests call FormatLogLine with a chosen time, and the level tests go through ParseLevel and the
 * two environment variables. The context tests replace stderr with a sink that collects lines in a
 * Captured, so they can count and inspect what was written.
 */
#include "platform/tfplugin/log.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <regex>
#include <thread>

namespace platform::tfplugin {
namespace {

TEST(LogTest, LineHasTheKeysInOrderAndSixDigitTimestamp) {
  auto t = std::chrono::system_clock::time_point(std::chrono::microseconds(1787306400123456LL));
  std::string line = FormatLogLine(LogLevel::kWarn, "provider", "hello \"you\"", {{"tf_rpc", "ReadResource"}},
                                   {{"n", 3}, {"ok", true}}, std::source_location::current(), t);
  // regex_match has to cover the entire line, which fixes the key order and shows that no newline
  // is added at this stage. Only the source line number is left open.
  std::regex want(R"re(^\{"@level":"warn","@message":"hello \\"you\\"","@module":"provider",)re"
                  R"re("@timestamp":"2026-08-21T10:00:00\.123456Z","@caller":"tfplugin/log_test\.cpp:\d+",)re"
                  R"re("tf_rpc":"ReadResource","n":3,"ok":true\}$)re");
  EXPECT_TRUE(std::regex_match(line, want)) << line;

  // Whole seconds still carry six digits.
  auto whole = std::chrono::system_clock::time_point(std::chrono::seconds(0));
  // The fraction is zero here, so this fails if the zero padding is lost.
  std::string l2 = FormatLogLine(LogLevel::kTrace, "m", "x", {}, {}, std::source_location::current(), whole);
  EXPECT_NE(l2.find(R"("@timestamp":"1970-01-01T00:00:00.000000Z")"), std::string::npos) << l2;
}

TEST(LogTest, LaterFieldReplacesEarlierInPlace) {
  std::string line = FormatLogLine(LogLevel::kInfo, "m", "x", {{"a", 1}, {"b", 2}}, {{"a", "late"}},
                                   std::source_location::current(), std::chrono::system_clock::now());
  auto a = line.find(R"("a":"late")");
  auto b = line.find(R"("b":2)");
  ASSERT_NE(a, std::string::npos) << line;
  // The new value must sit where the first "a" stood, before "b", rather than at the end.
  EXPECT_LT(a, b);
  EXPECT_EQ(line.find(R"("a":1)"), std::string::npos);
}

TEST(LogTest, InvalidUTF8DoesNotBreakTheLine) {
  // The byte 0xff never occurs in valid UTF-8, and the library's default dump mode would throw on
  // it.
  std::string line = FormatLogLine(LogLevel::kInfo, "m", "bad \xff byte", {}, {}, std::source_location::current(),
                                   std::chrono::system_clock::now());
  EXPECT_EQ(line.front(), '{');
  EXPECT_EQ(line.back(), '}');
}

TEST(LogTest, ParseLevel) {
  struct Case {
    const char* text;
    LogLevel want;
  };
  const Case cases[] = {
      {"TRACE", LogLevel::kTrace}, {"debug", LogLevel::kDebug}, {"Info", LogLevel::kInfo},
      {"WARN", LogLevel::kWarn},   {"ERROR", LogLevel::kError}, {"OFF", LogLevel::kOff},
      {"", LogLevel::kOff},        {"JSON", LogLevel::kTrace},  {"verbose", LogLevel::kTrace},
  };
  for (const auto& c : cases) EXPECT_EQ(LogSink::ParseLevel(c.text), c.want) << c.text;
}

TEST(LogTest, LevelFromEnvironmentPrefersProviderVariable) {
  struct Case {
    const char* provider;
    const char* all;
    LogLevel want;
  };
  // The empty provider value falls back to TF_LOG, while "OFF" overrides "TRACE".
  const Case cases[] = {
      {nullptr, nullptr, LogLevel::kOff}, {nullptr, "DEBUG", LogLevel::kDebug}, {"ERROR", "TRACE", LogLevel::kError},
      {"", "INFO", LogLevel::kInfo},      {"OFF", "TRACE", LogLevel::kOff},
  };
  for (const auto& c : cases) {
    // Both variables are set or cleared in every case, so nothing carries over from the previous
    // case or the outer environment.
    c.provider ? setenv("TF_LOG_PROVIDER", c.provider, 1) : unsetenv("TF_LOG_PROVIDER");
    c.all ? setenv("TF_LOG", c.all, 1) : unsetenv("TF_LOG");
    EXPECT_EQ(LogSink::LevelFromEnvironment(), c.want)
        << (c.provider ? c.provider : "-") << "/" << (c.all ? c.all : "-");
  }
  unsetenv("TF_LOG_PROVIDER");
  unsetenv("TF_LOG");
}

// Must outlive the sinks made from it, since they hold a plain pointer. The tests declare it
// before the context for that reason.
struct Captured {
  std::mutex mu;
  std::vector<std::string> lines;
};

std::shared_ptr<LogSink> CaptureSink(LogLevel min, Captured* out) {
  return std::make_shared<LogSink>(min, [out](std::string_view line) {
    std::lock_guard<std::mutex> lock(out->mu);
    // Copies the text, because the view points into a string that is local to LogSink::Write.
    out->lines.emplace_back(line);
  });
}

TEST(LogTest, ContextCarriesSinkModuleAndFields) {
  Captured got;
  Context ctx = WithLogger(Context::Background(), CaptureSink(LogLevel::kDebug, &got), "provider");
  ctx = WithLogFields(ctx, {{"tf_rpc", "PlanResourceChange"}});
  LogTrace(ctx, "below the level");
  LogDebug(ctx, "kept", {{"id", "x"}});
  LogError(WithLogModule(ctx, "provider.sdk"), "other module");
  LogInfo(Context::Background(), "no logger: dropped");
  EXPECT_FALSE(LogEnabled(ctx, LogLevel::kTrace));
  EXPECT_TRUE(LogEnabled(ctx, LogLevel::kWarn));

  // Of the four calls, the trace line is below kDebug and the background context has no logger,
  // which leaves two.
  ASSERT_EQ(got.lines.size(), 2u);
  EXPECT_NE(got.lines[0].find(R"("@level":"debug","@message":"kept","@module":"provider")"), std::string::npos);
  // The closing brace in the pattern shows that the call's field comes last, after the context's.
  EXPECT_NE(got.lines[0].find(R"("tf_rpc":"PlanResourceChange","id":"x"})"), std::string::npos) << got.lines[0];
  EXPECT_EQ(got.lines[0].back(), '\n');
  EXPECT_NE(got.lines[1].find(R"("@module":"provider.sdk")"), std::string::npos);
  // Changing the module must keep the fields added earlier.
  EXPECT_NE(got.lines[1].find(R"("tf_rpc")"), std::string::npos);
}

TEST(LogTest, ConcurrentWritersProduceWholeLines) {
  Captured got;
  Context ctx = WithLogger(Context::Background(), CaptureSink(LogLevel::kTrace, &got), "provider");
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // t is captured by value because the loop goes on changing it while the thread runs.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) LogInfo(ctx, "line", {{"t", t}, {"i", i}});
    });
  }
  // The lines are read without the mutex below, which is sound only once all writers have
  // finished.
  for (auto& th : threads) th.join();
  ASSERT_EQ(got.lines.size(), 1600u);
  for (const auto& l : got.lines) {
    // Mixed output from two threads would not parse. The trailing newline is whitespace to the
    // JSON parser, so the next check counts it separately.
    ASSERT_TRUE(nlohmann::json::accept(l)) << l;
    ASSERT_EQ(std::count(l.begin(), l.end(), '\n'), 1);
  }
}

}  // namespace
}  // namespace platform::tfplugin

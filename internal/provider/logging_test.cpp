/*
 * Checks both sinks from the outside, by reading the JSON lines that reach Terraform's log.
 * Capture supplies a context whose log ends in a vector, and Entry builds a fixed marl entry for
 * the tests that call a sink directly. One further test goes through a real marl logger, and the
 * last looks at mapToFields without any log.
 */
#include "internal/provider/logging.h"

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "marl/logger.h"

namespace provider {
namespace {

namespace tf = platform::tfplugin;
using nlohmann::json;

// A context whose provider log lines are collected, parsed.
struct Capture {
  // Shared with the sink's callback, which holds its own reference and so never writes to a freed
  // vector, even if a copy of the context outlives this struct.
  std::shared_ptr<std::vector<json>> lines = std::make_shared<std::vector<json>>();
  platform::Context ctx;
  explicit Capture(const std::string& module = "provider") {
    auto l = lines;
    auto mu = std::make_shared<std::mutex>();
    // Opened at trace level, so that a missing line means the sink under test dropped the entry
    // and not that this log filtered it.
    auto sink = std::make_shared<tf::LogSink>(tf::LogLevel::kTrace, [l, mu](std::string_view line) {
      std::lock_guard<std::mutex> g(*mu);
      l->push_back(json::parse(line));
    });
    ctx = tf::WithLogger(platform::Context::Background(), sink, module);
  }
};

marl::SinkEntry Entry(int level, std::vector<std::string> names, marl::Map fields) {
  marl::SinkEntry e;
  // The extra 900 ms tell truncation from rounding: the expected "time" is 1700000000, where
  // rounding would give 1700000001.
  e.Time = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000) + std::chrono::milliseconds(900));
  e.Level = marl::Level(level);
  e.Message = "m";
  e.LoggerNames = std::move(names);
  e.Func = "vorlasdk::Client::Request";
  e.File = "vorlasdk/client.cpp";
  e.Line = 42;
  e.Fields = std::move(fields);
  return e;
}

TEST(LoggingTest, TfmarlAddsLocationAndNames) {
  Capture c;
  tfmarl sink;
  sink.LogEntry(c.ctx, Entry(0, {"a", "b"}, {}));
  // No logger names, so the message must stay without a prefix; "line" collides with the location
  // field and "k" with itself.
  sink.LogEntry(c.ctx, Entry(1, {}, {marl::F("line", "mine"), marl::F("k", 1), marl::F("k", 2)}));
  ASSERT_EQ(c.lines->size(), 2u);
  const json& first = (*c.lines)[0];
  EXPECT_EQ(first["@level"], "debug");
  EXPECT_EQ(first["@message"], "[a.b] m");
  EXPECT_EQ(first["time"], 1700000000);
  EXPECT_EQ(first["func"], "vorlasdk::Client::Request");
  EXPECT_EQ(first["file"], "vorlasdk/client.cpp");
  EXPECT_EQ(first["line"], 42);
  const json& second = (*c.lines)[1];
  EXPECT_EQ(second["@level"], "info");
  EXPECT_EQ(second["@message"], "m");
  EXPECT_EQ(second["line"], "mine");  // an entry field replaces the location's
  EXPECT_EQ(second["k"], 2);          // the later of two wins
}

TEST(LoggingTest, LevelMapping) {
  struct Case {
    int level;
    const char* tfmarl;  // nullptr: dropped
    const char* tfLogSink;
  };
  // The sinks part ways only at 6 and -1, which tfmarl drops and tfLogSink logs as errors.
  const std::vector<Case> cases = {
      {0, "debug", "debug"}, {1, "info", "info"},   {2, "warn", "warn"},   {3, "error", "error"},
      {4, "error", "error"}, {5, "error", "error"}, {6, nullptr, "error"}, {-1, nullptr, "error"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.level);
    Capture a, b;
    tfmarl().LogEntry(a.ctx, Entry(k.level, {}, {}));
    // The call gets the background context, so a line in b can only have come through the context
    // given at construction.
    newTFLogSink(b.ctx)->LogEntry(platform::Context::Background(), Entry(k.level, {}, {}));
    if (k.tfmarl == nullptr) {
      EXPECT_TRUE(a.lines->empty());
    } else {
      ASSERT_EQ(a.lines->size(), 1u);
      EXPECT_EQ((*a.lines)[0]["@level"], k.tfmarl);
    }
    ASSERT_EQ(b.lines->size(), 1u);
    EXPECT_EQ((*b.lines)[0]["@level"], k.tfLogSink);
  }
}

TEST(LoggingTest, TfLogSinkUsesItsOwnContextAndFieldsOnly) {
  Capture bound("bound");
  Capture other("other");
  auto sink = newTFLogSink(bound.ctx);
  sink->LogEntry(other.ctx, Entry(1, {"a", "b"}, {marl::F("path", "/x")}));
  // This entry has no fields of its own, yet Entry still fills in time, function, file and line,
  // so a location key in the second line would have come from the sink.
  sink->LogEntry(other.ctx, Entry(2, {}, {}));
  EXPECT_TRUE(other.lines->empty());
  ASSERT_EQ(bound.lines->size(), 2u);
  const json& l = (*bound.lines)[0];
  EXPECT_EQ(l["@message"], "m");
  EXPECT_EQ(l["@module"], "bound");
  EXPECT_EQ(l["path"], "/x");
  for (const char* k : {"time", "func", "file", "line"}) {
    EXPECT_FALSE((*bound.lines)[1].contains(k)) << k;
  }
}

TEST(LoggingTest, MarlLoggerReachesTerraformLog) {
  Capture c;
  // The level is set to debug so that the Debug call below gets through to the sink.
  marl::Logger log = marl::Make(std::make_shared<tfmarl>()).Leveled(marl::LevelDebug).Named("sdk");
  ASSERT_FALSE(log.Debug(c.ctx, "sdk request", "method", "GET", "url", "http://x/api", "n", 3));
  ASSERT_EQ(c.lines->size(), 1u);
  const json& l = (*c.lines)[0];
  EXPECT_EQ(l["@message"], "[sdk] sdk request");
  EXPECT_EQ(l["method"], "GET");
  EXPECT_EQ(l["n"], 3);
  // Only the type is checked, as the number moves with every edit of this file.
  EXPECT_TRUE(l["line"].is_number_integer());
  EXPECT_NE(l["file"].get<std::string>().find("logging_test.cpp"), std::string::npos);
}

TEST(LoggingTest, MapToFieldsLaterWins) {
  // The second "a" replaces the value and its type, 1 by true, and leaves two keys.
  FieldMap m = mapToFields({marl::F("a", 1), marl::F("b", "x"), marl::F("a", true)});
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m["a"], true);
  EXPECT_EQ(m["b"], "x");
}

}  // namespace
}  // namespace provider

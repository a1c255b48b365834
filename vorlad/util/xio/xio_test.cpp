/*
 * Runs LimitWriter over an in-memory sink and compares three views of the same writes: the result
 * the caller gets, the bytes the sink holds and the running total N. The table drives a sink that
 * does not fail, and a separate test makes the sink stop part way. The last test pins the limit
 * error as one shared value.
 */
#include "vorlad/util/xio/xio.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/format.h"

namespace vorlad::xio {
namespace {

// Collects what it is given; fails after `fail_after` bytes, taking part of
// the write that crosses that point.
struct Sink final : Writer {
  std::string got;
  size_t fail_after = SIZE_MAX;
  WriteResult Write(std::string_view p) override {
    if (got.size() + p.size() <= fail_after) {
      got.append(p);
      return {p.size(), nullptr};
    }
    // Cannot wrap below zero, because got never grows past fail_after: with 4 and "abcdef", take
    // is 4 and "abcd" is kept.
    size_t take = fail_after - got.size();
    got.append(p.substr(0, take));
    return {take, platform::New("disk full")};
  }
};

TEST(LimitWriter, WritesAreTakenWholeOrRefusedWhole) {
  struct Step {
    std::string data;
    size_t want_n;
    bool want_limit;
  };
  struct Case {
    const char* name;
    int64_t limit;
    std::vector<Step> steps;
    std::string want_sink;
  };
  // In the second row the refused "def" leaves N at 3, so the single byte "d" still fits under 5.
  const Case cases[] = {
      {"fits exactly", 5, {{"abc", 3, false}, {"de", 2, false}, {"", 0, true}}, "abcde"},
      {"one byte too many refuses the whole write", 5, {{"abc", 3, false}, {"def", 0, true}, {"d", 1, false}}, "abcd"},
      {"empty write fails only once the limit is reached", 2, {{"", 0, false}, {"ab", 2, false}, {"", 0, true}}, "ab"},
      {"zero limit", 0, {{"", 0, true}, {"a", 0, true}}, ""},
      {"negative limit counts as zero", -7, {{"a", 0, true}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sink sink;
    LimitWriter lw = NewLimitWriter(&sink, c.limit);
    EXPECT_GE(lw.Limit, 0);
    for (const Step& s : c.steps) {
      WriteResult r = lw.Write(s.data);
      EXPECT_EQ(r.n, s.want_n) << s.data;
      EXPECT_EQ(r.err == ErrWriteLimit(), s.want_limit) << s.data << ": " << r.err.Message();
    }
    EXPECT_EQ(sink.got, c.want_sink);
    EXPECT_EQ(lw.N, static_cast<int64_t>(c.want_sink.size()));
  }
}

TEST(LimitWriter, CountsWhatTheSinkTookWhenItFails) {
  Sink sink;
  sink.fail_after = 4;
  LimitWriter lw(&sink, 100);
  WriteResult r = lw.Write("abcdef");
  // The count is the 4 bytes the sink kept, not the 6 offered, and N follows it.
  EXPECT_EQ(r.n, 4u);
  EXPECT_EQ(r.err.Message(), "disk full");
  EXPECT_EQ(lw.N, 4);
}

TEST(LimitWriter, ErrorTextAndIdentityBehindWrapping) {
  EXPECT_EQ(ErrWriteLimit().Message(), "i/o limit reached");
  platform::Error wrapped = platform::Errorf("copy: %w", ErrWriteLimit());
  EXPECT_TRUE(platform::Is(wrapped, ErrWriteLimit()));
  // A new error with the same text does not match: identity decides, not the message.
  EXPECT_FALSE(platform::Is(platform::New("i/o limit reached"), ErrWriteLimit()));
}

}  // namespace
}  // namespace vorlad::xio

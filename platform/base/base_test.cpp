#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/base/chan.h"
#include "platform/base/context.h"
#include "platform/base/format.h"
#include "platform/base/result.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

TEST(Format, Verbs) {
  struct Case {
    std::string got, want;
  };
  Error e = New("boom");
  Case cases[] = {
      {Sprintf("%v %d %s", 7, -3, "x"), "7 -3 x"},
      {Sprintf("%q", std::string("a\"b\n\x01\xff")), "\"a\\\"b\\n\\x01\\xff\""},
      {Sprintf("%q", "héllo"), "\"héllo\""},
      {Sprintf("%T %T %T %T", std::string("s"), 1, int64_t{1}, 1.5), "string int int64 float64"},
      {Sprintf("%T", nullptr), "<nil>"},
      {Sprintf("%v", e), "boom"},
      {Sprintf("%v", true), "true"},
      {Sprintf("%05d|%-3d|%x", 42, 7, 255), "00042|7  |ff"},
      {Sprintf("%v %v %v", 1.5, 1e21, 100.0), "1.5 1e+21 100"},
      {Sprintf("100%%"), "100%"},
      {Sprintf("%d"), "%!d(MISSING)"},
      {Sprintf("%d", "x"), "%!d(string=x)"},
      {Sprintf("a", 1), "a%!(EXTRA int=1)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Errors, WrapIsAsJoin) {
  Error base = New("base");
  Error w1 = Errorf("read body: %w", base);
  Error w2 = Errorf("execute request: %w", w1);
  EXPECT_EQ(w2.Message(), "execute request: read body: base");
  EXPECT_TRUE(Is(w2, base));
  EXPECT_TRUE(Is(w2, w1));
  EXPECT_FALSE(Is(w2, New("base")));
  EXPECT_TRUE(Is(Error(), Error()));

  struct Coded : ErrorValue {
    int code;
    explicit Coded(int c) : code(c) {}
    std::string Message() const override { return "code " + std::to_string(code); }
  };
  Error coded = MakeError<Coded>(404);
  Error joined = Join({nullptr, New("a"), Errorf("wrapped: %w", coded)});
  EXPECT_EQ(joined.Message(), "a\nwrapped: code 404");
  const Coded* found = As<Coded>(joined);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->code, 404);
  EXPECT_FALSE(Join({nullptr, nullptr}));

  ErrorDetail d;
  ASSERT_TRUE(w1->Detail(&d));
  EXPECT_EQ(d.msg, "read body");
  EXPECT_NE(d.loc.find("base_test.cpp:"), std::string::npos);
}

TEST(Result, ValueOrError) {
  auto f = [](bool fail) -> Result<int> {
    if (fail) return Errorf("failed %d", 1);
    return 5;
  };
  EXPECT_EQ(*f(false), 5);
  EXPECT_EQ(f(true).error().Message(), "failed 1");
}

TEST(Context, CancelPropagatesAndTellsCauses) {
  auto [parent, cancel] = WithCancel(Context::Background());
  auto [child, child_cancel] = WithTimeout(parent, 1h);
  Context v = WithValue(child, ContextKey<int>{"k"}, 3);
  EXPECT_FALSE(v.Err());
  std::atomic<int> ran{0};
  AfterFunc(v, [&] { ran++; });
  cancel();
  EXPECT_TRUE(Is(v.Err(), ErrCanceled()));
  EXPECT_EQ(ran.load(), 1);
  EXPECT_EQ(v.Err().Message(), "context canceled");
  child_cancel();

  auto [d, dc] = WithTimeout(Context::Background(), 20ms);
  d.Done().Wait();
  EXPECT_TRUE(Is(d.Err(), ErrDeadlineExceeded()));
  EXPECT_EQ(d.Err().Message(), "context deadline exceeded");
  dc();
  EXPECT_TRUE(Is(d.Err(), ErrDeadlineExceeded()));
}

TEST(Context, ValuesAndWithoutCancel) {
  static const ContextKey<std::string> key{"name"};
  auto [c, cancel] = WithCancel(Context::Background());
  Context v = WithValue(c, key, std::string("x"));
  Context nc = WithoutCancel(v);
  cancel();
  ASSERT_NE(nc.Get(key), nullptr);
  EXPECT_EQ(*nc.Get(key), "x");
  EXPECT_FALSE(nc.Err());
  EXPECT_TRUE(v.Err());
}

TEST(Context, CancelRacingCompletion) {
  for (int i = 0; i < 200; ++i) {
    auto [c, cancel] = WithCancel(Context::Background());
    std::atomic<int> ran{0};
    std::thread t([&, cancel = cancel] { cancel(); });
    auto stop = AfterFunc(c, [&] { ran++; });
    t.join();
    bool stopped = stop();
    EXPECT_EQ(stopped ? 0 : 1, ran.load());
  }
}

TEST(Channel, SendRecvCloseAndContext) {
  Channel<int> ch(2);
  EXPECT_FALSE(ch.Send(Context::Background(), 1));
  EXPECT_FALSE(ch.Send(Context::Background(), 2));
  auto [c, cancel] = WithTimeout(Context::Background(), 20ms);
  EXPECT_TRUE(Is(ch.Send(c, 3), ErrDeadlineExceeded()));
  ch.Close();
  EXPECT_TRUE(Is(ch.Send(Context::Background(), 4), ErrChannelClosed()));
  EXPECT_EQ(*ch.Recv(), 1);
  EXPECT_EQ(*ch.Recv(), 2);
  EXPECT_FALSE(ch.Recv().has_value());
  cancel();
}

TEST(SlotLock, WaiterGivesUp) {
  Signal closed;
  Error closed_err = New("closed");
  SlotLock lock(closed, closed_err);
  ASSERT_FALSE(lock.Lock(Context::Background()));
  auto [c, cancel] = WithTimeout(Context::Background(), 20ms);
  EXPECT_TRUE(Is(lock.Lock(c), ErrDeadlineExceeded()));
  std::thread t([&] {
    std::this_thread::sleep_for(10ms);
    closed.Fire();
  });
  EXPECT_EQ(lock.Lock(Context::Background()), closed_err);
  t.join();
  cancel();
}

TEST(Timer, StopAndReset) {
  std::atomic<int> n{0};
  Signal fired;
  Timer t = Timer::AfterFunc(1h, [&] {
    n++;
    fired.Fire();
  });
  EXPECT_TRUE(t.Stop());
  EXPECT_FALSE(t.Stop());
  EXPECT_FALSE(t.Reset(5ms));
  ASSERT_TRUE(fired.WaitFor(2s));
  EXPECT_EQ(n.load(), 1);
}

}  // namespace
}  // namespace platform

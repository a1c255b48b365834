/*
 * Checks formatting, errors, contexts, channels, locks and timers by running small scenarios,
 * several of them as tables whose rows carry the expected value. The channel and lock tests wait
 * on contexts, so a fault in contexts can show up there too. Waiting tests use short deadlines
 * such as 20ms, while 1h stands for one that must not arrive during the run. Helper threads are
 * joined before the locals they use go away.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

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
  // Bad calls are expected to show up in the output text: a verb without an argument, an argument
  // of the wrong type and one left over have a row each. In the width row, 42 under %05d becomes
  // 00042, and 255 under %x becomes ff since 255 = 15*16 + 15.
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
  // Matching goes by identity and not by text: a second error reading "base" is a different one.
  EXPECT_FALSE(Is(w2, New("base")));
  EXPECT_TRUE(Is(Error(), Error()));

  struct Coded : ErrorValue {
    int code;
    explicit Coded(int c) : code(c) {}
    std::string Message() const override { return "code " + std::to_string(code); }
  };
  Error coded = MakeError<Coded>(404);
  // The null entry adds no blank line to the message, and coded sits inside Errorf inside Join, so
  // As has to search through both.
  Error joined = Join({nullptr, New("a"), Errorf("wrapped: %w", coded)});
  EXPECT_EQ(joined.Message(), "a\nwrapped: code 404");
  const Coded* found = As<Coded>(joined);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->code, 404);
  EXPECT_FALSE(Join({nullptr, nullptr}));

  ErrorDetail d;
  // Detail is expected to give this layer's own text without the wrapped part, so "read body" and
  // not "read body: base".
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
  // WithValue makes no cancel node of its own, so v ends through the one of child, which in turn
  // ends when parent does.
  Context v = WithValue(child, ContextKey<int>{"k"}, 3);
  EXPECT_FALSE(v.Err());
  std::atomic<int> ran{0};
  AfterFunc(v, [&] { ran++; });
  cancel();
  EXPECT_TRUE(Is(v.Err(), ErrCanceled()));
  // Read without waiting: cancel() must have run the callback by the time it returns.
  EXPECT_EQ(ran.load(), 1);
  EXPECT_EQ(v.Err().Message(), "context canceled");
  child_cancel();

  auto [d, dc] = WithTimeout(Context::Background(), 20ms);
  d.Done().Wait();
  EXPECT_TRUE(Is(d.Err(), ErrDeadlineExceeded()));
  EXPECT_EQ(d.Err().Message(), "context deadline exceeded");
  // The first error sticks, so a cancel after the deadline must not turn it into ErrCanceled().
  dc();
  EXPECT_TRUE(Is(d.Err(), ErrDeadlineExceeded()));
}

TEST(Context, ValuesAndWithoutCancel) {
  static const ContextKey<std::string> key{"name"};
  auto [c, cancel] = WithCancel(Context::Background());
  Context v = WithValue(c, key, std::string("x"));
  // nc keeps the link to v for value lookups but drops its cancel node, so the cancel below ends v
  // and leaves nc alive.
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
    // A true from stop() must mean that the callback did not run, a false that it ran exactly
    // once. The join comes first, since a callback still running in t could be missed by the
    // count.
    EXPECT_EQ(stopped ? 0 : 1, ran.load());
  }
}

TEST(Channel, SendRecvCloseAndContext) {
  Channel<int> ch(2);
  EXPECT_FALSE(ch.Send(Context::Background(), 1));
  EXPECT_FALSE(ch.Send(Context::Background(), 2));
  auto [c, cancel] = WithTimeout(Context::Background(), 20ms);
  // Two elements fill the capacity of 2, so this send blocks until the 20ms deadline and its value
  // is not queued.
  EXPECT_TRUE(Is(ch.Send(c, 3), ErrDeadlineExceeded()));
  ch.Close();
  EXPECT_TRUE(Is(ch.Send(Context::Background(), 4), ErrChannelClosed()));
  // Close keeps what was queued: 1 and 2 come out in order, and only then does Recv return
  // nothing.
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
  // The slot is still held and a background context cannot end, so only the signal from t can
  // finish this wait.
  EXPECT_EQ(lock.Lock(Context::Background()), closed_err);
  t.join();
  cancel();
}

TEST(Context, CanEnd) {
  auto [live, cancel] = WithCancel(Context::Background());
  auto [timed, cancel_timed] = WithTimeout(Context::Background(), 1h);
  static const ContextKey<int> key{"k"};
  struct Case {
    const char* name;
    Context ctx;
    // Read twice: as the expected CanEnd() answer, and after both cancels as whether Err() and
    // Done() report an end.
    bool can_end;
  } cases[] = {
      {"missing", Context(), false},
      {"background", Context::Background(), false},
      {"value of background", WithValue(Context::Background(), key, 1), false},
      {"without cancel", WithoutCancel(live), false},
      {"value of without cancel", WithValue(WithoutCancel(live), key, 1), false},
      {"cancel", live, true},
      {"value of cancel", WithValue(live, key, 1), true},
      {"timeout", timed, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.ctx.CanEnd(), c.can_end);
  }
  cancel();
  cancel_timed();
  // Ending the parent changes nothing for those that cannot end.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(static_cast<bool>(c.ctx.Err()), c.can_end);
    EXPECT_EQ(c.ctx.Done().Fired(), c.can_end);
  }
}

// Lock checks the closed signal, then the context, then takes a free slot;
// the uncontended path must keep that order.
TEST(SlotLock, FreeSlotOutcomes) {
  Error closed_err = New("closed");
  auto [ended, cancel] = WithCancel(Context::Background());
  cancel();
  struct Case {
    const char* name;
    bool closed;
    Context ctx;
    Error want;  // empty: the slot is taken
  } cases[] = {
      {"background", false, Context::Background(), Error()},
      {"missing context", false, Context(), Error()},
      {"ended context", false, ended, ErrCanceled()},
      {"without cancel of ended", false, WithoutCancel(ended), Error()},
      {"closed", true, Context::Background(), closed_err},
      {"closed and ended", true, ended, closed_err},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Signal closed;
    if (c.closed) closed.Fire();
    SlotLock lock(closed, closed_err);
    EXPECT_EQ(lock.Lock(c.ctx), c.want);
    // A failed Lock leaves the slot free; a successful one holds it.
    EXPECT_EQ(lock.TryLock(), static_cast<bool>(c.want));
  }
}

// A waiter behind a held slot gives up when its context is cancelled or the
// owner closes, and a waiter under a context that cannot end still gets the
// slot when it is given back.
TEST(SlotLock, WaiterOutcomesWhileHeld) {
  Error closed_err = New("closed");
  enum Event { kCancel, kClose, kUnlock };
  struct Case {
    const char* name;
    bool cancellable;
    Event event;
    Error want;
  } cases[] = {
      {"cancel", true, kCancel, ErrCanceled()},
      {"close", false, kClose, closed_err},
      {"close with live context", true, kClose, closed_err},
      {"unlock", false, kUnlock, Error()},
      {"unlock with live context", true, kUnlock, Error()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Signal closed;
    SlotLock lock(closed, closed_err);
    // The slot is not reentrant: the second Lock below blocks although this same thread holds the
    // slot, and in the unlock rows t gives it back.
    ASSERT_FALSE(lock.Lock(Context::Background()));
    auto [ctx, cancel] = WithCancel(Context::Background());
    Context use = c.cancellable ? ctx : Context::Background();
    std::thread t([&] {
      // Gives Lock time to start waiting. If the event came first, Lock would still return the
      // same result.
      std::this_thread::sleep_for(20ms);
      if (c.event == kCancel) cancel();
      if (c.event == kClose) closed.Fire();
      if (c.event == kUnlock) lock.Unlock();
    });
    EXPECT_EQ(lock.Lock(use), c.want);
    t.join();
    cancel();
  }
}

// Hand-overs between threads that take the slot by Lock, TryLock and
// ForceLock: every holder is alone (the plain counter would tear or the
// sanitizer complain otherwise) and no waiter sleeps through an Unlock.
TEST(SlotLock, MutualExclusionUnderContention) {
  SlotLock lock;
  auto [ctx, cancel] = WithCancel(Context::Background());
  int64_t counter = 0;
  constexpr int kThreads = 4, kRounds = 20000;
  std::vector<std::thread> ts;
  for (int i = 0; i < kThreads; ++i) {
    ts.emplace_back([&, i] {
      for (int r = 0; r < kRounds; ++r) {
        // Mixes the three ways in: in round 0 threads 0 to 3 pick Lock, TryLock, ForceLock and
        // Lock, and each moves on one step per round. Odd threads pass a context that can end, so
        // their waits register with it too.
        switch ((i + r) % 3) {
          case 0: ASSERT_FALSE(lock.Lock(i % 2 ? ctx : Context::Background())); break;
          case 1:
            while (!lock.TryLock()) std::this_thread::yield();
            break;
          default: lock.ForceLock();
        }
        ++counter;
        lock.Unlock();
      }
    });
  }
  for (auto& t : ts) t.join();
  EXPECT_EQ(counter, int64_t{kThreads} * kRounds);
  cancel();
}

TEST(Timer, StopAndReset) {
  std::atomic<int> n{0};
  Signal fired;
  Timer t = Timer::AfterFunc(1h, [&] {
    // Counted before the signal fires, so the waiter below sees the increment.
    n++;
    fired.Fire();
  });
  EXPECT_TRUE(t.Stop());
  EXPECT_FALSE(t.Stop());
  // Reset returns false as the timer was no longer pending, yet it arms it again, now for 5ms.
  EXPECT_FALSE(t.Reset(5ms));
  ASSERT_TRUE(fired.WaitFor(2s));
  EXPECT_EQ(n.load(), 1);
}

}  // namespace
}  // namespace platform

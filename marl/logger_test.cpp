/*
 * Drives the logger from the outside: a test builds a Logger over CaptureSinks, makes log calls,
 * then reads the sinks' entries and sync counts to see what was delivered. A level method returns
 * an error object, so ASSERT_FALSE around a call means that its arguments were well formed. The
 * argument scan, the level names and the function-name parser are also run directly on tables of
 * cases, without a sink. A derived logger shares its sinks with the logger it came from, so
 * entries and sync counts add up within a test and the expected totals depend on the order of the
 * calls.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "marl/capture_sink.h"
#include "marl/logger.h"
#include "platform/base/format.h"
#include "platform/otel/recorder.h"

namespace marl {
namespace {

using platform::Context;

// Keeps order and duplicates, so comparing the result also checks where each field landed.
std::vector<std::string> Names(const Map& m) {
  std::vector<std::string> out;
  for (const auto& f : m) out.push_back(f.Name);
  return out;
}

TEST(Logger, DeliversNamedEntryWithFieldsInOrderAndLocation) {
  auto s1 = std::make_shared<CaptureSink>();
  auto s2 = std::make_shared<CaptureSink>();
  Logger base = Make(s1, s2);
  Logger log = base.Named("x").Named("y").With({F("a", 1)});
  Context ctx = With(Context::Background(), {F("b", "two")});

  // Must stay directly above the log call: Msg takes its location where the text is converted, so
  // a line put in between makes the Line check below fail.
  const int line = __LINE__ + 1;
  ASSERT_FALSE(log.Info(ctx, "hello", "c", 3.5));

  for (const auto& sink : {s1, s2}) {
    auto got = sink->Entries();
    ASSERT_EQ(got.size(), 1u);
    const SinkEntry& e = got[0];
    EXPECT_EQ(e.Message, "hello");
    EXPECT_EQ(e.Level, LevelInfo);
    EXPECT_EQ(e.LoggerNames, (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(Names(e.Fields), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(e.Fields[0].Value.AsInt(), 1);
    EXPECT_EQ(e.Fields[1].Value.AsString(), "two");
    EXPECT_EQ(e.Fields[2].Value.AsDouble(), 3.5);
    EXPECT_EQ(e.File, __FILE__);
    EXPECT_EQ(e.Line, line);
    // The body of a TEST is a method of a class that gtest generates, so the qualified name holds
    // more than the test's name and a substring is looked for. The search for '(' then checks that
    // the parameter list was cut off.
    EXPECT_NE(e.Func.find("DeliversNamedEntryWithFieldsInOrderAndLocation"), std::string::npos) << e.Func;
    EXPECT_EQ(e.Func.find('('), std::string::npos) << e.Func;
    EXPECT_FALSE(e.SpanContext.IsValid());
    // The entry was stamped before this reading of the clock, so its age cannot be negative unless
    // the system clock is set back in between.
    auto age = std::chrono::system_clock::now() - e.Time;
    EXPECT_GE(age.count(), 0);
    EXPECT_LT(age, std::chrono::seconds(10));
    EXPECT_EQ(sink->Syncs(), 0);
  }
  // Values are unchanged by the derivations.
  EXPECT_TRUE(base.names().empty());
  EXPECT_TRUE(base.fields().empty());
  // Named on the temporary gives three names, while log itself still has its two.
  EXPECT_EQ(log.Named("z").names().size(), 3u);
  EXPECT_EQ(log.names().size(), 2u);
}

TEST(Logger, LevelFilterAndSyncs) {
  auto s1 = std::make_shared<CaptureSink>();
  auto s2 = std::make_shared<CaptureSink>();
  Logger log = Make(s1, s2);  // INFO
  ASSERT_FALSE(log.Debug(Context::Background(), "dropped"));
  EXPECT_TRUE(s1->Entries().empty());
  EXPECT_TRUE(s2->Entries().empty());

  ASSERT_FALSE(log.Error(Context::Background(), "kept"));
  EXPECT_EQ(s1->Entries().size(), 1u);
  EXPECT_EQ(s2->Entries().size(), 1u);
  EXPECT_EQ(s1->Syncs(), 1);
  EXPECT_EQ(s2->Syncs(), 1);

  // Error on a FATAL logger delivers nothing but still syncs.
  Logger fatal_only = log.Leveled(LevelFatal);
  // Two dropped calls add two syncs to the one from "kept" above, hence 3 per sink with still one
  // entry.
  ASSERT_FALSE(fatal_only.Error(Context::Background(), "below"));
  ASSERT_FALSE(fatal_only.Critical(Context::Background(), "below"));
  EXPECT_EQ(s1->Entries().size(), 1u);
  EXPECT_EQ(s1->Syncs(), 3);
  EXPECT_EQ(s2->Syncs(), 3);

  // Signed comparison: CRITICAL passes an ERROR logger; a negative level passes all.
  Logger at_error = log.Leveled(LevelError);
  ASSERT_FALSE(at_error.Critical(Context::Background(), "up"));
  ASSERT_FALSE(at_error.Warn(Context::Background(), "down"));
  // DEBUG is 0, so it passes a minimum of -1 although the INFO logger it derives from would drop
  // it.
  ASSERT_FALSE(log.Leveled(Level(-1)).Debug(Context::Background(), "low"));
  auto got = s1->Entries();
  // The shared sink now holds "kept", "up" and "low" in that order; "down" is WARN and stays below
  // ERROR.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1].Level, LevelCritical);
  EXPECT_EQ(got[2].Message, "low");

  // Info and Warn never sync.
  int before = s1->Syncs();
  ASSERT_FALSE(log.Warn(Context::Background(), "w"));
  EXPECT_EQ(s1->Syncs(), before);
}

TEST(Logger, FatalSyncsThenExits) {
  auto sink = std::make_shared<CaptureSink>();
  std::vector<int> statuses;
  // Starts at -1 so that a hook that never ran differs from one that ran before any sync.
  int syncs_at_exit = -1;
  // Without this hook Fatal would end the test process. The hook captures locals by reference, so
  // they are declared before the logger that stores it.
  Logger log = Make(sink).WithExit([&](int status) {
    statuses.push_back(status);
    syncs_at_exit = sink->Syncs();
  });
  ASSERT_FALSE(log.Fatal(Context::Background(), "bye"));
  EXPECT_EQ(statuses, std::vector<int>{1});
  EXPECT_EQ(syncs_at_exit, 1);
  ASSERT_EQ(sink->Entries().size(), 1u);
  EXPECT_EQ(sink->Entries()[0].Level, LevelFatal);
}

TEST(Logger, ArgumentScan) {
  Field fx("fx", true);
  Map two{F("m1", 1), F("m2", 2)};
  struct Case {
    const char* name;
    platform::Result<Map> got;
    std::vector<std::string> fields;  // when ok
    const char* error;                // when not
  };
  // An Arg refers to its argument by view or pointer, so each MakeArg sits inside the ParseArgs
  // call that uses it: the view of std::string("v") would dangle if the Arg outlived the
  // expression. The index in an error counts arguments, not pairs: in "no key later", "k" is 0,
  // its value "v" is 1, and 1.5 stands at 2 where a key is due.
  Case cases[] = {
      {"key value", ParseArgs({MakeArg("k"), MakeArg(std::string("v"))}), {"k"}, nullptr},
      {"missing value", ParseArgs({MakeArg("a"), MakeArg(1), MakeArg("b")}), {}, "field \"b\" has no value"},
      {"quoted key", ParseArgs({MakeArg("a\"b")}), {}, "field \"a\\\"b\" has no value"},
      {"no key", ParseArgs({MakeArg(5)}), {}, "unexpected field type int at index 0 (does it have a key?)"},
      {"no key later",
       ParseArgs({MakeArg("k"), MakeArg("v"), MakeArg(1.5)}),
       {},
       "unexpected field type float64 at index 2 (does it have a key?)"},
      {"absent where key due",
       ParseArgs({MakeArg(nullptr)}),
       {},
       "unexpected field type <nil> at index 0 (does it have a key?)"},
      {"null error where key due",
       ParseArgs({MakeArg(platform::Error())}),
       {},
       "unexpected field type <nil> at index 0 (does it have a key?)"},
      {"empty text skipped", ParseArgs({MakeArg(""), MakeArg("k"), MakeArg(2)}), {"k"}, nullptr},
      {"absent value", ParseArgs({MakeArg("k"), MakeArg(nullptr)}), {"k"}, nullptr},
      {"map then pair", ParseArgs({MakeArg(two), MakeArg("x"), MakeArg(3)}), {"m1", "m2", "x"}, nullptr},
      {"field", ParseArgs({MakeArg(fx), MakeArg("k"), MakeArg(1)}), {"fx", "k"}, nullptr},
      {"field as value", ParseArgs({MakeArg("k"), MakeArg(fx)}), {"k"}, nullptr},
      {"text as value", ParseArgs({MakeArg("k"), MakeArg("")}), {"k"}, nullptr},
      {"nothing", ParseArgs({}), {}, nullptr},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A null error text marks a case that must parse; the fields column is compared in that branch
    // alone.
    if (c.error) {
      ASSERT_FALSE(c.got.ok());
      EXPECT_EQ(c.got.error().Message(), c.error);
    } else {
      ASSERT_TRUE(c.got.ok()) << c.got.error().Message();
      EXPECT_EQ(Names(*c.got), c.fields);
    }
  }
  // The values themselves.
  auto kv = ParseArgs({MakeArg("k"), MakeArg(nullptr)});
  // A null argument after a key still makes a field, one that holds a null value, so the key is
  // not lost.
  EXPECT_TRUE((*kv)[0].Value.IsNull());
  auto fv = ParseArgs({MakeArg("k"), MakeArg(fx)});
  // After a key, a Field is a plain value: it is not spliced in but kept as an object that prints
  // its own name and value.
  EXPECT_EQ((*fv)[0].Value.DebugString(), "{Name:fx Value:true}");
  auto mv = ParseArgs({MakeArg(two), MakeArg("x"), MakeArg(3)});
  // The spliced map takes positions 0 and 1, which moves the pair "x", 3 to position 2.
  EXPECT_EQ((*mv)[1].Value.AsInt(), 2);
  EXPECT_EQ((*mv)[2].Value.AsInt(), 3);
}

TEST(Logger, MalformedArgumentsStopTheCall) {
  auto sink = std::make_shared<CaptureSink>();
  int exits = 0;
  Logger log = Make(sink).WithExit([&](int) { ++exits; });
  // The pair "a", 1 is well formed, but the dangling "b" rejects the whole call, so not even the
  // good field reaches the sink.
  platform::Error err = log.Error(Context::Background(), "m", "a", 1, "b");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "field \"b\" has no value");
  err = log.Fatal(Context::Background(), "m", 5);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "unexpected field type int at index 0 (does it have a key?)");
  // Reported even where the level would have dropped the entry.
  EXPECT_TRUE(log.Debug(Context::Background(), "m", "k"));
  EXPECT_TRUE(sink->Entries().empty());
  // Both an Error and a Fatal call came before this, so zero syncs and zero exits show that the
  // scan fails ahead of these steps too.
  EXPECT_EQ(sink->Syncs(), 0);
  EXPECT_EQ(exits, 0);
}

TEST(Logger, ContextFieldsAccumulate) {
  auto sink = std::make_shared<CaptureSink>();
  Context c1 = With(Context::Background(), {F("a", 1)});
  // The repeated "a" is appended, not merged, so c2 carries a, b, a with both values, and c1 keeps
  // its single field.
  Context c2 = With(c1, {F("b", 2), F("a", 3)});
  EXPECT_EQ(Names(FieldsFromContext(c1)), (std::vector<std::string>{"a"}));
  EXPECT_EQ(Names(FieldsFromContext(c2)), (std::vector<std::string>{"a", "b", "a"}));
  EXPECT_TRUE(FieldsFromContext(Context()).empty());
  // Fields from the three sources meet here: the logger's "l" first, then the context's a, b, a,
  // then the call's "c".
  ASSERT_FALSE(Make(sink).With({F("l", 0)}).Info(c2, "m", F("c", 4)));
  EXPECT_EQ(Names(sink->Entries()[0].Fields), (std::vector<std::string>{"l", "a", "b", "a", "c"}));
  // A missing context is accepted.
  ASSERT_FALSE(Make(sink).Info(Context(), "m"));
}

TEST(Logger, LogPrependsLoggerFieldsAndNames) {
  auto sink = std::make_shared<CaptureSink>();
  Logger log = Make(sink).Named("outer").With({F("lf", 1)});
  SinkEntry e;
  e.Level = LevelWarn;
  e.Message = "pre-built";
  e.LoggerNames = {"inner"};
  e.Fields = {F("ef", 2)};
  e.File = "somewhere.cpp";
  e.Line = 42;
  e.Func = "fn";
  // A fixed time five seconds after the epoch shows that Log passes the entry's time through and
  // does not stamp a new one.
  e.Time = std::chrono::system_clock::time_point(std::chrono::seconds(5));
  log.Log(Context::Background(), e);
  // Log takes its entry by value, so the first call has not changed e and this one starts from the
  // same WARN entry, which is below ERROR.
  log.Leveled(LevelError).Log(Context::Background(), e);  // dropped
  auto got = sink->Entries();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].LoggerNames, (std::vector<std::string>{"outer", "inner"}));
  EXPECT_EQ(Names(got[0].Fields), (std::vector<std::string>{"lf", "ef"}));
  EXPECT_EQ(got[0].File, "somewhere.cpp");
  EXPECT_EQ(got[0].Line, 42);
  EXPECT_EQ(got[0].Time, e.Time);
}

TEST(Logger, AppendSinksAndSync) {
  auto s1 = std::make_shared<CaptureSink>();
  auto s2 = std::make_shared<CaptureSink>();
  Logger one = Make(s1);
  // Both loggers point at the same s1; the appended s2 belongs to the new logger alone, which the
  // size check on one confirms.
  Logger both = one.AppendSinks({s2});
  ASSERT_FALSE(both.Info(Context::Background(), "m"));
  EXPECT_EQ(s1->Entries().size(), 1u);
  EXPECT_EQ(s2->Entries().size(), 1u);
  EXPECT_EQ(one.sinks().size(), 1u);
  both.Sync();
  EXPECT_EQ(s1->Syncs(), 1);
  EXPECT_EQ(s2->Syncs(), 1);
  // A logger without sinks is usable.
  EXPECT_FALSE(Logger().Error(Context::Background(), "m"));
}

TEST(Logger, SpanContextFromContext) {
  auto rec = std::make_shared<platform::otel::InMemoryRecorder>();
  auto provider = std::make_shared<platform::otel::RecordingTracerProvider>(rec);
  // Start returns a new context that carries the span; logging with the background context would
  // find none.
  auto [ctx, span] = provider->GetTracer("t")->Start(Context::Background(), "op");
  auto sink = std::make_shared<CaptureSink>();
  Logger log = Make(sink);
  ASSERT_FALSE(log.Info(ctx, "in span"));
  // Removes the span from a context that has one, so the second entry must carry the empty span
  // context.
  ASSERT_FALSE(log.Info(platform::otel::ContextWithoutSpan(ctx), "without span"));
  span.End();
  auto got = sink->Entries();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].SpanContext, span.SpanContext());
  EXPECT_TRUE(got[0].SpanContext.IsValid());
  EXPECT_FALSE(got[1].SpanContext.IsValid());
}

// A logging helper that reports its caller's location.
void HelperLogs(const Logger& log, int skip, std::source_location caller = std::source_location::current()) {
  // The frame is popped when the helper returns, so each call below starts afresh with one
  // recorded frame, and it must still be alive during the log call.
  CallerFrame frame(caller);
  ASSERT_FALSE(log.WithSkip(skip).Info(Context::Background(), "from helper"));
}

TEST(Logger, SkipMovesUpRecordedFrames) {
  auto sink = std::make_shared<CaptureSink>();
  Logger log = Make(sink);
  // Names the line of the skip-1 call, so that call has to follow at once.
  const int line = __LINE__ + 1;
  HelperLogs(log, 1);
  HelperLogs(log, 0);
  // One frame is recorded but two are asked for; the location is then unknown, and function, file
  // and line come out empty and 0.
  HelperLogs(log, 2);  // deeper than recorded
  auto got = sink->Entries();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].Line, line);
  EXPECT_EQ(got[0].File, __FILE__);
  EXPECT_NE(got[0].Func.find("SkipMovesUpRecordedFrames"), std::string::npos) << got[0].Func;
  // With skip 0 the recorded frame is ignored and the entry points at the log call inside the
  // helper.
  EXPECT_NE(got[1].Func.find("HelperLogs"), std::string::npos) << got[1].Func;
  EXPECT_EQ(got[2].Func, "");
  EXPECT_EQ(got[2].File, "");
  EXPECT_EQ(got[2].Line, 0);
}

TEST(Logger, ConcurrentUse) {
  auto sink = std::make_shared<CaptureSink>();
  Logger log = Make(sink).With({F("shared", 1)});
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Each thread gets its own copy of the logger, but the copies share one sink, so the sink
    // receives concurrent calls. A failed ASSERT leaves just this lambda and ends the loop of its
    // thread.
    threads.emplace_back([log, t] {
      Logger mine = log.Named("t" + std::to_string(t));
      for (int i = 0; i < 100; ++i) ASSERT_FALSE(mine.Info(Context::Background(), "m", "i", i));
    });
  }
  // Joining first makes sure that the 4 threads have delivered their 100 entries each before the
  // 400 are counted.
  for (auto& th : threads) th.join();
  EXPECT_EQ(sink->Entries().size(), 400u);
}

// The numbers matter beyond their names, since filtering compares them; a value outside 0 to 5
// prints as its number in place of a name.
TEST(Level, String) {
  struct Case {
    int v;
    const char* want;
  } cases[] = {{0, "DEBUG"},           {1, "INFO"},         {2, "WARN"}, {3, "ERROR"}, {4, "CRITICAL"}, {5, "FATAL"},
               {-1, "marl.Level(-1)"}, {7, "marl.Level(7)"}};
  for (const auto& c : cases) EXPECT_EQ(Level(c.v).String(), c.want);
}

// The table holds signatures that defeat simple splitting. "std::map<int, int> ns::M()" has a
// space inside the return type, so cutting at the first space fails; "operator()" has parentheses
// that belong to the name; a "[with A = int]" tail must go; and a lambda keeps its place in the
// chain but loses its parameters. "weird" has no parameter list and comes back unchanged.
TEST(FunctionName, FromSignatures) {
  struct Case {
    const char* sig;
    const char* want;
  } cases[] = {
      {"void f()", "f"},
      {"int ns::C::Method(int, const char*) const", "ns::C::Method"},
      {"platform::Result<std::vector<int> > ns::Get(const platform::Context&)", "ns::Get"},
      {"std::map<int, int> ns::M()", "ns::M"},
      {"const char* ns::Name()", "ns::Name"},
      {"ns::C::C(int)", "ns::C::C"},
      {"void ns::T<A>::Run(A) [with A = int]", "ns::T<A>::Run"},
      {"bool ns::C::operator()(int) const", "ns::C::operator()"},
      {"bool ns::operator==(const A&, const B&)", "ns::operator=="},
      {"int main()", "main"},
      {"ns::C::Run<double>(double, int) const::<lambda(const std::string&)>", "ns::C::Run<double>::<lambda>"},
      {"void f()::<lambda()>::<lambda(int)>", "f::<lambda>::<lambda>"},
      {"weird", "weird"},
  };
  for (const auto& c : cases) EXPECT_EQ(FunctionName(c.sig), c.want) << c.sig;
}

}  // namespace
}  // namespace marl

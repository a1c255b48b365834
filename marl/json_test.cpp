/*
 * Checks the exact text that Map::MarshalJSON renders, along with the strings Value makes of
 * durations, times and debug prints. The structs at the top steer the encoder into its different
 * branches, and One and Wrap put a single value under the key k so that a table row states only
 * the inner text. The outer map is rendered with newlines, so lists and error chains directly
 * under it put a newline before each element, while the contents of a nested map, dict or failure
 * record stay compact. Source paths and line numbers vary with the build, so the tests compute
 * them or search for a part of the text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <list>
#include <unordered_map>

#include "marl/json.h"
#include "marl/logger.h"
#include "platform/base/chan.h"
#include "platform/base/format.h"

namespace marl {
namespace {

// With no to_json it has no record form, so the encoder falls through to the debug print, which
// shows the type name in braces and nothing of x.
struct NoKeys {
  int x = 1;
};

// The to_json below gives it a record form. The angle brackets in s show that strings inside a
// nlohmann value are escaped too.
struct WithKeys {
  int x = 1;
  std::string s = "<s>";
};
// Found by argument-dependent lookup, so it has to stay in the namespace of WithKeys. The default
// nlohmann object sorts its keys, which is why the expected text has s before x.
void to_json(nlohmann::json& j, const WithKeys& w) { j = nlohmann::json{{"x", w.x}, {"s", w.s}}; }

// Has String() but no JSON form, which leads the encoder to its text branch.
struct Named {
  std::string String() const { return "named-text"; }
};

// A value with its own JSON form that also has a text form: the JSON wins.
struct OwnForm {
  // When set, MarshalJSON fails and the value becomes a failure record, where String() still
  // supplies the "value" text.
  bool fail = false;
  platform::Result<nlohmann::json> MarshalJSON() const {
    if (fail) return platform::New("cannot");
    return nlohmann::json{{"own", true}};
  }
  std::string String() const { return "text"; }
};

// A plain error: not detail-printing.
struct PlainErr : platform::ErrorValue {
  // The angle brackets make it visible that messages pass through JSONString. Detail is not
  // overridden, so a chain that reaches this error ends with its message.
  std::string Message() const override { return "plain <msg>"; }
};

// An error with a JSON form of its own.
struct JSONErr : platform::ErrorValue, JSONMarshaler {
  // Must not show up in the output, because OwnJSONOf finds the JSONMarshaler base by dynamic_cast
  // before messages are considered.
  std::string Message() const override { return "json err"; }
  platform::Result<nlohmann::json> MarshalJSON() const override { return nlohmann::json{{"code", 7}}; }
};

// A detail-printing error that prints what it is given.
struct Printing : platform::ErrorValue {
  // The texts are kept untrimmed, since trimming and the choice of slot are the encoder's work
  // under test.
  Printing(std::string m, std::string f, std::string l, platform::Error cause = {})
      : m_(std::move(m)), f_(std::move(f)), l_(std::move(l)), cause_(std::move(cause)) {}
  std::string Message() const override { return m_; }
  std::vector<platform::Error> Unwrap() const override {
    if (cause_) return {cause_};
    return {};
  }
  // Returns true even when the three texts are empty, so such an error still counts as a link of
  // the chain instead of being rendered as a plain message.
  bool Detail(platform::ErrorDetail* out) const override {
    out->msg = m_;
    out->func = f_;
    out->loc = l_;
    return true;
  }
  std::string m_, f_, l_;
  platform::Error cause_;
};

// Goes through a whole Map, so the value is encoded with newlines on, as a top-level field is.
std::string One(const Value& v) { return Map{F("k", v)}.MarshalJSON(); }
// The newline after the brace belongs to the outer map, which writes one before a field and none
// before the closing brace.
std::string Wrap(const std::string& inner) { return "{\n\"k\":" + inner + "}"; }

TEST(MarshalJSON, Layout) {
  // Newlines are written per field, so an empty map has none.
  EXPECT_EQ(Map().MarshalJSON(), "{}");
  EXPECT_EQ((Map{F("a", 1), F("b", "x")}.MarshalJSON()), "{\n\"a\":1,\n\"b\":\"x\"}");
  // Order and duplicates are kept.
  EXPECT_EQ((Map{F("z", 1), F("a", 2), F("z", 3)}.MarshalJSON()), "{\n\"z\":1,\n\"a\":2,\n\"z\":3}");
  EXPECT_EQ((Map{F("<k>", 1)}.MarshalJSON()), "{\n\"\\u003ck\\u003e\":1}");
}

// Where a row gives a plain C++ value, its implicit conversion to Value is tested along with the
// rendering.
TEST(MarshalJSON, ValueRules) {
  platform::Channel<int> ch(1);
  std::function<void()> fn = [] {};
  // An empty optional renders as null, whereas the empty vector in the table renders as [].
  std::optional<std::vector<int>> null_list;
  std::shared_ptr<Named> named_ptr = std::make_shared<Named>();
  std::shared_ptr<Named> null_ptr;
  // Needs an address: the raw pointer row is followed to the number 3, while the void pointer row
  // can only print the address itself.
  const int three = 3;
  struct Case {
    const char* name;
    Value v;
    // The text under the key k alone; the loop adds the outer map through Wrap.
    std::string want;
  } cases[] = {
      {"null", Value(), "null"},
      {"bool", true, "true"},
      {"int64 min", std::numeric_limits<int64_t>::min(), "-9223372036854775808"},
      {"uint64 max", std::numeric_limits<uint64_t>::max(), "18446744073709551615"},
      {"float", 1.5, "1.5"},
      {"float integral", 100.0, "100"},
      {"float big", 1e21, "1e+21"},
      {"float small", 1e-7, "1e-7"},
      {"float32", 0.1f, "0.1"},
      {"negative zero", -0.0, "-0"},
      {"string escapes", std::string("a\"\\\n\t\x01<>&\xe2\x80\xa8"),
       "\"a\\\"\\\\\\n\\t\\u0001\\u003c\\u003e\\u0026\\u2028\""},
      {"invalid utf-8",
       std::string("a\xff"
                   "b"),
       "\"a\\ufffdb\""},
      {"utf-8 kept", "héllo", "\"héllo\""},
      {"null list", null_list, "null"},
      {"empty list", std::vector<int>{}, "[]"},
      {"list", std::vector<int>{1, 2}, "[\n1,\n2]"},
      {"array", std::array<std::string, 2>{"a", "b"}, "[\n\"a\",\n\"b\"]"},
      {"nested list", std::vector<std::vector<int>>{{1}, {}}, "[\n[\n1],\n[]]"},
      {"list of maps", std::vector<Map>{Map{F("a", 1), F("b", 2)}}, "[\n{\"a\":1,\"b\":2}]"},
      {"bools", std::vector<bool>{true, false}, "[\ntrue,\nfalse]"},
      {"nested map is compact", Map{F("a", std::vector<int>{1, 2}), F("e", platform::MakeError<PlainErr>())},
       "{\"a\":[1,2],\"e\":\"plain \\u003cmsg\\u003e\"}"},
      {"dict sorted", std::map<std::string, int>{{"b", 2}, {"a", 1}}, "{\"a\":1,\"b\":2}"},
      {"unordered dict sorted", std::unordered_map<std::string, std::string>{{"y", "<"}, {"x", "1"}},
       "{\"x\":\"1\",\"y\":\"\\u003c\"}"},
      {"int keys", std::map<int, bool>{{10, true}, {9, false}}, "{\"10\":true,\"9\":false}"},
      {"nlohmann", nlohmann::json{{"z", 1}, {"a", "&"}, {"l", {1, 2.5, nullptr}}},
       "{\"a\":\"\\u0026\",\"l\":[1,2.5,null],\"z\":1}"},
      {"record with keys", WithKeys{}, "{\"s\":\"\\u003cs\\u003e\",\"x\":1}"},
      {"record without keys", NoKeys{}, JSONString("{" + platform::TypeNameOf<NoKeys>() + "}")},
      {"text form", Named{}, "\"named-text\""},
      {"reference to text form", named_ptr, "\"named-text\""},
      {"null reference", null_ptr, "null"},
      {"raw pointer", &three, "3"},
      {"void pointer", static_cast<const void*>(&three),
       JSONString(platform::Sprintf("0x%x", reinterpret_cast<uintptr_t>(&three)))},
      {"null void pointer", static_cast<const void*>(nullptr), "null"},
      {"own form beats text", OwnForm{}, "{\"own\":true}"},
      {"plain error", platform::MakeError<PlainErr>(), "\"plain \\u003cmsg\\u003e\""},
      {"error with JSON form", platform::MakeError<JSONErr>(), "{\"code\":7}"},
      {"null error", platform::Error(), "null"},
      {"channel", ch, JSONString("{" + platform::TypeNameOf<platform::Channel<int>>() + "}")},
      {"function", fn, JSONString("{std::function<void ()>}")},
      {"complex", std::complex<double>(1, -2), "\"(1-2i)\""},
      {"opaque", Value::Opaque("chan int", "0xc000123"), "\"0xc000123\""},
  };
  for (const auto& c : cases) EXPECT_EQ(One(c.v), Wrap(c.want)) << c.name;
}

// Links are listed from the outermost error inwards, and the list closes with the first error that
// prints no detail, or with null when the causes run out.
TEST(MarshalJSON, ErrorChains) {
  struct Case {
    const char* name;
    platform::Error err;
    std::string want;
  } cases[] = {
      {"printing then plain",
       platform::MakeError<Printing>(" outer ", "fn", "f.cpp:1", platform::MakeError<PlainErr>()),
       "[\n{\"msg\":\"outer\",\"fun\":\"fn\",\"loc\":\"f.cpp:1\"},\n\"plain \\u003cmsg\\u003e\"]"},
      {"no cause ends with null", platform::MakeError<Printing>("m", "fn", "f.cpp:2"),
       "[\n{\"msg\":\"m\",\"fun\":\"fn\",\"loc\":\"f.cpp:2\"},\nnull]"},
      {"prints nothing", platform::MakeError<Printing>("", "", ""),
       "[\n{\"msg\":\"\",\"fun\":\"\",\"loc\":\"\"},\nnull]"},
      {"empty texts take no slot", platform::MakeError<Printing>("  ", "fn", " f.cpp:3 "),
       "[\n{\"msg\":\"fn\",\"fun\":\"f.cpp:3\",\"loc\":\"\"},\nnull]"},
      {"two links", platform::MakeError<Printing>("a", "f", "l", platform::MakeError<Printing>("b", "g", "m")),
       "[\n{\"msg\":\"a\",\"fun\":\"f\",\"loc\":\"l\"},\n{\"msg\":\"b\",\"fun\":\"g\",\"loc\":\"m\"},\nnull]"},
  };
  for (const auto& c : cases) EXPECT_EQ(One(c.err), Wrap(c.want)) << c.name;

  // The system's own constructors print detail: message, function, file:line.
  const int line = __LINE__ + 1;
  // Has to stay directly below the __LINE__ constant, whose + 1 names this line as the expected
  // location.
  platform::Error wrapped = platform::Errorf("read body: %w", platform::New("eof"));
  std::string got = One(wrapped);
  std::string loc = std::string(__FILE__) + ":" + std::to_string(line);
  // Only the start of the link is matched, because the spelling of the function name depends on
  // the compiler. The message is "read body", without the wrapped error's text.
  EXPECT_NE(got.find("{\"msg\":\"read body\",\"fun\":\""), std::string::npos) << got;
  // loc is the last member of a link, so the closing brace follows it at once.
  EXPECT_NE(got.find("\"loc\":\"" + loc + "\"}"), std::string::npos) << got;
  EXPECT_NE(got.find(",\n{\"msg\":\"eof\""), std::string::npos) << got;
  // The last eight characters are a comma, a newline, null, ] and }. The inner error has no cause,
  // hence the null.
  EXPECT_EQ(got.substr(got.size() - 8), ",\nnull]}") << got;
  // Inside a nested map the chain is compact.
  std::string nested = One(Map{Error(platform::MakeError<Printing>("m", "f", "l"))});
  // A nested map is encoded through StandardJSON, which turns newlines off for the chain inside it
  // as well.
  EXPECT_EQ(nested, Wrap("{\"error\":[{\"msg\":\"m\",\"fun\":\"f\",\"loc\":\"l\"},null]}"));
}

// The failure record: {"error":[<link of "failed to marshal to JSON">, cause],"type":..,"value":..}.
void ExpectFailure(const std::string& got, const std::string& cause, const std::string& type,
                   const std::string& value) {
  // Stops right before the function name of the link, which is not compared. The one newline
  // belongs to the outer map.
  const std::string head = "{\n\"k\":{\"error\":[{\"msg\":\"failed to marshal to JSON\",\"fun\":\"";
  // Picks up at the quote that closes loc. The cause prints no detail, so it ends the chain as a
  // plain string instead of a link.
  const std::string tail = "\"}," + JSONString(cause) + "],\"type\":" + JSONString(type) +
                           ",\"value\":" + JSONString(value) + "}}";
  EXPECT_EQ(got.substr(0, head.size()), head) << got;
  // Ends the helper here when the text is too short; otherwise the unsigned subtraction below
  // would wrap around and substr would throw.
  ASSERT_GE(got.size(), tail.size());
  EXPECT_EQ(got.substr(got.size() - tail.size()), tail) << got;
  // The link's location is the encoder's own source.
  EXPECT_NE(got.find("json.cpp:"), std::string::npos) << got;
}

TEST(MarshalJSON, FailureRecord) {
  ExpectFailure(One(std::nan("")), "json: unsupported value: NaN", "float64", "NaN");
  ExpectFailure(One(-std::numeric_limits<double>::infinity()), "json: unsupported value: -Inf", "float64", "-Inf");
  // The true sets fail. The error from MarshalJSON is added to the message after a colon.
  ExpectFailure(One(OwnForm{true}),
                "json: error calling MarshalJSON for type " + platform::TypeNameOf<OwnForm>() + ": cannot",
                platform::TypeNameOf<OwnForm>(), "text");
  // The keys are fine but the element is not, so the cause names the function type while "type"
  // names the whole map.
  std::map<std::string, std::function<void()>> funcs{{"f", [] {}}};
  ExpectFailure(One(funcs), "json: unsupported type: std::function<void ()>", platform::TypeNameOf<decltype(funcs)>(),
                "map[f:{std::function<void ()>}]");
  // A double key rejects the dict before its elements are looked at, so cause and "type" both name
  // the map.
  std::map<double, int> bad_keys{{1.5, 1}};
  ExpectFailure(One(bad_keys), "json: unsupported type: " + platform::TypeNameOf<decltype(bad_keys)>(),
                platform::TypeNameOf<decltype(bad_keys)>(), "map[1.5:1]");
  // nlohmann stores NaN as a number, so the failure comes from FormatFloat, while the library's
  // own dump writes it as null.
  nlohmann::json nan_json = std::nan("");
  ExpectFailure(One(nan_json), "json: unsupported value: NaN", "nlohmann::json", "null");
}

TEST(MarshalJSON, FailureInsideList) {
  // Lists render element by element, so only the bad element is replaced.
  std::string got = One(std::vector<double>{1, std::nan("")});
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(got.rfind("{\n\"k\":[\n1,\n{\"error\":[", 0), 0u) << got;
}

TEST(Value, DurationsAndTimes) {
  using namespace std::chrono;
  struct Case {
    // Coarser literals convert to nanoseconds. For example 3723500ms is 3600s + 120s + 3.5s,
    // printed as 1h2m3.5s; hours are the largest unit, so 100h stays in hours.
    nanoseconds d;
    const char* want;
  } cases[] = {
      {0ns, "0s"},        {1ns, "1ns"},   {1500ns, "1.5\u00b5s"},  {1500us, "1.5ms"},
      {1s, "1s"},         {90s, "1m30s"}, {3723500ms, "1h2m3.5s"}, {-2500ms, "-2.5s"},
      {100h, "100h0m0s"},
  };
  for (const auto& c : cases) EXPECT_EQ(Value(c.d).AsString(), c.want);
  // Passes seconds directly, without the conversion to nanoseconds that the table makes.
  EXPECT_EQ(Value(2s).AsString(), "2s");

  // sys_days gives midnight UTC. The 120ms print as .12, since trailing zeros of the fraction are
  // dropped.
  system_clock::time_point t = sys_days(year(2024) / 2 / 29) + 13h + 4min + 5s + 120ms;
  EXPECT_EQ(One(t), Wrap("\"2024-02-29T13:04:05.12Z\""));
  EXPECT_EQ(Value(system_clock::time_point()).AsString(), "1970-01-01T00:00:00Z");
}

// These prints supply the "value" text of failure records. List elements are parted by spaces and
// dict keys come out sorted.
TEST(DebugString, GoLikePrints) {
  struct Case {
    Value v;
    const char* want;
  } cases[] = {
      {Value(), "<nil>"},
      {std::vector<int>{1, 2}, "[1 2]"},
      {Map{F("a", 1)}, "[{Name:a Value:1}]"},
      {std::map<std::string, int>{{"b", 2}, {"a", 1}}, "map[a:1 b:2]"},
      {1.5, "1.5"},
      {platform::New("boom"), "boom"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.v.DebugString(), c.want);
}

}  // namespace
}  // namespace marl

/*
 * Drives typed values through their text form and checks the error, the stored state and the YAML
 * and JSON renderings that follow. The table test builds its values through factories that return
 * a heap holder, so a value and the variable it writes to share one lifetime. Later tests reuse
 * the same types to pin down what a failed or repeated store leaves behind, and how YAML and JSON
 * input differ from plain text. The last group checks the CSV code beneath the list values by
 * exchanging records with a Python process in both directions.
 */
#include "tolvan/values.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include "test/pypeer/pypeer.h"
#include "tolvan/csv.h"

namespace tolvan {
namespace {

// A value together with the variables it refers to.
struct Held {
  // MakeEnum passes this string's address to its Enum. Moving the unique_ptr to the Held does not
  // move the Held itself, so the address stays good.
  std::string text;
  std::vector<std::string> list;
  std::unique_ptr<Value> v;
  // Owns the StringValue that the validator in v points at. The other makers leave it null.
  std::unique_ptr<Value> inner;
};

using Maker = std::function<std::unique_ptr<Held>()>;

// Wraps construction in a callable, so a row's value is built when the loop reaches it and starts
// from its default state.
template <class V>
Maker Make() {
  return [] {
    auto h = std::make_unique<Held>();
    h->v = std::make_unique<V>();
    return h;
  };
}

Maker MakeEnum() {
  return [] {
    auto h = std::make_unique<Held>();
    h->v = std::make_unique<Enum>(EnumOf(&h->text, {"password", "awsiamrds"}));
    return h;
  };
}

Maker MakeValidated() {
  return [] {
    auto h = std::make_unique<Held>();
    h->inner = std::make_unique<StringValue>();
    // The static_cast is needed because inner is held as a Value pointer, while the validator
    // wants the concrete type. The check runs after the store: for "bad" the table expects the
    // error and also "bad" as the resulting text.
    h->v = std::make_unique<Validator<StringValue>>(static_cast<StringValue*>(h->inner.get()), [](StringValue* s) {
      return s->Value() == "bad" ? platform::New("bad is not allowed") : Error();
    });
    return h;
  };
}

// Leaves v null on purpose, which is how Get knows to hand out DiscardValue() instead.
Maker MakeDiscard() {
  return [] {
    auto h = std::make_unique<Held>();
    return h;
  };
}

// The returned pointer is borrowed in both branches: either h owns it, or it comes from
// DiscardValue(), which callers here do not delete. Keep h alive while using it.
Value* Get(Held& h) { return h.v ? h.v.get() : DiscardValue(); }

// A failed conversion becomes text, so it shows up as an ordinary mismatch against the expected
// string.
std::string YAMLOut(const Value* v) {
  Result<yaml::Node> n = ValueYAML(v);
  if (!n) return "error: " + n.error().Message();
  return yaml::Emit(*n);
}

// dump() without arguments gives compact output, so the expected strings have no spaces after
// commas or colons.
std::string JSONOut(const Value* v) {
  Result<Json> j = ValueJSON(v);
  if (!j) return "error: " + j.error().Message();
  return j->dump();
}

// Text in, error text, text out, YAML out and JSON out for every value type.
TEST(Values, Table) {
  struct Row {
    // A label for failure traces. It is not compared with Type(), and for the enum and struct rows
    // it is shorter than the real type name.
    const char* type;
    Maker make;
    // in goes to Set, and an empty err means success. The other three are checked even after a
    // failure, because a failed Set may still change the value: "12abc" leaves 0, while
    // 9223372036854775808, one above the int64 maximum, is refused yet stores 9223372036854775807.
    // Durations print as units but go to JSON as nanoseconds, so 90m is 5400 seconds, or
    // 5400000000000. A list takes the first CSV record, so "a,b\nc,d" yields a and b.
    std::string in, err, out, yaml, json;
  } rows[] = {
      {"int", Make<Int64>(), "42", "", "42", "42\n", "42"},
      {"int", Make<Int64>(), "+7", "", "7", "7\n", "7"},
      {"int", Make<Int64>(), "-9000000000", "", "-9000000000", "-9000000000\n", "-9000000000"},
      {"int", Make<Int64>(), "12abc", R"(strconv.ParseInt: parsing "12abc": invalid syntax)", "0", "0\n", "0"},
      {"int", Make<Int64>(), "9223372036854775808",
       R"(strconv.ParseInt: parsing "9223372036854775808": value out of range)", "9223372036854775807",
       "9223372036854775807\n", "9223372036854775807"},
      {"int", Make<Int64>(), "-9223372036854775809",
       R"(strconv.ParseInt: parsing "-9223372036854775809": value out of range)", "-9223372036854775808",
       "-9223372036854775808\n", "-9223372036854775808"},
      {"int", Make<Int64>(), "0x10", R"(strconv.ParseInt: parsing "0x10": invalid syntax)", "0", "0\n", "0"},
      {"int", Make<Int64>(), "1_000", R"(strconv.ParseInt: parsing "1_000": invalid syntax)", "0", "0\n", "0"},
      {"bool", Make<Bool>(), "", "", "false", "false\n", "false"},
      {"bool", Make<Bool>(), "T", "", "true", "true\n", "true"},
      {"bool", Make<Bool>(), "False", "", "false", "false\n", "false"},
      {"bool", Make<Bool>(), "yes", R"(strconv.ParseBool: parsing "yes": invalid syntax)", "false", "false\n", "false"},
      {"string", Make<StringValue>(), "a b", "", "a b", "a b\n", R"("a b")"},
      {"string", Make<StringValue>(), "true", "", "true", "\"true\"\n", R"("true")"},
      {"string-array", Make<StringArray>(), "a,b", "", "a,b\n", "- a\n- b\n", R"(["a","b"])"},
      {"string-array", Make<StringArray>(), R"(x,"y,z")", "", "x,\"y,z\"\n", "- x\n- y,z\n", R"(["x","y,z"])"},
      {"string-array", Make<StringArray>(), "a,b\nc,d", "", "a,b\n", "- a\n- b\n", R"(["a","b"])"},
      {"string-array", Make<StringArray>(), "in ner, lead", "", "in ner,\" lead\"\n", "- in ner\n- \" lead\"\n",
       R"(["in ner"," lead"])"},
      {"string-array", Make<StringArray>(), "", "", "\n", "[]\n", "null"},
      {"string-array", Make<StringArray>(), "\n\r\n", "EOF", "\n", "[]\n", "null"},
      {"string-array", Make<StringArray>(), "\"a",
       R"(parse error on line 1, column 3: extraneous or missing " in quoted-field)", "\n", "[]\n", "null"},
      {"string-array", Make<StringArray>(), "a\"b", R"(parse error on line 1, column 2: bare " in non-quoted-field)",
       "\n", "[]\n", "null"},
      {"duration", Make<Duration>(), "90m", "", "1h30m0s", "1h30m0s\n", "5400000000000"},
      {"duration", Make<Duration>(), "-1.5h", "", "-1h30m0s", "\"-1h30m0s\"\n", "-5400000000000"},
      {"duration", Make<Duration>(), "1.5ms", "", "1.5ms", "1.5ms\n", "1500000"},
      {"duration", Make<Duration>(), "1us", "", "1\u00b5s", "\"1\u00b5s\"\n", "1000"},
      {"duration", Make<Duration>(), "5", R"(time: missing unit in duration "5")", "0s", "0s\n", "0"},
      {"url", Make<URL>(), "https://u:p@h.example:8/a%2Fb?q=1#f", "", "https://u:p@h.example:8/a%2Fb?q=1#f",
       "\"https://u:p@h.example:8/a%2Fb?q=1#f\"\n", R"("https://u:p@h.example:8/a%2Fb?q=1#f")"},
      {"url", Make<URL>(), "/relative/path", "", "/relative/path", "/relative/path\n", R"("/relative/path")"},
      {"url", Make<URL>(), "http://h/%zz", R"(parse "http://h/%zz": invalid URL escape "%zz")", "", "\"\"\n", R"("")"},
      {"host:port", Make<HostPort>(), "localhost:3000", "", "localhost:3000", "\"localhost:3000\"\n",
       R"("localhost:3000")"},
      {"host:port", Make<HostPort>(), "[::1]:80", "", "[::1]:80", "\"[::1]:80\"\n", R"("[::1]:80")"},
      {"host:port", Make<HostPort>(), ":80", "", ":80", "\":80\"\n", R"(":80")"},
      {"host:port", Make<HostPort>(), "::1", "address ::1: too many colons in address", "", "\"\"\n", R"("")"},
      {"host:port", Make<HostPort>(), "host", "address host: missing port in address", "", "\"\"\n", R"("")"},
      {"host:port", Make<HostPort>(), "", "must not be empty", "", "\"\"\n", R"("")"},
      {"enum", MakeEnum(), "PASSWORD", "", "PASSWORD", "PASSWORD\n",
       R"({"Choices":["password","awsiamrds"],"Value":"PASSWORD"})"},
      {"enum", MakeEnum(), "x", "invalid choice: x, should be one of [password awsiamrds]", "", "\"\"\n",
       R"({"Choices":["password","awsiamrds"],"Value":""})"},
      {"regexp", Make<Regexp>(), "^a+$", "", "^a+$", "\"^a+$\"\n", R"("^a+$")"},
      {"regexp", Make<Regexp>(), "(", "invalid regex expression: missing ): (", "", "\"\"\n", R"("")"},
      {"yaml-config-path", Make<YAMLConfigPath>(), "/etc/x.yaml", "", "/etc/x.yaml", "/etc/x.yaml\n",
       R"("/etc/x.yaml")"},
      {"struct", Make<Struct<std::map<std::string, std::string>>>(), "{a: b, c: 'true'}", "", "a: b\nc: \"true\"\n",
       "a: b\nc: \"true\"\n", R"({"a":"b","c":"true"})"},
      {"struct", Make<Struct<std::vector<std::string>>>(), "[x, 'y']", "", "- x\n- \"y\"\n", "- x\n- \"y\"\n",
       R"(["x","y"])"},
      {"struct", Make<Struct<std::vector<std::string>>>(), "{a: b}", "line 1: cannot unmarshal !!map into []string",
       "[]\n", "[]\n", "null"},
      {"validator", MakeValidated(), "ok", "", "ok", "ok\n", R"("ok")"},
      {"validator", MakeValidated(), "bad", "bad is not allowed", "bad", "bad\n", R"("bad")"},
      {"discard", MakeDiscard(), "anything", "", "", "{}\n", "{}"},
      {"json", Make<JSONValue>(), "x", "json value is read-only", "", "\"\"\n", "null"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.type) + " " + platform::Quote(r.in));
    std::unique_ptr<Held> h = r.make();
    Value* v = Get(*h);
    // Not asserted at once, since rows that expect an error must still go on to the state checks
    // below.
    Error err = v->Set(r.in);
    EXPECT_EQ(err.Message(), r.err);
    EXPECT_EQ(v->String(), r.out);
    EXPECT_EQ(YAMLOut(v), r.yaml);
    EXPECT_EQ(JSONOut(v), r.json);
  }
}

// Enum names list the choices joined by a backslash and a pipe. A validator reports the type of
// the value it wraps, and needs no check function to do so. The locals declared first are the
// targets of some rows and must outlive them.
TEST(Values, TypeNames) {
  std::string s;
  std::vector<std::string> list;
  StringArray arr;
  StringValue str;
  struct Row {
    Value* v;
    std::string want;
  } rows[] = {
      {new Int64, "int"},
      {new Bool, "bool"},
      {new StringValue, "string"},
      {new StringArray, "string-array"},
      {new Duration, "duration"},
      {new URL, "url"},
      {new HostPort, "host:port"},
      {new Enum(&s, {"password", "awsiamrds"}), "enum[password\\|awsiamrds]"},
      {new EnumArray(&list, {"a", "b"}), "enum-array[a\\|b]"},
      {new Regexp, "regexp"},
      {new YAMLConfigPath, "yaml-config-path"},
      {new Struct<std::map<std::string, std::string>>, "struct[map[string]string]"},
      {new Struct<std::map<std::string, std::vector<std::string>>>, "struct[map[string][]string]"},
      {new Struct<std::map<std::string, std::vector<platform::UUID>>>, "struct[map[string][]UUID]"},
      {new Validator<StringValue>(&str, nullptr), "string"},
      {new Validator<StringArray>(&arr, nullptr), "string-array"},
      {new JSONValue, "json"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.v->Type(), r.want);
    // The rows hold plain pointers from new, so the loop frees them through the base class, which
    // relies on Value having a virtual destructor.
    delete r.v;
  }
  // Kept out of the rows because the loop deletes what it visits.
  EXPECT_EQ(DiscardValue()->Type(), "discard");
}

// Optional features are separate interfaces, discovered by dynamic_cast from a Value pointer. The
// static_cast to Value first makes the lookup start from the base type, as it would in code that
// knows nothing of the concrete class.
TEST(Values, Capabilities) {
  Bool b;
  StringValue s;
  Int64 i;
  EXPECT_EQ(dynamic_cast<NoOptDefValuer*>(static_cast<Value*>(&b))->NoOptDefValue(), "true");
  // StringValue has the interface but returns an empty string, whereas Int64 below lacks it
  // altogether. Code that queries it has to tell a null pointer from an empty answer.
  EXPECT_EQ(dynamic_cast<NoOptDefValuer*>(static_cast<Value*>(&s))->NoOptDefValue(), "");
  EXPECT_EQ(dynamic_cast<NoOptDefValuer*>(static_cast<Value*>(&i)), nullptr);
  StringArray arr;
  auto* list = dynamic_cast<SliceValue*>(static_cast<Value*>(&arr));
  ASSERT_NE(list, nullptr);
  Validator<StringArray> val(&arr, nullptr);
  // The validator gives back the very pointer it was built with, not a copy.
  EXPECT_EQ(val.Underlying(), &arr);
  EXPECT_EQ(dynamic_cast<Unwrapper*>(static_cast<Value*>(&arr)), nullptr);
  Regexp never_set;
  // There is no compiled expression until a Set succeeds, so Value() must be checked for null
  // before it is dereferenced.
  EXPECT_EQ(never_set.Value(), nullptr);
  ASSERT_FALSE(never_set.Set("a(b+)"));
  EXPECT_TRUE(RE2::FullMatch("abbb", *never_set.Value()));
}

TEST(Values, ListsAppendAcrossSetsAndEmptyOnTheEmptyText) {
  StringArray a;
  ASSERT_FALSE(a.Set("a,b"));
  // A second Set adds to the list instead of replacing it: "a,b" then "c" gives three entries, and
  // Append makes four. Only the empty text clears it.
  ASSERT_FALSE(a.Set("c"));
  EXPECT_EQ(a.Value(), (std::vector<std::string>{"a", "b", "c"}));
  ASSERT_FALSE(a.Append("d"));
  EXPECT_EQ(a.GetSlice().size(), 4u);
  ASSERT_FALSE(a.Set(""));
  EXPECT_TRUE(a.Value().empty());
  std::vector<std::string> picked;
  EnumArray e(&picked, {"json", "text"});
  // Choices match without regard to case, but the caller's spelling is what gets stored, hence
  // "JSON" in the final list.
  ASSERT_FALSE(e.Set("JSON,text"));
  // One bad entry refuses the whole text. The valid "json" before "xml" is not added either, so
  // picked still has its two earlier entries.
  EXPECT_EQ(e.Set("json,xml").Message(), "invalid choice: xml, should be one of [json text]");
  EXPECT_EQ(picked, (std::vector<std::string>{"JSON", "text"}));
}

// An Error converts to true when something went wrong, so EXPECT_TRUE here means the store failed.
// Regexp, URL and Enum keep their old value after a failure, while Duration and, for some inputs,
// HostPort do not.
TEST(Values, FailedStoresKeepOrChangeAsDocumented) {
  Regexp re;
  ASSERT_FALSE(re.Set("a+"));
  EXPECT_TRUE(re.Set("("));
  EXPECT_EQ(re.String(), "a+");
  ASSERT_NE(re.Value(), nullptr);
  URL u;
  ASSERT_FALSE(u.Set("https://x.example/"));
  EXPECT_TRUE(u.Set("http://h/%zz"));
  EXPECT_EQ(u.String(), "https://x.example/");
  HostPort hp("a", "1");
  EXPECT_TRUE(hp.Set(""));
  EXPECT_EQ(hp.String(), "a:1");  // the empty text changes nothing
  // Unlike the empty text above, text that cannot be split into host and port wipes both fields.
  EXPECT_TRUE(hp.Set("::1"));
  EXPECT_EQ(hp.host, "");
  EXPECT_EQ(hp.port, "");
  std::string choice = "password";
  Enum e(&choice, {"password"});
  EXPECT_TRUE(e.Set("x"));
  EXPECT_EQ(choice, "password");
  // Starts at a nonzero number so that the 0 below proves the failed Set overwrote it. The text
  // "5" is refused because it has no unit.
  Duration d(5);
  EXPECT_TRUE(d.Set("5"));
  EXPECT_EQ(d.Value(), 0);
}

// Returns the first child of the parsed document, which may be a list as well as a scalar. Input
// is YAML source, so quotes count: "''" is an empty string, while text that yields no child
// becomes a null node.
yaml::Node Scalar(std::string s) {
  Result<yaml::Node> doc = yaml::Parse(s);
  // EXPECT rather than ASSERT, because the fatal GoogleTest macros need a function that returns
  // void.
  EXPECT_TRUE(doc.ok());
  return doc->children.empty() ? yaml::Node::Null() : doc->children[0];
}

// What a flag or a variable may not hold, a file may not hold either.
TEST(Values, FileFormsPassTheSameChecks) {
  Regexp re;
  EXPECT_EQ(SetValueYAML(&re, Scalar("'('")).Message(), "invalid regex expression: missing ): (");
  EXPECT_EQ(SetValueJSON(&re, Json("(")).Message(), "invalid regex expression: missing ): (");
  std::string choice;
  Enum e(&choice, {"json", "text"});
  EXPECT_EQ(SetValueYAML(&e, Scalar("xml")).Message(), "invalid choice: xml, should be one of [json text]");
  // The Choices inside the JSON do not widen the permitted set: "xml" is still judged against the
  // list given to the constructor.
  EXPECT_EQ(SetValueJSON(&e, Json::parse(R"({"Choices":["xml"],"Value":"xml"})")).Message(),
            "invalid choice: xml, should be one of [json text]");
  EXPECT_EQ(choice, "");
  // Value alone is enough, although the JSON output also carries Choices.
  ASSERT_FALSE(SetValueJSON(&e, Json::parse(R"({"Value":"TEXT"})")));
  EXPECT_EQ(choice, "TEXT");
  StringValue s;
  Validator<StringValue> v(&s, [](StringValue* x) {
    return x->Value().empty() ? Error() : platform::Errorf("%q is not allowed", x->Value());
  });
  EXPECT_EQ(SetValueYAML(&v, Scalar("x")).Message(), R"("x" is not allowed)");
  EXPECT_EQ(SetValueJSON(&v, Json("y")).Message(), R"("y" is not allowed)");
  EXPECT_EQ(s.Value(), "y");  // stored, then refused, as with Set
  Bool b;
  // The YAML scalar goes through the same boolean parser as Set, so "yes" is refused even though
  // some YAML dialects read it as true.
  EXPECT_EQ(SetValueYAML(&b, Scalar("yes")).Message(), R"(strconv.ParseBool: parsing "yes": invalid syntax)");
  ASSERT_FALSE(SetValueYAML(&b, Scalar("true")));
  EXPECT_TRUE(b.Value());
  Int64 i;
  // JSON types are strict here: a string of digits is not converted to a number.
  EXPECT_EQ(SetValueJSON(&i, Json("12")).Message(), "json: cannot unmarshal string into value of type int64");
  Duration d;
  ASSERT_FALSE(SetValueYAML(&d, Scalar("1m30s")));
  EXPECT_EQ(d.Value(), 90 * platform::kSecond);
  // A bare JSON number counts nanoseconds, the same unit as the JSON output, so 1500 is 1.5
  // microseconds.
  ASSERT_FALSE(SetValueJSON(&d, Json(1500)));
  EXPECT_EQ(d.String(), "1.5\u00b5s");
}

// An empty JSON string clears host and port without error, while an empty YAML string is refused
// just as Set refuses it.
TEST(Values, HostPortEmptiesOnlyFromJSON) {
  HostPort hp("h", "1");
  ASSERT_FALSE(SetValueJSON(&hp, Json("")));
  EXPECT_EQ(hp.String(), "");
  HostPort other("h", "1");
  EXPECT_EQ(SetValueYAML(&other, Scalar("''")).Message(), "must not be empty");
  ASSERT_FALSE(SetValueJSON(&other, Json("[::1]:80")));
  // The brackets belong to the text form and are not stored in host.
  EXPECT_EQ(other.host, "::1");
}

// For maps, incoming keys are laid over the old ones: "a: x" changes a and leaves c, then the JSON
// adds d, making three. Lists drop their old content.
TEST(Values, StructsMergeMapsAndReplaceLists) {
  Struct<std::map<std::string, std::string>> m({{"c", "1"}, {"a", "0"}});
  ASSERT_FALSE(m.Set("a: x"));
  EXPECT_EQ(m.value, (std::map<std::string, std::string>{{"a", "x"}, {"c", "1"}}));
  ASSERT_FALSE(SetValueJSON(&m, Json::parse(R"({"d":"2"})")));
  EXPECT_EQ(m.value.size(), 3u);
  Struct<std::vector<std::string>> l({"old"});
  ASSERT_FALSE(l.Set("[n1, n2]"));
  EXPECT_EQ(l.value, (std::vector<std::string>{"n1", "n2"}));
  // Null, an empty list and an empty string all count as an empty list, and they clear the earlier
  // content instead of leaving it.
  for (const char* empty : {"null", "[]", "''"}) {
    Struct<std::vector<std::string>> x({"old"});
    ASSERT_FALSE(x.UnmarshalYAML(Scalar(empty))) << empty;
    EXPECT_TRUE(x.value.empty()) << empty;
  }
  Struct<std::map<std::string, std::vector<platform::UUID>>> ids;
  ASSERT_FALSE(ids.Set("g: [6ba7b810-9dad-11d1-80b4-00c04fd430c8]"));
  EXPECT_EQ(ids.value["g"][0].String(), "6ba7b810-9dad-11d1-80b4-00c04fd430c8");
  EXPECT_EQ(JSONOut(&ids), R"({"g":["6ba7b810-9dad-11d1-80b4-00c04fd430c8"]})");
  // A bad element deep inside the map makes the whole Set report an error.
  EXPECT_TRUE(ids.Set("g: [not-a-uuid]"));
}

// --- CSV against Python's csv module ----------------------------------------

const std::vector<std::vector<std::string>> kRecords = {
    {"a", "b"},
    {"x", "y,z"},
    {"q\"uote", "\"\""},
    {"multi\nline", "b"},
    {" lead", "trail ", "in ner"},
    {"", "mid", ""},
    {"\\.", "back\\slash"},
    {"\u00fcn\u00efcode", "\u00a0nbsp"},
    {"tab\tin", "\tlead"},
};

// All records are joined into one text and read by a single Python reader, so a wrong record
// terminator would shift or merge rows and fail the comparison.
TEST(CSV, OurRecordsReadBackInPython) {
  std::string text;
  Json want = Json::array();
  for (const auto& r : kRecords) {
    text += WriteCSVRecord(r);
    want.push_back(r);
  }
  // Kept apart from kRecords because that table is also read back by ReadCSVRecord, which turns a
  // CRLF inside quotes into a plain newline, so this record would not survive there. Python is
  // given newline='' to stop it from translating these characters itself.
  std::vector<std::string> crlf = {"crlf\r\nin", "cr\ronly"};
  text += WriteCSVRecord(crlf);
  want.push_back(crlf);
  pypeer::Output py = pypeer::Run(
      "import csv, io, json, sys\n"
      "r = csv.reader(io.TextIOWrapper(sys.stdin.buffer, encoding='utf-8', newline=''))\n"
      "print(json.dumps(list(r)))\n",
      text);
  ASSERT_EQ(py.status, 0) << text;
  // Compares parsed JSON, so Python's spacing and its escaping of non-ASCII characters make no
  // difference.
  EXPECT_EQ(Json::parse(py.out), want) << text;
}

// The reverse direction: Python's default writer quotes the fields and ends records with CRLF, and
// ReadCSVRecord must recover the originals.
TEST(CSV, PythonRecordsReadBackHere) {
  Json records = kRecords;
  pypeer::Output py = pypeer::Run(
      "import csv, io, json, sys\n"
      "out = []\n"
      "for rec in json.load(sys.stdin):\n"
      "    buf = io.StringIO()\n"
      "    csv.writer(buf).writerow(rec)\n"
      "    out.append(buf.getvalue())\n"
      "print(json.dumps(out))\n",
      records.dump());
  ASSERT_EQ(py.status, 0);
  Json texts = Json::parse(py.out);
  // Must hold before the loop, which indexes texts by positions in kRecords.
  ASSERT_EQ(texts.size(), kRecords.size());
  for (size_t i = 0; i < kRecords.size(); i++) {
    std::string t = texts[i].get<std::string>();
    Result<std::vector<std::string>> got = ReadCSVRecord(t);
    // The streamed message is evaluated only when the assertion fails, so error() is not called on
    // a successful result.
    ASSERT_TRUE(got.ok()) << platform::Quote(t) << ": " << got.error().Message();
    EXPECT_EQ(*got, kRecords[i]) << platform::Quote(t);
    // And the list value round-trips through its own text.
    StringArray a;
    // The text is a full record with its terminator. Storing it, printing it and storing the
    // printout again must lose nothing, including empty outer fields and leading spaces.
    ASSERT_FALSE(a.Set(t));
    StringArray b;
    ASSERT_FALSE(b.Set(a.String()));
    EXPECT_EQ(b.Value(), kRecords[i]);
  }
}

// Blank lines before the record are skipped, a missing final newline is accepted, a doubled quote
// inside quotes stands for one, and a lone comma means two empty fields.
TEST(CSV, ReaderEdges) {
  struct Case {
    std::string in;
    std::vector<std::string> want;
  } cases[] = {
      {"\n\na,b\n", {"a", "b"}},
      {"a,b", {"a", "b"}},
      {"a,b\r\n", {"a", "b"}},
      {"\"a\r\nb\",c\n", {"a\nb", "c"}},
      {"\"x\"\"y\",,\n", {"x\"y", "", ""}},
      {",", {"", ""}},
  };
  for (const auto& c : cases) {
    Result<std::vector<std::string>> got = ReadCSVRecord(c.in);
    ASSERT_TRUE(got.ok()) << platform::Quote(c.in) << got.error().Message();
    EXPECT_EQ(*got, c.want) << platform::Quote(c.in);
  }
  // Columns count from 1. In this text the b after the closing quote is column 4.
  EXPECT_EQ(ReadCSVRecord("\"a\"b\n").error().Message(),
            "parse error on line 1, column 4: extraneous or missing \" in quoted-field");
  EXPECT_EQ(ReadCSVRecord("\n\"a\n").error().Message(),
            "parse error on line 2, column 3: extraneous or missing \" in quoted-field");
  // The reader treats empty input as end of file, whereas StringArray::Set accepts the empty text
  // without error and clears the list.
  EXPECT_TRUE(platform::Is(ReadCSVRecord("").error(), ErrCSVEOF()));
}

}  // namespace
}  // namespace tolvan

/*
 * Checks the YAML reader and writer from three sides: what tags, order and positions Parse gives,
 * how it reports bad text, and what Emit writes. The central test sends a list of awkward strings
 * through Emit and reads the text back twice, once with Parse and once with PyYAML, so that
 * quoting is held to two sets of scalar rules. The last test pins the exact layout of the output.
 */
#include "platform/yaml/yaml.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "test/pypeer/pypeer.h"

namespace platform::yaml {
namespace {

TEST(Parse, KindsTagsAndOrder) {
  Result<Node> doc = Parse("b: true\na: 'true'\nc: [1, x, null]\nd: {e: 1.5}\nf:\n");
  ASSERT_TRUE(doc.ok()) << doc.error().Message();
  ASSERT_EQ(doc->kind, Kind::kDocument);
  ASSERT_EQ(doc->children.size(), 1u);
  const Node& m = doc->children[0];
  ASSERT_EQ(m.kind, Kind::kMapping);
  // Five pairs make ten children: the key of pair i is at 2i and its value at 2i + 1, so
  // children[7] below is the value of "d".
  ASSERT_EQ(m.children.size(), 10u);
  EXPECT_EQ(m.children[0].value, "b");  // document order, not sorted
  EXPECT_EQ(m.children[1].tag, "!!bool");
  // The quotes make this a string, while the plain true of "b" is a boolean.
  EXPECT_EQ(m.children[3].tag, "!!str");
  EXPECT_EQ(m.children[3].value, "true");
  const Node& seq = m.children[5];
  ASSERT_EQ(seq.kind, Kind::kSequence);
  EXPECT_EQ(seq.children[0].tag, "!!int");
  EXPECT_EQ(seq.children[1].tag, "!!str");
  EXPECT_TRUE(seq.children[2].IsNull());
  EXPECT_EQ(m.children[7].children[1].tag, "!!float");
  // A key with nothing after its colon has a null value.
  EXPECT_TRUE(m.children[9].IsNull());
  // children[2] is the key "a", which starts the second line.
  EXPECT_EQ(m.children[2].line, 2);
}

TEST(Parse, ErrorsAreValues) {
  // An unclosed sequence, a mapping value where none may stand, an unclosed quote and an unclosed
  // mapping.
  for (const char* bad : {"a: [", "a: b: c", "\"unterminated", "{a: 1"}) {
    Result<Node> doc = Parse(bad);
    ASSERT_FALSE(doc.ok()) << bad;
    EXPECT_EQ(doc.error().Message().rfind("yaml: line ", 0), 0u) << doc.error().Message();
  }
  Result<Node> empty = Parse("");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->children.empty());
  // Deep nesting is refused or parsed, never a crash.
  std::string deep(100000, '[');
  EXPECT_FALSE(Parse(deep).ok());
}

// Strings that a plain scalar would turn into something else, or that the
// writer must escape.
const char* const kTricky[] = {
    "true",
    "no",
    "Yes",
    "off",
    "y",
    "null",
    "~",
    "",
    " lead",
    "trail ",
    "12",
    "-1",
    "1.5",
    "1e3",
    ".5",
    "0x1F",
    "1_000",
    "2001-12-14",
    "12:30",
    "a: b",
    "a #b",
    "#x",
    "- x",
    "[x]",
    "{x}",
    "*x",
    "&x",
    "!x",
    "|",
    ">",
    "%x",
    "@x",
    "`x",
    "'q'",
    "\"dq\"",
    "a\nb",
    "tab\there",
    "back\\slash",
    "x,y",
    "?x",
    ":x",
    "https://example.com:8080/p?q=1#f",
    "plain words",
    "ünïcode",
    "\x01ctl",
    "1h30m0s",
    "0b101",
    "0o17",
    "1_0.5e+3",
    "190:20:30",
    "2001-12-14t21",
    "12abc",
    "3d",
    "x,y",
    ",lead",
    "1.5ms",
};

TEST(Emit, StringsReadBackAsThemselvesHereAndInPyYAML) {
  Node m = Node::Mapping();
  nlohmann::json want = nlohmann::json::object();
  int i = 0;
  for (const char* s : kTricky) {
    // Numbered keys stay distinct even where kTricky repeats a string, so no entry overwrites
    // another in `want`.
    std::string key = "k" + std::to_string(i++);
    m.children.push_back(Node::Scalar(key));
    m.children.push_back(Node::Scalar(s));
    want[key] = s;
  }
  std::string text = Emit(m);
  Result<Node> back = Parse(text);
  ASSERT_TRUE(back.ok()) << back.error().Message() << "\n" << text;
  const Node& bm = back->children[0];
  ASSERT_EQ(bm.children.size(), m.children.size());
  for (size_t j = 1; j < bm.children.size(); j += 2) {
    // The tag is checked along with the value, because an unquoted 12 would keep its text and
    // change only its type.
    EXPECT_EQ(bm.children[j].tag, "!!str") << m.children[j].value;
    EXPECT_EQ(bm.children[j].value, m.children[j].value);
  }
  // PyYAML resolves plain scalars by 1.1 rules, so this catches words and numbers that Parse alone
  // would accept as strings. An unquoted date would make json.dumps raise and the status nonzero.
  pypeer::Output py = pypeer::Run("import sys, json, yaml\nprint(json.dumps(yaml.safe_load(sys.stdin.read())))\n",
                                  text);
  ASSERT_EQ(py.status, 0) << text;
  EXPECT_EQ(nlohmann::json::parse(py.out), want) << text;
}

TEST(Emit, NestingCommentsAndTypedScalars) {
  Node root = Node::Mapping();
  Node key = Node::Scalar("net");
  // Each line of the comment gets its own "# " above the key.
  key.head_comment = "Networking.\nSecond line.";
  Node inner = Node::Mapping();
  inner.children.push_back(Node::Scalar("port"));
  inner.children.push_back(Node::Scalar("8080", "!!int"));
  // Keys are quoted by the same rule as values, so "on" needs quotes.
  inner.children.push_back(Node::Scalar("on"));
  inner.children.push_back(Node::Scalar("true", "!!bool"));
  inner.children.push_back(Node::Scalar("list"));
  Node seq = Node::Sequence();
  seq.children.push_back(Node::Scalar("a"));
  // The same digits would be bare as an !!int, like the port above; as a string they must be
  // quoted.
  seq.children.push_back(Node::Scalar("1"));
  inner.children.push_back(seq);
  inner.children.push_back(Node::Scalar("none"));
  // An empty sequence stays on the line of its key as [].
  inner.children.push_back(Node::Sequence());
  root.children.push_back(key);
  root.children.push_back(inner);
  EXPECT_EQ(Emit(root),
            "# Networking.\n"
            "# Second line.\n"
            "net:\n"
            "  port: 8080\n"
            "  \"on\": true\n"
            "  list:\n"
            "    - a\n"
            "    - \"1\"\n"
            "  none: []\n");
}

}  // namespace
}  // namespace platform::yaml

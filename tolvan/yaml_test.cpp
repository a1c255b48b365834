/*
 * Checks both directions of the YAML form: option sets written to text, and documents read back
 * into options. Most cases start from one Settings record, whose option set points at the record's
 * own values, so a test sets values directly, runs MarshalYAML or UnmarshalYAML, and then looks at
 * the text, the values, the error or each option's value_source. Expected texts and error lists
 * depend on the order in which Settings adds its options. One test also passes the written text
 * through PyYAML, so that the writer is not judged by this library's parser alone.
 */
#include <gtest/gtest.h>

#include "platform/base/strings.h"
#include "test/pypeer/pypeer.h"
#include "tolvan/group_testing.h"
#include "tolvan/option.h"

namespace tolvan {
namespace {

// A parse failure is recorded against the running test but does not stop it; the caller then goes
// on with a default node.
yaml::Node ParseDoc(const std::string& text) {
  Result<yaml::Node> doc = yaml::Parse(text);
  EXPECT_TRUE(doc.ok()) << doc.error().Message();
  return doc.ok() ? *doc : yaml::Node();
}

// A settings record as a server would hold it, described by one option set.
struct Settings {
  // The option set below keeps raw pointers to these members, so a Settings object has to stay
  // where it was constructed; copying or moving one would leave the new set pointing at the old
  // values.
  HostPort address;
  Bool enabled;
  Int64 port;
  Duration wait;
  StringArray tags, empty_tags;
  StringValue name, tricky, secret_flag;
  Struct<std::map<std::string, std::string>> mapping;
  StringValue wrapped;
  // Starts without a check function. A test that needs one assigns a new Validator to this member,
  // which keeps the address that the option holds.
  Validator<StringValue> validated{&wrapped, nullptr};
  // The enum reads and writes this string, so its initial "json" is what an untouched Settings
  // emits for format.
  std::string format = "json";
  Enum format_enum{&format, {"json", "text"}};
  Regexp pattern;
  OptionSet set;

  // Declared before the constructor body uses them as option groups. tls sits under net, which
  // gives paths such as networking.tls.address; oidc has no description, so its key is written
  // without a comment.
  std::shared_ptr<const Group> net = MakeGroup("Networking", "networking", nullptr, "Networking settings.");
  std::shared_ptr<const Group> tls = MakeGroup("TLS", "tls", net, "Transport security.");
  std::shared_ptr<const Group> oidc = MakeGroup("OIDC", "oidc", nullptr, "");

  Settings() {
    // The order here is the order of the written document and of collected errors. Address comes
    // first and lies in tls, so writing it creates both networking and tls. The last option has no
    // YAML key and must not show up in either direction.
    set.Add({
        {.name = "Address",
         .description = "Bind address.",
         .flag = "address",
         .yaml = "address",
         .value = &address,
         .group = tls},
        {.name = "Enabled",
         .description = "Turns it on.",
         .yaml = "enabled",
         .default_value = "false",
         .value = &enabled,
         .group = tls},
        {.name = "Port",
         .description = "The port.",
         .yaml = "port",
         .default_value = "3000",
         .value = &port,
         .group = net},
        {.name = "Wait", .description = "How long to wait.", .yaml = "wait", .value = &wait},
        {.name = "Tags", .description = "Tags.", .yaml = "tags", .value = &tags},
        {.name = "Empty Tags", .description = "None yet.", .yaml = "emptyTags", .value = &empty_tags},
        {.name = "Name",
         .description = std::string("A long description that goes on and on, well past the width ") +
                        "of one line, so that it has to wrap at a space somewhere near the end.",
         .yaml = "name",
         .value = &name},
        {.name = "Tricky", .description = "Looks like other types.", .yaml = "tricky", .value = &tricky},
        {.name = "Group Mapping",
         .description = "Maps groups.",
         .yaml = "groupMapping",
         .value = &mapping,
         .group = oidc},
        {.name = "Validated", .description = "Checked.", .yaml = "validated", .value = &validated},
        {.name = "Format", .description = "Output format.", .yaml = "format", .value = &format_enum},
        {.name = "Pattern", .description = "A pattern.", .yaml = "pattern", .value = &pattern},
        {.name = "Flag Only", .description = "Not in files.", .flag = "flag-only", .value = &secret_flag},
    });
  }
};

TEST(WriteYAML, CommentsNestingAndValues) {
  // The chosen values need care in writing: "[::1]:80" would start a sequence and "yes" is a
  // boolean to some readers, so both are expected in quotes, while 90s comes out as 1m30s.
  Settings s;
  ASSERT_FALSE(s.address.Set("[::1]:80"));
  ASSERT_FALSE(s.tags.Set("a,b"));
  ASSERT_FALSE(s.tricky.Set("yes"));
  ASSERT_FALSE(s.wait.Set("90s"));
  ASSERT_FALSE(s.port.Set("3000"));
  s.mapping.value = {{"admins", "root"}};
  Result<yaml::Node> root = s.set.MarshalYAML();
  ASSERT_TRUE(root.ok()) << root.error().Message();
  // networking carries the text of tls because Address, the first option written, creates both
  // keys in one DeepMapNode call. The first line of the long description is exactly 80 characters
  // without its "# "; the next word would pass the limit.
  EXPECT_EQ(yaml::Emit(*root),
            "# Transport security.\n"
            "networking:\n"
            "  # Transport security.\n"
            "  tls:\n"
            "    # Bind address.\n"
            "    # (default: <unset>, type: host:port)\n"
            "    address: \"[::1]:80\"\n"
            "    # Turns it on.\n"
            "    # (default: false, type: bool)\n"
            "    enabled: false\n"
            "  # The port.\n"
            "  # (default: 3000, type: int)\n"
            "  port: 3000\n"
            "# How long to wait.\n"
            "# (default: <unset>, type: duration)\n"
            "wait: 1m30s\n"
            "# Tags.\n"
            "# (default: <unset>, type: string-array)\n"
            "tags:\n"
            "  - a\n"
            "  - b\n"
            "# None yet.\n"
            "# (default: <unset>, type: string-array)\n"
            "emptyTags: []\n"
            "# A long description that goes on and on, well past the width of one line, so that\n"
            "# it has to wrap at a space somewhere near the end.\n"
            "# (default: <unset>, type: string)\n"
            "name: \"\"\n"
            "# Looks like other types.\n"
            "# (default: <unset>, type: string)\n"
            "tricky: \"yes\"\n"
            "oidc:\n"
            "  # Maps groups.\n"
            "  # (default: <unset>, type: struct[map[string]string])\n"
            "  groupMapping:\n"
            "    admins: root\n"
            "# Checked.\n"
            "# (default: <unset>, type: string)\n"
            "validated: \"\"\n"
            "# Output format.\n"
            "# (default: <unset>, type: enum[json\\|text])\n"
            "format: json\n"
            "# A pattern.\n"
            "# (default: <unset>, type: regexp)\n"
            "pattern: \"\"\n");
}

TEST(WriteYAML, ParentGroupKeepsItsOwnCommentWhenWrittenFirst) {
  StringValue a, b;
  auto net = MakeGroup("Networking", "networking", nullptr, "Networking settings.");
  auto tls = MakeGroup("TLS", "tls", net, "Transport security.");
  // A is in the parent group and comes first, so networking is created with its own description; B
  // then finds that key and adds only tls.
  OptionSet set({{.name = "A", .description = "A.", .yaml = "a", .value = &a, .group = net},
                 {.name = "B", .description = "B.", .yaml = "b", .value = &b, .group = tls}});
  Result<yaml::Node> root = set.MarshalYAML();
  ASSERT_TRUE(root.ok());
  EXPECT_EQ(root->children[0].head_comment, "Networking settings.");
  // Keys and values alternate: children[1] is the mapping under networking, where 0 and 1 hold a
  // and its value, and 2 is the tls key.
  EXPECT_EQ(root->children[1].children[2].head_comment, "Transport security.");
}

TEST(WriteYAML, EmptyGroupKeyStopsTheWriting) {
  StringValue a;
  auto g = MakeGroup("Nameless", "");
  // The first option's group has an empty key, which fails the whole call; the second option is
  // not reached.
  OptionSet set({{.name = "A", .yaml = "a", .value = &a, .group = g}, {.name = "NoValue", .yaml = "nv"}});
  Result<yaml::Node> root = set.MarshalYAML();
  ASSERT_FALSE(root.ok());
  EXPECT_EQ(root.error().Message(),
            "group yaml name is empty for \"A\", groups: {Parent:<nil> Name:Nameless YAML: Description:}");
  // With no value there is no type name to print and the node is null; the empty description
  // leaves the bare "#" line.
  OptionSet novalue(std::vector<Option>{{.name = "NoValue", .yaml = "nv"}});
  EXPECT_EQ(yaml::Emit(*novalue.MarshalYAML()), "#\n# (default: <unset>, type: )\nnv: null\n");
}

// What the server writes, PyYAML reads back with the same values and the
// same comments above each key.
TEST(WriteYAML, PyYAMLReadsTheSameValuesAndComments) {
  Settings s;
  ASSERT_FALSE(s.address.Set("localhost:3000"));
  ASSERT_FALSE(s.enabled.Set("true"));
  // Splits into four tags, of which "x, y" keeps its comma. Unquoted in YAML, "on" could turn into
  // a boolean, "#not a comment" into a comment and 123 into a number.
  ASSERT_FALSE(s.tags.Set("on,\"x, y\",#not a comment,123"));
  ASSERT_FALSE(s.name.Set("null"));
  ASSERT_FALSE(s.tricky.Set("key: value # tail"));
  ASSERT_FALSE(s.wait.Set("1.5h"));
  ASSERT_FALSE(s.port.Set("-12"));
  ASSERT_FALSE(s.pattern.Set("^[a-z]+\\d*$"));
  // Keys need the same care as values: true and 1 have to come back as strings, and 2001-12-14
  // must not become a date.
  s.mapping.value = {{"true", "no"}, {"1", "2001-12-14"}};
  Result<yaml::Node> root = s.set.MarshalYAML();
  ASSERT_TRUE(root.ok());
  std::string text = yaml::Emit(*root);
  // The script composes the node tree to learn each key's line, then walks upwards from there
  // while lines start with "#", removing the two-character marker. It does not descend into
  // oidc.groupMapping, whose keys are data and not options. The values come from a separate
  // safe_load of the same text.
  pypeer::Output py = pypeer::Run(R"PY(
import json, sys, yaml
text = sys.stdin.read()
lines = text.split("\n")
comments = {}
def walk(node, prefix):
    for key, value in node.value:
        path = prefix + key.value
        above = []
        i = key.start_mark.line - 1
        while i >= 0 and lines[i].strip().startswith("#"):
            above.insert(0, lines[i].strip()[2:])
            i -= 1
        comments[path] = "\n".join(above)
        if isinstance(value, yaml.MappingNode) and path != "oidc.groupMapping":
            walk(value, path + ".")
walk(yaml.compose(text), "")
print(json.dumps({"values": yaml.safe_load(text), "comments": comments}))
)PY",
                                  text);
  // Stops here on failure, since the output would not be usable JSON for the checks below.
  ASSERT_EQ(py.status, 0) << text;
  Json got = Json::parse(py.out);
  Json want_values = Json::parse(R"({
    "networking": {"tls": {"address": "localhost:3000", "enabled": true}, "port": -12},
    "wait": "1h30m0s", "tags": ["on", "x, y", "#not a comment", "123"], "emptyTags": [],
    "name": "null", "tricky": "key: value # tail",
    "oidc": {"groupMapping": {"true": "no", "1": "2001-12-14"}},
    "validated": "", "format": "json", "pattern": "^[a-z]+\\d*$"})");
  // JSON keeps types apart, so a string that PyYAML took for a boolean, number or null would
  // differ here.
  EXPECT_EQ(got["values"], want_values) << text;
  for (const Option& o : s.set) {
    if (o.yaml.empty()) continue;
    std::string want = o.description + "\n(default: " + (o.default_value.empty() ? "<unset>" : o.default_value) +
                       ", type: " + o.value->Type() + ")";
    std::string comment = got["comments"][o.YAMLPath()].get<std::string>();
    // The default and type line has to stay a line of its own, so it is compared exactly. The
    // whole comment is then compared with line breaks turned into spaces, which leaves the place
    // of wrapping open.
    EXPECT_EQ(platform::Split(comment, "\n").back(), platform::Split(want, "\n").back()) << o.YAMLPath();
    EXPECT_EQ(platform::Join(platform::Split(comment, "\n"), " "), platform::Join(platform::Split(want, "\n"), " "))
        << o.YAMLPath();
  }
  // As in the direct writing test, the key gets the description of the inner group that caused it
  // to be created.
  EXPECT_EQ(got["comments"]["networking"], "Transport security.");

  // And this library reads its own document back to the same values.
  Settings back;
  // A fresh record has no sources set, so every key found in the text is applied.
  ASSERT_FALSE(back.set.UnmarshalYAML(ParseDoc(text)));
  EXPECT_EQ(back.address.String(), "localhost:3000");
  EXPECT_TRUE(back.enabled.Value());
  EXPECT_EQ(back.tags.Value(), s.tags.Value());
  EXPECT_EQ(back.name.Value(), "null");
  EXPECT_EQ(back.tricky.Value(), s.tricky.Value());
  EXPECT_EQ(back.wait.Value(), s.wait.Value());
  EXPECT_EQ(back.port.Value(), -12);
  EXPECT_EQ(back.mapping.value, s.mapping.value);
  EXPECT_EQ(back.pattern.String(), s.pattern.String());
  // "emptyTags: []" is present in the document, so the option counts as set by YAML although its
  // list is empty.
  EXPECT_EQ(back.set.ByName("Empty Tags")->value_source, ValueSource::kYAML);
}

TEST(ReadYAML, EarlierSourcesWinAndUnknownKeysAreJoined) {
  Settings s;
  ASSERT_FALSE(s.address.Set("flag:1"));
  // Set by hand in place of a flag parser: any source other than kNone makes UnmarshalYAML leave
  // the value alone.
  s.set.ByName("Address")->value_source = ValueSource::kFlag;
  Error err = s.set.UnmarshalYAML(
      ParseDoc("networking:\n  tls:\n    address: x\n    bogusInner: 1\n  bogus: 1\n"
               "oidc:\n  groupMapping:\n    a: b\n    c: {d: e}\n"
               "top: 1\n"));
  ASSERT_TRUE(err);
  std::vector<std::string> lines = platform::Split(err.Message(), "\n");
  // Sorted so that the check rests on which failures are reported and not on their order.
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines,
            (std::vector<std::string>{"setting \"groupMapping\": line 9: cannot unmarshal !!map into string",
                                      "unknown option \"networking.bogus\"",
                                      "unknown option \"networking.tls.bogusInner\"", "unknown option \"top\""}));
  EXPECT_EQ(s.address.String(), "flag:1");  // set by a flag: left alone, not reported
  // {d: e} is no text: the option fails (a: b, read before, stays), its inside is not unknown.
  EXPECT_EQ(s.mapping.value.at("a"), "b");
  EXPECT_EQ(s.set.ByName("Group Mapping")->value_source, ValueSource::kYAML);
}

TEST(ReadYAML, ValueFailuresAreCollected) {
  Settings s;
  // An old value shows that "[]" in the document replaces the list with an empty one.
  ASSERT_FALSE(s.tags.Set("old"));
  // Assigned after the set was built; the option still points at this member and so uses the new
  // check.
  s.validated = Validator<StringValue>(
      &s.wrapped, [](StringValue* v) { return v->Value() == "bad" ? platform::New("bad is refused") : Error(); });
  Error err = s.set.UnmarshalYAML(
      ParseDoc("networking:\n  tls:\n    enabled: yes\n    address: ''\n"
               "tags: []\nname: {a: 1}\nformat: xml\npattern: '('\nvalidated: bad\nwait: 5\nport: 7\n"));
  ASSERT_TRUE(err);
  // Failures follow the order of the set, not of the document: address comes before enabled and
  // wait before name, though the text has them the other way round. Unknown keys come last; port
  // is one of them here because the Port option lives at networking.port.
  EXPECT_EQ(err.Message(),
            "setting \"address\": must not be empty\n"
            "setting \"enabled\": strconv.ParseBool: parsing \"yes\": invalid syntax\n"
            "setting \"wait\": time: missing unit in duration \"5\"\n"
            "setting \"name\": mapping nodes are only supported for values that read YAML themselves\n"
            "setting \"validated\": bad is refused\n"
            "setting \"format\": invalid choice: xml, should be one of [json text]\n"
            "setting \"pattern\": invalid regex expression: missing ): (\n"
            "unknown option \"port\"");
  // Every option read is marked, also those that failed; stored values stay.
  EXPECT_TRUE(s.tags.Value().empty());
  for (const char* name : {"Tags", "Enabled", "Name", "Format", "Validated"}) {
    EXPECT_EQ(s.set.ByName(name)->value_source, ValueSource::kYAML) << name;
  }
  // The wrapped value was stored before the check refused it and keeps the refused text, whereas
  // the enum below keeps its earlier choice.
  EXPECT_EQ(s.wrapped.Value(), "bad");
  EXPECT_EQ(s.format, "json");
  // The top-level port did not match this option, so it was not read.
  EXPECT_EQ(s.set.ByName("Port")->value_source, ValueSource::kNone);
}

TEST(ReadYAML, StructuralFailuresComeFirst) {
  struct Case {
    std::string doc;
    std::string want;
  } cases[] = {
      {"- a\n- b\n", "mapping nodes: expected mapping node, got type 2"},
      {"networking:\n  ? [a]\n  : 1\n",
       "mapping nodes: mapping node \"networking\": expected scalar node for key, got type 2"},
      {"? [a]\n: 1\n", "mapping nodes: expected scalar node for key, got type 2"},
  };
  for (const Case& c : cases) {
    Settings s;
    EXPECT_EQ(s.set.UnmarshalYAML(ParseDoc(c.doc)).Message(), c.want) << c.doc;
    // The shape of the whole tree is checked before the first option is set, so no source is
    // marked.
    EXPECT_EQ(s.set.ByName("Wait")->value_source, ValueSource::kNone);
  }
  Settings s;
  // Put together by hand to reach the check on the document's child count.
  yaml::Node two = yaml::Node::Document(yaml::Node::Mapping());
  two.children.push_back(yaml::Node::Mapping());
  EXPECT_EQ(s.set.UnmarshalYAML(two).Message(), "expected one node in document, got 2");
  // A key without a value, which trips the check for an even number of children.
  yaml::Node odd = yaml::Node::Mapping();
  odd.children.push_back(yaml::Node::Scalar("k"));
  EXPECT_EQ(s.set.UnmarshalYAML(odd).Message(), "mapping nodes: expected an even number of k/v pairs, got 1");
  // The mapped pointers refer to a temporary document that is gone after this statement, so only
  // the keys are used below. Group paths are still present at this stage; UnmarshalYAML is what
  // removes them.
  Result<std::map<std::string, const yaml::Node*>> paths = MapYAMLNodes(
      ParseDoc("networking: {tls: {address: x}}").children[0]);
  ASSERT_TRUE(paths.ok());
  std::vector<std::string> keys;
  for (const auto& [k, v] : *paths) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"networking", "networking.tls", "networking.tls.address"}));
}

TEST(ReadYAML, SecretValuesAreNotEchoed) {
  URL url;
  OptionSet set(std::vector<Option>{
      {.name = "Postgres URL", .yaml = "pgURL", .value = &url, .annotations = Annotations().Mark("secret", "")}});
  // "%zz" is not a valid percent escape, so reading the URL fails. The message must carry neither
  // the password nor any other part of the value.
  Error err = set.UnmarshalYAML(ParseDoc("pgURL: 'postgres://u:hunter2@h/%zz'\n"));
  EXPECT_EQ(err.Message(), "setting \"pgURL\": invalid value (not shown: the option holds a secret)");
  // The cause is still there for callers that inspect it.
  bool found = false;
  platform::WalkChain(err, [&](const Error& e) {
    // Keeps an earlier hit, so a later error in the chain cannot reset it.
    found = found || e.Message().find("invalid URL escape") != std::string::npos;
    return found;
  });
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace tolvan

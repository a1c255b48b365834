/*
 * Runs the gathering of template variable values end to end on real files under /tmp. Each case
 * writes its inputs into a fresh directory, then takes the variable files either from
 * DiscoverVarsFiles or from an explicit list. Those paths go to ParseUserVariableValues together
 * with an optional YAML path and argument texts. A case then checks either the error message or
 * the complete ordered result, not both. Two smaller tests cover discovery alone and the JSON form
 * of a single value.
 */
#include "vorlasdk/templatevariables.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorlasdk {
namespace {
namespace stdfs = std::filesystem;

// Owns one uniquely named directory for the lifetime of the object. Keep it uncopied: a copy would
// share the path, and the first of the two to be destroyed would delete the directory under the
// other.
struct TempDir {
  std::string path;
  TempDir() {
    // mkdtemp replaces the six X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/tfvars_test_XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() {
    // The error_code overload reports filesystem failures through ec. A throw from a destructor
    // would end the whole test program.
    std::error_code ec;
    stdfs::remove_all(path, ec);
  }
  // Binary mode keeps the bytes as given, which matters for expected positions and line ends. The
  // stream is a temporary, so the file is flushed and closed before the statement ends and a
  // parser can read it at once.
  void Write(const std::string& name, const std::string& data) const {
    std::ofstream(path + "/" + name, std::ios::binary) << data;
  }
};

// The two ".auto" forms are sorted together by name, so a.auto.tfvars.json comes before
// b.auto.tfvars although it is JSON and was written later. other.tfvars matches neither a fixed
// name nor an ".auto" suffix and is left out.
TEST(DiscoverVarsFiles, PrecedenceOrder) {
  TempDir d;
  d.Write("b.auto.tfvars", "");
  d.Write("a.auto.tfvars.json", "{}");
  d.Write("terraform.tfvars", "");
  d.Write("other.tfvars", "");
  stdfs::create_directory(d.path + "/c.auto.tfvars");  // any kind of entry
  auto got = DiscoverVarsFiles(d.path);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(*got, (std::vector<std::string>{d.path + "/terraform.tfvars", d.path + "/a.auto.tfvars.json",
                                            d.path + "/b.auto.tfvars", d.path + "/c.auto.tfvars"}));
  // A directory with no matching entries succeeds with an empty list; only a directory that can't
  // be opened is an error.
  TempDir empty;
  got = DiscoverVarsFiles(empty.path);
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->empty());
  EXPECT_EQ(DiscoverVarsFiles(empty.path + "/gone").error().Message(),
            "open " + empty.path + "/gone: no such file or directory");
}

TEST(ParseUserVariableValues, Sources) {
  // One row of the table. An empty err means success is expected and want is compared; otherwise
  // only the message is checked.
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // written into the directory
    // Unset means discovery picks the files and their order; set, the listed names are used in the
    // order given, which lets a case pass names that discovery would skip.
    std::optional<std::vector<std::string>> vars_files;      // instead of what the directory holds
    // Unset passes an empty path, while a set but empty text creates an empty file; the "YAML
    // empty file" case depends on that difference.
    std::optional<std::string> yaml;                         // "values.yaml"; "-" names a missing file
    std::vector<std::string> args;
    std::vector<std::string> want;  // "name=value", in result order
    std::string err;                // a trailing "*" matches a prefix
  };
  // The last row traces the merge: a is set by terraform.tfvars, terraform.tfvars.json,
  // 1.auto.tfvars, the YAML file and two arguments, so "last" wins; b ends at auto1 and c at
  // auto2. "B" sorts before "a" because upper-case letters have lower byte values. Other results
  // worth knowing: an empty HCL list becomes the text null, and 1 / 3, which has no exact decimal,
  // is cut to ten digits.
  const std::vector<Case> cases = {
      // HCL
      {"HCL strings, numbers and lists of strings",
       {{"terraform.tfvars",
         "s = \"hello ${\"world\"}\"\nn = 3\nl = [\"a\", \"b<&>\"]\nh = <<-EOT\n  x\n  EOT\n# comment\ne = []\n"}},
       {},
       {},
       {},
       {"e=null", "h=x\n", "l=[\"a\",\"b\\u003c\\u0026\\u003e\"]", "n=3", "s=hello world"},
       ""},
      {"HCL numbers keep their exact text where it is an integer or reads back unchanged",
       {{"terraform.tfvars",
         "account = 12345678901\nhuge = 123456789012345678901234567890\npi = 3.14159265358979\n"
         "trailing = 2.50\nexp = 1.5e3\ntiny = 1e-7\nthird = 1 / 3\nneg = -42\nsum = 12345678901 + 1\n"}},
       {},
       {},
       {},
       {"account=12345678901", "exp=1500", "huge=123456789012345678901234567890", "neg=-42", "pi=3.14159265358979",
        "sum=12345678902", "third=0.3333333333", "tiny=1e-07", "trailing=2.5"},
       ""},
      {"HCL boolean",
       {{"terraform.tfvars", "b = true\n"}},
       {},
       {},
       {},
       {},
       "unable to parse HCL content: unsupported value type (name: b): bool"},
      {"HCL object",
       {{"terraform.tfvars", "o = {a = 1}\n"}},
       {},
       {},
       {},
       {},
       "unable to parse HCL content: unsupported value type (name: o): object({a = number})"},
      {"HCL null",
       {{"terraform.tfvars", "z = null\n"}},
       {},
       {},
       {},
       {},
       "unable to parse HCL content: unsupported value type (name: z): null"},
      {"HCL tuple with a number",
       {{"terraform.tfvars", "l = [\"a\", 1]\n"}},
       {},
       {},
       {},
       {},
       "unable to parse HCL content: unsupported tuple item type: 1 "},
      {"HCL variable",
       {{"terraform.tfvars", "a = \"x\"\nr = var.region\n"}},
       {},
       {},
       {},
       {},
       "unable to parse HCL content: file.hcl:2,5-8: Variables not allowed; Variables may not be used here."},
      {"HCL function call",
       {{"terraform.tfvars", "r = lower(\"A\")\n"}},
       {},
       {},
       {},
       {},
       "unable to parse HCL content: file.hcl:1,5-15: Function calls not allowed; Functions may not be called here."},
      {"HCL block",
       {{"terraform.tfvars", "a = 1\nvariable \"x\" {\n  default = 1\n}\n"}},
       {},
       {},
       {},
       {},
       "unable to parse HCL content: file.hcl:2,1-9: Unexpected \"variable\" block; Blocks are not allowed here."},
      {"HCL syntax error",
       {{"terraform.tfvars", "a = \"open\n"}},
       {},
       {},
       {},
       {},
       "unable to parse HCL content: file.hcl:1,10-2,1: Invalid multi-line string; *"},
      // JSON
      {"JSON values",
       {{"terraform.tfvars.json",
         R"({"t": true, "f": false, "n": 3, "x": 2.5, "o": {"b": 1, "a": "<x>&"}, "z": null, "l": [1, "a"],
             "big": 123456789012345678901234, "e21": 1e21, "e7": 1e-7, "d": 0.1, "w": 100.0, "s": "plain",
             "dup": 1, "dup": 2})"}},
       {},
       {},
       {},
       {"big=123456789012345678901234", "d=0.1", "dup=2", "e21=1e+21", "e7=1e-7", "f=false", "l=[1,\"a\"]", "n=3",
        "o={\"a\":\"\\u003cx\\u003e\\u0026\",\"b\":1}", "s=plain", "t=true", "w=100", "x=2.5", "z=null"},
       ""},
      {"JSON number out of range",
       {{"terraform.tfvars.json", R"({"a": 1e999})"}},
       {},
       {},
       {},
       {},
       "unable to parse JSON content: [json.exception.out_of_range.406] *1e999'"},
      {"JSON array at the top",
       {{"terraform.tfvars.json", "[1, 2]"}},
       {},
       {},
       {},
       {},
       "unable to parse JSON content: json: cannot read array as an object of variable values"},
      {"JSON syntax error",
       {{"terraform.tfvars.json", "{\"a\": "}},
       {},
       {},
       {},
       {},
       "unable to parse JSON content: [json.exception.parse_error.101] *"},
      // YAML
      {"YAML texts as written; empty values are empty texts",
       {},
       {},
       "a: 1.50\nb: yes\nc:\nd: ~\ne: 'quoted'\nf: \"multi\\nline\"\n",
       {},
       {"a=1.50", "b=yes", "c=", "d=", "e=quoted", "f=multi\nline"},
       ""},
      {"YAML duplicate key", {}, {}, "a: 1\na: 2\n", {}, {}, "yaml: line 2: \"a\" is set twice"},
      {"YAML list value", {}, {}, "a: [1, 2]\n", {}, {}, "yaml: line 1: the value of \"a\" must be a text, not a list"},
      {"YAML that is not a mapping",
       {},
       {},
       "- a\n- b\n",
       {},
       {},
       "yaml: line 1: the values file must hold a mapping of names to texts"},
      {"YAML syntax error", {}, {}, "a: [1\n", {}, {}, "yaml: line *"},
      {"YAML empty file", {}, {}, "", {}, {}, ""},
      {"YAML file missing", {}, {}, "-", {}, {}, "open */values.yaml: no such file or directory"},
      // name=value texts
      {"arguments split at the first =", {}, {}, {}, {"a=b=c", "=x", "e="}, {"=x", "a=b=c", "e="}, ""},
      {"argument without =", {}, {}, {}, {"a=1", "novalue"}, {}, "format key=value expected, but got novalue"},
      // formats and merging
      {"unknown extension",
       {{"vars.txt", "a = 1"}},
       std::vector<std::string>{"vars.txt"},
       {},
       {},
       {},
       "unexpected tfvars format: .txt"},
      {"no extension", {{"vars", "a = 1"}}, std::vector<std::string>{"vars"}, {}, {}, {}, "unexpected tfvars format: "},
      {"x.auto.tfvars.json is JSON, x.auto.tfvars is HCL",
       {{"x.auto.tfvars.json", R"({"j": "json"})"}, {"x.auto.tfvars", "h = \"hcl\"\n"}},
       {},
       {},
       {},
       {"h=hcl", "j=json"},
       ""},
      {"precedence and byte order",
       {{"terraform.tfvars", "a = \"tfvars\"\nB = \"upper\"\nonly = \"kept\"\n"},
        {"terraform.tfvars.json", R"({"a": "json", "b": "json"})"},
        {"1.auto.tfvars", "a = \"auto1\"\nb = \"auto1\"\nc = \"auto1\"\n"},
        {"2.auto.tfvars.json", R"({"c": "auto2"})"}},
       {},
       "a: yaml\nd: yaml\n",
       {"a=arg", "e=arg", "a=last"},
       {"B=upper", "a=last", "b=auto1", "c=auto2", "d=yaml", "e=arg", "only=kept"},
       ""},
  };
  // An ASSERT that fails returns from the whole test, so later rows are not run; a failed EXPECT
  // lets the loop go on.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Created inside the loop so that no file of one row can be discovered by the next.
    TempDir d;
    for (const auto& [name, content] : c.files) d.Write(name, content);
    std::vector<std::string> vars_files;
    if (c.vars_files) {
      for (const auto& f : *c.vars_files) vars_files.push_back(d.path + "/" + f);
    } else {
      auto found = DiscoverVarsFiles(d.path);
      ASSERT_TRUE(found) << found.error().Message();
      vars_files = *found;
    }
    std::string yaml_path;
    if (c.yaml) {
      // The path is set even for "-", and only the writing is skipped, so the parser is given a
      // name that does not exist.
      yaml_path = d.path + "/values.yaml";
      if (*c.yaml != "-") d.Write("values.yaml", *c.yaml);
    }
    auto got = ParseUserVariableValues(vars_files, yaml_path, c.args);
    if (!c.err.empty()) {
      ASSERT_FALSE(got) << "expected " << c.err;
      std::string msg = got.error().Message();
      std::string want = c.err;
      // The text before the star must begin the message and the text after it must end it, which
      // leaves library wording in the middle free. For "yaml: line *" the star is at 11 and the
      // size is 12, so the tail has 12 - 11 - 1 = 0 characters and both sides of the second
      // comparison are empty.
      if (size_t star = want.find('*'); star != std::string::npos) {
        EXPECT_EQ(msg.substr(0, star), want.substr(0, star)) << msg;
        EXPECT_EQ(msg.substr(msg.size() - (want.size() - star - 1)), want.substr(star + 1)) << msg;
      } else {
        EXPECT_EQ(msg, want);
      }
      continue;
    }
    ASSERT_TRUE(got) << got.error().Message();
    std::vector<std::string> flat;
    // Flattening to texts keeps the order, so the comparison below also checks the sorting by
    // name.
    for (const auto& v : *got) flat.push_back(v.Name + "=" + v.Value);
    EXPECT_EQ(flat, c.want);
  }
}

TEST(VariableValue, JSONKeys) {
  auto j = EncodeJSON(VariableValue{"region", "eu<1>"});
  ASSERT_TRUE(j);
  EXPECT_EQ(*j, R"({"name":"region","value":"eu<1>"})");
}

}  // namespace
}  // namespace vorlasdk

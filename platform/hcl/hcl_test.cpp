/*
 * Runs short configuration texts through ParseConfig, JustAttributes and Evaluate, in that order,
 * and checks the printed value or the diagnostic text. EvalV joins the three steps and stops at
 * the first that reports errors, so a single string tells how a case ended. The table compares
 * that string exactly, so a change in number format, key order, wording or source range fails a
 * case. The nesting test uses the same helper but looks for one phrase, and the last test skips
 * the helper to inspect the error object itself.
 */
#include "platform/hcl/hcl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::hcl {
namespace {

// The value of attribute "v" in `src` in the model's notation, or the
// diagnostics' text.
std::string EvalV(const std::string& src) {
  auto [file, diags] = ParseConfig(src, "t.hcl");
  if (diags.HasErrors()) return "error: " + diags.Error();
  std::vector<Attribute> attrs;
  // Blocks are refused here for the whole body, so a stray block hides a good "v": "a = 1\nv =
  // true\nb {\n}\n" gives the error for "b", not true.
  diags = JustAttributes(file.body, &attrs);
  if (diags.HasErrors()) return "error: " + diags.Error();
  for (const auto& a : attrs) {
    // Other attributes are passed over unevaluated, so an error inside their expressions does not
    // show in the result.
    if (a.name != "v") continue;
    // Only the expression is passed, with no variables or functions, which is why "var.region" and
    // "upper(\"a\")" are expected to fail.
    auto [v, d] = Evaluate(*a.expr);
    if (d.HasErrors()) return "error: " + d.Error();
    // The type tells apart values that templates could blur: "${2}" alone stays the number 2,
    // while "n=${1 + 2}!" becomes a string.
    return v.String() + " : " + v.TypeName();
  }
  // No case expects this text, so a lost attribute shows up as a mismatch.
  return "no v";
}

TEST(HCL, Expressions) {
  struct Case {
    std::string src;
    // The whole of EvalV's answer, either "value : type" or "error: " with the diagnostics.
    std::string want;
  };
  // Some answers need working out. Object keys print in sorted order, not source order, so b, a,
  // "c-d" comes back as a, b, c-d. The "<<-" heredoc drops the indent its lines share: with lines
  // indented by 4 and 6 spaces, 4 go and "b" keeps 2. With "...", values under a repeated key are
  // gathered into a tuple instead of raising the duplicate error.
  const Case cases[] = {
      // literals and numbers
      {"v = 42", "42 : number"},
      {"v = 12345678901234567890123", "12345678901234567890123 : number"},
      {"v = 007", "7 : number"},
      {"v = 0.1", "0.1 : number"},
      {"v = 2.50", "2.5 : number"},
      {"v = 1.5e3", "1500 : number"},
      {"v = 1E-2", "0.01 : number"},
      {"v = " + std::string(400, '9'), std::string(400, '9') + " : number"},
      {"v = 1e999", "error: t.hcl:1,5-10: Invalid number literal; This number is out of range."},
      {"v = [1].0", "1 : number"},
      {"v = -7", "-7 : number"},
      {"v = true", "true : bool"},
      {"v = null", "null : null"},
      // strings, escapes, templates
      {R"(v = "a\tb\"c\\d\u00e9\U0001F600")", "\"a\\tb\\\"c\\\\d\xc3\xa9\xf0\x9f\x98\x80\" : string"},
      {R"(v = "$${x} %%{y}")", "\"${x} %{y}\" : string"},
      {R"(v = "n=${1 + 2}!")", "\"n=3!\" : string"},
      {R"(v = "${"only"}")", "\"only\" : string"},
      {R"(v = "${2}")", "2 : number"},
      {R"(v = "a ${~ "b" ~} c")", "\"abc\" : string"},
      {R"(v = "%{ if 1 < 2 }yes%{ else }no%{ endif }")", "\"yes\" : string"},
      {R"(v = "%{ for i, x in ["a", "b"] }${i}${x},%{ endfor }")", "\"0a,1b,\" : string"},
      {"v = <<EOT\nline ${1}\n  two\nEOT\n", "\"line 1\\n  two\\n\" : string"},
      {"v = <<-EOT\n    a\n      b\n    EOT\n", "\"a\\n  b\\n\" : string"},
      // collections
      {"v = [\"a\", 1, [true]]", "[\"a\", 1, [true]] : tuple([string, number, tuple([bool])])"},
      {"v = []", "[] : tuple([])"},
      {"v = {\n  b = 1\n  a = \"x\", \"c-d\" = null\n}",
       "{a = \"x\", b = 1, c-d = null} : object({a = string, b = number, c-d = null})"},
      {"v = { (\"k\") : 1 }", "{k = 1} : object({k = number})"},
      {"v = [1, 2, 3][1]", "2 : number"},
      {"v = {a = {b = 5}}.a.b", "5 : number"},
      {"v = {a = [7]}[\"a\"].0", "7 : number"},
      {"v = [for x in [1, 2, 3] : x * 10 if x != 2]", "[10, 30] : tuple([number, number])"},
      {"v = {for k, x in {a = 1, b = 2} : x => k}", "{1 = \"a\", 2 = \"b\"} : object({1 = string, 2 = string})"},
      {"v = {for x in [\"a\", \"a\"] : x => x...}", "{a = [\"a\", \"a\"]} : object({a = tuple([string, string])})"},
      // operators
      {"v = 1 + 2 * 3 - 4 / 2", "5 : number"},
      {"v = (1 + 2) * 3", "9 : number"},
      {"v = 7 % 3", "1 : number"},
      {"v = 1 / 4", "0.25 : number"},
      {"v = 9223372036854775807 + 1", "9223372036854775808 : number"},
      {"v = \"3\" + 4", "7 : number"},
      {"v = !(1 == 1) || 2 >= 2 && \"a\" != \"b\"", "true : bool"},
      {"v = 1 > 2 ? \"x\" : \"y\"", "\"y\" : string"},
      {"v = -(-3)", "3 : number"},
      // comments, layout
      {"# one\n// two\n/* three\n */ v = 1 # four\n", "1 : number"},
      {"v = [\n  1,\n  2,\n]", "[1, 2] : tuple([number, number])"},
      // what has no value here
      {"v = var.region", "error: t.hcl:1,5-8: Variables not allowed; Variables may not be used here."},
      {"v = upper(\"a\")", "error: t.hcl:1,5-15: Function calls not allowed; Functions may not be called here."},
      {"v = [for x in y : x]", "error: t.hcl:1,15-16: Variables not allowed; Variables may not be used here."},
      {"v = [1][*]", "error: t.hcl:1,8-11: Splat expressions not allowed; Splat expressions may not be used here."},
      {"a = 1\nv = true\nb {\n}\n", "error: t.hcl:3,1-2: Unexpected \"b\" block; Blocks are not allowed here."},
      {"v = 1\nv = 2\n",
       "error: t.hcl:2,1-2: Duplicate argument; The argument \"v\" was already set at t.hcl:1,1-2. Each argument may "
       "be set only once."},
      {"x {\n}\ny {\n}\n",
       "error: t.hcl:1,1-2: Unexpected \"x\" block; Blocks are not allowed here., and 1 other diagnostic(s)"},
      // evaluation errors
      {"v = 1 + true",
       "error: t.hcl:1,9-13: Invalid operand; Unsuitable value for right operand: a number is required."},
      {"v = 1 / 0", "error: t.hcl:1,9-10: Error during operation; Can't divide by zero."},
      {"v = [1][5]",
       "error: t.hcl:1,9-10: Invalid index; The given key does not identify an element in this collection value: the "
       "collection has no element for this index."},
      {"v = \"x${null}\"",
       "error: t.hcl:1,9-13: Invalid template interpolation value; The expression result is null. Cannot include a "
       "null value in a string template."},
      {"v = 1 ? 2 : 3", "error: t.hcl:1,5-6: Incorrect condition type; The condition expression must be of type bool."},
      {"v = {a = 1, a = 2}",
       "error: t.hcl:1,13-14: Duplicate object attribute; An attribute named \"a\" was already defined at "
       "t.hcl:1,6-7."},
      // syntax errors
      {"v = \"abc", "error: t.hcl:1,9-10: Unterminated template string; No closing marker was found for the string."},
      {"v = \"a\nb\"",
       "error: t.hcl:1,7-2,1: Invalid multi-line string; Quoted strings may not be split over multiple lines. To "
       "produce a multi-line string, either use the \\n escape to represent a newline character or use the \"heredoc\" "
       "multi-line template syntax."},
      {R"(v = "\q")",
       "error: t.hcl:1,6-8: Invalid escape sequence; The symbol \"q\" is not a valid escape sequence selector."},
      {"v = ",
       "error: t.hcl:1,5-6: Missing expression; Expected the start of an expression, but found the end of the file."},
      {"v = 1 2",
       "error: t.hcl:1,7-8: Missing newline after argument; An argument definition must end with a newline."},
      {"v = <<EOT\nno end\n",
       "error: t.hcl:1,5-2,1: Unterminated template string; There is no closing \"EOT\" marker for this heredoc."},
      {"= 1",
       "error: t.hcl:1,1-2: Argument or block definition required; An argument or block definition is required here."},
      {"v = \"%{ if true }x\"",
       "error: t.hcl:1,6-18: Unterminated template directive; An \"if\" or \"for\" directive has no closing \"endif\" "
       "or \"endfor\"."},
      {"v = /* open", "error: t.hcl:1,5-12: Unterminated comment; There is no closing marker for this comment."},
  };
  // A mismatch does not end the loop, and the source is printed to tell which row failed.
  for (const Case& c : cases) EXPECT_EQ(EvalV(c.src), c.want) << c.src;
}

// Each input is well formed, so depth alone is the reason to refuse it; recursion without a limit
// could exhaust the stack.
TEST(HCL, DeepNestingIsAnErrorNotACrash) {
  std::string deep = "v = " + std::string(5000, '[') + std::string(5000, ']');
  // Only the phrase is checked, which leaves the exact limit and the reported range free to
  // change.
  EXPECT_NE(EvalV(deep).find("Nesting too deep"), std::string::npos);
  std::string neg = "v = " + std::string(5000, '-') + "1";
  EXPECT_NE(EvalV(neg).find("Nesting too deep"), std::string::npos);
  // A chain without brackets is deep as well: grouped from the left, 1 + 1 + 1 is (1 + 1) + 1, so
  // each further term adds a level.
  std::string chain = "v = 1";
  for (int i = 0; i < 5000; ++i) chain += " + 1";
  EXPECT_NE(EvalV(chain).find("Nesting too deep"), std::string::npos);
}

TEST(HCL, ErrorValueCarriesTheDiagnostics) {
  auto [file, diags] = ParseConfig("v = ", "file.hcl");
  platform::Error err = diags.AsError();
  ASSERT_TRUE(err);
  const auto* de = platform::As<DiagnosticsError>(err);
  // Must stop the test on null, since the next lines dereference the pointer.
  ASSERT_NE(de, nullptr);
  // One missing expression gives one diagnostic, with no follow-on errors.
  EXPECT_EQ(de->diags.size(), 1u);
  EXPECT_EQ(de->diags[0].subject.filename, "file.hcl");
  // An empty list converts to an Error that tests false, the same as success.
  EXPECT_FALSE(Diagnostics().AsError());
}

}  // namespace
}  // namespace platform::hcl

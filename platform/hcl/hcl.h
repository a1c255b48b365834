// HCL native syntax: a parser of configuration files into bodies of
// attributes and blocks, a value model (strings, numbers, booleans, null,
// tuples, objects) and an evaluator of expressions that has no variables and
// no functions.
//
//   auto [file, diags] = hcl::ParseConfig(src, "file.hcl");
//   std::vector<hcl::Attribute> attrs;
//   diags.Append(hcl::JustAttributes(file.body, &attrs));
//   for (const auto& a : attrs) {
//     auto [v, d] = hcl::Evaluate(*a.expr);
//     ...
//   }
//   if (diags.HasErrors()) return diags.AsError();
//
// Problems are Diagnostics, never exceptions: each names what went wrong
// (summary and detail) and where ("file.hcl:3,5-12"). Syntax: comments (#,
// //, /* */), attributes, blocks, numbers with fractions and exponents,
// quoted templates with escapes, interpolations and if/for directives,
// heredocs (<<EOT and the indented <<-EOT), tuples, objects, unary and
// binary operators, conditionals, index and attribute access, and for
// expressions over constant collections.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/result.h"

namespace platform::hcl {

struct Pos {
  int line = 1;    // from 1
  int column = 1;  // from 1, in characters
  int byte = 0;    // from 0
};

struct Range {
  std::string filename;
  Pos start;
  Pos end;
  // "file.hcl:3,5-12", or "file.hcl:3,5-4,2" across lines.
  std::string String() const;
};

struct Diagnostic {
  std::string summary;
  std::string detail;
  Range subject;
  // "<range>: <summary>; <detail>"
  std::string Error() const;
};

class Diagnostics : public std::vector<Diagnostic> {
 public:
  bool HasErrors() const { return !empty(); }
  void Append(const Diagnostics& more) { insert(end(), more.begin(), more.end()); }
  // The first diagnostic's text, followed by ", and %d other diagnostic(s)"
  // when there are more.
  std::string Error() const;
  // The diagnostics as an error value (DiagnosticsError); no error when empty.
  platform::Error AsError() const;
};

// The error made of diagnostics; platform::As<DiagnosticsError> finds them.
class DiagnosticsError : public platform::ErrorValue {
 public:
  explicit DiagnosticsError(Diagnostics d) : diags(std::move(d)) {}
  std::string Message() const override { return diags.Error(); }
  std::string TypeName() const override { return "hcl.Diagnostics"; }
  Diagnostics diags;
};

// A number: its double value and, when known exactly, its decimal text
// (integers of any length, and decimals whose text reads back unchanged).
struct Number {
  double f = 0;
  std::string exact;
  // The exact text when there is one, else the shortest text of f.
  std::string Text() const;
};

class Value {
 public:
  enum class Kind { kNull, kBool, kNumber, kString, kTuple, kObject };

  Value() = default;  // null
  static Value Bool(bool b);
  static Value NumberValue(Number n);
  static Value String(std::string s);
  static Value Tuple(std::vector<Value> items);
  static Value Object(std::map<std::string, Value> attrs);

  Kind kind() const { return kind_; }
  bool IsNull() const { return kind_ == Kind::kNull; }
  bool AsBool() const { return b_; }
  const Number& AsNumber() const { return n_; }
  const std::string& AsString() const { return s_; }
  const std::vector<Value>& AsTuple() const { return items_; }
  const std::map<std::string, Value>& AsObject() const { return attrs_; }

  // The type in the value model's notation: "string", "number", "bool",
  // "null", "tuple([string, number])", "object({a = number})".
  std::string TypeName() const;
  // The value in the model's notation: "hello" quoted, 3, true, null,
  // ["a", 3], {a = 3}.
  std::string String() const;

  friend bool operator==(const Value& a, const Value& b);

 private:
  Kind kind_ = Kind::kNull;
  bool b_ = false;
  Number n_;
  std::string s_;
  std::vector<Value> items_;
  std::map<std::string, Value> attrs_;
};

struct Expr;  // an expression tree, made by the parser

struct Attribute {
  std::string name;
  std::shared_ptr<const Expr> expr;
  Range name_range;
  Range range;  // the whole "name = expr"
};

struct Body;
struct Block {
  std::string type;
  std::vector<std::string> labels;
  Range type_range;
  std::shared_ptr<Body> body;
};

struct Body {
  std::vector<Attribute> attributes;  // in source order
  std::vector<Block> blocks;          // in source order
  Range range;
};

struct File {
  Body body;
};

// Parses `src` as a configuration file named `filename` (the name shows in
// every diagnostic). A syntax error ends the parse; the body holds what was
// read before it.
std::pair<File, Diagnostics> ParseConfig(std::string_view src, const std::string& filename);

// The attributes of a body that may hold nothing else: each block is an
// error ("Unexpected "x" block"), and so is an attribute set twice.
Diagnostics JustAttributes(const Body& body, std::vector<Attribute>* out);

// The value of `expr` with no variables and no functions: a reference to a
// variable or a call of a function is an error at its place.
std::pair<Value, Diagnostics> Evaluate(const Expr& expr);

// The source range of an expression.
const Range& ExprRange(const Expr& expr);

}  // namespace platform::hcl

/*
 * Parses configuration text made of attributes and nested blocks into a syntax tree, and evaluates
 * single expressions of that tree to values. ParseConfig runs a recursive-descent Parser straight
 * over the characters; templates alone pass through a flat token list first. Attribute expressions
 * stay unevaluated as shared Expr nodes until Evaluate walks one with a fresh Evaluator, whose
 * variables come from 'for' loops alone. JustAttributes serves bodies that may hold no blocks.
 * Both stages report through Diagnostics, so a caller has to look there before it relies on a
 * result.
 */
#include "platform/hcl/hcl.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "platform/base/format.h"
#include "platform/base/utf8.h"

namespace platform::hcl {

// ---------------------------------------------------------------------------
// Ranges, diagnostics

std::string Range::String() const {
  // A range within one line names the line once, as in "f:3,5-9"; a range across lines gives the
  // end line too, as in "f:3,5-4,2".
  if (start.line == end.line) return Sprintf("%s:%d,%d-%d", filename, start.line, start.column, end.column);
  return Sprintf("%s:%d,%d-%d,%d", filename, start.line, start.column, end.line, end.column);
}

std::string Diagnostic::Error() const { return subject.String() + ": " + summary + "; " + detail; }

// Gives the first diagnostic in full and the rest as a count: three diagnostics end in ", and 2
// other diagnostic(s)". An empty list gives empty text.
std::string Diagnostics::Error() const {
  if (empty()) return "";
  std::string s = front().Error();
  if (size() > 1) s += Sprintf(", and %d other diagnostic(s)", static_cast<int>(size() - 1));
  return s;
}

// An empty list becomes nullptr, not an error object without diagnostics, so the result can be
// tested like any other error.
platform::Error Diagnostics::AsError() const {
  if (empty()) return nullptr;
  return MakeError<DiagnosticsError>(*this);
}

// ---------------------------------------------------------------------------
// Values

namespace {

// Without a precision argument, to_chars writes the shortest text that reads back as the same
// double, so 1.50 gives "1.5". That takes at most 24 characters, well within the buffer, which is
// why the error code is not looked at.
std::string ShortestDouble(double f) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof(buf), f);
  return std::string(buf, r.ptr);
}

// A number from decimal text: digits, an optional fraction and an optional
// exponent, with an optional leading "-" (for conversions from strings).
std::optional<Number> NumberFromText(std::string_view t) {
  std::string_view body = t;
  bool neg = false;
  if (!body.empty() && body[0] == '-') {
    neg = true;
    body.remove_prefix(1);
  }
  size_t i = 0;
  // Reads a run of digits and tells whether there was at least one. This is what rejects ".5",
  // "1." and "1e".
  auto digits = [&]() {
    size_t s = i;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i;
    return i > s;
  };
  if (!digits()) return std::nullopt;
  bool frac = false, expo = false;
  if (i < body.size() && body[i] == '.') {
    ++i;
    frac = true;
    if (!digits()) return std::nullopt;
  }
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    expo = true;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    if (!digits()) return std::nullopt;
  }
  // The whole text must be used up, so "12px" or a trailing blank is not a number.
  if (i != body.size()) return std::nullopt;
  Number n;
  std::string text(t);
  n.f = std::strtod(text.c_str(), nullptr);
  // An integer of any length keeps its digits; a fraction or exponent out
  // of the double range has no value.
  if (!std::isfinite(n.f) && (frac || expo)) return std::nullopt;
  // An integer keeps its digits in a normal form without leading zeros: "007" becomes "7", "-012"
  // becomes "-12", and both "000" and "-0" become "0". Equal integers thus have equal text.
  if (!frac && !expo) {
    size_t nz = body.find_first_not_of('0');
    std::string digits_text = nz == std::string_view::npos ? "0" : std::string(body.substr(nz));
    n.exact = (neg && digits_text != "0" ? "-" : "") + digits_text;
  } else if (!expo && ShortestDouble(n.f) == text) {
    // A fraction keeps its text only when that is also the shortest form of the double. "1.5" is
    // kept; "1.50" leaves `exact` empty, and Text() then prints "1.5".
    n.exact = text;
  }
  return n;
}

// The number as an int64_t, if its exact text is an integer in range. "1.5" and
// 9223372036854775808 give nothing, and so does any number without exact text, even a whole one
// such as the result of 1.5 * 2. The caller then works with the double.
std::optional<int64_t> ExactInt(const Number& n) {
  if (n.exact.empty() || n.exact.find('.') != std::string::npos) return std::nullopt;
  int64_t v = 0;
  auto r = std::from_chars(n.exact.data(), n.exact.data() + n.exact.size(), v);
  if (r.ec != std::errc() || r.ptr != n.exact.data() + n.exact.size()) return std::nullopt;
  return v;
}

// Leaves `exact` empty, which marks a number known only as a double.
Number FromDouble(double f) {
  Number n;
  n.f = f;
  return n;
}

// Sets both forms. Above 2^53 the double may be rounded, while `exact` still holds every digit.
Number FromInt(int64_t v) {
  Number n;
  n.f = static_cast<double>(v);
  n.exact = std::to_string(v);
  return n;
}

// Wraps text in double quotes and escapes the quote, the backslash, newline, carriage return and
// tab. Other bytes, UTF-8 sequences among them, are copied unchanged.
std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out.push_back(c);
    }
  }
  return out + "\"";
}

}  // namespace

// Exact digits win over the double, so a long integer prints as it was written and not in rounded
// form.
std::string Number::Text() const { return exact.empty() ? ShortestDouble(f) : exact; }

Value Value::Bool(bool b) {
  Value v;
  v.kind_ = Kind::kBool;
  v.b_ = b;
  return v;
}
Value Value::NumberValue(Number n) {
  Value v;
  v.kind_ = Kind::kNumber;
  v.n_ = std::move(n);
  return v;
}
Value Value::String(std::string s) {
  Value v;
  v.kind_ = Kind::kString;
  v.s_ = std::move(s);
  return v;
}
Value Value::Tuple(std::vector<Value> items) {
  Value v;
  v.kind_ = Kind::kTuple;
  v.items_ = std::move(items);
  return v;
}
Value Value::Object(std::map<std::string, Value> attrs) {
  Value v;
  v.kind_ = Kind::kObject;
  v.attrs_ = std::move(attrs);
  return v;
}

// Spells the type with its element types, recursively: a tuple of 1 and "a" is "tuple([number,
// string])", and an object with a = true is "object({a = bool})". The evaluator puts this text
// into its messages.
std::string Value::TypeName() const {
  switch (kind_) {
    case Kind::kNull: return "null";
    case Kind::kBool: return "bool";
    case Kind::kNumber: return "number";
    case Kind::kString: return "string";
    case Kind::kTuple: {
      std::string s = "tuple([";
      for (size_t i = 0; i < items_.size(); ++i) s += (i ? ", " : "") + items_[i].TypeName();
      return s + "])";
    }
    case Kind::kObject: {
      std::string s = "object({";
      bool first = true;
      for (const auto& [k, v] : attrs_) {
        s += (first ? "" : ", ") + k + " = " + v.TypeName();
        first = false;
      }
      return s + "})";
    }
  }
  return "";
}

// A display form that nests like TypeName. Strings come out quoted and escaped, so the string "1"
// and the number 1 look different; object attributes follow the byte-wise key order of the map.
std::string Value::String() const {
  switch (kind_) {
    case Kind::kNull: return "null";
    case Kind::kBool: return b_ ? "true" : "false";
    case Kind::kNumber: return n_.Text();
    case Kind::kString: return Quote(s_);
    case Kind::kTuple: {
      std::string s = "[";
      for (size_t i = 0; i < items_.size(); ++i) s += (i ? ", " : "") + items_[i].String();
      return s + "]";
    }
    case Kind::kObject: {
      std::string s = "{";
      bool first = true;
      for (const auto& [k, v] : attrs_) {
        s += (first ? "" : ", ") + k + " = " + v.String();
        first = false;
      }
      return s + "}";
    }
  }
  return "";
}

// Values of different kinds are unequal without any conversion: the number 1 is not equal to the
// string "1". Tuples and objects compare element by element through this same operator.
bool operator==(const Value& a, const Value& b) {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case Value::Kind::kNull: return true;
    case Value::Kind::kBool: return a.b_ == b.b_;
    case Value::Kind::kNumber:
      if (!a.n_.exact.empty() && !b.n_.exact.empty()) return a.n_.exact == b.n_.exact || a.n_.f == b.n_.f;
      // At least one side has no exact text, so the doubles decide. This makes 1.5, which keeps
      // its text, equal to 1.50, which does not.
      return a.n_.f == b.n_.f;
    case Value::Kind::kString: return a.s_ == b.s_;
    case Value::Kind::kTuple: return a.items_ == b.items_;
    case Value::Kind::kObject: return a.attrs_ == b.attrs_;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Expression trees

struct TemplatePart;
using Parts = std::vector<TemplatePart>;

// One piece of a template; `kind` tells which of the fields below carry meaning. The struct holds
// vectors of its own type, which std::vector permits for a type that is still incomplete, and so
// "if" and "for" bodies nest to form a tree.
struct TemplatePart {
  enum class Kind { kLiteral, kInterp, kIf, kFor };
  Kind kind = Kind::kLiteral;
  std::string text;                  // kLiteral
  std::shared_ptr<const Expr> expr;  // kInterp; kIf condition; kFor collection
  Parts then_parts, else_parts;      // kIf
  std::string key_var, value_var;    // kFor (key_var empty without a key)
  Parts body;                        // kFor
  Range range;
};

// One node type for every expression, with `kind` selecting the fields in use. Binary nodes have
// the left side in `a` and the right in `b`; a conditional has condition, true branch and false
// branch in `a`, `b`, `c`; an index has collection and key in `a` and `b`. Children are shared
// pointers to const, so a finished node can be referred to from several places.
struct Expr {
  enum class Kind {
    kLiteral,
    kTemplate,
    kTuple,
    kObject,
    kVariable,
    kCall,
    kUnary,
    kBinary,
    kCond,
    kIndex,
    kGetAttr,
    kSplat,
    kForTuple,
    kForObject,
    kParen
  };
  Kind kind = Kind::kLiteral;
  Range range;
  Value value;                                     // kLiteral
  Parts parts;                                     // kTemplate
  std::vector<std::shared_ptr<const Expr>> items;  // kTuple; kCall args; kObject keys and values alternating
  std::string name;                                // kVariable, kCall, kGetAttr, kUnary/kBinary operator
  std::shared_ptr<const Expr> a, b, c;             // operands; kFor: a collection, b key/value, c value, (cond below)
  std::shared_ptr<const Expr> cond;                // kFor filter
  std::string key_var, value_var;                  // kFor
  bool grouping = false;                           // kForObject with "..."
};

// Expr is defined in this source file alone, so code elsewhere that holds an Expr gets at its
// range through this function.
const Range& ExprRange(const Expr& e) { return e.range; }

// ---------------------------------------------------------------------------
// Parser

namespace {

// The limit is applied to blocks within blocks and, by a separate count, to expressions. The
// expression count starts again at 0 for each attribute, so an attribute inside 150 blocks still
// has its full allowance.
constexpr int kMaxDepth = 200;

using ExprPtr = std::shared_ptr<const Expr>;

// A recursive-descent parser with one cursor, `st_`. Many methods take `nl`, which says whether a
// newline is mere blank space (inside brackets and templates) or ends the expression. They also
// take `depth`, the nesting so far. After a call that can fail, the caller tests `failed_` before
// it uses the result.
class Parser {
 public:
  // The source is only viewed and must outlive the parser. Names and literal text are copied into
  // the nodes, so the resulting tree does not depend on it.
  Parser(std::string_view src, const std::string& filename) : src_(src), filename_(filename) {}

  // Returns a File even after an error: the attributes and blocks completed before it are in the
  // body, and `diags` tells whether the parse succeeded.
  File ParseFile() {
    File f;
    Pos start = Cur();
    ParseBody(&f.body, false);
    f.body.range = RangeFrom(start);
    return f;
  }

  // Holds at most one entry, because Error ignores everything after the first.
  Diagnostics diags;

 private:
  // Offset, line and column travel together, so copying this struct and assigning it back is all
  // it takes to look ahead and return.
  struct State {
    size_t i = 0;
    int line = 1, col = 1;
  };

  // --- scanning ---
  bool Eof() const { return st_.i >= src_.size(); }
  // Past the end this gives '\0', which matches none of the characters the grammar looks for.
  // Callers can therefore peek ahead without a bounds check.
  char Peek(size_t k = 0) const { return st_.i + k < src_.size() ? src_[st_.i + k] : '\0'; }
  bool StartsWith(std::string_view s) const { return src_.substr(st_.i, s.size()) == s; }
  // Moves by bytes and stops at the end of the source, so the offset never exceeds its size.
  // StartsWith relies on that, since substr throws for an offset past the end.
  void Advance(size_t n = 1) {
    for (size_t k = 0; k < n && st_.i < src_.size(); ++k) {
      unsigned char c = static_cast<unsigned char>(src_[st_.i++]);
      if (c == '\n') {
        ++st_.line;
        st_.col = 1;
      } else if ((c & 0xC0) != 0x80) {
        // Columns count characters: continuation bytes add nothing.
        ++st_.col;
      }
    }
  }
  Pos Cur() const { return Pos{st_.line, st_.col, static_cast<int>(st_.i)}; }
  Range RangeFrom(Pos start) const { return Range{filename_, start, Cur()}; }
  // A range for an error at the cursor, which does not move: the state is saved, advanced to find
  // the end position, and put back.
  Range Here(size_t width = 1) {
    State s = st_;
    Pos a = Cur();
    Advance(std::min(width, src_.size() - st_.i));
    Pos b = Cur();
    st_ = s;
    // At the end of the input there is nothing to cover, so the range is given one column of
    // width.
    if (b.byte == a.byte) b.column = a.column + 1;
    return Range{filename_, a, b};
  }

  // Records the first error and drops later ones. While the calls unwind, outer methods may run
  // into follow-up trouble that would otherwise hide the real cause.
  void Error(std::string summary, std::string detail, Range r) {
    if (failed_) return;
    failed_ = true;
    diags.push_back(Diagnostic{std::move(summary), std::move(detail), std::move(r)});
  }

  // Skips blanks and comments; newlines too when `nl`. A line comment's
  // newline stays for the caller unless `nl`.
  void Skip(bool nl) {
    while (!Eof()) {
      char c = Peek();
      // A carriage return counts as a blank, so lines that end in "\r\n" behave like lines that
      // end in "\n".
      if (c == ' ' || c == '\t' || c == '\r') {
        Advance();
      } else if (c == '\n' && nl) {
        Advance();
      } else if (c == '#' || (c == '/' && Peek(1) == '/')) {
        while (!Eof() && Peek() != '\n') Advance();
      } else if (c == '/' && Peek(1) == '*') {
        // Newlines inside a block comment are passed over even without `nl`, so a comment that
        // spans lines does not end the argument it stands in.
        Pos start = Cur();
        Advance(2);
        while (!Eof() && !StartsWith("*/")) Advance();
        if (Eof()) {
          Error("Unterminated comment", "There is no closing marker for this comment.", RangeFrom(start));
          return;
        }
        Advance(2);
      } else {
        return;
      }
    }
  }

  static bool IdentStart(char c) {
    // Bytes from 0x80 up count as letters, which lets a multi-byte UTF-8 character into a name
    // without decoding it.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || static_cast<unsigned char>(c) >= 0x80;
  }
  // A hyphen may continue a name, so "a-b" is one identifier and a subtraction of names needs a
  // blank, as in "a - b".
  static bool IdentPart(char c) { return IdentStart(c) || (c >= '0' && c <= '9') || c == '-'; }

  std::string Ident() {
    size_t s = st_.i;
    while (!Eof() && IdentPart(Peek())) Advance();
    return std::string(src_.substr(s, st_.i - s));
  }
  // The identifier at the cursor without moving.
  std::string PeekIdent() {
    // Ident moves the cursor; the saved state takes it back.
    State s = st_;
    std::string id = IdentStart(Peek()) ? Ident() : "";
    st_ = s;
    return id;
  }
  bool PeekKeyword(std::string_view kw) {
    // Compares the whole identifier, so "forest" and "for-x" are not taken for "for".
    if (PeekIdent() != kw) return false;
    return true;
  }

  // --- bodies ---
  void ParseBody(Body* body, bool in_block) {
    // Each round reads one item: a name, then "=" for an argument, or labels and "{" for a block.
    // With `in_block` the closing brace ends the loop and is consumed; at the top level a stray
    // "}" falls through to the identifier check and is an error.
    while (!failed_) {
      Skip(true);
      if (failed_) return;
      if (Eof()) {
        if (in_block)
          Error("Unclosed configuration block", "There is no closing brace for this block before the end of the file.",
                Here());
        return;
      }
      if (Peek() == '}' && in_block) {
        Advance();
        return;
      }
      if (!IdentStart(Peek())) {
        Error("Argument or block definition required", "An argument or block definition is required here.", Here());
        return;
      }
      Pos start = Cur();
      std::string name = Ident();
      Range name_range = RangeFrom(start);
      Skip(false);
      // A second "=" would make this the operator "==", so "a == 1" is not read as an argument and
      // ends in the error at the bottom of the loop.
      if (Peek() == '=' && Peek(1) != '=') {
        Advance();
        // `nl` is false: the expression ends at the newline unless brackets, a heredoc or a block
        // comment carry it further.
        ExprPtr e = ParseExpr(false, 0);
        if (failed_) return;
        Attribute a{name, e, name_range, RangeFrom(start)};
        // Repeated names are stored as they come; JustAttributes is where duplicates are found.
        body->attributes.push_back(std::move(a));
        if (!EndOfItem(in_block, "Missing newline after argument", "An argument definition must end with a newline."))
          return;
        continue;
      }
      if (Peek() == '{' || Peek() == '"' || IdentStart(Peek())) {
        Block b;
        b.type = name;
        b.type_range = name_range;
        // Labels may be quoted or bare and mix freely, as in: rule "x" y {. The loop ends at the
        // opening brace, which must be on the same line, because Skip(false) stops at a newline
        // and the last branch rejects it.
        while (!failed_ && Peek() != '{') {
          if (Peek() == '"') {
            Pos ls = Cur();
            ExprPtr label = ParseQuoted(0);
            if (failed_) return;
            // TemplateExpr turns plain quoted text into a literal node, so any other kind means
            // that the label holds an interpolation or a directive.
            if (label->kind != Expr::Kind::kLiteral) {
              Error("Invalid block label", "Block labels may not contain interpolations or directives.", RangeFrom(ls));
              return;
            }
            b.labels.push_back(label->value.AsString());
          } else if (IdentStart(Peek())) {
            b.labels.push_back(Ident());
          } else {
            Error("Invalid block definition",
                  "Either a quoted string block label or an opening brace (\"{\") is expected here.", Here());
            return;
          }
          Skip(false);
        }
        if (failed_) return;
        Advance();  // "{"
        b.body = std::make_shared<Body>();
        Pos bs = Cur();
        // 200 open blocks are accepted and the 201st is an error. The early return leaves the
        // counter raised, which has no effect since a failed parse does not go on.
        if (++depth_ > kMaxDepth) {
          Error("Nesting too deep", Sprintf("Blocks and expressions may be nested at most %d levels deep.", kMaxDepth),
                Here());
          return;
        }
        ParseBody(b.body.get(), true);
        --depth_;
        b.body->range = RangeFrom(bs);
        // Stored before the test for failure, so a block whose body broke off is still in the tree
        // with the items read up to there.
        body->blocks.push_back(std::move(b));
        if (failed_) return;
        if (!EndOfItem(in_block, "Missing newline after block definition",
                       "A block definition must end with a newline."))
          return;
        continue;
      }
      Error("Argument or block definition required",
            "An argument or block definition is required here. To set an argument, use the equals sign \"=\" to "
            "introduce the argument value.",
            Here());
      return;
    }
  }

  // Requires a newline, the end of the file or, in a block, the closing brace after an item. The
  // newline is consumed but the brace is left for ParseBody, which is how "b { x = 1 }" fits on
  // one line while "x = 1 y = 2" is refused.
  bool EndOfItem(bool in_block, const char* summary, const char* detail) {
    Skip(false);
    if (failed_) return false;
    if (Eof()) return true;
    if (Peek() == '\n') {
      Advance();
      return true;
    }
    if (Peek() == '}' && in_block) return true;
    Error(summary, detail, Here());
    return false;
  }

  // --- expressions ---
  std::shared_ptr<Expr> Node(Expr::Kind k, Pos start) {
    auto e = std::make_shared<Expr>();
    e->kind = k;
    // The end is provisional, being just the cursor at this moment; callers read the rest of the
    // node and then call Finish.
    e->range = RangeFrom(start);
    return e;
  }
  // Moves the end of the range to the cursor. It has to run before trailing blanks are skipped, or
  // the range would include them.
  void Finish(const std::shared_ptr<Expr>& e) { e->range.end = Cur(); }

  // Reads a binary expression and, if "?" follows, a conditional. Both branches come from
  // ParseExpr itself, so "a ? b : c ? d : e" groups as a ? b : (c ? d : e).
  ExprPtr ParseExpr(bool nl, int depth) {
    if (depth > kMaxDepth) {
      Error("Nesting too deep", Sprintf("Blocks and expressions may be nested at most %d levels deep.", kMaxDepth),
            Here());
      return Fail();
    }
    Skip(nl);
    Pos start = Cur();
    ExprPtr c = ParseBinary(0, nl, depth);
    if (failed_) return c;
    // Skipping may pass blanks, comments and newlines in search of "?". If there is none the
    // cursor returns, so the caller still sees the newline that ends the item.
    State save = st_;
    Skip(nl);
    if (Peek() != '?') {
      st_ = save;
      return c;
    }
    Advance();
    ExprPtr a = ParseExpr(nl, depth + 1);
    if (failed_) return a;
    Skip(nl);
    if (Peek() != ':') {
      Error("Missing false expression in conditional",
            "The conditional operator (...?...:...) requires a false expression, delimited by a colon.", Here());
      return Fail();
    }
    Advance();
    ExprPtr b = ParseExpr(nl, depth + 1);
    if (failed_) return b;
    auto e = Node(Expr::Kind::kCond, start);
    e->a = c;
    e->b = a;
    e->c = b;
    Finish(e);
    return e;
  }

  // The operator of precedence `level` at the cursor, or "".
  std::string MatchOp(int level) {
    auto two = [&](std::string_view op) { return StartsWith(op); };
    // Levels run from loosest (0, "||") to tightest (5, "*", "/" and "%"). The cursor does not
    // move; ParseBinary advances by the length of the text returned.
    switch (level) {
      case 0: return two("||") ? "||" : "";
      case 1: return two("&&") ? "&&" : "";
      case 2: return two("==") ? "==" : two("!=") ? "!=" : "";
      case 3:
        // The two-character operators are tried first, or "<=" would be read as "<" and leave a
        // stray "=".
        if (two("<=")) return "<=";
        if (two(">=")) return ">=";
        // "<<" introduces a heredoc and is not a comparison.
        if (Peek() == '<' && Peek(1) != '<') return "<";
        if (Peek() == '>') return ">";
        return "";
      case 4:
        if (Peek() == '+') return "+";
        if (Peek() == '-') return "-";
        return "";
      case 5:
        if (Peek() == '*') return "*";
        if (Peek() == '/' && Peek(1) != '/' && Peek(1) != '*') return "/";
        // "%{" opens a template directive, so it does not count as a remainder operator.
        if (Peek() == '%' && Peek(1) != '{') return "%";
        return "";
    }
    return "";
  }

  // Precedence climbing: the operands of one level are read by the next tighter level. For "1 + 2
  // * 3", level 4 gets 1 from level 5, sees "+", and asks level 5 again, which returns 2 * 3 as a
  // whole.
  ExprPtr ParseBinary(int level, bool nl, int depth) {
    if (level > 5) return ParseUnary(nl, depth);
    Pos start = Cur();
    ExprPtr left = ParseBinary(level + 1, nl, depth);
    while (!failed_) {
      State save = st_;
      Skip(nl);
      std::string op = MatchOp(level);
      if (op.empty()) {
        st_ = save;
        break;
      }
      Advance(op.size());
      ExprPtr right = ParseBinary(level + 1, nl, depth + 1);
      if (failed_) return right;
      auto e = Node(Expr::Kind::kBinary, start);
      e->name = op;
      e->a = left;
      e->b = right;
      Finish(e);
      // The new node becomes the left operand of the next round, which makes operators group to
      // the left: "10 - 3 - 2" is (10 - 3) - 2, or 5.
      left = e;
      // A chain such as "a + b + c" grows a tree that is deep on the left although the source has
      // no brackets, and the evaluator recurses down that side. Each operator therefore counts as
      // a level: starting at depth 0, a chain of 200 passes and the 201st operator is an error.
      if (++depth > kMaxDepth) {
        Error("Nesting too deep", Sprintf("Blocks and expressions may be nested at most %d levels deep.", kMaxDepth),
              Here());
        return Fail();
      }
    }
    return left;
  }

  // Binds tighter than the binary operators and looser than postfix access: "-a.b" negates a.b,
  // and "-a * b" multiplies by the negated a.
  ExprPtr ParseUnary(bool nl, int depth) {
    Skip(nl);
    Pos start = Cur();
    if (Peek() == '-' || Peek() == '!') {
      std::string op(1, Peek());
      Advance();
      // Repeated prefixes such as "!!!x" recurse here without passing through ParseExpr, so its
      // depth check would not catch them.
      if (depth > kMaxDepth) {
        Error("Nesting too deep", Sprintf("Blocks and expressions may be nested at most %d levels deep.", kMaxDepth),
              Here());
        return Fail();
      }
      ExprPtr a = ParseUnary(nl, depth + 1);
      if (failed_) return a;
      auto e = Node(Expr::Kind::kUnary, start);
      e->name = op;
      e->a = a;
      Finish(e);
      return e;
    }
    return ParsePostfix(nl, depth);
  }

  // Reads a term and then any run of ".name", ".0" and "[key]", each wrapping what came before:
  // "a.b[0]" becomes an index node over an attribute node over the variable. All of these nodes
  // start where the term starts.
  ExprPtr ParsePostfix(bool nl, int depth) {
    Pos start = Cur();
    ExprPtr t = ParseTerm(nl, depth);
    while (!failed_) {
      State save = st_;
      Skip(nl);
      if (Peek() == '.' && IdentStart(Peek(1))) {
        Advance();
        auto e = Node(Expr::Kind::kGetAttr, start);
        e->name = Ident();
        e->a = t;
        Finish(e);
        t = e;
      } else if (Peek() == '.' && Peek(1) >= '0' && Peek(1) <= '9') {
        Advance();
        Pos ks = Cur();
        // Digits alone are read, without a fraction, so "a.0.1" is element 1 of element 0 and not
        // an index of 0.1.
        size_t s = st_.i;
        while (Peek() >= '0' && Peek() <= '9') Advance();
        auto key = Node(Expr::Kind::kLiteral, ks);
        auto index = NumberFromText(src_.substr(s, st_.i - s));
        if (!index) {
          Error("Invalid number literal", "This number is out of range.", RangeFrom(ks));
          return Fail();
        }
        key->value = Value::NumberValue(*index);
        Finish(key);
        auto e = Node(Expr::Kind::kIndex, start);
        e->a = t;
        e->b = key;
        Finish(e);
        t = e;
      } else if ((Peek() == '.' && Peek(1) == '*') || (Peek() == '[' && SplatBracket())) {
        // The whole splat, ".*" or "[*]", is consumed before the error so that the reported range
        // covers it.
        Pos ss = Cur();
        Advance(Peek() == '.' ? 2 : 0);
        if (Peek() == '[') {
          Advance();
          Skip(true);
          Advance();  // "*"
          Skip(true);
          Advance();  // "]"
        }
        Error("Splat expressions not allowed", "Splat expressions may not be used here.", RangeFrom(ss));
        return Fail();
      } else if (Peek() == '[') {
        Advance();
        // Inside the brackets newlines are plain space, whatever `nl` was outside.
        ExprPtr key = ParseExpr(true, depth + 1);
        if (failed_) return key;
        Skip(true);
        if (Peek() != ']') {
          Error("Missing close bracket on index", "The index operator must end with a closing bracket (\"]\").",
                Here());
          return Fail();
        }
        Advance();
        auto e = Node(Expr::Kind::kIndex, start);
        e->a = t;
        e->b = key;
        Finish(e);
        t = e;
      } else {
        // No postfix operator follows, so the blanks just skipped go back to the caller.
        st_ = save;
        break;
      }
      // Postfix chains also nest on the left, so each link counts against the limit even though
      // this loop does not recurse.
      if (++depth > kMaxDepth) {
        Error("Nesting too deep", Sprintf("Blocks and expressions may be nested at most %d levels deep.", kMaxDepth),
              Here());
        return Fail();
      }
    }
    return t;
  }

  // Looks past "[" and any space, newlines included, for a "*", then restores the cursor. It tells
  // "[*]" from an ordinary index before anything is consumed.
  bool SplatBracket() {
    State s = st_;
    Advance();
    Skip(true);
    bool star = Peek() == '*';
    st_ = s;
    return star;
  }

  // A placeholder for error paths: an empty literal node and not a null pointer. It reports
  // nothing itself, so Error must have been called before.
  ExprPtr Fail() {
    auto e = std::make_shared<Expr>();
    e->range = Range{filename_, Cur(), Cur()};
    return e;
  }

  ExprPtr ParseTerm(bool nl, int depth) {
    Skip(nl);
    // Skip itself fails on an unterminated comment; without this test a second search for a term
    // would start at the end of the file.
    if (failed_) return Fail();
    Pos start = Cur();
    char c = Peek();
    if (c >= '0' && c <= '9') return ParseNumber();
    if (c == '"') return ParseQuoted(depth);
    if (c == '<' && Peek(1) == '<') return ParseHeredoc(depth);
    if (c == '(') {
      Advance();
      // Within parentheses an expression may run over several lines, so newlines are skipped here
      // even if the surrounding context ends at one.
      ExprPtr inner = ParseExpr(true, depth + 1);
      if (failed_) return inner;
      Skip(true);
      if (Peek() != ')') {
        Error("Unbalanced parentheses", "Expected a closing parenthesis to terminate the expression.", Here());
        return Fail();
      }
      Advance();
      // The parentheses stay in the tree as a node of their own. ParseObject depends on it: in "{
      // a = 1 }" the key is the text "a", while in "{ (a) = 1 }" it is the value of a.
      auto e = Node(Expr::Kind::kParen, start);
      e->a = inner;
      Finish(e);
      return e;
    }
    if (c == '[') return ParseTuple(depth);
    if (c == '{') return ParseObject(depth);
    if (IdentStart(c)) {
      std::string name = Ident();
      // These three words are literals wherever a term may stand, so a variable with such a name
      // cannot be read.
      if (name == "true" || name == "false" || name == "null") {
        auto e = Node(Expr::Kind::kLiteral, start);
        e->value = name == "null" ? Value() : Value::Bool(name == "true");
        Finish(e);
        return e;
      }
      // Blanks may stand between a function name and its "(". If no call follows they are given
      // back, so the variable's range ends with its name.
      State save = st_;
      Skip(false);
      if (Peek() == '(') return ParseCall(name, start, depth);
      st_ = save;
      auto e = Node(Expr::Kind::kVariable, start);
      e->name = name;
      Finish(e);
      return e;
    }
    if (Eof()) {
      Error("Missing expression", "Expected the start of an expression, but found the end of the file.", Here());
    } else {
      Error("Invalid expression", "Expected the start of an expression, but found an invalid expression token.",
            Here());
    }
    return Fail();
  }

  // Reads an unsigned number; a minus sign is a unary operator by the time it gets here. The parts
  // are taken only if complete, so the text handed to NumberFromText is well formed and a failure
  // means that the value is out of range, as for 1e999.
  ExprPtr ParseNumber() {
    Pos start = Cur();
    size_t s = st_.i;
    while (Peek() >= '0' && Peek() <= '9') Advance();
    // The point needs a digit after it to belong to the number, so "1.x" is left to ParsePostfix
    // as an attribute access on 1.
    if (Peek() == '.' && Peek(1) >= '0' && Peek(1) <= '9') {
      Advance();
      while (Peek() >= '0' && Peek() <= '9') Advance();
    }
    if (Peek() == 'e' || Peek() == 'E') {
      State save = st_;
      Advance();
      if (Peek() == '+' || Peek() == '-') Advance();
      if (Peek() >= '0' && Peek() <= '9') {
        while (Peek() >= '0' && Peek() <= '9') Advance();
      } else {
        // An "e" without digits is not an exponent; the cursor returns to it.
        st_ = save;
      }
    }
    auto n = NumberFromText(src_.substr(s, st_.i - s));
    if (!n) {
      Error("Invalid number literal", "This number is out of range.", RangeFrom(start));
      return Fail();
    }
    auto e = Node(Expr::Kind::kLiteral, start);
    e->value = Value::NumberValue(*n);
    Finish(e);
    return e;
  }

  // The cursor is on "(" and `start` is where the name began, so the range covers the name too.
  // Calls parse normally and are rejected only if evaluated: "false ? f() : 1" gives 1.
  ExprPtr ParseCall(const std::string& name, Pos start, int depth) {
    Advance();  // "("
    auto e = Node(Expr::Kind::kCall, start);
    e->name = name;
    while (!failed_) {
      Skip(true);
      if (Peek() == ')') break;
      e->items.push_back(ParseExpr(true, depth + 1));
      if (failed_) return Fail();
      Skip(true);
      if (StartsWith("...")) {
        Advance(3);
        Skip(true);
      }
      if (Peek() == ',') {
        // After a comma the loop may meet ")" at once, so a trailing comma is allowed. An empty
        // list ends in the first round.
        Advance();
        continue;
      }
      if (Peek() != ')') {
        Error("Missing argument separator", "A comma is required to separate each function argument from the next.",
              Here());
        return Fail();
      }
    }
    if (failed_) return Fail();
    Advance();  // ")"
    Finish(e);
    return e;
  }

  // Reads "[...]", which is a 'for' expression if its first word is "for" and a list otherwise.
  // Newlines are ignored throughout, and "[1, 2,]" with its trailing comma has two items.
  ExprPtr ParseTuple(int depth) {
    Pos start = Cur();
    Advance();  // "["
    Skip(true);
    if (PeekKeyword("for")) return ParseFor(start, false, depth);
    auto e = Node(Expr::Kind::kTuple, start);
    while (!failed_) {
      Skip(true);
      if (Peek() == ']') break;
      e->items.push_back(ParseExpr(true, depth + 1));
      if (failed_) return Fail();
      Skip(true);
      if (Peek() == ',') {
        Advance();
        continue;
      }
      if (Peek() != ']') {
        Error("Missing item separator", "Expected a comma to mark the beginning of the next item.", Here());
        return Fail();
      }
    }
    if (failed_) return Fail();
    Advance();
    Finish(e);
    return e;
  }

  // Keys and values go into `items` in turn, key first, so the vector has an even length and the
  // evaluator steps through it by two.
  ExprPtr ParseObject(int depth) {
    Pos start = Cur();
    Advance();  // "{"
    Skip(true);
    if (PeekKeyword("for")) return ParseFor(start, true, depth);
    auto e = Node(Expr::Kind::kObject, start);
    while (!failed_) {
      Skip(true);
      if (failed_) return Fail();
      if (Peek() == '}') break;
      if (Eof()) {
        Error("Unterminated object constructor expression",
              "There is no corresponding closing brace before the end of the file.", Here());
        return Fail();
      }
      // Key and value are read with newlines significant, since a newline separates attributes
      // just as a comma does.
      ExprPtr key = ParseExpr(false, depth + 1);
      if (failed_) return Fail();
      if (key->kind == Expr::Kind::kVariable) {
        // A plain name as a key is the name's text, not a reference.
        auto lit = std::make_shared<Expr>(*key);
        lit->kind = Expr::Kind::kLiteral;
        lit->value = Value::String(key->name);
        key = lit;
      }
      // Both "=" and ":" separate a key from its value.
      Skip(false);
      if (Peek() != '=' && Peek() != ':') {
        Error("Missing key/value separator",
              "Expected an equals sign (\"=\") to mark the beginning of the attribute value.", Here());
        return Fail();
      }
      Advance();
      ExprPtr val = ParseExpr(false, depth + 1);
      if (failed_) return Fail();
      e->items.push_back(key);
      e->items.push_back(val);
      Skip(false);
      if (failed_) return Fail();
      // One separator is consumed here and further newlines by Skip(true) at the top of the loop,
      // so a comma followed by a newline also works.
      if (Peek() == ',' || Peek() == '\n') {
        Advance();
        continue;
      }
      if (Peek() != '}') {
        Error("Missing attribute separator", "Expected a newline or comma to mark the beginning of the next attribute.",
              Here());
        return Fail();
      }
    }
    if (failed_) return Fail();
    Advance();
    Finish(e);
    return e;
  }

  // Shared by "[for ...]" and "{for ...}". The cursor is on the word "for", while `start` is the
  // opening bracket. The collection goes to `a`, an object's key expression to `b`, the result
  // expression to `c` and the filter to `cond`.
  ExprPtr ParseFor(Pos start, bool object, int depth) {
    Ident();  // "for"
    Skip(true);
    auto e = Node(object ? Expr::Kind::kForObject : Expr::Kind::kForTuple, start);
    if (!IdentStart(Peek())) {
      Error("Invalid 'for' expression", "For expression requires variable name after 'for'.", Here());
      return Fail();
    }
    std::string first = Ident();
    Skip(true);
    if (Peek() == ',') {
      Advance();
      Skip(true);
      if (!IdentStart(Peek())) {
        Error("Invalid 'for' expression", "For expression requires value variable name after comma.", Here());
        return Fail();
      }
      // With two names the first is the key and the second the value; with one name it is the
      // value, and `key_var` stays empty.
      e->key_var = first;
      e->value_var = Ident();
      Skip(true);
    } else {
      e->value_var = first;
    }
    if (PeekIdent() != "in") {
      Error("Invalid 'for' expression", "For expression requires the 'in' keyword after its name declarations.",
            Here());
      return Fail();
    }
    Ident();
    e->a = ParseExpr(true, depth + 1);
    if (failed_) return Fail();
    Skip(true);
    if (Peek() != ':') {
      Error("Invalid 'for' expression", "For expression requires a colon after the collection expression.", Here());
      return Fail();
    }
    Advance();
    if (object) {
      e->b = ParseExpr(true, depth + 1);
      if (failed_) return Fail();
      Skip(true);
      if (!StartsWith("=>")) {
        Error("Invalid 'for' expression",
              "In an object 'for' expression, the key and value are separated by an arrow (\"=>\").", Here());
        return Fail();
      }
      Advance(2);
    }
    e->c = ParseExpr(true, depth + 1);
    if (failed_) return Fail();
    Skip(true);
    if (object && StartsWith("...")) {
      Advance(3);
      // "..." after the value asks for equal keys to be collected in a tuple instead of being an
      // error. It is looked for in the object form alone.
      e->grouping = true;
      Skip(true);
    }
    if (PeekKeyword("if")) {
      Ident();
      e->cond = ParseExpr(true, depth + 1);
      if (failed_) return Fail();
      Skip(true);
    }
    char close = object ? '}' : ']';
    if (Peek() != close) {
      Error("Invalid 'for' expression",
            Sprintf("Extra characters after the end of the 'for' expression; expected %q.", std::string(1, close)),
            Here());
      return Fail();
    }
    Advance();
    Finish(e);
    return e;
  }

  // --- templates ---
  struct Token {
    enum class Kind { kLiteral, kInterp, kIf, kElse, kEndIf, kFor, kEndFor };
    Kind kind = Kind::kLiteral;
    std::string text;
    ExprPtr expr;
    std::string key_var, value_var;
    // Set by "~" just inside the opening or closing mark, as in "${~ x ~}". BuildParts uses them
    // to trim the neighbouring text.
    bool strip_before = false, strip_after = false;
    Range range;
  };

  // Reads template tokens up to the end: a closing quote (quoted) or the
  // byte offset `end` (heredoc).
  bool ReadTemplate(bool quoted, size_t end, int depth, std::vector<Token>* out) {
    std::string lit;
    Pos lit_start = Cur();
    // Turns the literal text gathered so far into a token. Empty text makes none, so two literal
    // tokens never stand side by side.
    auto flush = [&]() {
      if (!lit.empty()) {
        Token t;
        t.text = std::move(lit);
        t.range = RangeFrom(lit_start);
        out->push_back(std::move(t));
        // A string that was moved from has unspecified contents, so it is cleared before more text
        // is added.
        lit.clear();
      }
    };
    for (;;) {
      if (quoted) {
        if (Eof()) {
          Error("Unterminated template string", "No closing marker was found for the string.", Here());
          return false;
        }
        // The closing quote stays unread; ParseQuoted consumes it. Quotes inside an interpolation
        // do not get here, because ParseExpr reads them as strings of their own.
        if (Peek() == '"') break;
        if (Peek() == '\n') {
          Error("Invalid multi-line string",
                "Quoted strings may not be split over multiple lines. To produce a multi-line string, either use the "
                "\\n escape to represent a newline character or use the \"heredoc\" multi-line template syntax.",
                Here());
          return false;
        }
      } else if (st_.i >= end) {
        break;
      }
      // A doubled mark stands for itself: "$${" adds "${" to the text. This test must come before
      // the next one, or the first "$" would be copied and the second would open an interpolation.
      if (StartsWith("$${") || StartsWith("%%{")) {
        lit += Peek();
        lit += "{";
        Advance(3);
        continue;
      }
      if (StartsWith("${") || StartsWith("%{")) {
        flush();
        Pos ts = Cur();
        bool directive = Peek() == '%';
        Advance(2);
        Token t;
        if (Peek() == '~') {
          t.strip_before = true;
          Advance();
        }
        // Newlines may appear freely between the marks, even in a quoted string that may not
        // contain them elsewhere.
        Skip(true);
        if (!directive) {
          t.kind = Token::Kind::kInterp;
          t.expr = ParseExpr(true, depth + 1);
          if (failed_) return false;
        } else {
          Pos ks = Cur();
          // A missing keyword gives an empty string, which matches no branch and ends in the
          // invalid-directive error.
          std::string kw = IdentStart(Peek()) ? Ident() : "";
          Skip(true);
          if (kw == "if") {
            t.kind = Token::Kind::kIf;
            t.expr = ParseExpr(true, depth + 1);
          } else if (kw == "else") {
            t.kind = Token::Kind::kElse;
          } else if (kw == "endif") {
            t.kind = Token::Kind::kEndIf;
          } else if (kw == "endfor") {
            t.kind = Token::Kind::kEndFor;
          } else if (kw == "for") {
            t.kind = Token::Kind::kFor;
            std::string first = IdentStart(Peek()) ? Ident() : "";
            Skip(true);
            if (Peek() == ',') {
              Advance();
              Skip(true);
              // A comma shows that the name just read was the key, so it moves to `key_var` and
              // the next name becomes the value.
              t.key_var = first;
              first = IdentStart(Peek()) ? Ident() : "";
              Skip(true);
            }
            t.value_var = first;
            // An empty `first` covers a missing name both after "for" and after the comma.
            if (first.empty() || PeekIdent() != "in") {
              Error("Invalid 'for' directive", "A for directive needs a variable name and the 'in' keyword.",
                    RangeFrom(ks));
              return false;
            }
            Ident();
            t.expr = ParseExpr(true, depth + 1);
          } else {
            Error("Invalid template directive",
                  "A template directive keyword (\"if\", \"for\", etc) is expected at the beginning of a %{ sequence.",
                  RangeFrom(ks));
            return false;
          }
          if (failed_) return false;
        }
        Skip(true);
        if (Peek() == '~') {
          t.strip_after = true;
          Advance();
        }
        if (Peek() != '}') {
          Error(directive ? "Extra characters in directive" : "Extra characters after interpolation expression",
                "Expected a closing brace to end the sequence.", Here());
          return false;
        }
        Advance();
        t.range = RangeFrom(ts);
        out->push_back(std::move(t));
        // The next literal begins after the closing brace, so its range starts here.
        lit_start = Cur();
        continue;
      }
      // Backslash escapes exist in quoted strings alone; in a heredoc a backslash is ordinary
      // text.
      if (quoted && Peek() == '\\') {
        Pos es = Cur();
        char n = Peek(1);
        switch (n) {
          case 'n':
            lit += '\n';
            Advance(2);
            continue;
          case 'r':
            lit += '\r';
            Advance(2);
            continue;
          case 't':
            lit += '\t';
            Advance(2);
            continue;
          case '"':
            lit += '"';
            Advance(2);
            continue;
          case '\\':
            lit += '\\';
            Advance(2);
            continue;
          case 'u':
          case 'U': {
            size_t len = n == 'u' ? 4 : 8;
            // Near the end of the input the slice may be shorter than `len`, which the size
            // comparison below turns into an error.
            std::string_view hex = src_.substr(st_.i + 2, len);
            uint32_t cp = 0;
            bool ok = hex.size() == len;
            for (char h : hex) {
              int d = (h >= '0' && h <= '9')   ? h - '0'
                      : (h >= 'a' && h <= 'f') ? h - 'a' + 10
                      : (h >= 'A' && h <= 'F') ? h - 'A' + 10
                                               : -1;
              if (d < 0) ok = false;
              cp = cp * 16 + static_cast<uint32_t>(d < 0 ? 0 : d);
            }
            // Rejects missing or wrong digits, values above U+10FFFF, and the surrogate range D800
            // to DFFF, which holds no characters. Eight digits fit a uint32_t exactly, so the sum
            // cannot wrap before this test.
            if (!ok || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
              // The cursor moves first so that the error range covers the whole escape.
              Advance(2 + std::min(len, hex.size()));
              Error("Invalid escape sequence",
                    "The \\u and \\U escapes need 4 and 8 hexadecimal digits of a valid Unicode character.",
                    RangeFrom(es));
              return false;
            }
            AppendRune(lit, static_cast<int32_t>(cp));
            Advance(2 + len);
            continue;
          }
          default:
            Advance(n ? 2 : 1);
            Error("Invalid escape sequence",
                  Sprintf("The symbol %q is not a valid escape sequence selector.", std::string(1, n)), RangeFrom(es));
            return false;
        }
      }
      lit += Peek();
      Advance();
    }
    flush();
    return true;
  }

  static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

  // Applies strip markers and nests directives.
  bool BuildParts(std::vector<Token>& toks, Parts* out) {
    for (size_t i = 0; i < toks.size(); ++i) {
      if (toks[i].kind == Token::Kind::kLiteral) continue;
      // Trimming works on the flat list, before nesting, because there a mark's neighbour in the
      // source is also its neighbour in the vector. "a ${~ x ~} b" leaves "a", x and "b". Newlines
      // are trimmed as well.
      if (toks[i].strip_before && i > 0 && toks[i - 1].kind == Token::Kind::kLiteral) {
        std::string& s = toks[i - 1].text;
        while (!s.empty() && IsBlank(s.back())) s.pop_back();
      }
      if (toks[i].strip_after && i + 1 < toks.size() && toks[i + 1].kind == Token::Kind::kLiteral) {
        std::string& s = toks[i + 1].text;
        size_t k = 0;
        while (k < s.size() && IsBlank(s[k])) ++k;
        s.erase(0, k);
      }
    }
    size_t pos = 0;
    Token::Kind stop;
    // At the top level there are no enders, so an "else", "endif" or "endfor" here is reported as
    // unexpected.
    return Nest(toks, &pos, out, {}, &stop, nullptr);
  }

  // Nests the tokens from *pos up to one of `enders`; `opener` is the
  // directive that the enders close.
  bool Nest(std::vector<Token>& toks, size_t* pos, Parts* out, std::vector<Token::Kind> enders, Token::Kind* stopped,
            const Range* opener) {
    // `pos` is shared with the recursive calls, so each continues where the other stopped. An
    // ender is consumed before returning, and the caller learns from `stopped` which one it was.
    while (*pos < toks.size()) {
      Token& t = toks[*pos];
      for (Token::Kind k : enders) {
        if (t.kind == k) {
          *stopped = k;
          ++*pos;
          return true;
        }
      }
      ++*pos;
      TemplatePart p;
      p.range = t.range;
      switch (t.kind) {
        case Token::Kind::kLiteral:
          p.kind = TemplatePart::Kind::kLiteral;
          p.text = t.text;
          break;
        case Token::Kind::kInterp:
          p.kind = TemplatePart::Kind::kInterp;
          p.expr = t.expr;
          break;
        case Token::Kind::kIf: {
          p.kind = TemplatePart::Kind::kIf;
          p.expr = t.expr;
          Token::Kind s;
          // For "%{if a}x%{else}y%{endif}" the first call collects x and stops at "else", and the
          // second collects y up to "endif". The second accepts "endif" alone, so another "else"
          // is an error.
          if (!Nest(toks, pos, &p.then_parts, {Token::Kind::kElse, Token::Kind::kEndIf}, &s, &p.range)) return false;
          if (s == Token::Kind::kElse && !Nest(toks, pos, &p.else_parts, {Token::Kind::kEndIf}, &s, &p.range)) {
            return false;
          }
          break;
        }
        case Token::Kind::kFor: {
          p.kind = TemplatePart::Kind::kFor;
          p.expr = t.expr;
          p.key_var = t.key_var;
          p.value_var = t.value_var;
          Token::Kind s;
          if (!Nest(toks, pos, &p.body, {Token::Kind::kEndFor}, &s, &p.range)) return false;
          break;
        }
        default:
          Error("Unexpected template directive", "This directive has no opening \"if\" or \"for\" to close.", t.range);
          return false;
      }
      out->push_back(std::move(p));
    }
    // The tokens ran out while a directive was still open. The error points at that directive, not
    // at the end of the template.
    if (!enders.empty()) {
      Error("Unterminated template directive", "An \"if\" or \"for\" directive has no closing \"endif\" or \"endfor\".",
            opener ? *opener : Here());
      return false;
    }
    return true;
  }

  // Plain text, including the empty string, becomes a literal node. Block labels rely on this, and
  // the evaluator is spared a template with nothing to insert.
  ExprPtr TemplateExpr(Pos start, Parts parts) {
    auto e = Node(Expr::Kind::kTemplate, start);
    if (parts.empty() || (parts.size() == 1 && parts[0].kind == TemplatePart::Kind::kLiteral)) {
      e->kind = Expr::Kind::kLiteral;
      e->value = Value::String(parts.empty() ? "" : parts[0].text);
    } else {
      e->parts = std::move(parts);
    }
    Finish(e);
    return e;
  }

  // The cursor is on the opening quote. The string is read in three steps: to flat tokens, to
  // nested parts with strip marks applied, and to one node.
  ExprPtr ParseQuoted(int depth) {
    Pos start = Cur();
    Advance();  // opening quote
    std::vector<Token> toks;
    if (!ReadTemplate(true, 0, depth, &toks)) return Fail();
    Advance();  // closing quote
    Parts parts;
    if (!BuildParts(toks, &parts)) return Fail();
    return TemplateExpr(start, std::move(parts));
  }

  // Reads "<<NAME" or "<<-NAME" and the lines after it, up to a line that holds just the marker.
  // The end is found by a plain text search first, and the body before it is then read as a
  // template.
  ExprPtr ParseHeredoc(int depth) {
    Pos start = Cur();
    Advance(2);
    bool flush = false;
    if (Peek() == '-') {
      flush = true;
      Advance();
    }
    if (!IdentStart(Peek())) {
      Error("Invalid heredoc introducer", "A heredoc begins with \"<<\" or \"<<-\" and an identifier, then a newline.",
            Here());
      return Fail();
    }
    std::string marker = Ident();
    if (Peek() == '\r') Advance();
    if (Peek() != '\n') {
      Error("Invalid heredoc introducer", "The heredoc marker must be followed by a newline.", Here());
      return Fail();
    }
    Advance();
    // Find the closing line: blanks, the marker, then a newline or the end.
    size_t body_start = st_.i, end = std::string_view::npos, after = 0;
    size_t line = body_start;
    while (line <= src_.size()) {
      size_t eol = src_.find('\n', line);
      std::string_view l = src_.substr(line, eol == std::string_view::npos ? std::string_view::npos : eol - line);
      // A trailing carriage return is ignored, so the marker is also found in files with "\r\n"
      // line ends.
      if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
      size_t k = 0;
      while (k < l.size() && (l[k] == ' ' || l[k] == '\t')) ++k;
      // The marker may be indented but nothing may follow it. Since it has at least one character,
      // an empty line cannot match.
      if (l.substr(k) == marker) {
        // The body ends where the marker's line starts, so it keeps the newline of its last line:
        // a body line "a" gives "a\n".
        end = line;
        // Points at the newline after the marker, not beyond it, because EndOfItem or ParseObject
        // still needs that newline to end the item.
        after = eol == std::string_view::npos ? src_.size() : eol;
        break;
      }
      if (eol == std::string_view::npos) break;
      line = eol + 1;
    }
    if (end == std::string_view::npos) {
      Error("Unterminated template string", Sprintf("There is no closing %q marker for this heredoc.", marker),
            RangeFrom(start));
      return Fail();
    }
    std::vector<Token> toks;
    if (!ReadTemplate(false, end, depth, &toks)) return Fail();
    if (flush) {
      // The least indentation of the body's lines goes from every line.
      size_t min_indent = std::string_view::npos;
      for (size_t p = body_start; p < end;) {
        size_t eol = src_.find('\n', p);
        if (eol == std::string_view::npos || eol > end) eol = end;
        std::string_view l = src_.substr(p, eol - p);
        size_t k = 0;
        while (k < l.size() && (l[k] == ' ' || l[k] == '\t')) ++k;
        // Lines of blanks alone do not count, or one empty line would bring the minimum to 0. With
        // "    a" and "  b" the minimum is 2, and the result is "  a" and "b".
        if (k < l.size() && l[k] != '\r') min_indent = std::min(min_indent, k);
        p = eol + 1;
      }
      if (min_indent != std::string_view::npos && min_indent > 0) {
        bool at_line_start = true;
        for (Token& t : toks) {
          if (t.kind != Token::Kind::kLiteral) {
            // Text after an interpolation continues the same line, so its leading blanks are not
            // indentation and stay.
            at_line_start = false;
            continue;
          }
          std::string out;
          size_t i = 0;
          while (i < t.text.size()) {
            if (at_line_start) {
              size_t k = 0;
              // Removes up to `min_indent` blanks and stops at anything else, so a blank line
              // shorter than the minimum loses just what it has.
              while (k < min_indent && i < t.text.size() && (t.text[i] == ' ' || t.text[i] == '\t')) {
                ++i;
                ++k;
              }
              at_line_start = false;
              continue;
            }
            out += t.text[i];
            if (t.text[i] == '\n') at_line_start = true;
            ++i;
          }
          t.text = std::move(out);
        }
      }
    }
    while (st_.i < after) Advance();
    Parts parts;
    if (!BuildParts(toks, &parts)) return Fail();
    return TemplateExpr(start, std::move(parts));
  }

  std::string_view src_;
  std::string filename_;
  State st_;
  // Set by Error and never cleared; the loops and callers check it to wind the parse down.
  bool failed_ = false;
  // Counts open blocks only. Expression nesting is passed along as a parameter instead.
  int depth_ = 0;
};

// ---------------------------------------------------------------------------
// Evaluator

class Evaluator {
 public:
  Diagnostics diags;

  // Walks the tree recursively. An empty result means that evaluation failed and a diagnostic was
  // already recorded, so callers pass it up without adding another; a null value is a normal
  // result and not a failure.
  std::optional<Value> Eval(const Expr& e) {
    switch (e.kind) {
      case Expr::Kind::kLiteral: return e.value;
      case Expr::Kind::kParen: return Eval(*e.a);
      case Expr::Kind::kTemplate: return EvalTemplate(e);
      case Expr::Kind::kTuple: {
        std::vector<Value> items;
        for (const auto& it : e.items) {
          auto v = Eval(*it);
          if (!v) return std::nullopt;
          items.push_back(std::move(*v));
        }
        return Value::Tuple(std::move(items));
      }
      case Expr::Kind::kObject: {
        std::map<std::string, Value> attrs;
        std::map<std::string, Range> where;
        for (size_t i = 0; i + 1 < e.items.size(); i += 2) {
          auto k = Eval(*e.items[i]);
          if (!k) return std::nullopt;
          // Keys become text before they are compared, so in { 1 = "a", "1" = "b" } the second key
          // is a duplicate of the first.
          auto ks = KeyText(*k, e.items[i]->range);
          if (!ks) return std::nullopt;
          auto v = Eval(*e.items[i + 1]);
          if (!v) return std::nullopt;
          if (auto w = where.find(*ks); w != where.end()) {
            return Fail("Duplicate object attribute",
                        Sprintf("An attribute named %q was already defined at %s.", *ks, w->second.String()),
                        e.items[i]->range);
          }
          where[*ks] = e.items[i]->range;
          attrs[*ks] = std::move(*v);
        }
        return Value::Object(std::move(attrs));
      }
      case Expr::Kind::kVariable: {
        // The innermost scope is searched first, so an inner loop variable hides an outer one of
        // the same name. Outside any 'for' there are no scopes, and every variable is an error.
        for (auto it = scopes_.rbegin(); it != scopes_.rend(); ++it) {
          if (auto f = it->find(e.name); f != it->end()) return f->second;
        }
        return Fail("Variables not allowed", "Variables may not be used here.", e.range);
      }
      case Expr::Kind::kCall: return Fail("Function calls not allowed", "Functions may not be called here.", e.range);
      case Expr::Kind::kSplat:
        return Fail("Splat expressions not allowed", "Splat expressions may not be used here.", e.range);
      case Expr::Kind::kUnary: return EvalUnary(e);
      case Expr::Kind::kBinary: return EvalBinary(e);
      case Expr::Kind::kCond: {
        auto c = Eval(*e.a);
        if (!c) return std::nullopt;
        auto b = ToBool(*c);
        if (!b) {
          return Fail("Incorrect condition type", "The condition expression must be of type bool.", e.a->range);
        }
        // Only the chosen branch is evaluated, so an error in the other one goes unreported.
        return Eval(*b ? *e.b : *e.c);
      }
      case Expr::Kind::kIndex: return EvalIndex(e);
      case Expr::Kind::kGetAttr: {
        auto o = Eval(*e.a);
        if (!o) return std::nullopt;
        if (o->kind() != Value::Kind::kObject) {
          return Fail("Unsupported attribute", Sprintf("Can't access attributes on a value of type %s.", o->TypeName()),
                      e.range);
        }
        auto f = o->AsObject().find(e.name);
        if (f == o->AsObject().end()) {
          return Fail("Unsupported attribute", Sprintf("This object does not have an attribute named %q.", e.name),
                      e.range);
        }
        return f->second;
      }
      case Expr::Kind::kForTuple:
      case Expr::Kind::kForObject: return EvalFor(e);
    }
    return Fail("Invalid expression", "This expression cannot be evaluated.", e.range);
  }

 private:
  // Records the diagnostic and returns nullopt, which converts to whichever optional type the
  // calling method returns.
  std::nullopt_t Fail(std::string summary, std::string detail, const Range& r) {
    diags.push_back(Diagnostic{std::move(summary), std::move(detail), r});
    return std::nullopt;
  }

  // The conversions accept strings that spell the wanted type: "5" works as a number and "true" as
  // a bool. They record no diagnostic, because only the caller knows which message fits.
  static std::optional<Number> ToNumber(const Value& v) {
    if (v.kind() == Value::Kind::kNumber) return v.AsNumber();
    if (v.kind() == Value::Kind::kString) return NumberFromText(v.AsString());
    return std::nullopt;
  }
  static std::optional<bool> ToBool(const Value& v) {
    if (v.kind() == Value::Kind::kBool) return v.AsBool();
    if (v.kind() == Value::Kind::kString && (v.AsString() == "true" || v.AsString() == "false")) {
      return v.AsString() == "true";
    }
    return std::nullopt;
  }
  // Numbers and bools have a text form; null, tuples and objects have none.
  static std::optional<std::string> ToText(const Value& v) {
    switch (v.kind()) {
      case Value::Kind::kString: return v.AsString();
      case Value::Kind::kNumber: return v.AsNumber().Text();
      case Value::Kind::kBool: return std::string(v.AsBool() ? "true" : "false");
      default: return std::nullopt;
    }
  }

  // Null gets its own message, ahead of the general one about key types. A number or bool is a
  // valid key and is stored as its text.
  std::optional<std::string> KeyText(const Value& k, const Range& r) {
    if (k.IsNull()) return Fail("Null value as key", "Can't use a null value as a key.", r);
    auto s = ToText(k);
    if (!s)
      return Fail("Incorrect key type",
                  Sprintf("Can't use a value of type %s as a key: a string is required.", k.TypeName()), r);
    return s;
  }

  std::optional<Value> EvalUnary(const Expr& e) {
    auto a = Eval(*e.a);
    if (!a) return std::nullopt;
    if (e.name == "!") {
      auto b = ToBool(*a);
      if (!b) return Fail("Invalid operand", "Unsuitable value for unary operand: a bool is required.", e.a->range);
      return Value::Bool(!*b);
    }
    auto n = ToNumber(*a);
    if (!n) return Fail("Invalid operand", "Unsuitable value for unary operand: a number is required.", e.a->range);
    // The double is negated first and exact digits follow if there are any: "5" becomes "-5" and
    // "-5" becomes "5". Zero stays "0", so no exact text ever reads "-0".
    Number out = FromDouble(-n->f);
    if (!n->exact.empty()) {
      if (n->exact == "0") {
        out.exact = "0";
      } else {
        out.exact = n->exact[0] == '-' ? n->exact.substr(1) : "-" + n->exact;
      }
    }
    return Value::NumberValue(out);
  }

  std::optional<Value> EvalBinary(const Expr& e) {
    const std::string& op = e.name;
    auto a = Eval(*e.a);
    if (!a) return std::nullopt;
    if (op == "||" || op == "&&") {
      auto x = ToBool(*a);
      if (!x) return Fail("Invalid operand", "Unsuitable value for left operand: a bool is required.", e.a->range);
      // The right side is evaluated even when the left already decides the result, so an error on
      // the right is reported in "false && x" too.
      auto b = Eval(*e.b);
      if (!b) return std::nullopt;
      auto y = ToBool(*b);
      if (!y) return Fail("Invalid operand", "Unsuitable value for right operand: a bool is required.", e.b->range);
      return Value::Bool(op == "||" ? (*x || *y) : (*x && *y));
    }
    auto b = Eval(*e.b);
    if (!b) return std::nullopt;
    // Equality takes operands of any kind, null included, and does not convert them, unlike the
    // ordering and arithmetic below.
    if (op == "==" || op == "!=") return Value::Bool((*a == *b) == (op == "=="));
    auto x = ToNumber(*a);
    if (!x) return Fail("Invalid operand", "Unsuitable value for left operand: a number is required.", e.a->range);
    auto y = ToNumber(*b);
    if (!y) return Fail("Invalid operand", "Unsuitable value for right operand: a number is required.", e.b->range);
    if (op == "<") return Value::Bool(x->f < y->f);
    if (op == ">") return Value::Bool(x->f > y->f);
    if (op == "<=") return Value::Bool(x->f <= y->f);
    if (op == ">=") return Value::Bool(x->f >= y->f);
    auto xi = ExactInt(*x), yi = ExactInt(*y);
    if (op == "+" || op == "-" || op == "*") {
      // Two integers are calculated in 64 bits to keep every digit. If the result does not fit,
      // the double calculation below takes over: 9223372036854775807 + 1 gives about 9.22e18
      // without exact text.
      if (xi && yi) {
        int64_t r;
        bool overflow = op == "+"   ? __builtin_add_overflow(*xi, *yi, &r)
                        : op == "-" ? __builtin_sub_overflow(*xi, *yi, &r)
                                    : __builtin_mul_overflow(*xi, *yi, &r);
        if (!overflow) return Value::NumberValue(FromInt(r));
      }
      double r = op == "+" ? x->f + y->f : op == "-" ? x->f - y->f : x->f * y->f;
      return Value::NumberValue(FromDouble(r));
    }
    // Guards both "/" and "%", and so also the integer divisions below, where a zero divisor would
    // be undefined behaviour.
    if (y->f == 0) return Fail("Error during operation", "Can't divide by zero.", e.b->range);
    if (op == "/") {
      // An exact quotient is used only if the division leaves no remainder: 6 / 3 is the integer
      // 2, while 7 / 2 goes on to give 3.5. A divisor of -1 is left to the doubles, since the
      // smallest int64_t divided by -1 overflows.
      if (xi && yi && *yi != -1 && *xi % *yi == 0) return Value::NumberValue(FromInt(*xi / *yi));
      return Value::NumberValue(FromDouble(x->f / y->f));
    }
    // The remainder takes the sign of the left operand, here and in fmod alike: -7 % 3 is -1.
    if (xi && yi && *yi != -1) return Value::NumberValue(FromInt(*xi % *yi));
    return Value::NumberValue(FromDouble(std::fmod(x->f, y->f)));
  }

  std::optional<Value> EvalIndex(const Expr& e) {
    auto c = Eval(*e.a);
    if (!c) return std::nullopt;
    auto k = Eval(*e.b);
    if (!k) return std::nullopt;
    if (c->kind() == Value::Kind::kTuple) {
      auto n = ToNumber(*k);
      // A numeric string is accepted, so t["1"] is t[1]. Comparing with floor rejects 1.5, and
      // also a NaN, which is not equal to itself.
      if (!n || n->f != std::floor(n->f)) {
        return Fail("Invalid index",
                    "The given key does not identify an element in this collection value: a whole number is required.",
                    e.b->range);
      }
      // Tested on the double before the cast, because casting a negative or too large double to
      // size_t is undefined. With 3 elements the valid indexes are 0 to 2.
      if (n->f < 0 || n->f >= static_cast<double>(c->AsTuple().size())) {
        return Fail("Invalid index",
                    "The given key does not identify an element in this collection value: the collection has no "
                    "element for this index.",
                    e.b->range);
      }
      return c->AsTuple()[static_cast<size_t>(n->f)];
    }
    if (c->kind() == Value::Kind::kObject) {
      // A number or bool is looked up by its text, so o[1] finds the attribute "1".
      auto s = ToText(*k);
      if (!s)
        return Fail("Invalid index",
                    "The given key does not identify an element in this collection value: a string is required.",
                    e.b->range);
      auto f = c->AsObject().find(*s);
      if (f == c->AsObject().end()) {
        return Fail(
            "Invalid index",
            Sprintf("The given key does not identify an element in this collection value: no attribute %q.", *s),
            e.b->range);
      }
      return f->second;
    }
    return Fail("Invalid index", Sprintf("This value does not have any indices: a value of type %s.", c->TypeName()),
                e.range);
  }

  // The (key, value) pairs of a collection, or none when it is not one.
  std::optional<std::vector<std::pair<Value, Value>>> Elements(const Value& c) {
    std::vector<std::pair<Value, Value>> out;
    if (c.kind() == Value::Kind::kTuple) {
      for (size_t i = 0; i < c.AsTuple().size(); ++i) {
        // A tuple has no keys of its own, so each element is paired with its position, counted
        // from 0.
        out.emplace_back(Value::NumberValue(FromInt(static_cast<int64_t>(i))), c.AsTuple()[i]);
      }
      return out;
    }
    if (c.kind() == Value::Kind::kObject) {
      // Attributes come in the byte-wise key order of the map, not in the order of the source.
      for (const auto& [k, v] : c.AsObject()) out.emplace_back(Value::String(k), v);
      return out;
    }
    return std::nullopt;
  }

  std::optional<Value> EvalFor(const Expr& e) {
    // Evaluated before the loop's scope exists, so the collection cannot refer to the loop's own
    // variables.
    auto coll = Eval(*e.a);
    if (!coll) return std::nullopt;
    auto elems = Elements(*coll);
    if (!elems) {
      return Fail(
          "Iteration over non-iterable value",
          Sprintf("A value of type %s cannot be used as the collection in a 'for' expression.", coll->TypeName()),
          e.a->range);
    }
    std::vector<Value> items;
    std::map<std::string, Value> attrs;
    std::map<std::string, std::vector<Value>> groups;
    std::vector<std::string> group_order;
    for (const auto& [k, v] : *elems) {
      std::map<std::string, Value> scope;
      if (!e.key_var.empty()) scope[e.key_var] = k;
      scope[e.value_var] = v;
      scopes_.push_back(std::move(scope));
      // Removes the scope on every way out of the round: the early returns, both `continue`
      // statements and the normal end. A scope left behind would stay visible to later
      // expressions.
      struct Pop {
        std::vector<std::map<std::string, Value>>& s;
        ~Pop() { s.pop_back(); }
      } pop{scopes_};
      if (e.cond) {
        auto c = Eval(*e.cond);
        if (!c) return std::nullopt;
        auto b = ToBool(*c);
        if (!b) return Fail("Invalid 'for' condition", "The 'if' clause value must be of type bool.", e.cond->range);
        // A filtered element is dropped before its key and value are evaluated, so the filter can
        // keep out elements for which these would fail.
        if (!*b) continue;
      }
      if (e.kind == Expr::Kind::kForTuple) {
        auto v2 = Eval(*e.c);
        if (!v2) return std::nullopt;
        items.push_back(std::move(*v2));
        continue;
      }
      auto kv = Eval(*e.b);
      if (!kv) return std::nullopt;
      auto ks = KeyText(*kv, e.b->range);
      if (!ks) return std::nullopt;
      auto v2 = Eval(*e.c);
      if (!v2) return std::nullopt;
      if (e.grouping) {
        // Collects values in the order of the loop: { for k, v in { x = "g", y = "g" } : v => k...
        // } gives { g = ["x", "y"] }.
        groups[*ks].push_back(std::move(*v2));
      } else {
        if (attrs.count(*ks)) {
          return Fail("Duplicate object key",
                      Sprintf("Two different items produced the key %q in this 'for' expression. If duplicate keys are "
                              "expected, use the ellipsis (...) after the value expression to enable grouping by key.",
                              *ks),
                      e.b->range);
        }
        attrs[*ks] = std::move(*v2);
      }
    }
    if (e.kind == Expr::Kind::kForTuple) return Value::Tuple(std::move(items));
    if (e.grouping) {
      for (auto& [k, vs] : groups) attrs[k] = Value::Tuple(std::move(vs));
    }
    return Value::Object(std::move(attrs));
  }

  // Appends the text of the parts to `out` and calls itself for the bodies of directives. On
  // failure it returns false with a diagnostic recorded, and `out` may hold part of the text.
  bool Render(const Parts& parts, std::string* out) {
    for (const TemplatePart& p : parts) {
      switch (p.kind) {
        case TemplatePart::Kind::kLiteral: *out += p.text; break;
        case TemplatePart::Kind::kInterp: {
          auto v = Eval(*p.expr);
          if (!v) return false;
          if (v->IsNull()) {
            Fail("Invalid template interpolation value",
                 "The expression result is null. Cannot include a null value in a string template.", p.expr->range);
            return false;
          }
          // Values are inserted in plain text form, without quotes: "n=${1.50}" gives "n=1.5".
          auto s = ToText(*v);
          if (!s) {
            Fail(
                "Invalid template interpolation value",
                Sprintf("Cannot include the given value in a string template: string required, not %s.", v->TypeName()),
                p.expr->range);
            return false;
          }
          *out += *s;
          break;
        }
        case TemplatePart::Kind::kIf: {
          auto c = Eval(*p.expr);
          if (!c) return false;
          auto b = ToBool(*c);
          if (!b) {
            Fail("Invalid template if condition", "The condition of an if directive must be of type bool.",
                 p.expr->range);
            return false;
          }
          // Without an "else" the else parts are empty, so a false condition adds nothing.
          if (!Render(*b ? p.then_parts : p.else_parts, out)) return false;
          break;
        }
        case TemplatePart::Kind::kFor: {
          auto c = Eval(*p.expr);
          if (!c) return false;
          auto elems = Elements(*c);
          if (!elems) {
            Fail("Iteration over non-iterable value",
                 Sprintf("A value of type %s cannot be used as the collection in a 'for' directive.", c->TypeName()),
                 p.expr->range);
            return false;
          }
          for (const auto& [k, v] : *elems) {
            std::map<std::string, Value> scope;
            if (!p.key_var.empty()) scope[p.key_var] = k;
            scope[p.value_var] = v;
            scopes_.push_back(std::move(scope));
            bool ok = Render(p.body, out);
            // Removed before the result is looked at, so a failed body does not leave its scope
            // behind.
            scopes_.pop_back();
            if (!ok) return false;
          }
          break;
        }
      }
    }
    return true;
  }

  std::optional<Value> EvalTemplate(const Expr& e) {
    // A template that is one interpolation alone gives that value as it is.
    if (e.parts.size() == 1 && e.parts[0].kind == TemplatePart::Kind::kInterp) return Eval(*e.parts[0].expr);
    std::string out;
    if (!Render(e.parts, &out)) return std::nullopt;
    return Value::String(std::move(out));
  }

  // The variables of the loops being evaluated, innermost last. Each loop adds one map per round
  // and takes it away again.
  std::vector<std::map<std::string, Value>> scopes_;
};

}  // namespace

// `src` need only live until this returns, as the tree holds copies. The File comes back even with
// diagnostics and then holds the part read before the error.
std::pair<File, Diagnostics> ParseConfig(std::string_view src, const std::string& filename) {
  Parser p(src, filename);
  File f = p.ParseFile();
  return {std::move(f), std::move(p.diags)};
}

// Appends the body's attributes to `out` in source order, without clearing it first. Unlike the
// parser it does not stop at a problem: each block and each repeated name gets its own diagnostic,
// and of repeated names the first is kept.
Diagnostics JustAttributes(const Body& body, std::vector<Attribute>* out) {
  Diagnostics diags;
  for (const Block& b : body.blocks) {
    diags.push_back(Diagnostic{Sprintf("Unexpected %q block", b.type), "Blocks are not allowed here.", b.type_range});
  }
  std::map<std::string, Range> seen;
  for (const Attribute& a : body.attributes) {
    if (auto s = seen.find(a.name); s != seen.end()) {
      diags.push_back(Diagnostic{"Duplicate argument",
                                 Sprintf("The argument %q was already set at %s. Each argument may be set only once.",
                                         a.name, s->second.String()),
                                 a.name_range});
      continue;
    }
    seen[a.name] = a.name_range;
    out->push_back(a);
  }
  return diags;
}

// A failure gives a null value, and an expression can also yield null by itself, so the
// diagnostics are the only way to tell the two apart.
std::pair<Value, Diagnostics> Evaluate(const Expr& expr) {
  Evaluator ev;
  auto v = ev.Eval(expr);
  return {v ? std::move(*v) : Value(), std::move(ev.diags)};
}

}  // namespace platform::hcl

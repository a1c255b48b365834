// YAML documents as node trees: parse text into nodes, build nodes, and write
// nodes back as block-style text with head comments above mapping keys.
//
// Writing quotes every string scalar whose plain form a YAML reader would take
// for something else (true, no, null, 12, 1.5, 2001-12-14, a leading "-" or
// "#", ": " inside, ...), so a written document reads back to the same
// values under both the 1.1 and the 1.2 rules of resolving plain scalars.
//
//   Result<Node> doc = Parse("a: {b: 1}\n");   // kind kDocument, one child
//   std::string text = Emit(*doc);
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace platform::yaml {

// Node kinds; their numbers are the ones error messages print.
enum class Kind { kDocument = 1, kSequence = 2, kMapping = 4, kScalar = 8, kAlias = 16 };

enum class Style { kDefault, kFlow, kDoubleQuoted };

struct Node {
  Kind kind = Kind::kScalar;
  // The resolved tag of a scalar: "!!str", "!!int", "!!float", "!!bool",
  // "!!null", or an explicit tag as written; "!!seq", "!!map" for collections.
  std::string tag;
  std::string value;           // a scalar's text
  std::vector<Node> children;  // a mapping's alternate key, value, key, value
  std::string head_comment;    // comment lines written above the node (keys)
  Style style = Style::kDefault;
  int line = 0, column = 0;  // 1-based position in the parsed text; 0 if built

  static Node Scalar(std::string value, std::string tag = "!!str");
  static Node Null() { return Scalar("null", "!!null"); }
  static Node Mapping();
  static Node Sequence();
  static Node Document(Node content);

  bool IsNull() const { return kind == Kind::kScalar && tag == "!!null"; }
};

// Parses the first document of `text`. Text without any document gives a
// document node with no children. Errors: "yaml: line N: <reason>".
Result<Node> Parse(std::string_view text);

// Writes a node (a document writes its content) as YAML text ending in a
// line feed.
std::string Emit(const Node& node);

// The tag a plain (unquoted) scalar with this text resolves to.
std::string ResolvePlain(std::string_view text);

}  // namespace platform::yaml

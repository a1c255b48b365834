/*
 * Reads YAML through yaml-cpp into a tree of Node values and writes such a tree back as
 * block-style text. Parse converts the first document with Convert, which settles the tag of each
 * scalar; Emit goes through EmitBlock and EmitAfterIndicator, which call each other one level
 * deeper each time. ResolvePlain links the two directions: reading uses it to tag plain scalars,
 * and writing uses it to decide whether a text can stay unquoted. A change to its rules therefore
 * alters both.
 */
#include "platform/yaml/yaml.h"

#include <yaml-cpp/yaml.h>

#include <regex>

#include "platform/base/format.h"
#include "platform/base/strings.h"

namespace platform::yaml {

Node Node::Scalar(std::string value, std::string tag) {
  Node n;
  n.kind = Kind::kScalar;
  n.value = std::move(value);
  n.tag = std::move(tag);
  return n;
}

Node Node::Mapping() {
  Node n;
  n.kind = Kind::kMapping;
  n.tag = "!!map";
  return n;
}

Node Node::Sequence() {
  Node n;
  n.kind = Kind::kSequence;
  n.tag = "!!seq";
  return n;
}

Node Node::Document(Node content) {
  Node n;
  n.kind = Kind::kDocument;
  n.children.push_back(std::move(content));
  return n;
}

std::string ResolvePlain(std::string_view s) {
  // Only these exact spellings count, so "nULL" and "yes" are strings here. ReservedWord covers
  // the wider set when writing.
  if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return "!!null";
  if (s == "true" || s == "True" || s == "TRUE" || s == "false" || s == "False" || s == "FALSE") {
    return "!!bool";
  }
  static const std::regex kInt(R"([-+]?[0-9]+|0x[0-9a-fA-F]+|0o[0-7]+)");
  static const std::regex kFloat(
      R"([-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?|[-+]?\.(inf|Inf|INF)|\.(nan|NaN|NAN))");
  std::string str(s);
  // The integer test must come first, because kFloat matches bare digits too: "12" fits both and
  // has to be !!int, while "1e3" and ".5" fit only kFloat.
  if (std::regex_match(str, kInt)) return "!!int";
  if (std::regex_match(str, kFloat)) return "!!float";
  return "!!str";
}

namespace {

// Shortens "tag:yaml.org,2002:int" to "!!int", the form that ResolvePlain returns and ScalarText
// compares with. Other tags, such as "!Ref", pass unchanged.
std::string ShortTag(const std::string& tag) {
  static const std::string kLong = "tag:yaml.org,2002:";
  if (tag.rfind(kLong, 0) == 0) return "!!" + tag.substr(kLong.size());
  return tag;
}

Node Convert(const YAML::Node& y) {
  Node n;
  // yaml-cpp counts lines and columns from 0, Node from 1.
  n.line = y.Mark().line + 1;
  n.column = y.Mark().column + 1;
  std::string tag = y.Tag();
  switch (y.Type()) {
    case YAML::NodeType::Sequence:
      n.kind = Kind::kSequence;
      n.tag = "!!seq";
      if (y.Style() == YAML::EmitterStyle::Flow) n.style = Style::kFlow;
      for (const auto& child : y) n.children.push_back(Convert(child));
      return n;
    case YAML::NodeType::Map:
      n.kind = Kind::kMapping;
      n.tag = "!!map";
      if (y.Style() == YAML::EmitterStyle::Flow) n.style = Style::kFlow;
      // Pairs are flattened: pair i lands in children[2i] and children[2i + 1], in the order
      // yaml-cpp yields them.
      for (const auto& kv : y) {
        n.children.push_back(Convert(kv.first));
        n.children.push_back(Convert(kv.second));
      }
      return n;
    case YAML::NodeType::Null:
      n.kind = Kind::kScalar;
      n.tag = "!!null";
      n.value = y.IsDefined() && y.IsNull() ? "" : "";
      if (tag != "?" && tag != "!" && !tag.empty()) n.tag = ShortTag(tag);
      return n;
    default:
      n.kind = Kind::kScalar;
      n.value = y.Scalar();
      // yaml-cpp reports "!" for a quoted scalar without a tag. It is a string whatever it looks
      // like, so 'true' stays !!str, and the style makes ScalarText quote it again.
      if (tag == "!") {
        n.tag = "!!str";
        n.style = Style::kDoubleQuoted;
      } else if (tag == "?" || tag.empty()) {
        // A plain scalar without a tag is typed by its text: 1.5 becomes !!float.
        n.tag = ResolvePlain(n.value);
      } else {
        n.tag = ShortTag(tag);
      }
      return n;
  }
}

// Words that some YAML reader takes for a boolean or a null when plain.
bool ReservedWord(std::string_view s) {
  // Words such as "no" and "on" are strings to ResolvePlain but booleans under the 1.1 rules, so
  // writing them plain would change their value for such a reader.
  static const char* const kWords[] = {"y",  "Y",    "yes",  "Yes",  "YES",   "n",     "N",     "no", "No",
                                       "NO", "true", "True", "TRUE", "false", "False", "FALSE", "on", "On",
                                       "ON", "off",  "Off",  "OFF",  "null",  "Null",  "NULL"};
  for (const char* w : kWords) {
    if (s == w) return true;
  }
  return false;
}

// A string that reads back as itself when written without quotes: letters,
// digits and a few safe marks, starting with a letter, "/" or "_", with
// single inner spaces only and no reserved word.
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Texts that start with a digit read as strings only when they hold a letter
// and match none of the number forms of either rule set.
bool SafeDigitLed(std::string_view s) {
  // Adds the 1.1 number forms that ResolvePlain does not know: "1_000" is a string there but
  // matches here, so it gets quoted.
  static const std::regex kOld(R"([-+]?0b[0-1_]+|[-+]?0[0-7_]+|[-+]?(0|[1-9][0-9_]*)|[-+]?0x[0-9a-fA-F_]+|)"
                               R"([-+]?[0-9][0-9_]*\.[0-9_]*([eE][-+][0-9]+)?)");
  std::string str(s);
  if (ResolvePlain(s) != "!!str" || std::regex_match(str, kOld)) return false;
  // Refuses these prefixes whatever follows, so "0xyz" is quoted although it is no number.
  if (s.size() > 1 && s[0] == '0' && (s[1] == 'b' || s[1] == 'x' || s[1] == 'o')) return false;
  bool letter = false;
  for (char c : s) letter = letter || IsLetter(c);
  // Without a letter, a text such as "2001-12-14" could be read as a date, so it is refused;
  // "12abc" and "1h30m0s" pass.
  return letter;
}

bool SafePlain(std::string_view s) {
  if (s.empty() || ReservedWord(s)) return false;
  char first = s[0];
  bool digit = first >= '0' && first <= '9';
  // Marks such as "-", "." and "," are accepted further in but not as the first character, which
  // is why "-1", ".5" and "- x" end up quoted.
  if (!IsLetter(first) && first != '/' && first != '_' && !(digit && SafeDigitLed(s))) return false;
  if (s.back() == ' ') return false;
  char prev = 0;
  for (char c : s) {
    // Whatever is not listed forces quotes. Leaving out ":" and "#" keeps "a: b" from reading as a
    // mapping and "a #b" from losing its end to a comment. A comma does no harm, since collections
    // with content are written in block style.
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
              c == '.' || c == '/' || c == '@' || c == '+' || c == ' ' || c == ',';
    if (!ok) return false;
    if (c == ' ' && prev == ' ') return false;
    prev = c;
  }
  return true;
}

std::string DoubleQuoted(std::string_view s) {
  std::string out = "\"";
  // The bytes must be unsigned: as negative chars, UTF-8 bytes from 0x80 up would pass the c <
  // 0x20 test and be escaped instead of copied.
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += Sprintf("\\x%02x", static_cast<int>(c));
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string ScalarText(const Node& n) {
  if (n.tag == "!!str" || n.tag.empty()) {
    if (n.style != Style::kDoubleQuoted && SafePlain(n.value)) return n.value;
    return DoubleQuoted(n.value);
  }
  if (n.tag == "!!null") return "null";
  if (n.tag == "!!int" || n.tag == "!!float" || n.tag == "!!bool") {
    // Typed text stays bare only if it reads back with the same tag. An !!int of 8080 is written
    // as 8080, but a !!float of 1 becomes !!float "1", because a bare 1 would come back as !!int.
    if (ResolvePlain(n.value) == n.tag) return n.value;
    return n.tag + " " + DoubleQuoted(n.value);
  }
  return n.tag + " " + DoubleQuoted(n.value);
}

void Comment(std::string& out, const std::string& comment, int indent) {
  if (comment.empty()) return;
  for (const std::string& line : Split(comment, "\n")) {
    out += std::string(indent, ' ');
    // An empty comment line ends up as a bare "#", since the trailing space is trimmed below.
    std::string text = "# " + line;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    out += text + "\n";
  }
}

// An empty collection has to count as inline: in block style it would have no lines, and its key
// would read back as null.
bool Inline(const Node& n) { return n.kind == Kind::kScalar || n.kind == Kind::kAlias || n.children.empty(); }

std::string InlineText(const Node& n) {
  if (n.kind == Kind::kMapping) return "{}";
  if (n.kind == Kind::kSequence) return "[]";
  if (n.kind == Kind::kDocument) return "null";
  return ScalarText(n);
}

// Declared ahead because it and EmitAfterIndicator call each other.
void EmitBlock(std::string& out, const Node& n, int indent);

// Writes `n` after a "key:" or "-" that is already on the line.
void EmitAfterIndicator(std::string& out, const Node& n, int indent) {
  if (Inline(n)) {
    out += " " + InlineText(n) + "\n";
    return;
  }
  out += "\n";
  EmitBlock(out, n, indent);
}

// `indent` is the column of this node's own lines, and nested nodes get two more: under a "list:"
// at column 2, the items start at column 4.
void EmitBlock(std::string& out, const Node& n, int indent) {
  std::string pad(indent, ' ');
  if (n.kind == Kind::kMapping) {
    // The bound on i + 1 keeps the value lookup in range when the number of children is odd.
    for (size_t i = 0; i + 1 < n.children.size(); i += 2) {
      const Node& k = n.children[i];
      Comment(out, k.head_comment, indent);
      out += pad + (k.kind == Kind::kScalar ? ScalarText(k) : DoubleQuoted(k.value)) + ":";
      EmitAfterIndicator(out, n.children[i + 1], indent + 2);
    }
  } else if (n.kind == Kind::kSequence) {
    for (const Node& item : n.children) {
      Comment(out, item.head_comment, indent);
      out += pad + "-";
      EmitAfterIndicator(out, item, indent + 2);
    }
  } else {
    out += pad + InlineText(n) + "\n";
  }
}

}  // namespace

Result<Node> Parse(std::string_view text) {
  try {
    std::vector<YAML::Node> docs = YAML::LoadAll(std::string(text));
    Node doc;
    doc.kind = Kind::kDocument;
    // Converting inside the try turns exceptions from Convert into errors as well.
    if (!docs.empty()) doc.children.push_back(Convert(docs.front()));
    return doc;
  } catch (const YAML::Exception& e) {
    // YAML::Exception derives from std::exception, so it has to be caught first to keep its line,
    // which counts from 0.
    return Errorf("yaml: line %d: %s", e.mark.line + 1, e.msg);
  } catch (const std::exception& e) {
    return Errorf("yaml: %s", e.what());
  }
}

std::string Emit(const Node& node) {
  const Node* n = &node;
  if (n->kind == Kind::kDocument) {
    if (n->children.empty()) return "";
    n = &n->children.front();
  }
  std::string out;
  // Has to come before EmitBlock, which writes nothing at all for an empty mapping or sequence.
  if (Inline(*n)) return InlineText(*n) + "\n";
  EmitBlock(out, *n, 0);
  return out;
}

}  // namespace platform::yaml

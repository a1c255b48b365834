/*
 * Collects the values of template variables from tfvars files, a YAML file and name=value
 * arguments, and merges them into one list sorted by name. Each source has its own parser, and all
 * of them turn values into plain text: strings as they are, lists and objects as compact JSON.
 * JSON input is first read into a tree of JNode by TreeBuilder and then written out again, so
 * numbers beyond 64 bits keep their digits. The parsers leave conflicts between sources alone;
 * combineVariableValues settles them, and there the later list wins. A failure in one source ends
 * the whole call with an error and no partial result.
 */
#include "vorlasdk/templatevariables.h"

#include <dirent.h>
#include <sys/stat.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <set>

#include <nlohmann/json.hpp>

#include "platform/base/encoding.h"
#include "platform/base/format.h"
#include "platform/base/utf8.h"
#include "platform/fs/fs.h"
#include "platform/hcl/hcl.h"

namespace vorlasdk {
namespace hcl = platform::hcl;

namespace {

bool HasSuffix(std::string_view s, std::string_view suffix) {
  // The size check must come first: with a shorter text the unsigned subtraction would wrap around
  // and substr would throw.
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Trailing slashes are dropped so that exactly one separates the parts: "/a//" and "x" give
// "/a/x". The root keeps its single slash, so "/" and "x" give "/x" and not "//x". An empty
// directory leaves the name relative.
std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  std::string d = dir;
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  return d == "/" ? "/" + name : d + "/" + name;
}

// --- compact JSON text, HTML characters escaped ---

void AppendJSONString(std::string& out, std::string_view s) {
  out.push_back('"');
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      // The index moves on before the switch, because the cases leave with continue, which goes
      // straight to the next character and skips the general handling below.
      ++i;
      switch (c) {
        case '"': out += "\\\""; continue;
        case '\\': out += "\\\\"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\t': out += "\\t"; continue;
        default: break;
      }
      if (c < 0x20 || c == '<' || c == '>' || c == '&') {
        out += "\\u00";
        out.push_back(platform::HexDigit(c >> 4));
        out.push_back(platform::HexDigit(c));
      } else {
        out.push_back(static_cast<char>(c));
      }
      continue;
    }
    size_t len = 0;
    int32_t r = platform::DecodeRune(s, i, &len);
    // A negative rune stands for bytes that do not decode; they are replaced by the escape for
    // U+FFFD, so the output stays valid text.
    if (r < 0) {
      out += "\\ufffd";
    } else if (r == 0x2028 || r == 0x2029) {
      out += r == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      out.append(s.substr(i, len));
    }
    // The loop moves on only by this length, so DecodeRune has to report at least one byte even
    // for input it cannot decode.
    i += len;
  }
  out.push_back('"');
}

// A double in the shortest text that reads back the same: plain decimals
// from 1e-6 up to below 1e21 (and 0), exponent form beyond ("1e+21",
// "1e-7").
std::string FormatFloat(double f) {
  char buf[64];
  double a = std::fabs(f);
  // Zero needs its own test: it lies below 1e-6 but must be written as "0", not in exponent form.
  bool exp = a != 0 && (a < 1e-6 || a >= 1e21);
  auto r = std::to_chars(buf, buf + sizeof(buf), f, exp ? std::chars_format::scientific : std::chars_format::fixed);
  std::string s(buf, r.ptr);
  if (exp) {
    size_t n = s.size();
    // to_chars pads the exponent to two digits, so 1e-7 arrives as "1e-07"; erasing the character
    // at n - 2 gives "1e-7". Positive exponents start at 21 here and have no padding to remove.
    if (n >= 4 && s[n - 4] == 'e' && s[n - 3] == '-' && s[n - 2] == '0') s.erase(n - 2, 1);
  }
  return s;
}

// An untyped JSON value that keeps each number's text.
struct JNode {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = Kind::kNull;
  bool b = false;
  std::string text;  // string value, or the number's text
  std::vector<JNode> items;
  std::map<std::string, JNode> members;  // a later duplicate replaces an earlier one
};

// Writes the tree without any spaces. Object members come out in byte order of their names, since
// they sit in a std::map, and not in the order of the input: {"b":1,"a":2} gives {"a":2,"b":1}.
void AppendJSON(std::string& out, const JNode& n) {
  switch (n.kind) {
    case JNode::Kind::kNull: out += "null"; break;
    case JNode::Kind::kBool: out += n.b ? "true" : "false"; break;
    case JNode::Kind::kNumber: out += n.text; break;
    case JNode::Kind::kString: AppendJSONString(out, n.text); break;
    case JNode::Kind::kArray:
      out.push_back('[');
      for (size_t i = 0; i < n.items.size(); ++i) {
        if (i) out.push_back(',');
        AppendJSON(out, n.items[i]);
      }
      out.push_back(']');
      break;
    case JNode::Kind::kObject: {
      out.push_back('{');
      bool first = true;
      for (const auto& [k, v] : n.members) {
        if (!first) out.push_back(',');
        first = false;
        AppendJSONString(out, k);
        out.push_back(':');
        AppendJSON(out, v);
      }
      out.push_back('}');
      break;
    }
  }
}

// Builds JNode trees from the reader's events; numbers keep their text.
class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
 public:
  JNode root;
  std::string error;

  bool null() override { return Put(JNode{}); }
  bool boolean(bool v) override {
    JNode n;
    n.kind = JNode::Kind::kBool;
    n.b = v;
    return Put(std::move(n));
  }
  bool number_integer(number_integer_t v) override { return Number(std::to_string(v)); }
  bool number_unsigned(number_unsigned_t v) override { return Number(std::to_string(v)); }
  bool number_float(number_float_t v, const string_t& raw) override {
    // An integer too long for 64 bits keeps its digits; any other number
    // is written back in its shortest form, which is its own text when
    // that reads back unchanged.
    bool integer = !raw.empty() && raw.find_first_of(".eE") == std::string::npos;
    if (!integer && !std::isfinite(v)) {
      error = "json: number " + raw + " is out of range";
      return false;
    }
    return Number(integer ? raw : FormatFloat(v));
  }
  bool string(string_t& v) override {
    JNode n;
    n.kind = JNode::Kind::kString;
    n.text = v;
    return Put(std::move(n));
  }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override {
    JNode n;
    n.kind = JNode::Kind::kObject;
    return Open(std::move(n));
  }
  bool key(string_t& k) override {
    // The name waits here until its value is complete. A nested container pushes its own slot, so
    // the names inside it cannot overwrite this one.
    keys_.back() = k;
    return true;
  }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t) override {
    JNode n;
    n.kind = JNode::Kind::kArray;
    return Open(std::move(n));
  }
  bool end_array() override { return Close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    // Keeps a message that an event has already set, since that one is more specific.
    if (error.empty()) error = ex.what();
    return false;
  }

 private:
  bool Number(std::string text) {
    JNode n;
    n.kind = JNode::Kind::kNumber;
    n.text = std::move(text);
    return Put(std::move(n));
  }
  // The one place where a finished value finds its home: the root when nothing is open, the end of
  // an open array, or the pending name of an open object. Assigning through the map is what lets a
  // later duplicate win.
  bool Put(JNode n) {
    if (stack_.empty()) {
      root = std::move(n);
      return true;
    }
    JNode& top = stack_.back();
    if (top.kind == JNode::Kind::kArray) {
      top.items.push_back(std::move(n));
    } else {
      top.members[keys_.back()] = std::move(n);
    }
    return true;
  }
  bool Open(JNode n) {
    stack_.push_back(std::move(n));
    // Arrays get a slot too, though they never use it, so that both stacks have the same depth and
    // Close can pop them together.
    keys_.emplace_back();
    return true;
  }
  bool Close() {
    JNode n = std::move(stack_.back());
    // The container must be off the stack before Put runs; otherwise it would be stored inside
    // itself instead of in its parent.
    stack_.pop_back();
    keys_.pop_back();
    return Put(std::move(n));
  }
  std::vector<JNode> stack_;
  std::vector<std::string> keys_;
};

const char* JSONKindName(JNode::Kind k) {
  switch (k) {
    case JNode::Kind::kNull: return "null";
    case JNode::Kind::kBool: return "bool";
    case JNode::Kind::kNumber: return "number";
    case JNode::Kind::kString: return "string";
    case JNode::Kind::kArray: return "array";
    case JNode::Kind::kObject: return "object";
  }
  return "";
}

// A number of a variable file as a text: its exact text when it has one,
// else at most 10 significant digits.
std::string HCLNumberText(const hcl::Number& n) {
  if (!n.exact.empty()) return n.exact;
  char buf[64];
  // Ten digits hide the rounding noise of binary fractions: 0.1 + 0.2 gives "0.3", and a third
  // gives "0.3333333333".
  std::snprintf(buf, sizeof(buf), "%.10g", n.f);
  return buf;
}

}  // namespace

// The order of the result matters, since values from later files replace earlier ones when
// combined: first the two fixed names, then the *.auto.* files sorted by name. Paths are built on
// work_dir, and subdirectories are not searched.
platform::Result<std::vector<std::string>> DiscoverVarsFiles(const std::string& work_dir) {
  std::vector<std::string> found;
  for (const char* name : {"terraform.tfvars", "terraform.tfvars.json"}) {
    std::string p = JoinPath(work_dir, name);
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) {
      found.push_back(p);
    } else if (errno != ENOENT) {
      return platform::fs::PathError("stat", p, errno);
    }
  }
  DIR* d = ::opendir(work_dir.c_str());
  if (!d) return platform::fs::PathError("open", work_dir, errno);
  std::vector<std::string> names;
  // readdir returns null both at the end and on failure, and only errno tells them apart, so it
  // must be cleared before the loop.
  errno = 0;
  while (struct dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (HasSuffix(n, ".auto.tfvars") || HasSuffix(n, ".auto.tfvars.json")) names.emplace_back(n);
  }
  // Saved before closedir, which may change errno.
  int err = errno;
  ::closedir(d);
  if (err != 0) return platform::fs::PathError("readdirent", work_dir, err);
  // readdir gives no fixed order; without sorting, the winner among files that set the same name
  // could differ between machines.
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) found.push_back(JoinPath(work_dir, n));
  return found;
}

// The order of the lists passed on is the order of precedence. With region set to "us" in a tfvars
// file, "eu" in the YAML file and "ap" on the command line, the result is "ap".
platform::Result<std::vector<VariableValue>> ParseUserVariableValues(const std::vector<std::string>& vars_files,
                                                                     const std::string& variables_file,
                                                                     const std::vector<std::string>& command_line) {
  ASSIGN_OR_RETURN(auto from_files, parseVariableValuesFromVarsFiles(vars_files));
  ASSIGN_OR_RETURN(auto from_yaml, parseVariableValuesFromFile(variables_file));
  ASSIGN_OR_RETURN(auto from_args, parseVariableValuesFromCommandLine(command_line));
  return combineVariableValues({from_files, from_yaml, from_args});
}

// Appends the values of each file in the order of paths. A name set in two files appears twice
// here, and combineVariableValues later keeps the last.
platform::Result<std::vector<VariableValue>> parseVariableValuesFromVarsFiles(const std::vector<std::string>& paths) {
  std::vector<VariableValue> out;
  for (const std::string& path : paths) {
    ASSIGN_OR_RETURN(std::string content, platform::fs::ReadFile(path));
    std::string_view last = path;
    // Looks at the last path component only, so a dot in a directory name does not count as an
    // extension. From "x.auto.tfvars.json" the last dot yields ".json"; a name without a dot
    // yields the empty text and is refused.
    if (size_t slash = last.rfind('/'); slash != std::string_view::npos) last.remove_prefix(slash + 1);
    size_t dot = last.rfind('.');
    std::string ext = dot == std::string_view::npos ? "" : std::string(last.substr(dot));
    platform::Result<std::vector<VariableValue>> values = std::vector<VariableValue>{};
    if (ext == ".json") {
      values = parseVariableValuesFromJSON(content);
      if (!values) return platform::Errorf("unable to parse JSON content: %w", values.error());
    } else if (ext == ".tfvars") {
      values = parseVariableValuesFromHCL(content);
      if (!values) return platform::Errorf("unable to parse HCL content: %w", values.error());
    } else {
      return platform::Errorf("unexpected tfvars format: %s", ext);
    }
    out.insert(out.end(), values->begin(), values->end());
  }
  return out;
}

platform::Result<std::vector<VariableValue>> parseVariableValuesFromHCL(std::string_view content) {
  auto [file, diags] = hcl::ParseConfig(content, "file.hcl");
  if (diags.HasErrors()) return diags.AsError();
  std::vector<hcl::Attribute> attrs;
  diags = hcl::JustAttributes(file.body, &attrs);
  if (diags.HasErrors()) return diags.AsError();
  // The map orders the result anyway; sorting here makes the error that is returned the one for
  // the first bad name when several values are bad.
  std::sort(attrs.begin(), attrs.end(),
            [](const hcl::Attribute& a, const hcl::Attribute& b) { return a.name < b.name; });
  std::map<std::string, std::string> values;
  for (const hcl::Attribute& a : attrs) {
    auto [v, d] = hcl::Evaluate(*a.expr);
    if (d.HasErrors()) return d.AsError();
    switch (v.kind()) {
      case hcl::Value::Kind::kString: values[a.name] = v.AsString(); break;
      case hcl::Value::Kind::kNumber: values[a.name] = HCLNumberText(v.AsNumber()); break;
      case hcl::Value::Kind::kTuple: {
        if (v.AsTuple().empty()) {
          // An empty tuple becomes the text null, whereas an empty array in a JSON file becomes
          // [].
          values[a.name] = "null";
          break;
        }
        std::string text = "[";
        for (size_t i = 0; i < v.AsTuple().size(); ++i) {
          const hcl::Value& item = v.AsTuple()[i];
          // Only lists of strings are taken: ["a","b"] becomes the text ["a","b"], while [1,2]
          // ends the parse with an error.
          if (item.kind() != hcl::Value::Kind::kString) {
            return platform::Errorf("unsupported tuple item type: %s ", item.String());
          }
          if (i) text.push_back(',');
          AppendJSONString(text, item.AsString());
        }
        values[a.name] = text + "]";
        break;
      }
      default: return platform::Errorf("unsupported value type (name: %s): %s", a.name, v.TypeName());
    }
  }
  return convertMapIntoVariableValues(values);
}

// A string value is stored without quotes and other kinds as their JSON text:
// {"size":2,"tags":["a"]} gives size the text 2 and tags the text ["a"]. A null becomes the text
// null.
platform::Result<std::vector<VariableValue>> parseVariableValuesFromJSON(std::string_view content) {
  TreeBuilder tb;
  // The last argument makes the reader strict, so anything but whitespace after the document is an
  // error.
  bool ok = nlohmann::json::sax_parse(content, &tb, nlohmann::json::input_format_t::json, true);
  if (!ok) return platform::New(tb.error.empty() ? "json: invalid document" : tb.error);
  if (tb.root.kind != JNode::Kind::kObject) {
    return platform::Errorf("json: cannot read %s as an object of variable values", JSONKindName(tb.root.kind));
  }
  std::map<std::string, std::string> values;
  for (const auto& [name, v] : tb.root.members) {
    if (v.kind == JNode::Kind::kString) {
      values[name] = v.text;
    } else if (v.kind == JNode::Kind::kBool) {
      values[name] = v.b ? "true" : "false";
    } else {
      std::string text;
      AppendJSON(text, v);
      values[name] = std::move(text);
    }
  }
  return convertMapIntoVariableValues(values);
}

std::vector<VariableValue> convertMapIntoVariableValues(const std::map<std::string, std::string>& m) {
  std::vector<VariableValue> out;
  out.reserve(m.size());
  for (const auto& [k, v] : m) out.push_back(VariableValue{k, v});  // std::map: byte order
  return out;
}

platform::Result<std::vector<VariableValue>> parseVariableValuesFromFile(const std::string& variables_file) {
  // An empty path means no file was named, which is not an error and adds no values.
  if (variables_file.empty()) return std::vector<VariableValue>{};
  ASSIGN_OR_RETURN(auto m, createVariablesMapFromFile(variables_file));
  return convertMapIntoVariableValues(m);
}

// Takes a flat mapping only. Scalars keep their text from the file, without conversion to numbers
// or bools: 010 stays "010" and yes stays "yes". Unlike in JSON files, a name set twice is an
// error.
platform::Result<std::map<std::string, std::string>> createVariablesMapFromFile(const std::string& variables_file) {
  ASSIGN_OR_RETURN(std::string content, platform::fs::ReadFile(variables_file));
  std::map<std::string, std::string> out;
  YAML::Node doc;
  try {
    doc = YAML::Load(content);
  } catch (const YAML::Exception& e) {
    // yaml-cpp counts lines from zero, hence the + 1 here and in the other messages.
    return platform::Errorf("yaml: line %d: %s", e.mark.line + 1, e.msg);
  }
  // An empty file, or one with only comments, loads as null and counts as no values.
  if (!doc.IsDefined() || doc.IsNull()) return out;
  if (!doc.IsMap()) {
    return platform::Errorf("yaml: line %d: the values file must hold a mapping of names to texts",
                            doc.Mark().line + 1);
  }
  try {
    for (auto it = doc.begin(); it != doc.end(); ++it) {
      // Copies: the iterator hands out a temporary pair.
      const YAML::Node k = it->first;
      const YAML::Node v = it->second;
      if (!k.IsScalar()) return platform::Errorf("yaml: line %d: a name must be a text", k.Mark().line + 1);
      const std::string name = k.Scalar();
      if (out.count(name)) return platform::Errorf("yaml: line %d: %q is set twice", k.Mark().line + 1, name);
      if (v.IsSequence() || v.IsMap()) {
        return platform::Errorf("yaml: line %d: the value of %q must be a text, not a %s", v.Mark().line + 1, name,
                                v.IsSequence() ? "list" : "mapping");
      }
      // "a:" and "a: ~" hold no value: the empty text.
      out[name] = v.IsScalar() ? v.Scalar() : "";
    }
  } catch (const YAML::Exception& e) {
    return platform::Errorf("yaml: line %d: %s", e.mark.line + 1, e.msg);
  }
  return out;
}

platform::Result<std::vector<VariableValue>> parseVariableValuesFromCommandLine(const std::vector<std::string>& texts) {
  std::vector<VariableValue> out;
  for (const std::string& t : texts) {
    size_t eq = t.find('=');
    if (eq == std::string::npos) return platform::Errorf("format key=value expected, but got %s", t);
    // Splits at the first '=', so the value may contain more of them: "a=b=c" gives a the value
    // "b=c", and "a=" gives it the empty text.
    out.push_back(VariableValue{t.substr(0, eq), t.substr(eq + 1)});
  }
  return out;
}

// Later lists overwrite earlier ones, and so do later entries within a list, so repeating a name
// on the command line keeps the last value. The result holds each name once, ordered by name and
// not by source.
std::vector<VariableValue> combineVariableValues(std::initializer_list<std::vector<VariableValue>> lists) {
  std::map<std::string, std::string> m;
  for (const auto& l : lists) {
    for (const auto& v : l) m[v.Name] = v.Value;
  }
  return convertMapIntoVariableValues(m);
}

}  // namespace vorlasdk

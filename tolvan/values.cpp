/*
 * Converts option values between text, YAML nodes and JSON. The generic functions probe a value
 * with dynamic_cast and take the first form that fits: its own conversion, then its plain data
 * (SetValueYAML goes by node kind instead), then String or Set. Custom readers of single values
 * mostly end in Set, so flags and files share one parser, while plain JSON readers store typed
 * data directly. Enum and EnumArray write through pointers to variables they do not own, which
 * must outlive them. What a failed Set leaves behind depends on the type: Duration falls back to
 * zero, Regexp and the choice types keep the old value.
 */
#include "tolvan/values.h"

#include <re2/re2.h>

#include "platform/base/hostport.h"
#include "platform/base/strconv.h"
#include "platform/base/strings.h"
#include "tolvan/csv.h"

namespace tolvan {

using platform::Errorf;

namespace detail {

// Sequences and mappings are named by kind whatever tag they carry; a scalar without a tag counts
// as a string.
std::string KindTag(const yaml::Node& n) {
  switch (n.kind) {
    case yaml::Kind::kSequence: return "!!seq";
    case yaml::Kind::kMapping: return "!!map";
    case yaml::Kind::kDocument: return "document";
    case yaml::Kind::kAlias: return "alias";
    default: return n.tag.empty() ? "!!str" : n.tag;
  }
}

Error YAMLTypeError(const yaml::Node& n, std::string_view into) {
  std::string what = KindTag(n);
  if (n.kind == yaml::Kind::kScalar) what += " `" + n.value + "`";
  // The position is left out when the node carries no line number above zero.
  if (n.line > 0) return Errorf("line %d: cannot unmarshal %s into %s", n.line, what, into);
  return Errorf("cannot unmarshal %s into %s", what, into);
}

Error JSONTypeError(const Json& j, std::string_view into) {
  return Errorf("json: cannot unmarshal %s into value of type %s", j.type_name(), into);
}

}  // namespace detail

namespace {

// Writes the output only on success. JSON null is not a string, so callers for which null means
// "leave as is" must test for it first.
Error NeedString(const Json& j, std::string_view type, std::string* out) {
  if (!j.is_string()) return detail::JSONTypeError(j, type);
  *out = j.get<std::string>();
  return nullptr;
}

}  // namespace

// --- generic rules ---------------------------------------------------------

Result<Json> ValueJSON(const Value* v) {
  if (v == nullptr) return Json();
  if (auto* m = dynamic_cast<const JSONMarshaler*>(v)) return m->MarshalJSON();
  if (auto* p = dynamic_cast<const PlainData*>(v)) return p->PlainJSON();
  // EnumArray ends up here, having neither interface: its list is written as one JSON string
  // holding a CSV record.
  return Json(v->String());
}

Error SetValueJSON(Value* v, const Json& j) {
  if (v == nullptr) return platform::New("json: no value to decode into");
  // The order matters for a type with both interfaces: Discard is read through UnmarshalJSON, not
  // FromPlainJSON.
  if (auto* u = dynamic_cast<JSONUnmarshaler*>(v)) return u->UnmarshalJSON(j);
  if (auto* p = dynamic_cast<PlainData*>(v)) return p->FromPlainJSON(j);
  if (j.is_null()) return nullptr;
  if (!j.is_string()) return detail::JSONTypeError(j, v->Type());
  return v->Set(j.get<std::string>());
}

Result<yaml::Node> ValueYAML(const Value* v) {
  if (v == nullptr) return yaml::Node::Null();
  if (auto* m = dynamic_cast<const YAMLMarshaler*>(v)) return m->MarshalYAML();
  if (auto* p = dynamic_cast<const PlainData*>(v)) return p->PlainYAML();
  return yaml::Node::Scalar(v->String());
}

Error SetValueYAML(Value* v, const yaml::Node& node) {
  // Casting a null pointer gives null, so a missing value falls through to the switch, where
  // scalars and sequences are ignored but a mapping is still an error.
  if (auto* u = dynamic_cast<YAMLUnmarshaler*>(v)) return u->UnmarshalYAML(node);
  switch (node.kind) {
    case yaml::Kind::kScalar:
      if (v == nullptr) return nullptr;
      // A null scalar reaches Set as empty text, not as its spelling such as "~"; a Bool then
      // becomes false and a StringArray is emptied.
      return v->Set(node.IsNull() ? std::string_view() : std::string_view(node.value));
    case yaml::Kind::kSequence: {
      if (v == nullptr) return nullptr;
      // Tested before the list cast, so an empty sequence also reaches values that are not lists:
      // a StringValue becomes empty.
      if (node.children.empty()) return v->Set("");
      auto* list = dynamic_cast<SliceValue*>(v);
      if (list == nullptr) return detail::YAMLTypeError(node, v->Type());
      // Items are gathered before Replace, so a nested list or mapping fails with the old list
      // intact. Scalars give their text whatever their tag: [1, true] becomes "1" and "true".
      std::vector<std::string> items;
      for (const yaml::Node& c : node.children) {
        if (c.kind != yaml::Kind::kScalar) return detail::YAMLTypeError(c, "string");
        items.push_back(c.IsNull() ? std::string() : c.value);
      }
      return list->Replace(items);
    }
    case yaml::Kind::kMapping:
      return platform::New("mapping nodes are only supported for values that read YAML themselves");
    // Document and alias nodes land here; nothing is unwrapped or followed, so the caller must
    // pass the content node itself.
    default: return Errorf("unexpected node kind %v", static_cast<int>(node.kind));
  }
}

// --- Int64 -----------------------------------------------------------------

Error Int64::Set(std::string_view text) { return platform::ParseInt64(text, &v_); }

std::string Int64::String() const { return std::to_string(v_); }

yaml::Node Int64::PlainYAML() const { return yaml::Node::Scalar(String(), "!!int"); }

Error Int64::FromPlainJSON(const Json& j) {
  if (j.is_null()) return nullptr;
  // The JSON library counts 5.0 as a float, so it is refused, and so is the string "5".
  if (!j.is_number_integer()) return detail::JSONTypeError(j, "int64");
  v_ = j.get<int64_t>();
  return nullptr;
}

// --- Bool ------------------------------------------------------------------

Error Bool::Set(std::string_view text) {
  // SetValueYAML passes empty text for a null scalar or an empty sequence, so both mean false
  // here.
  if (text.empty()) {
    v_ = false;
    return nullptr;
  }
  return platform::ParseBool(text, &v_);
}

Error Bool::FromPlainJSON(const Json& j) {
  if (j.is_null()) return nullptr;
  if (!j.is_boolean()) return detail::JSONTypeError(j, "bool");
  v_ = j.get<bool>();
  return nullptr;
}

// --- String, YAMLConfigPath ------------------------------------------------

Error StringValue::FromPlainJSON(const Json& j) {
  if (j.is_null()) return nullptr;
  return NeedString(j, "string", &v_);
}

Error YAMLConfigPath::FromPlainJSON(const Json& j) {
  if (j.is_null()) return nullptr;
  return NeedString(j, "string", &v_);
}

// --- StringArray -----------------------------------------------------------

Error StringArray::Set(std::string_view text) {
  if (text.empty()) {
    v_.clear();
    return nullptr;
  }
  ASSIGN_OR_RETURN(std::vector<std::string> fields, ReadCSVRecord(text));
  // Repeated calls add up: "a,b" and then "c" leave a, b, c. An unreadable record returns before
  // this line and adds nothing.
  v_.insert(v_.end(), fields.begin(), fields.end());
  return nullptr;
}

std::string StringArray::String() const { return WriteCSVRecord(v_); }

// Takes the text as one item without CSV parsing, so "a,b" adds a single element.
Error StringArray::Append(std::string_view text) {
  v_.emplace_back(text);
  return nullptr;
}

Error StringArray::Replace(const std::vector<std::string>& items) {
  v_ = items;
  return nullptr;
}

yaml::Node StringArray::PlainYAML() const {
  yaml::Node seq = yaml::Node::Sequence();
  // Block style has no way to show a sequence without items; flow style gives [].
  if (v_.empty()) seq.style = yaml::Style::kFlow;
  for (const auto& s : v_) seq.children.push_back(yaml::Node::Scalar(s));
  return seq;
}

Json StringArray::PlainJSON() const {
  // An empty list is written as null, which FromPlainJSON reads back as an empty list.
  if (v_.empty()) return nullptr;
  return v_;
}

// Unlike the scalar types, null clears the value here. A null element becomes empty text, so ["a",
// null] gives "a" and "". The codec builds a new list first, so a bad element leaves the old one.
Error StringArray::FromPlainJSON(const Json& j) { return StructCodec<std::vector<std::string>>::FromJSON(j, &v_); }

// --- Duration --------------------------------------------------------------

Error Duration::Set(std::string_view text) {
  Result<int64_t> d = platform::ParseDuration(text);
  if (!d) {
    // A failed parse discards the previous duration; a caller that needs it must save it first.
    v_ = 0;
    return d.error();
  }
  v_ = *d;
  return nullptr;
}

Error Duration::UnmarshalYAML(const yaml::Node& node) {
  // Having its own reader, this type bypasses the kind rules of SetValueYAML, so even an empty
  // sequence is an error.
  if (node.kind != yaml::Kind::kScalar) return detail::YAMLTypeError(node, "duration");
  return Set(node.value);
}

Error Duration::FromPlainJSON(const Json& j) {
  if (j.is_null()) return nullptr;
  if (!j.is_number_integer()) return detail::JSONTypeError(j, "time.Duration");
  // Plain JSON carries nanoseconds, not the text form: 1500000000 is one and a half seconds.
  v_ = j.get<int64_t>();
  return nullptr;
}

// --- URL -------------------------------------------------------------------

Error URL::Set(std::string_view text) {
  ASSIGN_OR_RETURN(u_, platform::http::URL::Parse(text));
  return nullptr;
}

Error URL::UnmarshalYAML(const yaml::Node& node) {
  if (node.kind != yaml::Kind::kScalar) return detail::YAMLTypeError(node, "url");
  return Set(node.value);
}

Error URL::UnmarshalJSON(const Json& j) {
  std::string s;
  // There is no null test before this call, so JSON null is an error for a URL rather than "leave
  // as is".
  RETURN_IF_ERROR(NeedString(j, "string", &s));
  return Set(s);
}

// --- HostPort --------------------------------------------------------------

Error HostPort::Set(std::string_view text) {
  if (text.empty()) return platform::New("must not be empty");
  return platform::SplitHostPort(text, &host, &port);
}

std::string HostPort::String() const {
  if (host.empty() && port.empty()) return "";
  return platform::JoinHostPort(host, port);
}

Error HostPort::UnmarshalYAML(const yaml::Node& node) {
  if (node.kind != yaml::Kind::kScalar) return detail::YAMLTypeError(node, "host:port");
  // Null and empty scalars both reach Set as empty text and are refused, unlike the empty string
  // in JSON.
  return Set(node.IsNull() ? std::string() : node.value);
}

Error HostPort::UnmarshalJSON(const Json& j) {
  std::string s;
  RETURN_IF_ERROR(NeedString(j, "string", &s));
  // Handled ahead of Set, which refuses empty text, so that the JSON written for an unset value
  // can be read back.
  if (s.empty()) {
    host.clear();
    port.clear();
    return nullptr;
  }
  return Set(s);
}

// --- Enum, EnumArray -------------------------------------------------------

namespace {

std::string ChoiceList(const std::vector<std::string>& choices) { return "[" + platform::Join(choices, " ") + "]"; }

// With an empty choice list nothing matches, so each check against it fails.
bool IsChoice(const std::vector<std::string>& choices, std::string_view text) {
  for (const auto& c : choices) {
    if (platform::EqualFoldAscii(c, text)) return true;
  }
  return false;
}

Error InvalidChoice(std::string_view text, const std::vector<std::string>& choices) {
  return Errorf("invalid choice: %s, should be one of %s", text, ChoiceList(choices));
}

}  // namespace

Enum EnumOf(std::string* value, std::vector<std::string> choices) { return Enum(value, std::move(choices)); }

Error Enum::Set(std::string_view text) {
  // Empty text gets no special treatment: it is refused unless it is itself a choice, and so is a
  // YAML null. Since the given spelling is stored, readers of the variable must compare ignoring
  // case.
  if (!IsChoice(choices_, text)) return InvalidChoice(text, choices_);
  *value_ = std::string(text);
  return nullptr;
}

// A backslash precedes each bar: choices a and b give enum[a\|b].
std::string Enum::Type() const { return "enum[" + platform::Join(choices_, "\\|") + "]"; }

Error Enum::UnmarshalYAML(const yaml::Node& node) {
  if (node.kind != yaml::Kind::kScalar) return detail::YAMLTypeError(node, "string");
  return Set(node.IsNull() ? std::string() : node.value);
}

Json Enum::PlainJSON() const {
  Json j = Json::object();
  j["Choices"] = choices_.empty() ? Json(nullptr) : Json(choices_);
  j["Value"] = *value_;
  return j;
}

Error Enum::FromPlainJSON(const Json& j) {
  if (j.is_null()) return nullptr;
  if (!j.is_object()) return detail::JSONTypeError(j, "tolvan.Enum");
  // The choices are the program's, not the document's: only the value is
  // taken, and it must be one of them.
  auto it = j.find("Value");
  // A missing or null "Value" leaves the variable as it was, without checking what it holds.
  if (it == j.end() || it->is_null()) return nullptr;
  std::string v;
  RETURN_IF_ERROR(NeedString(*it, "string", &v));
  return Set(v);
}

Error EnumArray::Check(std::string_view text) const {
  if (!IsChoice(choices_, text)) return InvalidChoice(text, choices_);
  return nullptr;
}

Error EnumArray::Set(std::string_view text) {
  if (text.empty()) {
    // Clearing skips the check, so empty text need not be a choice here, whereas Append checks it
    // like any other text.
    value_->clear();
    return nullptr;
  }
  ASSIGN_OR_RETURN(std::vector<std::string> fields, ReadCSVRecord(text));
  // The whole record is checked before the insert: with choices a and b, "a,x" fails at x and a is
  // not added.
  for (const auto& f : fields) RETURN_IF_ERROR(Check(f));
  value_->insert(value_->end(), fields.begin(), fields.end());
  return nullptr;
}

std::string EnumArray::String() const { return WriteCSVRecord(*value_); }

std::string EnumArray::Type() const { return "enum-array[" + platform::Join(choices_, "\\|") + "]"; }

Error EnumArray::Append(std::string_view text) {
  RETURN_IF_ERROR(Check(text));
  value_->emplace_back(text);
  return nullptr;
}

Error EnumArray::Replace(const std::vector<std::string>& items) {
  // Checked in full before the assignment, so one bad item leaves the old list in place.
  for (const auto& i : items) RETURN_IF_ERROR(Check(i));
  *value_ = items;
  return nullptr;
}

// --- Regexp ----------------------------------------------------------------

Regexp::Regexp() = default;
Regexp::~Regexp() = default;
// Copies share one compiled pattern. A later Set on either copy swaps only its own pointer, so the
// other keeps its pattern.
Regexp::Regexp(const Regexp&) = default;
Regexp& Regexp::operator=(const Regexp&) = default;

Error Regexp::Set(std::string_view text) {
  RE2::Options opts;
  opts.set_log_errors(false);  // the error comes back as a value
  // The length is passed because a string_view need not end in a null byte. Compiling into a fresh
  // object lets the pattern and its source text change together, and only after ok().
  auto re = std::make_shared<const RE2>(re2::StringPiece(text.data(), text.size()), opts);
  if (!re->ok()) return Errorf("invalid regex expression: %s", re->error());
  re_ = std::move(re);
  src_ = std::string(text);
  return nullptr;
}

Error Regexp::UnmarshalYAML(const yaml::Node& node) {
  if (node.kind != yaml::Kind::kScalar) return detail::YAMLTypeError(node, "regexp");
  // A null scalar compiles the empty pattern, which matches any input; Value() is then non-null,
  // unlike for a value never set.
  return Set(node.IsNull() ? std::string() : node.value);
}

Error Regexp::UnmarshalJSON(const Json& j) {
  std::string s;
  RETURN_IF_ERROR(NeedString(j, "string", &s));
  return Set(s);
}

// --- discard ---------------------------------------------------------------

namespace {

class Discard final : public Value, public JSONUnmarshaler, public PlainData {
 public:
  Error Set(std::string_view) override { return nullptr; }
  std::string String() const override { return ""; }
  std::string Type() const override { return "discard"; }
  Error UnmarshalJSON(const Json&) override { return nullptr; }
  yaml::Node PlainYAML() const override { return yaml::Node::Mapping(); }
  Json PlainJSON() const override { return Json::object(); }
  Error FromPlainJSON(const Json&) override { return nullptr; }
};

}  // namespace

Value* DiscardValue() {
  // One object can serve all callers because its methods store nothing.
  static Discard d;
  return &d;
}

// --- codecs ----------------------------------------------------------------

Error StructCodec<platform::UUID>::FromYAML(const yaml::Node& n, platform::UUID* out) {
  if (n.kind != yaml::Kind::kScalar) return detail::YAMLTypeError(n, Name());
  // The tag is not looked at; the text alone decides, and the output is assigned only when it
  // parses.
  ASSIGN_OR_RETURN(*out, platform::UUID::Parse(n.value));
  return nullptr;
}

Error StructCodec<platform::UUID>::FromJSON(const Json& j, platform::UUID* out) {
  std::string s;
  RETURN_IF_ERROR(NeedString(j, Name(), &s));
  ASSIGN_OR_RETURN(*out, platform::UUID::Parse(s));
  return nullptr;
}

Error StructCodec<int64_t>::FromYAML(const yaml::Node& n, int64_t* out) {
  // Stricter than the Int64 option: a scalar tagged !!str is refused even if its text is digits,
  // while SetValueYAML hands an Int64 the text whatever its tag.
  if (n.kind != yaml::Kind::kScalar || n.tag != "!!int") return detail::YAMLTypeError(n, Name());
  return platform::ParseInt64(n.value, out);
}

Error StructCodec<int64_t>::FromJSON(const Json& j, int64_t* out) {
  // Null is refused too, so a list such as [1, null] fails as a whole.
  if (!j.is_number_integer()) return detail::JSONTypeError(j, Name());
  *out = j.get<int64_t>();
  return nullptr;
}

Error StructCodec<bool>::FromYAML(const yaml::Node& n, bool* out) {
  // The tag must already say boolean; a scalar tagged as a string is refused even when its text is
  // "true".
  if (n.kind != yaml::Kind::kScalar || n.tag != "!!bool") return detail::YAMLTypeError(n, Name());
  return platform::ParseBool(n.value, out);
}

Error StructCodec<bool>::FromJSON(const Json& j, bool* out) {
  if (!j.is_boolean()) return detail::JSONTypeError(j, Name());
  *out = j.get<bool>();
  return nullptr;
}

}  // namespace tolvan

/*
 * Models Terraform's types and values as handles to shared representations that are not changed
 * once built, so an edit makes new containers along its path and shares the rest. Equality leans
 * on canonical forms: numbers are normalised and sets are sorted when they are made. Paths address
 * parts of a value: ValueAt and ReplaceAt follow one step by step, Transform rebuilds a tree from
 * the leaves up, Walk visits it from the root down, and CheckConforms holds it against a type.
 * Failures come back as Result or Error.
 */
#include "platform/tfplugin/value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "platform/base/format.h"
#include "platform/base/utf8.h"

namespace platform::tfplugin {

// ---- Type ----

struct Type::Rep {
  // The kind decides which container below is filled; the others stay empty.
  Kind kind = Kind::kDynamic;
  // A vector, because Type is still incomplete at this point and cannot be a direct member of its
  // own representation.
  std::vector<Type> element;  // one entry for list, set, map
  std::map<std::string, Type> attributes;
  std::vector<Type> tuple;
};

namespace {
std::shared_ptr<const Type::Rep> PrimitiveRep(Type::Kind k) {
  auto r = std::make_shared<Type::Rep>();
  r->kind = k;
  return r;
}
const std::map<std::string, Type>& EmptyAttributes() {
  // Allocated once and not destroyed, so references to it stay valid even while other static
  // objects are torn down at exit. The other function statics here follow the same pattern.
  static const auto* m = new std::map<std::string, Type>();
  return *m;
}
const std::vector<Type>& EmptyTypes() {
  static const auto* v = new std::vector<Type>();
  return *v;
}
}  // namespace

Type::Type() : Type(Dynamic()) {}

// Calls share one representation, so comparing two string types ends at the pointer check in
// operator==.
Type Type::String() {
  static const auto* r = new std::shared_ptr<const Rep>(PrimitiveRep(Kind::kString));
  return Type(*r);
}
Type Type::Number() {
  static const auto* r = new std::shared_ptr<const Rep>(PrimitiveRep(Kind::kNumber));
  return Type(*r);
}
Type Type::Bool() {
  static const auto* r = new std::shared_ptr<const Rep>(PrimitiveRep(Kind::kBool));
  return Type(*r);
}
Type Type::Dynamic() {
  static const auto* r = new std::shared_ptr<const Rep>(PrimitiveRep(Kind::kDynamic));
  return Type(*r);
}

namespace {
Type::Rep CollectionRep(Type::Kind k, Type element) {
  Type::Rep r;
  r.kind = k;
  r.element.push_back(std::move(element));
  return r;
}
}  // namespace

Type Type::List(Type element) {
  return Type(std::make_shared<const Rep>(CollectionRep(Kind::kList, std::move(element))));
}
Type Type::Set(Type element) {
  return Type(std::make_shared<const Rep>(CollectionRep(Kind::kSet, std::move(element))));
}
Type Type::Map(Type element) {
  return Type(std::make_shared<const Rep>(CollectionRep(Kind::kMap, std::move(element))));
}
Type Type::Object(std::map<std::string, Type> attributes) {
  auto r = std::make_shared<Rep>();
  r->kind = Kind::kObject;
  r->attributes = std::move(attributes);
  return Type(std::move(r));
}
Type Type::Tuple(std::vector<Type> elements) {
  auto r = std::make_shared<Rep>();
  r->kind = Kind::kTuple;
  r->tuple = std::move(elements);
  return Type(std::move(r));
}

Type::Kind Type::kind() const { return r_->kind; }
bool Type::IsPrimitive() const {
  return r_->kind == Kind::kString || r_->kind == Kind::kNumber || r_->kind == Kind::kBool;
}
bool Type::IsCollection() const { return r_->kind == Kind::kList || r_->kind == Kind::kSet || r_->kind == Kind::kMap; }
// A type without an element, such as an object or a string, answers dynamic, so callers need no
// kind check before recursing. The reference lives as long as the representation that owns it.
const Type& Type::Element() const {
  if (r_->element.empty()) {
    static const auto* dyn = new Type(Type::Dynamic());
    return *dyn;
  }
  return r_->element[0];
}
// Other kinds give a shared empty map. It is the same map at each call, which lets StepType
// compare iterators from separate calls.
const std::map<std::string, Type>& Type::Attributes() const {
  return r_->kind == Kind::kObject ? r_->attributes : EmptyAttributes();
}
const std::vector<Type>& Type::TupleElements() const { return r_->kind == Kind::kTuple ? r_->tuple : EmptyTypes(); }

// Structural comparison: the shared pointer settles the common case, then the kinds must match,
// then the parts are compared recursively. Objects need the same attribute names as well as the
// same types.
bool operator==(const Type& a, const Type& b) {
  if (a.r_ == b.r_) return true;
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Type::Kind::kList:
    case Type::Kind::kSet:
    case Type::Kind::kMap: return a.Element() == b.Element();
    case Type::Kind::kObject: return a.Attributes() == b.Attributes();
    case Type::Kind::kTuple: return a.TupleElements() == b.TupleElements();
    default: return true;
  }
}

namespace {
// Writes Terraform's type notation: a plain name for simple types, a pair for the rest. A list of
// strings becomes ["list","string"], an object with a number `n` becomes
// ["object",{"n":"number"}].
nlohmann::json TypeToJSON(const Type& t) {
  switch (t.kind()) {
    case Type::Kind::kString: return "string";
    case Type::Kind::kNumber: return "number";
    case Type::Kind::kBool: return "bool";
    case Type::Kind::kDynamic: return "dynamic";
    case Type::Kind::kList: return nlohmann::json::array({"list", TypeToJSON(t.Element())});
    case Type::Kind::kSet: return nlohmann::json::array({"set", TypeToJSON(t.Element())});
    case Type::Kind::kMap: return nlohmann::json::array({"map", TypeToJSON(t.Element())});
    case Type::Kind::kObject: {
      // Starting from an explicit object makes an object type without attributes come out as {}
      // and not as null; the tuple case does the same with an empty array.
      nlohmann::json attrs = nlohmann::json::object();
      for (const auto& [name, at] : t.Attributes()) attrs[name] = TypeToJSON(at);
      return nlohmann::json::array({"object", attrs});
    }
    case Type::Kind::kTuple: {
      nlohmann::json elems = nlohmann::json::array();
      for (const auto& et : t.TupleElements()) elems.push_back(TypeToJSON(et));
      return nlohmann::json::array({"tuple", elems});
    }
  }
  return "dynamic";
}

// Inverse of TypeToJSON. `depth` counts the enclosing types and bounds the recursion, so deeply
// nested input gives an error instead of exhausting the stack.
Result<Type> TypeFromJSON(const nlohmann::json& j, int depth) {
  if (depth > 256) return New("type notation nested too deeply");
  if (j.is_string()) {
    const auto& s = j.get_ref<const std::string&>();
    if (s == "string") return Type::String();
    if (s == "number") return Type::Number();
    if (s == "bool") return Type::Bool();
    if (s == "dynamic") return Type::Dynamic();
    return Errorf("invalid primitive type name %q", s);
  }
  // The checks on shape come before the typed accesses below, since the JSON library throws on a
  // mismatched type.
  if (!j.is_array() || j.size() != 2 || !j[0].is_string()) {
    return New("invalid type notation: want a type name or a [kind, argument] pair");
  }
  const auto& kind = j[0].get_ref<const std::string&>();
  if (kind == "list" || kind == "set" || kind == "map") {
    ASSIGN_OR_RETURN(Type et, TypeFromJSON(j[1], depth + 1));
    if (kind == "list") return Type::List(et);
    if (kind == "set") return Type::Set(et);
    return Type::Map(et);
  }
  if (kind == "object") {
    if (!j[1].is_object()) return New("object type needs an object of attribute types");
    std::map<std::string, Type> attrs;
    for (auto it = j[1].begin(); it != j[1].end(); ++it) {
      ASSIGN_OR_RETURN(Type at, TypeFromJSON(it.value(), depth + 1));
      attrs.emplace(it.key(), at);
    }
    return Type::Object(std::move(attrs));
  }
  if (kind == "tuple") {
    if (!j[1].is_array()) return New("tuple type needs an array of element types");
    std::vector<Type> elems;
    for (const auto& e : j[1]) {
      ASSIGN_OR_RETURN(Type et, TypeFromJSON(e, depth + 1));
      elems.push_back(et);
    }
    return Type::Tuple(std::move(elems));
  }
  return Errorf("invalid complex type kind %q", kind);
}
}  // namespace

std::string Type::ToJSON() const { return TypeToJSON(*this).dump(); }

Result<Type> Type::FromJSON(std::string_view json) {
  // With exceptions off, bad input yields a discarded value, which the next line turns into an
  // error.
  nlohmann::json j = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return New("invalid type notation: not JSON");
  return TypeFromJSON(j, 0);
}

// Meant for messages: collections name their element, as in "list of map of string", while objects
// and tuples stay short. Different object types therefore share a name, so do not compare types by
// it.
std::string Type::FriendlyName() const {
  switch (kind()) {
    case Kind::kString: return "string";
    case Kind::kNumber: return "number";
    case Kind::kBool: return "bool";
    case Kind::kDynamic: return "dynamic";
    case Kind::kList: return "list of " + Element().FriendlyName();
    case Kind::kSet: return "set of " + Element().FriendlyName();
    case Kind::kMap: return "map of " + Element().FriendlyName();
    case Kind::kObject: return "object";
    case Kind::kTuple: return "tuple";
  }
  return "dynamic";
}

// ---- Value ----

struct Value::Rep {
  enum class State { kNull, kUnknown, kKnown };
  Type type;
  // For null and unknown values the payload fields below keep their defaults; accessors and
  // equality count on that.
  State state = State::kNull;
  std::string text;  // string contents or normalised number text
  bool b = false;
  std::vector<Value> elements;           // list, set, tuple
  std::map<std::string, Value> members;  // map elements, object attributes
};

namespace {
using State = Value::Rep::State;

const std::vector<Value>& EmptyValues() {
  static const auto* v = new std::vector<Value>();
  return *v;
}
const std::map<std::string, Value>& EmptyMembers() {
  static const auto* m = new std::map<std::string, Value>();
  return *m;
}
const std::string& EmptyString() {
  static const auto* s = new std::string();
  return *s;
}

// Normalises decimal text: optional sign, digits with an optional fraction,
// optional exponent. The result has no exponent, no leading zeros in the
// integer part and no trailing zeros in the fraction; zero is "0".
Result<std::string> NormalizeDecimal(std::string_view s) {
  size_t i = 0;
  bool neg = false;
  // The sign is remembered but not written yet, so that "-0" can still end as "0".
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  std::string digits;
  size_t int_digits = 0, frac_digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') digits += s[i++], ++int_digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') digits += s[i++], ++frac_digits;
  }
  // At least one digit is needed on either side of the point: ".5" and "5." pass, "." and "-" do
  // not.
  if (digits.empty()) return Errorf("invalid number %q", s);
  // From here the number is `digits` times ten to the power `exp`. "-012.50e1" starts as 01250
  // with exponent -2, and the written exponent makes it -1.
  int64_t exp = -static_cast<int64_t>(frac_digits);
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool eneg = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) eneg = s[i++] == '-';
    if (i == s.size()) return Errorf("invalid number %q", s);
    int64_t e = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      e = e * 10 + (s[i++] - '0');
      // Checked after each digit, so `e` cannot overflow however long the exponent is.
      if (e > 100000) return Errorf("number %q is out of range", s);
    }
    exp += eneg ? -e : e;
  }
  if (i != s.size()) return Errorf("invalid number %q", s);
  size_t lead = digits.find_first_not_of('0');
  // All digits are zero, so sign and exponent no longer matter.
  if (lead == std::string::npos) return std::string("0");
  digits.erase(0, lead);
  // Moves trailing zeros into the exponent. The example above goes from 1250 and -1 to 125 and 0,
  // which prints as "-125". The loop ends because a nonzero digit is known to remain.
  while (digits.back() == '0') {
    digits.pop_back();
    ++exp;
  }
  // Bounds the zeros written below; without it a short text could ask for a huge string.
  if (exp > 100000 || exp < -100000) return Errorf("number %q is out of range", s);
  std::string out = neg ? "-" : "";
  if (exp >= 0) {
    out += digits;
    out.append(static_cast<size_t>(exp), '0');
  } else {
    // Number of digits before the point. "12.50" has digits 125 and exponent -1, so point is 2 and
    // gives "12.5". "0.00120" has digits 12 and exponent -4, so point is -2 and two zeros follow
    // "0.", giving "0.0012".
    int64_t point = static_cast<int64_t>(digits.size()) + exp;
    if (point > 0) {
      out += digits.substr(0, point);
      out += '.';
      out += digits.substr(point);
    } else {
      out += "0.";
      out.append(static_cast<size_t>(-point), '0');
      out += digits;
    }
  }
  return out;
}

// Dumping a string that is not valid UTF-8 makes the JSON library throw, so such text is repaired
// first.
std::string Quote(const std::string& s) { return nlohmann::json(ValidUTF8(s) ? s : ToValidUTF8(s)).dump(); }
}  // namespace

Value::Value() : Value(Null(Type::Dynamic())) {}

Value Value::Null(Type type) {
  auto r = std::make_shared<Rep>();
  r->type = std::move(type);
  r->state = State::kNull;
  return Value(std::move(r));
}
// An unknown still carries its type, so plans can be type-checked before the value exists.
Value Value::Unknown(Type type) {
  auto r = std::make_shared<Rep>();
  r->type = std::move(type);
  r->state = State::kUnknown;
  return Value(std::move(r));
}
Value Value::String(std::string s) {
  auto r = std::make_shared<Rep>();
  r->type = Type::String();
  r->state = State::kKnown;
  r->text = std::move(s);
  return Value(std::move(r));
}
Value Value::Bool(bool b) {
  auto r = std::make_shared<Rep>();
  r->type = Type::Bool();
  r->state = State::kKnown;
  r->b = b;
  return Value(std::move(r));
}
Value Value::Int(int64_t n) {
  auto r = std::make_shared<Rep>();
  r->type = Type::Number();
  r->state = State::kKnown;
  // The decimal text of an integer is already in normal form, so it can skip NormalizeDecimal.
  r->text = std::to_string(n);
  return Value(std::move(r));
}
// Infinities and NaN have no decimal text and become a null number.
Value Value::Double(double d) {
  if (!std::isfinite(d)) return Null(Type::Number());
  char buf[64];
  // Writes the shortest text that reads back as the same double. It may use an exponent, which
  // Number expands: 1e+30 becomes a 1 followed by thirty zeros.
  auto res = std::to_chars(buf, buf + sizeof buf, d);
  auto v = Number(std::string_view(buf, res.ptr - buf));
  return v ? *v : Null(Type::Number());
}
Result<Value> Value::Number(std::string_view text) {
  ASSIGN_OR_RETURN(std::string norm, NormalizeDecimal(text));
  auto r = std::make_shared<Rep>();
  r->type = Type::Number();
  r->state = State::kKnown;
  r->text = std::move(norm);
  return Value(std::move(r));
}
// The elements are stored as given and not compared with the element type; CheckConforms does that
// check.
Value Value::List(Type element, std::vector<Value> elements) {
  auto r = std::make_shared<Rep>();
  r->type = Type::List(std::move(element));
  r->state = State::kKnown;
  r->elements = std::move(elements);
  return Value(std::move(r));
}
Value Value::Set(Type element, std::vector<Value> elements) {
  // A stable canonical order makes equal sets compare equal element-wise.
  std::vector<std::pair<std::string, Value>> keyed;
  keyed.reserve(elements.size());
  // std::move only casts here; the element is moved from inside emplace_back, after DebugString
  // has already produced the key.
  for (auto& e : elements) keyed.emplace_back(e.DebugString(), std::move(e));
  // The duplicate test below looks at the last kept element alone, so it needs this order. The
  // strings b, a, b sort to a, b, b and end as a, b. The order is textual, so 10 comes before 9.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  auto r = std::make_shared<Rep>();
  for (auto& [key, e] : keyed) {
    // Unknown elements stay distinct: each may turn out to be any value.
    if (!r->elements.empty() && e.IsWhollyKnown() && r->elements.back() == e) continue;
    r->elements.push_back(std::move(e));
  }
  r->type = Type::Set(std::move(element));
  r->state = State::kKnown;
  return Value(std::move(r));
}
Value Value::Map(Type element, std::map<std::string, Value> elements) {
  auto r = std::make_shared<Rep>();
  r->type = Type::Map(std::move(element));
  r->state = State::kKnown;
  r->members = std::move(elements);
  return Value(std::move(r));
}
// The object's type comes from its values, so putting a value of another type under a name changes
// the type of the whole object. Nulls and unknowns must carry the intended type.
Value Value::Object(std::map<std::string, Value> attributes) {
  std::map<std::string, Type> types;
  for (const auto& [name, v] : attributes) types.emplace(name, v.type());
  auto r = std::make_shared<Rep>();
  r->type = Type::Object(std::move(types));
  r->state = State::kKnown;
  r->members = std::move(attributes);
  return Value(std::move(r));
}
Value Value::Tuple(std::vector<Value> elements) {
  std::vector<Type> types;
  for (const auto& v : elements) types.push_back(v.type());
  auto r = std::make_shared<Rep>();
  r->type = Type::Tuple(std::move(types));
  r->state = State::kKnown;
  r->elements = std::move(elements);
  return Value(std::move(r));
}

const Type& Value::type() const { return r_->type; }
bool Value::IsNull() const { return r_->state == State::kNull; }
bool Value::IsUnknown() const { return r_->state == State::kUnknown; }
// Looks through all nesting levels. A null counts as known.
bool Value::IsWhollyKnown() const {
  if (IsUnknown()) return false;
  for (const auto& e : r_->elements)
    if (!e.IsWhollyKnown()) return false;
  for (const auto& [k, e] : r_->members)
    if (!e.IsWhollyKnown()) return false;
  return true;
}

// Null and unknown strings read as "", as do values of other types, so check the state first where
// the difference matters.
const std::string& Value::AsString() const { return r_->type.kind() == Type::Kind::kString ? r_->text : EmptyString(); }
bool Value::AsBool() const { return r_->b; }
const std::string& Value::NumberText() const {
  return r_->type.kind() == Type::Kind::kNumber ? r_->text : EmptyString();
}
Result<int64_t> Value::AsInt64() const {
  if (r_->type.kind() != Type::Kind::kNumber || r_->state != State::kKnown) {
    return New("value is not a known number");
  }
  const std::string& t = r_->text;
  // Normalised text has a point only if there is a real fraction: 5.0 is stored as "5" and passes,
  // 5.5 fails.
  if (t.find('.') != std::string::npos) return Errorf("number %s is not an integer", t);
  int64_t n = 0;
  auto res = std::from_chars(t.data(), t.data() + t.size(), n);
  // from_chars reports overflow, so 9223372036854775808 is refused and not wrapped.
  if (res.ec != std::errc() || res.ptr != t.data() + t.size()) {
    return Errorf("number %s does not fit in a 64-bit integer", t);
  }
  return n;
}
// Gives the nearest double, so digits may be lost; a null or unknown number has no text and gives
// 0.
double Value::AsDouble() const { return std::strtod(r_->text.c_str(), nullptr); }
const std::vector<Value>& Value::Elements() const {
  auto k = r_->type.kind();
  return (k == Type::Kind::kList || k == Type::Kind::kSet || k == Type::Kind::kTuple) ? r_->elements : EmptyValues();
}
const std::map<std::string, Value>& Value::MapElements() const {
  return r_->type.kind() == Type::Kind::kMap ? r_->members : EmptyMembers();
}
const std::map<std::string, Value>& Value::Attributes() const {
  return r_->type.kind() == Type::Kind::kObject ? r_->members : EmptyMembers();
}
// Returns null for a missing name and also when the object itself is null or unknown. The pointer
// refers into the shared representation and is valid as long as some Value holds it.
const Value* Value::Attr(std::string_view name) const {
  if (r_->type.kind() != Type::Kind::kObject || r_->state != State::kKnown) return nullptr;
  auto it = r_->members.find(std::string(name));
  return it == r_->members.end() ? nullptr : &it->second;
}

// Compares structure, so two unknowns of the same type are equal although their final values may
// differ; Set makes its own exception for them. Numbers compare by normalised text, so 1.0 equals
// 1.
bool operator==(const Value& a, const Value& b) {
  if (a.r_ == b.r_) return true;
  if (a.r_->state != b.r_->state || a.type() != b.type()) return false;
  if (a.r_->state != State::kKnown) return true;
  return a.r_->text == b.r_->text && a.r_->b == b.r_->b && a.r_->elements == b.r_->elements &&
         a.r_->members == b.r_->members;
}

// Besides messages, this text is the sort key in Value::Set, so changing the format changes the
// order of set elements.
std::string Value::DebugString() const {
  if (IsNull()) return "null";
  if (IsUnknown()) return "(unknown)";
  switch (type().kind()) {
    case Type::Kind::kString: return Quote(r_->text);
    case Type::Kind::kNumber: return r_->text;
    case Type::Kind::kBool: return r_->b ? "true" : "false";
    case Type::Kind::kList:
    case Type::Kind::kSet:
    case Type::Kind::kTuple: {
      std::string out = "[";
      for (size_t i = 0; i < r_->elements.size(); ++i) {
        if (i) out += ", ";
        out += r_->elements[i].DebugString();
      }
      return out + "]";
    }
    case Type::Kind::kMap:
    case Type::Kind::kObject: {
      std::string out = "{";
      bool first = true;
      for (const auto& [k, v] : r_->members) {
        if (!first) out += ", ";
        first = false;
        // Map keys are quoted and attribute names are not, which tells a map {"a" = 1} from an
        // object {a = 1}.
        out += (type().kind() == Type::Kind::kMap ? Quote(k) : k) + " = " + v.DebugString();
      }
      return out + "}";
    }
    case Type::Kind::kDynamic: break;
  }
  return "null";
}

// ---- AttributePath ----

bool operator==(const PathStep& a, const PathStep& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case PathStep::Kind::kAttribute:
    case PathStep::Kind::kElementKeyString: return a.name == b.name;
    case PathStep::Kind::kElementKeyInt: return a.index == b.index;
    case PathStep::Kind::kElementKeyValue: return a.key == b.key;
  }
  return false;
}

// The builders extend a copy and leave the original as it was, so one parent path can serve for
// several children.
AttributePath AttributePath::Attr(std::string name) const {
  AttributePath p = *this;
  p.steps_.push_back(PathStep{.kind = PathStep::Kind::kAttribute, .name = std::move(name)});
  return p;
}
AttributePath AttributePath::Key(std::string key) const {
  AttributePath p = *this;
  p.steps_.push_back(PathStep{.kind = PathStep::Kind::kElementKeyString, .name = std::move(key)});
  return p;
}
AttributePath AttributePath::Index(int64_t index) const {
  AttributePath p = *this;
  p.steps_.push_back(PathStep{.kind = PathStep::Kind::kElementKeyInt, .index = index});
  return p;
}
AttributePath AttributePath::Element(Value key) const {
  AttributePath p = *this;
  p.steps_.push_back(PathStep{.kind = PathStep::Kind::kElementKeyValue, .key = std::move(key)});
  return p;
}

// An attribute gets a dot unless it comes first, and other steps go in brackets, as in
// meta[0].owner.
std::string AttributePath::String() const {
  std::string out;
  for (const auto& s : steps_) {
    switch (s.kind) {
      case PathStep::Kind::kAttribute:
        if (!out.empty()) out += '.';
        out += s.name;
        break;
      case PathStep::Kind::kElementKeyString: out += "[" + Quote(s.name) + "]"; break;
      case PathStep::Kind::kElementKeyInt: out += "[" + std::to_string(s.index) + "]"; break;
      case PathStep::Kind::kElementKeyValue: out += "[Value(" + s.key.DebugString() + ")]"; break;
    }
  }
  return out;
}

namespace {
// The type one step below `t`; error when the step does not fit the type.
Result<Type> StepType(const Type& t, const PathStep& s) {
  switch (s.kind) {
    case PathStep::Kind::kAttribute: {
      if (t.kind() == Type::Kind::kDynamic) return Type::Dynamic();
      auto it = t.Attributes().find(s.name);
      if (t.kind() != Type::Kind::kObject || it == t.Attributes().end()) {
        return Errorf("no attribute %q in a value of type %s", s.name, t.FriendlyName());
      }
      return it->second;
    }
    case PathStep::Kind::kElementKeyString:
      if (t.kind() == Type::Kind::kDynamic) return Type::Dynamic();
      if (t.kind() != Type::Kind::kMap) return Errorf("cannot index a %s by a key", t.FriendlyName());
      return t.Element();
    case PathStep::Kind::kElementKeyInt:
      if (t.kind() == Type::Kind::kDynamic) return Type::Dynamic();
      if (t.kind() == Type::Kind::kList) return t.Element();
      if (t.kind() == Type::Kind::kTuple) {
        if (s.index < 0 || static_cast<size_t>(s.index) >= t.TupleElements().size()) {
          return Errorf("index %d out of range for a tuple", s.index);
        }
        return t.TupleElements()[s.index];
      }
      return Errorf("cannot index a %s by a number", t.FriendlyName());
    case PathStep::Kind::kElementKeyValue:
      if (t.kind() == Type::Kind::kDynamic) return Type::Dynamic();
      if (t.kind() != Type::Kind::kSet) return Errorf("cannot select a set element in a %s", t.FriendlyName());
      return t.Element();
  }
  return New("invalid path step");
}

// The type check comes first, so a misspelled attribute is an error even inside a null. After
// that, a part of a null is null and a part of an unknown is unknown, each with the part's own
// type.
Result<Value> Step(const Value& v, const PathStep& s) {
  ASSIGN_OR_RETURN(Type inner, StepType(v.type(), s));
  if (v.IsNull()) return Value::Null(inner);
  if (v.IsUnknown()) return Value::Unknown(inner);
  switch (s.kind) {
    // Dereferencing is fine here: StepType found the name in the object's type, and Value::Object
    // builds that type from the members.
    case PathStep::Kind::kAttribute: return *v.Attr(s.name);
    case PathStep::Kind::kElementKeyString: {
      auto it = v.MapElements().find(s.name);
      if (it == v.MapElements().end()) return Errorf("no element with key %q", s.name);
      return it->second;
    }
    case PathStep::Kind::kElementKeyInt:
      if (s.index < 0 || static_cast<size_t>(s.index) >= v.Elements().size()) {
        return Errorf("index %d out of range", s.index);
      }
      return v.Elements()[s.index];
    case PathStep::Kind::kElementKeyValue:
      for (const auto& e : v.Elements())
        if (e == s.key) return e;
      return Errorf("no set element %s", s.key.DebugString());
  }
  return New("invalid path step");
}

// Descends to the target, then rebuilds the containers on the way back. For meta[0].owner it makes
// a new inner object, then a new list, then a new root, while untouched siblings are shared.
Result<Value> ReplaceFrom(const Value& v, const std::vector<PathStep>& steps, size_t i, Value replacement) {
  if (i == steps.size()) return replacement;
  const PathStep& s = steps[i];
  // Reading through a null gives a null, but writing into one is refused, since its other parts
  // would have to be invented.
  if (v.IsNull() || v.IsUnknown()) {
    return Errorf("cannot set a part of a %s value", v.IsNull() ? "null" : "unknown");
  }
  // The last step may add a map key that is not there yet.
  bool new_key = i + 1 == steps.size() && s.kind == PathStep::Kind::kElementKeyString &&
                 v.type().kind() == Type::Kind::kMap && !v.MapElements().count(s.name);
  Value nc = replacement;
  if (!new_key) {
    // Step also validates the path, so the indexing below stays in range and an object cannot gain
    // attributes. A map key missing before the last step fails here.
    ASSIGN_OR_RETURN(Value child, Step(v, s));
    ASSIGN_OR_RETURN(nc, ReplaceFrom(child, steps, i + 1, std::move(replacement)));
  }
  switch (s.kind) {
    case PathStep::Kind::kAttribute: {
      auto attrs = v.Attributes();
      attrs[s.name] = std::move(nc);
      return Value::Object(std::move(attrs));
    }
    case PathStep::Kind::kElementKeyString: {
      auto elems = v.MapElements();
      elems[s.name] = std::move(nc);
      return Value::Map(v.type().Element(), std::move(elems));
    }
    case PathStep::Kind::kElementKeyInt: {
      auto elems = v.Elements();
      elems[s.index] = std::move(nc);
      if (v.type().kind() == Type::Kind::kTuple) return Value::Tuple(std::move(elems));
      return Value::List(v.type().Element(), std::move(elems));
    }
    case PathStep::Kind::kElementKeyValue: {
      std::vector<Value> elems;
      for (const auto& e : v.Elements()) elems.push_back(e == s.key ? nc : e);
      // Value::Set sorts and removes duplicates again, so a replacement equal to another element
      // merges with it.
      return Value::Set(v.type().Element(), std::move(elems));
    }
  }
  return New("invalid path step");
}

// Children go first, so `fn` sees a container with its parts already transformed. An error from
// `fn` ends the whole run.
Result<Value> TransformAt(const Value& v, const AttributePath& path, const TransformFunc& fn, int depth) {
  if (depth > 512) return New("value nested too deeply");
  if (v.IsNull() || v.IsUnknown()) return fn(path, v);
  switch (v.type().kind()) {
    case Type::Kind::kList:
    case Type::Kind::kTuple:
    case Type::Kind::kSet: {
      std::vector<Value> elems;
      const auto& in = v.Elements();
      for (size_t i = 0; i < in.size(); ++i) {
        // A set element is addressed by its value before the transformation, because sets have no
        // positions.
        AttributePath p = v.type().kind() == Type::Kind::kSet ? path.Element(in[i])
                                                              : path.Index(static_cast<int64_t>(i));
        ASSIGN_OR_RETURN(Value e, TransformAt(in[i], p, fn, depth + 1));
        elems.push_back(std::move(e));
      }
      Value rebuilt = v.type().kind() == Type::Kind::kList  ? Value::List(v.type().Element(), elems)
                      : v.type().kind() == Type::Kind::kSet ? Value::Set(v.type().Element(), elems)
                                                            : Value::Tuple(elems);
      return fn(path, rebuilt);
    }
    case Type::Kind::kMap:
    case Type::Kind::kObject: {
      std::map<std::string, Value> members;
      bool is_map = v.type().kind() == Type::Kind::kMap;
      for (const auto& [k, e] : is_map ? v.MapElements() : v.Attributes()) {
        ASSIGN_OR_RETURN(Value ne, TransformAt(e, is_map ? path.Key(k) : path.Attr(k), fn, depth + 1));
        members.emplace(k, std::move(ne));
      }
      Value rebuilt = is_map ? Value::Map(v.type().Element(), std::move(members)) : Value::Object(std::move(members));
      return fn(path, rebuilt);
    }
    default: return fn(path, v);
  }
}

// The parent comes before its children. When `fn` returns false, the children of that value are
// skipped but its siblings are still visited.
void WalkAt(const Value& v, const AttributePath& path,
            const std::function<bool(const AttributePath&, const Value&)>& fn) {
  if (!fn(path, v) || v.IsNull() || v.IsUnknown()) return;
  switch (v.type().kind()) {
    case Type::Kind::kList:
    case Type::Kind::kTuple:
    case Type::Kind::kSet: {
      const auto& in = v.Elements();
      for (size_t i = 0; i < in.size(); ++i) {
        WalkAt(in[i], v.type().kind() == Type::Kind::kSet ? path.Element(in[i]) : path.Index(static_cast<int64_t>(i)),
               fn);
      }
      break;
    }
    case Type::Kind::kMap:
      for (const auto& [k, e] : v.MapElements()) WalkAt(e, path.Key(k), fn);
      break;
    case Type::Kind::kObject:
      for (const auto& [k, e] : v.Attributes()) WalkAt(e, path.Attr(k), fn);
      break;
    default: break;
  }
}

// Stops at the first mismatch and names its path; a null Error means success.
Error ConformsAt(const Value& v, const Type& t, const AttributePath& path) {
  auto where = [&] { return path.empty() ? std::string("value") : path.String(); };
  if (t.kind() == Type::Kind::kDynamic) return nullptr;
  if (v.IsNull() || v.IsUnknown()) {
    // Null and unknown have no parts to inspect, so their type must match exactly or be dynamic.
    // An untyped null thus fits anywhere.
    if (v.type().kind() == Type::Kind::kDynamic || v.type() == t) return nullptr;
    return Errorf("%s: %s of type %s where %s is expected", where(), v.IsNull() ? "null" : "unknown",
                  v.type().FriendlyName(), t.FriendlyName());
  }
  // For known values just the kind is compared here and the parts are checked one by one, which
  // lets a dynamic type deep inside the expected type accept whatever stands there.
  if (v.type().kind() != t.kind()) {
    return Errorf("%s: %s where %s is expected", where(), v.type().FriendlyName(), t.FriendlyName());
  }
  switch (t.kind()) {
    case Type::Kind::kList:
    case Type::Kind::kSet:
      for (size_t i = 0; i < v.Elements().size(); ++i) {
        RETURN_IF_ERROR(ConformsAt(v.Elements()[i], t.Element(), path.Index(static_cast<int64_t>(i))));
      }
      return nullptr;
    case Type::Kind::kMap:
      for (const auto& [k, e] : v.MapElements()) RETURN_IF_ERROR(ConformsAt(e, t.Element(), path.Key(k)));
      return nullptr;
    case Type::Kind::kTuple:
      if (v.Elements().size() != t.TupleElements().size()) {
        return Errorf("%s: tuple of %d elements where %d are expected", where(), v.Elements().size(),
                      t.TupleElements().size());
      }
      for (size_t i = 0; i < v.Elements().size(); ++i) {
        RETURN_IF_ERROR(ConformsAt(v.Elements()[i], t.TupleElements()[i], path.Index(static_cast<int64_t>(i))));
      }
      return nullptr;
    case Type::Kind::kObject:
      // The first loop finds missing or ill-typed attributes, the second finds extra ones; neither
      // alone would show that both name sets agree. An optional attribute must be present as a
      // null.
      for (const auto& [name, at] : t.Attributes()) {
        const Value* a = v.Attr(name);
        if (!a) return Errorf("%s: attribute %q is missing", where(), name);
        RETURN_IF_ERROR(ConformsAt(*a, at, path.Attr(name)));
      }
      for (const auto& [name, a] : v.Attributes()) {
        if (!t.Attributes().count(name)) return Errorf("%s: unsupported attribute %q", where(), name);
      }
      return nullptr;
    default: return nullptr;
  }
}
}  // namespace

// An empty path returns the value itself. A null on the way is no error: the result is then a null
// of the addressed part's type.
Result<Value> ValueAt(const Value& v, const AttributePath& path) {
  Value cur = v;
  for (const auto& s : path.steps()) {
    ASSIGN_OR_RETURN(cur, Step(cur, s));
  }
  return cur;
}

// An empty path returns the replacement as it is. The input value is not changed.
Result<Value> ReplaceAt(const Value& v, const AttributePath& path, Value replacement) {
  return ReplaceFrom(v, path.steps(), 0, std::move(replacement));
}

Result<Value> Transform(const Value& v, const TransformFunc& fn) { return TransformAt(v, AttributePath(), fn, 0); }

void Walk(const Value& v, const std::function<bool(const AttributePath&, const Value&)>& fn) {
  WalkAt(v, AttributePath(), fn);
}

Error CheckConforms(const Value& v, const Type& type) { return ConformsAt(v, type, AttributePath()); }

}  // namespace platform::tfplugin

/*
 * Converts between the framework's value classes and the wire Value, keeping null, unknown and
 * known apart in both directions. The primitive classes copy the content into a native field,
 * while the collection and object classes wrap the wire value after checking its outer kind.
 * CoerceToType gives a whole value tree the types of a schema, and ObjectValue combines it with a
 * conformance check to build objects from separate attributes.
 */
#include "platform/tfframework/types.h"

#include <cmath>
#include <limits>

#include "platform/base/format.h"

namespace platform::tfframework::types {
namespace {

Error KindError(const Value& v, const char* want) {
  return Errorf("expected a %s value, got %s", want, v.type().FriendlyName());
}

}  // namespace

// The content setters live here so the classes keep their fields protected.
#define TFFW_PRIMITIVE_CTORS(Cls, CT) \
  Cls Cls::Unknown() {                \
    Cls c;                            \
    c.state_ = ValueState::kUnknown;  \
    return c;                         \
  }                                   \
  Cls Cls::Known(CT x) {              \
    Cls c;                            \
    c.state_ = ValueState::kKnown;    \
    c.v_ = std::move(x);              \
    return c;                         \
  }

// Unknown() leaves v_ at its default, so v_ means something only in the known state. This is why
// the methods below test for null and unknown before they read it.
TFFW_PRIMITIVE_CTORS(String, std::string)
TFFW_PRIMITIVE_CTORS(Bool, bool)
TFFW_PRIMITIVE_CTORS(Int64, int64_t)
TFFW_PRIMITIVE_CTORS(Int32, int32_t)
TFFW_PRIMITIVE_CTORS(Float64, double)
#undef TFFW_PRIMITIVE_CTORS

std::string String::ToString() const {
  if (IsNull()) return "<null>";
  if (IsUnknown()) return "<unknown>";
  // Quoting keeps a known string whose text is <null> distinct from a null, which prints without
  // quotes.
  return Sprintf("%q", v_);
}
// Unknown and null are settled before the kind is looked at, so a null or unknown of any type is
// accepted, including one whose type is still dynamic. Only known content must be a string. The
// other primitives follow the same order.
Result<String> String::FromTerraformValue(const Value& v) {
  if (v.IsUnknown()) return Unknown();
  if (v.IsNull()) return Null();
  if (v.type().kind() != Type::Kind::kString) return KindError(v, "string");
  return Known(v.AsString());
}
// Null and unknown still carry the string type on the wire, so the type survives when there is no
// content.
Value String::ToTerraformValue() const {
  if (IsNull()) return Value::Null(Type::String());
  if (IsUnknown()) return Value::Unknown(Type::String());
  return Value::String(v_);
}

std::string Bool::ToString() const {
  if (IsNull()) return "<null>";
  if (IsUnknown()) return "<unknown>";
  return v_ ? "true" : "false";
}
Result<Bool> Bool::FromTerraformValue(const Value& v) {
  if (v.IsUnknown()) return Unknown();
  if (v.IsNull()) return Null();
  if (v.type().kind() != Type::Kind::kBool) return KindError(v, "bool");
  return Known(v.AsBool());
}
Value Bool::ToTerraformValue() const {
  if (IsNull()) return Value::Null(Type::Bool());
  if (IsUnknown()) return Value::Unknown(Type::Bool());
  return Value::Bool(v_);
}

std::string Int64::ToString() const {
  if (IsNull()) return "<null>";
  if (IsUnknown()) return "<unknown>";
  return std::to_string(v_);
}
Result<Int64> Int64::FromTerraformValue(const Value& v) {
  if (v.IsUnknown()) return Unknown();
  if (v.IsNull()) return Null();
  if (v.type().kind() != Type::Kind::kNumber) return KindError(v, "number");
  Result<int64_t> n = v.AsInt64();
  // The message quotes the number's own text, since there is no converted integer to show.
  if (!n) return Errorf("value %s cannot be represented as a 64-bit integer", v.NumberText());
  return Known(*n);
}
// The wire has a single number type, so Int64, Int32 and Float64 all write Type::Number() and the
// width is known only to the class that reads it back.
Value Int64::ToTerraformValue() const {
  if (IsNull()) return Value::Null(Type::Number());
  if (IsUnknown()) return Value::Unknown(Type::Number());
  return Value::Int(v_);
}

std::string Int32::ToString() const {
  if (IsNull()) return "<null>";
  if (IsUnknown()) return "<unknown>";
  return std::to_string(v_);
}
Result<Int32> Int32::FromTerraformValue(const Value& v) {
  if (v.IsUnknown()) return Unknown();
  if (v.IsNull()) return Null();
  if (v.type().kind() != Type::Kind::kNumber) return KindError(v, "number");
  Result<int64_t> n = v.AsInt64();
  // The failed result is tested first because *n may be read only on success. The limits then
  // catch what fits 64 bits but not 32: 2147483647 passes, 2147483648 is an error. The later cast
  // therefore loses nothing.
  if (!n || *n < std::numeric_limits<int32_t>::min() || *n > std::numeric_limits<int32_t>::max()) {
    return Errorf("value %s cannot be represented as a 32-bit integer", v.NumberText());
  }
  return Known(static_cast<int32_t>(*n));
}
Value Int32::ToTerraformValue() const {
  if (IsNull()) return Value::Null(Type::Number());
  if (IsUnknown()) return Value::Unknown(Type::Number());
  return Value::Int(v_);
}

std::string Float64::ToString() const {
  if (IsNull()) return "<null>";
  if (IsUnknown()) return "<unknown>";
  // Formatting goes through a wire number, so the text matches what NumberText gives for the same
  // value elsewhere.
  return Value::Double(v_).NumberText();
}
Result<Float64> Float64::FromTerraformValue(const Value& v) {
  if (v.IsUnknown()) return Unknown();
  if (v.IsNull()) return Null();
  if (v.type().kind() != Type::Kind::kNumber) return KindError(v, "number");
  double d = v.AsDouble();
  // Infinity here means the number is beyond the range of a double, roughly 1.8e308. Rounding is
  // not an error: 0.1 is accepted as the nearest double.
  if (std::isinf(d)) return Errorf("value %s cannot be represented as a 64-bit float", v.NumberText());
  return Known(d);
}
Value Float64::ToTerraformValue() const {
  if (IsNull()) return Value::Null(Type::Number());
  if (IsUnknown()) return Value::Unknown(Type::Number());
  return Value::Double(v_);
}

namespace {
// The accessors return references, so null and unknown values need an empty container that
// outlives the call. One static instance serves them all.
const std::vector<Value>& NoElements() {
  static const std::vector<Value> none;
  return none;
}
const std::map<std::string, Value>& NoMembers() {
  static const std::map<std::string, Value> none;
  return none;
}
template <class T>
Result<T> AggregateFrom(const Value& v, Type::Kind kind, const char* want) {
  // Unlike the primitives, the kind is tested even for null and unknown, so a null typed as a
  // string is refused as a list. A dynamic type is let through. Element types are not examined.
  if (v.type().kind() != kind && v.type().kind() != Type::Kind::kDynamic) return KindError(v, want);
  return T(v);
}
}  // namespace

// Rebuilds `v` so that it carries type `t` at each level. It converts types but does not validate,
// so SetRaw and ObjectValue call CheckConforms beforehand.
Value CoerceToType(const Value& v, const Type& t) {
  // This must come before the null and unknown tests: under a dynamic type the value keeps its own
  // concrete type, which Value::Null(t) would erase.
  if (t.kind() == Type::Kind::kDynamic) return v;
  if (v.IsNull()) return Value::Null(t);
  if (v.IsUnknown()) return Value::Unknown(t);
  switch (t.kind()) {
    case Type::Kind::kList:
    case Type::Kind::kSet: {
      std::vector<Value> elems;
      for (const Value& e : v.Elements()) elems.push_back(CoerceToType(e, t.Element()));
      // The element type comes from `t` and not from the elements, so an empty collection is typed
      // too.
      return t.kind() == Type::Kind::kList ? Value::List(t.Element(), std::move(elems))
                                           : Value::Set(t.Element(), std::move(elems));
    }
    case Type::Kind::kMap: {
      std::map<std::string, Value> elems;
      for (const auto& [k, e] : v.MapElements()) elems.emplace(k, CoerceToType(e, t.Element()));
      return Value::Map(t.Element(), std::move(elems));
    }
    case Type::Kind::kObject: {
      std::map<std::string, Value> attrs;
      // The walk follows the type, not the value. With type {a, b} and value {a, c}, `a` is
      // coerced, `b` becomes a typed null and `c` is dropped.
      for (const auto& [name, at] : t.Attributes()) {
        const Value* a = v.Attr(name);
        attrs.emplace(name, a ? CoerceToType(*a, at) : Value::Null(at));
      }
      return Value::Object(std::move(attrs));
    }
    case Type::Kind::kTuple: {
      std::vector<Value> elems;
      const auto& ts = t.TupleElements();
      // Stops at the shorter side: three elements against two types yield a tuple of two, and one
      // element yields a tuple of one.
      for (size_t i = 0; i < v.Elements().size() && i < ts.size(); ++i) {
        elems.push_back(CoerceToType(v.Elements()[i], ts[i]));
      }
      return Value::Tuple(std::move(elems));
    }
    // Primitives have nothing nested to retype, so they are returned unchanged.
    default: return v;
  }
}

// Null and unknown values look empty through these four accessors; a caller that must tell them
// from a known empty value has to check the state as well.
const std::vector<Value>& List::Elements() const { return IsKnown() ? v_.Elements() : NoElements(); }
const std::vector<Value>& Set::Elements() const { return IsKnown() ? v_.Elements() : NoElements(); }
const std::map<std::string, Value>& Map::Elements() const { return IsKnown() ? v_.MapElements() : NoMembers(); }
const std::map<std::string, Value>& Object::Attributes() const { return IsKnown() ? v_.Attributes() : NoMembers(); }
Result<List> List::FromTerraformValue(const Value& v) { return AggregateFrom<List>(v, Type::Kind::kList, "list"); }
Result<Set> Set::FromTerraformValue(const Value& v) { return AggregateFrom<Set>(v, Type::Kind::kSet, "set"); }
Result<Map> Map::FromTerraformValue(const Value& v) { return AggregateFrom<Map>(v, Type::Kind::kMap, "map"); }
Result<Object> Object::FromTerraformValue(const Value& v) {
  return AggregateFrom<Object>(v, Type::Kind::kObject, "object");
}

// Requires the names in `values` to match `attrs` exactly. The first loop finds missing or
// misfitting attributes and retypes the good ones in place; the second finds extras. An attribute
// without a value must be passed as an explicit null.
Result<Object> ObjectValue(const std::map<std::string, Type>& attrs, std::map<std::string, Value> values) {
  for (const auto& [name, type] : attrs) {
    auto it = values.find(name);
    if (it == values.end()) return Errorf("missing attribute %q", name);
    Error err = tfplugin::CheckConforms(it->second, type);
    if (err) return Errorf("attribute %q: %w", name, err);
    it->second = CoerceToType(it->second, type);
  }
  // The object is built straight from `values`, so without this pass an undeclared name would end
  // up in its type.
  for (const auto& [name, value] : values) {
    if (!attrs.count(name)) return Errorf("unexpected attribute %q", name);
  }
  Value v = Value::Object(std::move(values));
  return Object(std::move(v));
}

}  // namespace platform::tfframework::types

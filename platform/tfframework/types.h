// Typed attribute values: each is null, unknown or known, and only a known
// value carries content. Resources keep these in their models so that "not
// set" and "not known yet" never collapse into an empty text or a zero.
//
//   types::String name = types::StringValue("alice");
//   if (name.IsNull() || name.IsUnknown()) ...;
//   name.ValueString();  // "" unless known
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/result.h"
#include "platform/tfplugin/value.h"

namespace platform::tfframework {

using tfplugin::Type;
using tfplugin::Value;

namespace types {

enum class ValueState { kNull, kUnknown, kKnown };

// Shared shape of the primitive values; T is the content type.
template <class T>
class Primitive {
 public:
  bool IsNull() const { return state_ == ValueState::kNull; }
  bool IsUnknown() const { return state_ == ValueState::kUnknown; }
  bool IsKnown() const { return state_ == ValueState::kKnown; }
  ValueState state() const { return state_; }
  // The content when known, else nullopt (null and unknown alike).
  std::optional<T> ValuePointer() const { return IsKnown() ? std::optional<T>(v_) : std::nullopt; }
  friend bool operator==(const Primitive& a, const Primitive& b) {
    return a.state_ == b.state_ && (a.state_ != ValueState::kKnown || a.v_ == b.v_);
  }

 protected:
  ValueState state_ = ValueState::kNull;
  T v_{};
};

class String : public Primitive<std::string> {
 public:
  String() = default;  // null
  static String Null() { return String(); }
  static String Unknown();
  static String Known(std::string s);

  // The text when known; empty for null and unknown.
  const std::string& ValueString() const { return v_; }
  std::optional<std::string> ValueStringPointer() const { return ValuePointer(); }
  bool Equal(const String& o) const { return *this == o; }
  // "<null>", "<unknown>" or the text double-quoted with escapes.
  std::string ToString() const;

  static Result<String> FromTerraformValue(const Value& v);
  Value ToTerraformValue() const;
};

class Bool : public Primitive<bool> {
 public:
  Bool() = default;
  static Bool Null() { return Bool(); }
  static Bool Unknown();
  static Bool Known(bool b);
  // false unless known.
  bool ValueBool() const { return v_; }
  bool Equal(const Bool& o) const { return *this == o; }
  std::string ToString() const;
  static Result<Bool> FromTerraformValue(const Value& v);
  Value ToTerraformValue() const;
};

class Int64 : public Primitive<int64_t> {
 public:
  Int64() = default;
  static Int64 Null() { return Int64(); }
  static Int64 Unknown();
  static Int64 Known(int64_t n);
  // 0 unless known.
  int64_t ValueInt64() const { return v_; }
  bool Equal(const Int64& o) const { return *this == o; }
  std::string ToString() const;
  // Error for a number that is not an integer within int64.
  static Result<Int64> FromTerraformValue(const Value& v);
  Value ToTerraformValue() const;
};

class Int32 : public Primitive<int32_t> {
 public:
  Int32() = default;
  static Int32 Null() { return Int32(); }
  static Int32 Unknown();
  static Int32 Known(int32_t n);
  int32_t ValueInt32() const { return v_; }
  bool Equal(const Int32& o) const { return *this == o; }
  std::string ToString() const;
  static Result<Int32> FromTerraformValue(const Value& v);
  Value ToTerraformValue() const;
};

class Float64 : public Primitive<double> {
 public:
  Float64() = default;
  static Float64 Null() { return Float64(); }
  static Float64 Unknown();
  static Float64 Known(double d);
  double ValueFloat64() const { return v_; }
  bool Equal(const Float64& o) const { return *this == o; }
  std::string ToString() const;
  static Result<Float64> FromTerraformValue(const Value& v);
  Value ToTerraformValue() const;
};

inline String StringNull() { return String::Null(); }
inline String StringUnknown() { return String::Unknown(); }
inline String StringValue(std::string s) { return String::Known(std::move(s)); }
inline Bool BoolNull() { return Bool::Null(); }
inline Bool BoolUnknown() { return Bool::Unknown(); }
inline Bool BoolValue(bool b) { return Bool::Known(b); }
inline Int64 Int64Null() { return Int64::Null(); }
inline Int64 Int64Unknown() { return Int64::Unknown(); }
inline Int64 Int64Value(int64_t n) { return Int64::Known(n); }
inline Int32 Int32Null() { return Int32::Null(); }
inline Int32 Int32Unknown() { return Int32::Unknown(); }
inline Int32 Int32Value(int32_t n) { return Int32::Known(n); }
inline Float64 Float64Null() { return Float64::Null(); }
inline Float64 Float64Unknown() { return Float64::Unknown(); }
inline Float64 Float64Value(double d) { return Float64::Known(d); }

// Collections and objects keep the wire value itself (typed even when null or
// empty); their elements convert with ElementsAs / As in convert.h.
class Aggregate {
 public:
  bool IsNull() const { return v_.IsNull(); }
  bool IsUnknown() const { return v_.IsUnknown(); }
  bool IsKnown() const { return !IsNull() && !IsUnknown(); }
  const Value& raw() const { return v_; }
  const Type& type() const { return v_.type(); }
  std::string ToString() const { return v_.DebugString(); }
  friend bool operator==(const Aggregate& a, const Aggregate& b) { return a.v_ == b.v_; }

 protected:
  Aggregate() = default;
  explicit Aggregate(Value v) : v_(std::move(v)) {}
  Value v_;
};

class List : public Aggregate {
 public:
  List() = default;  // null of dynamic elements; prefer ListNull(type)
  explicit List(Value v) : Aggregate(std::move(v)) {}
  // Element values when known; empty otherwise.
  const std::vector<Value>& Elements() const;
  const Type& ElementType() const { return v_.type().Element(); }
  bool Equal(const List& o) const { return *this == o; }
  static Result<List> FromTerraformValue(const Value& v);
  Value ToTerraformValue() const { return v_; }
};

class Set : public Aggregate {
 public:
  Set() = default;
  explicit Set(Value v) : Aggregate(std::move(v)) {}
  const std::vector<Value>& Elements() const;
  const Type& ElementType() const { return v_.type().Element(); }
  bool Equal(const Set& o) const { return *this == o; }
  static Result<Set> FromTerraformValue(const Value& v);
  Value ToTerraformValue() const { return v_; }
};

class Map : public Aggregate {
 public:
  Map() = default;
  explicit Map(Value v) : Aggregate(std::move(v)) {}
  const std::map<std::string, Value>& Elements() const;
  const Type& ElementType() const { return v_.type().Element(); }
  bool Equal(const Map& o) const { return *this == o; }
  static Result<Map> FromTerraformValue(const Value& v);
  Value ToTerraformValue() const { return v_; }
};

class Object : public Aggregate {
 public:
  Object() = default;
  explicit Object(Value v) : Aggregate(std::move(v)) {}
  const std::map<std::string, Value>& Attributes() const;
  const std::map<std::string, Type>& AttributeTypes() const { return v_.type().Attributes(); }
  bool Equal(const Object& o) const { return *this == o; }
  static Result<Object> FromTerraformValue(const Value& v);
  Value ToTerraformValue() const { return v_; }
};

inline List ListNull(Type element) { return List(Value::Null(Type::List(std::move(element)))); }
inline List ListUnknown(Type element) { return List(Value::Unknown(Type::List(std::move(element)))); }
inline List ListValue(Type element, std::vector<Value> elements) {
  return List(Value::List(std::move(element), std::move(elements)));
}
inline Set SetNull(Type element) { return Set(Value::Null(Type::Set(std::move(element)))); }
inline Set SetUnknown(Type element) { return Set(Value::Unknown(Type::Set(std::move(element)))); }
inline Set SetValue(Type element, std::vector<Value> elements) {
  return Set(Value::Set(std::move(element), std::move(elements)));
}
inline Map MapNull(Type element) { return Map(Value::Null(Type::Map(std::move(element)))); }
inline Map MapUnknown(Type element) { return Map(Value::Unknown(Type::Map(std::move(element)))); }
inline Map MapValue(Type element, std::map<std::string, Value> elements) {
  return Map(Value::Map(std::move(element), std::move(elements)));
}
inline Object ObjectNull(std::map<std::string, Type> attrs) {
  return Object(Value::Null(Type::Object(std::move(attrs))));
}
inline Object ObjectUnknown(std::map<std::string, Type> attrs) {
  return Object(Value::Unknown(Type::Object(std::move(attrs))));
}
// `v` with every null and unknown part (and every collection) carrying the
// types of `t`, so that a value built from untyped parts compares equal to one
// decoded from the wire. `v` must conform to `t`.
Value CoerceToType(const Value& v, const Type& t);

// Error when the attributes do not match the attribute types.
Result<Object> ObjectValue(const std::map<std::string, Type>& attrs, std::map<std::string, Value> values);

}  // namespace types
}  // namespace platform::tfframework

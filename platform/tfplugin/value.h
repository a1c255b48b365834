// Terraform's type system and values: types with their JSON type notation,
// values that may be null or unknown at any depth, numbers as exact decimals,
// and attribute paths to walk and rewrite values.
//
//   Type t = Type::Object({{"id", Type::String()}, {"size", Type::Number()}});
//   Value v = Value::Object({{"id", Value::Unknown(Type::String())},
//                            {"size", Value::Int(3)}});
//   Value id = *v.At(AttributePath().Attr("id"));
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/errors.h"
#include "platform/base/result.h"

namespace platform::tfplugin {

// A Terraform type. Cheap to copy (shares one immutable representation).
// Object attribute types are kept sorted by name, as Terraform orders them.
class Type {
 public:
  enum class Kind { kString, kNumber, kBool, kList, kSet, kMap, kObject, kTuple, kDynamic };

  Type();  // dynamic
  static Type String();
  static Type Number();
  static Type Bool();
  static Type Dynamic();
  static Type List(Type element);
  static Type Set(Type element);
  static Type Map(Type element);
  static Type Object(std::map<std::string, Type> attributes);
  static Type Tuple(std::vector<Type> elements);

  Kind kind() const;
  bool IsPrimitive() const;
  // list, set and map
  bool IsCollection() const;
  // The element type of a list, set or map.
  const Type& Element() const;
  // The attribute types of an object (empty for other kinds).
  const std::map<std::string, Type>& Attributes() const;
  // The element types of a tuple (empty for other kinds).
  const std::vector<Type>& TupleElements() const;

  // The compact JSON type notation: "string", ["list","string"],
  // ["object",{"a":"number"}], ["tuple",["bool"]], "dynamic".
  std::string ToJSON() const;
  static Result<Type> FromJSON(std::string_view json);
  // A short readable name for messages: "string", "list of number", "object".
  std::string FriendlyName() const;

  friend bool operator==(const Type& a, const Type& b);
  friend bool operator!=(const Type& a, const Type& b) { return !(a == b); }

  struct Rep;

 private:
  explicit Type(std::shared_ptr<const Rep> r) : r_(std::move(r)) {}
  std::shared_ptr<const Rep> r_;
};

// A value of a Type. A value is known and non-null, null, or unknown; the
// elements and attributes of a known collection or object are values in turn
// and may each be null or unknown. A value of type dynamic is only ever null
// or unknown: a known value carries its concrete type.
//
// Numbers keep their decimal text (normalised: no exponent, no superfluous
// zeros), so numbers beyond int64 and double travel exactly.
class Value {
 public:
  Value();  // null of type dynamic
  static Value Null(Type type);
  static Value Unknown(Type type);
  static Value String(std::string s);
  static Value Bool(bool b);
  static Value Int(int64_t n);
  // Doubles keep the shortest text that reads back as the same double;
  // NaN and infinities, which Terraform numbers cannot hold, give null.
  static Value Double(double d);
  // `text` is a decimal number ("12", "-0.5", "1e40"); error if it is not.
  static Result<Value> Number(std::string_view text);
  // Lists and sets carry their element type so an empty one is typed.
  static Value List(Type element, std::vector<Value> elements);
  // Equal elements collapse into one; elements keep a stable canonical order.
  static Value Set(Type element, std::vector<Value> elements);
  static Value Map(Type element, std::map<std::string, Value> elements);
  // The object's type follows from its attributes' types.
  static Value Object(std::map<std::string, Value> attributes);
  static Value Tuple(std::vector<Value> elements);

  const Type& type() const;
  bool IsNull() const;
  bool IsUnknown() const;
  bool IsKnown() const { return !IsUnknown(); }
  // Known at every depth (null counts as known).
  bool IsWhollyKnown() const;

  // Accessors for known, non-null values of the matching kind.
  const std::string& AsString() const;
  bool AsBool() const;
  // The normalised decimal text of a number.
  const std::string& NumberText() const;
  // Error when the number is not an integer or is out of the range.
  Result<int64_t> AsInt64() const;
  double AsDouble() const;
  // Elements of a list, set or tuple.
  const std::vector<Value>& Elements() const;
  // Elements of a map.
  const std::map<std::string, Value>& MapElements() const;
  // Attributes of an object.
  const std::map<std::string, Value>& Attributes() const;
  // One attribute of an object; nullptr when the value is not a known object
  // or has no such attribute.
  const Value* Attr(std::string_view name) const;

  // Structural equality: same type, same nullness and unknownness, equal
  // contents. Two unknowns of one type are equal (they are the same mark).
  friend bool operator==(const Value& a, const Value& b);
  friend bool operator!=(const Value& a, const Value& b) { return !(a == b); }
  // A readable rendering for messages and tests: "\"x\"", "12", "null",
  // "(unknown)", "[1, 2]", "{a = 1}".
  std::string DebugString() const;

  struct Rep;

 private:
  explicit Value(std::shared_ptr<const Rep> r) : r_(std::move(r)) {}
  std::shared_ptr<const Rep> r_;
};

// One step of an attribute path.
struct PathStep {
  enum class Kind { kAttribute, kElementKeyString, kElementKeyInt, kElementKeyValue };
  Kind kind = Kind::kAttribute;
  std::string name{};  // kAttribute, kElementKeyString
  int64_t index = 0;   // kElementKeyInt
  Value key{};         // kElementKeyValue (a set element)

  friend bool operator==(const PathStep& a, const PathStep& b);
};

// A path from the root of an object to one of its parts: attribute names,
// map keys, list and tuple indexes, and set elements by value.
class AttributePath {
 public:
  AttributePath() = default;
  explicit AttributePath(std::vector<PathStep> steps) : steps_(std::move(steps)) {}

  // Builders that return a longer copy: AttributePath().Attr("a").Index(0).
  AttributePath Attr(std::string name) const;
  AttributePath Key(std::string key) const;
  AttributePath Index(int64_t index) const;
  AttributePath Element(Value key) const;

  const std::vector<PathStep>& steps() const { return steps_; }
  bool empty() const { return steps_.empty(); }
  // Readable form: `a.b["k"][0]`.
  std::string String() const;

  friend bool operator==(const AttributePath& a, const AttributePath& b) { return a.steps_ == b.steps_; }

 private:
  std::vector<PathStep> steps_;
};

// The part of `v` that `path` names. Stepping into null or unknown gives a null
// or unknown of the inner type; a missing map key or index is an error.
Result<Value> ValueAt(const Value& v, const AttributePath& path);
// A copy of `v` with the part that `path` names replaced by `replacement`
// (a last step may name a new map key). Parts of null or unknown values
// cannot be set.
Result<Value> ReplaceAt(const Value& v, const AttributePath& path, Value replacement);
// Rebuilds `v` bottom-up: `fn` sees every part (children before parents) with
// its path and returns the value to put in its place.
using TransformFunc = std::function<Result<Value>(const AttributePath&, const Value&)>;
Result<Value> Transform(const Value& v, const TransformFunc& fn);
// Visits every part of `v` top-down; returning false skips the part's children.
void Walk(const Value& v, const std::function<bool(const AttributePath&, const Value&)>& fn);

// Checks that `v` conforms to `type` at every depth (dynamic accepts any type).
Error CheckConforms(const Value& v, const Type& type);

}  // namespace platform::tfplugin

// Conversion between wire values and C++ models. A model declares its
// attributes once, as a field table; reading and writing both follow it.
//
//   struct UserModel {
//     types::String id;
//     types::Set roles;
//     static const FieldTable<UserModel>& Fields() {
//       static const FieldTable<UserModel> t{{"id", &UserModel::id}, {"roles", &UserModel::roles}};
//       return t;
//     }
//   };
//
// Member types: the types:: values and any type with the same two hooks
// (`static Result<T> FromTerraformValue(const Value&)` and
// `Value ToTerraformValue() const`, e.g. a custom UUID value); std::string,
// bool, int64_t, int32_t and double (which refuse null and unknown);
// std::optional<T> (null is nullopt); std::vector<T> (list or set);
// std::map<std::string, T>; and nested models.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/format.h"
#include "platform/tfframework/path.h"
#include "platform/tfframework/types.h"

namespace platform::tfframework {

// Moves data between Value trees and C++ objects by recursion over the C++ type. FromValue and
// ToValue pick a branch at compile time; for a model they walk its FieldTable, whose rows call the
// same two functions for their members. The path grows with each element, key or attribute
// entered, and errors gather in one Diagnostics, so a bad element does not stop its siblings. The
// helpers at the end start such a walk at an empty path and return the diagnostics, which callers
// have to check before they use the result.
template <class M>
class FieldTable {
 public:
  // The two functions hide the member's type, so rows for different types fit in one vector.
  // `from` fills the member of a given model; `to` builds a value of the given type from it.
  struct Field {
    std::string name;
    std::function<void(const Value&, const Path&, M*, Diagnostics*)> from;
    std::function<Value(const M&, const Type&, const Path&, Diagnostics*)> to;

    template <class T>
    Field(std::string n, T M::*member);  // NOLINT: table rows are brace lists
  };
  FieldTable(std::initializer_list<Field> fields) : fields_(fields) {}
  const std::vector<Field>& fields() const { return fields_; }

 private:
  std::vector<Field> fields_;
};

// The return types have to match exactly. With any other result the type misses this branch, and
// the conversions try the later ones.
template <class T>
concept TerraformValueType = requires(const T& t, const Value& v) {
  { T::FromTerraformValue(v) } -> std::same_as<Result<T>>;
  { t.ToTerraformValue() } -> std::same_as<Value>;
};

// Fields() has to return a const reference. The conversions keep using the rows after the call,
// and a table returned by value would be gone by then; such a type does not count as a model.
template <class T>
concept ModelType = requires {
  { T::Fields() } -> std::same_as<const FieldTable<T>&>;
};

namespace convert_detail {
// These traits are false except for the exact templates named in the specialisations. A std::map
// with another key type, for example, matches none of them and ends at the static_assert.
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsStringMap : std::false_type {};
template <class T>
struct IsStringMap<std::map<std::string, T>> : std::true_type {};

void AddError(Diagnostics* d, const Path& p, const std::string& message);
void NullError(Diagnostics* d, const Path& p, const std::string& target);
void UnknownError(Diagnostics* d, const Path& p, const std::string& target);
}  // namespace convert_detail

// Reads `v` into `*out`; problems are added to `d` with the path `p`.
template <class T>
void FromValue(const Value& v, const Path& p, T* out, Diagnostics* d);
// Builds the value of `t` for the type `type`; problems go to `d`.
template <class T>
Value ToValue(const T& t, const Type& type, const Path& p, Diagnostics* d);

template <class T>
void FromValue(const Value& v, const Path& p, T* out, Diagnostics* d) {
  using namespace convert_detail;
  // The order of the branches settles who deals with null and unknown: a type with the hooks
  // receives them itself, std::optional takes null, and the remaining types refuse both. After an
  // error `*out` may be unchanged or partly filled.
  if constexpr (TerraformValueType<T>) {
    Result<T> r = T::FromTerraformValue(v);
    if (!r) return AddError(d, p, r.error().Message());
    *out = std::move(*r);
  } else if constexpr (IsOptional<T>::value) {
    if (v.IsNull()) {
      out->reset();
      return;
    }
    // Only null stops at the optional. An unknown value goes on to the inner type, so a
    // std::optional<std::string> reports it as an error.
    typename T::value_type inner{};
    FromValue(v, p, &inner, d);
    *out = std::move(inner);
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool> || std::is_same_v<T, int64_t> ||
                       std::is_same_v<T, int32_t> || std::is_same_v<T, double>) {
    // Refused before the types:: value is read, because a plain C++ value has no state to show
    // that it was null or unknown.
    if (v.IsNull()) return NullError(d, p, TypeNameOf<T>());
    if (v.IsUnknown()) return UnknownError(d, p, TypeNameOf<T>());
    if constexpr (std::is_same_v<T, std::string>) {
      Result<types::String> r = types::String::FromTerraformValue(v);
      if (!r) return AddError(d, p, r.error().Message());
      *out = r->ValueString();
    } else if constexpr (std::is_same_v<T, bool>) {
      Result<types::Bool> r = types::Bool::FromTerraformValue(v);
      if (!r) return AddError(d, p, r.error().Message());
      *out = r->ValueBool();
    } else if constexpr (std::is_same_v<T, int64_t>) {
      Result<types::Int64> r = types::Int64::FromTerraformValue(v);
      if (!r) return AddError(d, p, r.error().Message());
      *out = r->ValueInt64();
    } else if constexpr (std::is_same_v<T, int32_t>) {
      Result<types::Int32> r = types::Int32::FromTerraformValue(v);
      if (!r) return AddError(d, p, r.error().Message());
      *out = r->ValueInt32();
    } else {
      Result<types::Float64> r = types::Float64::FromTerraformValue(v);
      if (!r) return AddError(d, p, r.error().Message());
      *out = r->ValueFloat64();
    }
  } else if constexpr (IsVector<T>::value) {
    if (v.IsNull()) return NullError(d, p, "list");
    if (v.IsUnknown()) return UnknownError(d, p, "list");
    const Type::Kind k = v.type().kind();
    // A tuple is accepted as well, but its elements all have to convert to the vector's one
    // element type.
    if (k != Type::Kind::kList && k != Type::Kind::kSet && k != Type::Kind::kTuple) {
      return AddError(d, p, "expected a list or set, got " + v.type().FriendlyName());
    }
    out->clear();
    int64_t i = 0;
    for (const Value& e : v.Elements()) {
      typename T::value_type item{};
      // A set element has no position, so its path carries the element itself; lists and tuples
      // use the index.
      FromValue(e, k == Type::Kind::kSet ? p.Element(e) : p.Index(i), &item, d);
      // An element that failed is still appended with what `item` holds, so the vector keeps the
      // length of the collection and later elements are checked too.
      out->push_back(std::move(item));
      ++i;
    }
  } else if constexpr (IsStringMap<T>::value) {
    if (v.IsNull()) return NullError(d, p, "map");
    if (v.IsUnknown()) return UnknownError(d, p, "map");
    if (v.type().kind() != Type::Kind::kMap) {
      return AddError(d, p, "expected a map, got " + v.type().FriendlyName());
    }
    out->clear();
    for (const auto& [k, e] : v.MapElements()) {
      typename T::mapped_type item{};
      // The key becomes part of the path, and as above an entry that failed is kept.
      FromValue(e, p.Key(k), &item, d);
      out->emplace(k, std::move(item));
    }
  } else if constexpr (ModelType<T>) {
    if (v.IsNull()) return NullError(d, p, TypeNameOf<T>());
    if (v.IsUnknown()) return UnknownError(d, p, TypeNameOf<T>());
    if (v.type().kind() != Type::Kind::kObject) {
      return AddError(d, p, "expected an object, got " + v.type().FriendlyName());
    }
    const auto& fields = T::Fields().fields();
    // Extra attributes are looked for before any field is written, so this mismatch leaves the
    // model untouched. With the fields id and roles, an object that also has name fails here and
    // reports name.
    for (const auto& [name, _] : v.Attributes()) {
      bool found = false;
      for (const auto& f : fields) found = found || f.name == name;
      if (!found) {
        return AddError(d, p,
                        Sprintf("the object has the attribute %q, which the model %s lacks", name, TypeNameOf<T>()));
      }
    }
    for (const auto& f : fields) {
      const Value* a = v.Attr(f.name);
      // Stops at the first missing attribute; the fields ahead of it in the table have already
      // been read into the model.
      if (!a) {
        return AddError(d, p,
                        Sprintf("the model %s has the field %q, which the object lacks", TypeNameOf<T>(), f.name));
      }
      f.from(*a, p.Attr(f.name), out, d);
    }
  } else {
    // The condition depends on T, so it is judged only when a type really reaches this branch.
    static_assert(sizeof(T) == 0, "no conversion for this member type");
  }
}

template <class T>
Value ToValue(const T& t, const Type& type, const Path& p, Diagnostics* d) {
  using namespace convert_detail;
  // `type` rather than the C++ type decides the form of the result. After a problem the branches
  // give a null of `type`, so an enclosing list, map or object can still be built while the rest
  // is checked.
  if constexpr (TerraformValueType<T>) {
    Value v = t.ToTerraformValue();
    // Null and unknown are rebuilt with the requested type and skip the conformity check, as they
    // have no content to compare.
    if (v.IsNull()) return Value::Null(type);
    if (v.IsUnknown()) return Value::Unknown(type);
    if (Error err = tfplugin::CheckConforms(v, type)) {
      AddError(d, p,
               Sprintf("value %s does not fit the type %s: %s", v.DebugString(), type.FriendlyName(), err.Message()));
      return Value::Null(type);
    }
    // Reached only after the check above has passed, so the coercion does not have to deal with a
    // misfit.
    return types::CoerceToType(v, type);
  } else if constexpr (IsOptional<T>::value) {
    if (!t) return Value::Null(type);
    return ToValue(*t, type, p, d);
  } else if constexpr (std::is_same_v<T, std::string>) {
    // Wrapping the plain value sends the second call into the branch for types with hooks, so it
    // gets the same check and coercion. The other plain types below do likewise.
    return ToValue(types::StringValue(t), type, p, d);
  } else if constexpr (std::is_same_v<T, bool>) {
    return ToValue(types::BoolValue(t), type, p, d);
  } else if constexpr (std::is_same_v<T, int64_t>) {
    return ToValue(types::Int64Value(t), type, p, d);
  } else if constexpr (std::is_same_v<T, int32_t>) {
    return ToValue(types::Int32Value(t), type, p, d);
  } else if constexpr (std::is_same_v<T, double>) {
    return ToValue(types::Float64Value(t), type, p, d);
  } else if constexpr (IsVector<T>::value) {
    // Maps are ruled out by name because IsCollection alone would let them through, and a vector
    // has no keys to give.
    if (!type.IsCollection() || type.kind() == Type::Kind::kMap) {
      AddError(d, p, "a std::vector needs a list or set type, got " + type.FriendlyName());
      return Value::Null(type);
    }
    std::vector<Value> elems;
    int64_t i = 0;
    // Errors name the position in the vector even when a set is built, unlike in FromValue, where
    // the set element itself is in the path.
    for (const auto& e : t) elems.push_back(ToValue(e, type.Element(), p.Index(i++), d));
    return type.kind() == Type::Kind::kList ? Value::List(type.Element(), std::move(elems))
                                            : Value::Set(type.Element(), std::move(elems));
  } else if constexpr (IsStringMap<T>::value) {
    if (type.kind() != Type::Kind::kMap) {
      AddError(d, p, "a std::map needs a map type, got " + type.FriendlyName());
      return Value::Null(type);
    }
    std::map<std::string, Value> elems;
    for (const auto& [k, e] : t) elems.emplace(k, ToValue(e, type.Element(), p.Key(k), d));
    return Value::Map(type.Element(), std::move(elems));
  } else if constexpr (ModelType<T>) {
    if (type.kind() != Type::Kind::kObject) {
      AddError(d, p, "a model needs an object type, got " + type.FriendlyName());
      return Value::Null(type);
    }
    std::map<std::string, Value> attrs;
    for (const auto& f : T::Fields().fields()) {
      // Each field is built for the type that the object type gives its attribute, so the member's
      // own C++ type cannot change the shape of the object.
      auto it = type.Attributes().find(f.name);
      if (it == type.Attributes().end()) {
        AddError(d, p, Sprintf("the model %s has the field %q, which the object type lacks", TypeNameOf<T>(), f.name));
        return Value::Null(type);
      }
      attrs.emplace(f.name, f.to(t, it->second, p.Attr(f.name), d));
    }
    // The loop above finds fields that the type lacks, this one attributes that the model lacks.
    // For the fields id and roles and a type with id, roles and name, the first loop passes and
    // this one stops at name.
    for (const auto& [name, at] : type.Attributes()) {
      if (!attrs.count(name)) {
        AddError(d, p,
                 Sprintf("the object type has the attribute %q, which the model %s lacks", name, TypeNameOf<T>()));
        return Value::Null(type);
      }
    }
    return Value::Object(std::move(attrs));
  } else {
    static_assert(sizeof(T) == 0, "no conversion for this member type");
  }
}

// The lambdas hold just the member pointer and are given the model at each call, so one static
// table serves any number of models.
template <class M>
template <class T>
FieldTable<M>::Field::Field(std::string n, T M::*member)
    : name(std::move(n)),
      from([member](const Value& v, const Path& p, M* m, Diagnostics* d) { FromValue(v, p, &(m->*member), d); }),
      to([member](const M& m, const Type& t, const Path& p, Diagnostics* d) { return ToValue(m.*member, t, p, d); }) {}

// Elements of a list or set into `out`. A null collection leaves `out` empty;
// an unknown one is an error unless `allow_unknown` (then `out` stays empty).
template <class T, class C>
Diagnostics ElementsAs(const C& collection, std::vector<T>* out, bool allow_unknown = false) {
  Diagnostics d;
  out->clear();
  // Has to come before FromValue, which treats null as an error for a std::vector.
  if (collection.IsNull()) return d;
  if (collection.IsUnknown()) {
    if (!allow_unknown) convert_detail::UnknownError(&d, Path(), "std::vector");
    return d;
  }
  // The walk starts without a path: an error on the collection itself is tied to no attribute, one
  // on an element to its index or set value.
  FromValue(collection.raw(), Path(), out, &d);
  return d;
}
// The same rules for a map: null gives an empty `out`, unknown is an error unless allowed, and
// errors on entries carry the key.
template <class T>
Diagnostics ElementsAs(const types::Map& m, std::map<std::string, T>* out, bool allow_unknown = false) {
  Diagnostics d;
  // Cleared ahead of the early returns, so entries from an earlier call do not survive a null or
  // unknown map.
  out->clear();
  if (m.IsNull()) return d;
  if (m.IsUnknown()) {
    if (!allow_unknown) convert_detail::UnknownError(&d, Path(), "std::map");
    return d;
  }
  FromValue(m.raw(), Path(), out, &d);
  return d;
}

struct ObjectAsOptions {
  // Leave the model as it is for a null or unknown object instead of failing.
  bool unhandled_null_as_empty = false;
  // Both options are off by default; a null or unknown object then goes to FromValue, where a
  // model type refuses it.
  bool unhandled_unknown_as_empty = false;
};
template <class M>
Diagnostics ObjectAs(const types::Object& o, M* out, ObjectAsOptions opts = {}) {
  Diagnostics d;
  // Unlike ElementsAs this clears nothing, so the caller can set defaults in the model beforehand
  // and still find them after a skipped object.
  if (o.IsNull() && opts.unhandled_null_as_empty) return d;
  if (o.IsUnknown() && opts.unhandled_unknown_as_empty) return d;
  FromValue(o.raw(), Path(), out, &d);
  return d;
}

// An empty vector gives an empty list, not a null one. Where an element fails, the list still
// comes back with a null in its place, next to the error.
template <class T>
std::pair<types::List, Diagnostics> ListValueFrom(const Type& element, const std::vector<T>& v) {
  Diagnostics d;
  Value out = ToValue(v, Type::List(element), Path(), &d);
  return {types::List(out), std::move(d)};
}
// As for lists, but the elements are handed to Value::Set in vector order, and errors name the
// vector index.
template <class T>
std::pair<types::Set, Diagnostics> SetValueFrom(const Type& element, const std::vector<T>& v) {
  Diagnostics d;
  Value out = ToValue(v, Type::Set(element), Path(), &d);
  return {types::Set(out), std::move(d)};
}
// An empty map gives an empty value, not null; an entry that fails keeps its key with a null
// value.
template <class T>
std::pair<types::Map, Diagnostics> MapValueFrom(const Type& element, const std::map<std::string, T>& v) {
  Diagnostics d;
  Value out = ToValue(v, Type::Map(element), Path(), &d);
  return {types::Map(out), std::move(d)};
}
// For a model, `attrs` has to name exactly its fields. One name too many or too few gives a null
// object of that type and an error.
template <class M>
std::pair<types::Object, Diagnostics> ObjectValueFrom(const std::map<std::string, Type>& attrs, const M& m) {
  Diagnostics d;
  Value out = ToValue(m, Type::Object(attrs), Path(), &d);
  return {types::Object(out), std::move(d)};
}

}  // namespace platform::tfframework

/*
 * Reads and replaces the raw value behind Config, Plan and State, either whole or at a path. Reads
 * look the path up and then give the part its schema type. Whole writes are checked against the
 * schema type first, while path writes build a new tree along the path through SetAt. In both
 * cases raw_ is assigned only after the new value exists, so a failed write leaves the old value
 * in place and comes back as diagnostics.
 */
#include "platform/tfframework/tfsdk.h"

namespace platform::tfframework {

using tfplugin::PathStep;

namespace {

void PathError(Diagnostics* d, const Path& p, const std::string& msg) {
  d->AddAttributeError(p, "Invalid Attribute Path",
                       "The provider asked for an attribute path that does not fit the schema. "
                       "This is always an error in the provider.\n\nPath: " +
                           PathString(p) + "\nError: " + msg);
}

// Rebuilds `cur` (of type `t`) with the part at steps[i..] replaced.
Result<Value> SetAt(const Value& cur, const Type& t, const std::vector<PathStep>& steps, size_t i, Value repl) {
  // The path is used up, so `repl` takes the place of whatever was here, even an unknown. Its type
  // is not compared with `t`: callers must convert it first, as SetAttribute does. An empty path
  // replaces the whole value.
  if (i == steps.size()) return repl;
  const PathStep& s = steps[i];
  // An unknown has no siblings to carry over into the rebuilt parent. A null differs: the cases
  // below treat it as an empty container and fill it in.
  if (cur.IsUnknown()) return New("cannot set a part of an unknown value");
  switch (s.kind) {
    case PathStep::Kind::kAttribute: {
      if (t.kind() != Type::Kind::kObject) return New("attribute step into a non-object");
      auto at = t.Attributes().find(s.name);
      if (at == t.Attributes().end()) return Errorf("no attribute %q", s.name);
      std::map<std::string, Value> attrs;
      // The schema drives the copy, so the result has every attribute. Setting `a` in a null
      // object of type {a, b} gives `a` the new value and leaves `b` a typed null.
      for (const auto& [name, ty] : t.Attributes()) {
        const Value* a = cur.IsNull() ? nullptr : cur.Attr(name);
        attrs.emplace(name, a ? *a : Value::Null(ty));
      }
      ASSIGN_OR_RETURN(Value inner, SetAt(attrs[s.name], at->second, steps, i + 1, repl));
      attrs[s.name] = std::move(inner);
      return Value::Object(std::move(attrs));
    }
    case PathStep::Kind::kElementKeyString: {
      if (t.kind() != Type::Kind::kMap) return New("map key step into a non-map");
      std::map<std::string, Value> elems;
      if (!cur.IsNull()) elems = cur.MapElements();
      // A key not yet in the map starts as a typed null, which lets deeper steps build an object
      // or collection under it.
      Value old = elems.count(s.name) ? elems[s.name] : Value::Null(t.Element());
      ASSIGN_OR_RETURN(Value inner, SetAt(old, t.Element(), steps, i + 1, repl));
      elems[s.name] = std::move(inner);
      return Value::Map(t.Element(), std::move(elems));
    }
    case PathStep::Kind::kElementKeyInt: {
      if (t.kind() != Type::Kind::kList) return New("index step into a non-list");
      std::vector<Value> elems;
      if (!cur.IsNull()) elems = cur.Elements();
      // An index equal to the size appends. With two elements, 0 and 1 replace, 2 adds a third and
      // 3 is an error, so a list never gets gaps.
      if (s.index < 0 || static_cast<size_t>(s.index) > elems.size()) {
        return Errorf("index %d out of range", s.index);
      }
      Value old = static_cast<size_t>(s.index) < elems.size() ? elems[s.index] : Value::Null(t.Element());
      ASSIGN_OR_RETURN(Value inner, SetAt(old, t.Element(), steps, i + 1, repl));
      if (static_cast<size_t>(s.index) == elems.size()) {
        elems.push_back(std::move(inner));
      } else {
        elems[s.index] = std::move(inner);
      }
      return Value::List(t.Element(), std::move(elems));
    }
    case PathStep::Kind::kElementKeyValue: {
      if (t.kind() != Type::Kind::kSet) return New("element step into a non-set");
      std::vector<Value> elems;
      if (!cur.IsNull()) elems = cur.Elements();
      bool found = false;
      // A set element is addressed by its entire value. Replacing "a" by "b" in {"a", "c"} gives
      // {"b", "c"}.
      for (Value& e : elems) {
        if (e == s.key) {
          ASSIGN_OR_RETURN(e, SetAt(e, t.Element(), steps, i + 1, repl));
          found = true;
          break;
        }
      }
      // Without a match the key itself is the starting value: the remaining steps are applied to
      // it and the outcome is added to the set.
      if (!found) {
        ASSIGN_OR_RETURN(Value inner, SetAt(s.key, t.Element(), steps, i + 1, repl));
        elems.push_back(std::move(inner));
      }
      return Value::Set(t.Element(), std::move(elems));
    }
  }
  return New("unknown path step");
}

}  // namespace

// On failure the error is both added to `d` and returned. On success the part is retyped to the
// schema, so nulls and nested values carry the type declared at that path.
Result<Value> Data::ValueAt(const Path& p, Diagnostics* d) const {
  Result<Value> v = tfplugin::ValueAt(raw_, p);
  if (!v) {
    PathError(d, p, v.error().Message());
    return v;
  }
  return types::CoerceToType(*v, TypeAtPath(type_, p));
}

Diagnostics Data::SetRaw(Value v) {
  Diagnostics d;
  // The check has to precede CoerceToType, which reports nothing: it fills absent attributes with
  // null and drops ones the type lacks. A misfit is reported at the root path.
  if (Error err = tfplugin::CheckConforms(v, type_)) {
    PathError(&d, Path(), err.Message());
    return d;
  }
  raw_ = types::CoerceToType(v, type_);
  return d;
}

Diagnostics Data::SetRawAt(const Path& p, Value v) {
  Diagnostics d;
  Result<Value> next = SetAt(raw_, type_, p.steps(), 0, std::move(v));
  if (!next) {
    PathError(&d, p, next.error().Message());
    return d;
  }
  raw_ = std::move(*next);
  return d;
}

}  // namespace platform::tfframework

// The configuration, plan and state of one call as resources see them: the
// wire value with its schema type, read into models and written back.
//
//   UserModel m;
//   resp->diagnostics.Append(req.plan.Get(&m));
//   if (resp->diagnostics.HasError()) return;
//   m.id = types::StringValue(id);
//   resp->diagnostics.Append(resp->state.Set(m));
#pragma once

#include "platform/tfframework/convert.h"

namespace platform::tfframework {

// Shared by Config, Plan and State.
class Data {
 public:
  Data() = default;
  Data(Type type, Value raw) : type_(std::move(type)), raw_(std::move(raw)) {}

  const Value& raw() const { return raw_; }
  const Type& type() const { return type_; }
  bool IsNull() const { return raw_.IsNull(); }

  // Reads the whole object into a model.
  template <class T>
  Diagnostics Get(T* target) const {
    Diagnostics d;
    FromValue(raw_, Path(), target, &d);
    return d;
  }
  // Reads the part at `p` (a null part of a null parent reads as null).
  template <class T>
  Diagnostics GetAttribute(const Path& p, T* target) const {
    Diagnostics d;
    Result<Value> v = ValueAt(p, &d);
    if (!v) return d;
    FromValue(*v, p, target, &d);
    return d;
  }

  // The part at `p`; error diagnostics when the path does not fit.
  Result<Value> ValueAt(const Path& p, Diagnostics* d) const;

 protected:
  Diagnostics SetRaw(Value v);
  Diagnostics SetRawAt(const Path& p, Value v);

  Type type_;
  Value raw_;
};

class Config : public Data {
 public:
  using Data::Data;
};

// Plan and State may be written.
class Writable : public Data {
 public:
  using Data::Data;
  template <class T>
  Diagnostics Set(const T& model) {
    Diagnostics d;
    Value v = ToValue(model, type_, Path(), &d);
    if (d.HasError()) return d;
    d.Append(SetRaw(std::move(v)));
    return d;
  }
  // Writes the part at `p`, making null parent objects as it goes.
  template <class T>
  Diagnostics SetAttribute(const Path& p, const T& value) {
    Diagnostics d;
    Value v = ToValue(value, TypeAtPath(type_, p), p, &d);
    if (d.HasError()) return d;
    d.Append(SetRawAt(p, std::move(v)));
    return d;
  }
  // Replaces the whole value (it must fit the type).
  Diagnostics SetValue(Value v) { return SetRaw(std::move(v)); }
};

class Plan : public Writable {
 public:
  using Writable::Writable;
};

class State : public Writable {
 public:
  using Writable::Writable;
  // Terraform drops the resource from its state (the object is gone).
  void RemoveResource() { raw_ = Value::Null(type_); }
};

}  // namespace platform::tfframework

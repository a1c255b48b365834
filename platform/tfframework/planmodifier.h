// Attribute plan modifiers: run on every plan that is not a destroy, after
// the defaults and the unknown marking, in the order the schema lists them.
// A modifier may change the planned value of its attribute, ask for the
// resource to be replaced and touch the private state.
#pragma once

#include <memory>
#include <string>

#include "platform/base/context.h"
#include "platform/tfframework/private_state.h"
#include "platform/tfframework/tfsdk.h"
#include "platform/tfframework/validator.h"

namespace platform::tfframework {
namespace planmodifier {

template <class V>
struct Request {
  Path path;
  V config_value;
  V state_value;  // null on create
  V plan_value;   // as planned so far
  Config config;
  Plan plan;
  State state;
  PrivateData private_state;  // the prior private state (empty on create)
};

template <class V>
struct Response {
  V plan_value;
  bool requires_replace = false;
  Diagnostics diagnostics;
  PrivateData private_state;  // starts as the request's
};

template <class V>
class Modifier : public Describer {
 public:
  virtual void PlanModify(const Context& ctx, const Request<V>& req, Response<V>* resp) const = 0;
};

using String = Modifier<types::String>;
using Bool = Modifier<types::Bool>;
using Int64 = Modifier<types::Int64>;
using Int32 = Modifier<types::Int32>;
using Float64 = Modifier<types::Float64>;
using List = Modifier<types::List>;
using Set = Modifier<types::Set>;
using Map = Modifier<types::Map>;
using Object = Modifier<types::Object>;

}  // namespace planmodifier

// Static defaults: the value an optional, computed attribute is planned with
// when the configuration leaves it null.
namespace defaults {

class Default : public Describer {
 public:
  virtual Value DefaultValue(const Context& ctx, const Path& p) const = 0;
};

std::shared_ptr<const Default> StaticString(std::string s);
std::shared_ptr<const Default> StaticBool(bool b);
std::shared_ptr<const Default> StaticInt64(int64_t n);
std::shared_ptr<const Default> StaticInt32(int32_t n);
std::shared_ptr<const Default> StaticFloat64(double d);
// Any value, e.g. a set or an object (it must fit the attribute's type).
std::shared_ptr<const Default> StaticValue(Value v);

}  // namespace defaults
}  // namespace platform::tfframework

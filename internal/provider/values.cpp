#include "internal/provider/values.h"

namespace provider {

using platform::tfplugin::Value;

Value UnknownAsNull(const Value& v) {
  platform::Result<Value> r = platform::tfplugin::Transform(
      v, [](const platform::tfplugin::AttributePath&, const Value& part) -> platform::Result<Value> {
        if (part.IsUnknown()) return Value::Null(part.type());
        return part;
      });
  return r ? *r : v;
}

}  // namespace provider

/*
 * Prepares values for the state: one function walks a value and nulls its unknown parts, the other
 * chooses between the prior and the server's text.
 */
#include "internal/provider/values.h"

namespace provider {

using platform::tfplugin::Value;

Value UnknownAsNull(const Value& v) {
  platform::Result<Value> r = platform::tfplugin::Transform(
      v, [](const platform::tfplugin::AttributePath&, const Value& part) -> platform::Result<Value> {
        // The null keeps the part's type.
        if (part.IsUnknown()) return Value::Null(part.type());
        return part;
      });
  // If the walk fails, v comes back unchanged.
  return r ? *r : v;
}

platform::tfframework::types::String ServerChosenText(const platform::tfframework::types::String& prior,
                                                      const std::string& server) {
  if (prior.IsKnown() && prior.ValueString().empty()) return prior;
  return platform::tfframework::types::StringValue(server);
}

}  // namespace provider

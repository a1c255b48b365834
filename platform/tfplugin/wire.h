// Conversions between this layer's records and the tfplugin6 messages.
// Internal to the plugin server.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/result.h"
#include "platform/tfplugin/diagnostics.h"
#include "platform/tfplugin/schema.h"
#include "platform/tfplugin/tfplugin6.pb.h"
#include "platform/tfplugin/value.h"

namespace platform::tfplugin {

// Every protocol string field must hold valid UTF-8: Terraform refuses the
// whole message for one bad byte, and with it the state the message carries.
// Returns `s` with each invalid byte replaced by U+FFFD.
std::string ProtoText(std::string_view s);

void SchemaToProto(const Schema& in, tfplugin6::Schema* out);

// Set-element steps have no wire form: the path stops before the first one,
// which still points Terraform at the set.
void PathToProto(const AttributePath& in, tfplugin6::AttributePath* out);
AttributePath PathFromProto(const tfplugin6::AttributePath& in);

void DiagnosticToProto(const Diagnostic& in, tfplugin6::Diagnostic* out);
template <class RepeatedDiagnostics>
void DiagnosticsToProto(const Diagnostics& in, RepeatedDiagnostics* out) {
  for (const auto& d : in) DiagnosticToProto(d, out->Add());
}

// A DynamicValue of `type`; an empty one is null.
Result<Value> DynamicValueFromProto(const tfplugin6::DynamicValue& in, const Type& type);
Error DynamicValueToProto(const Value& v, const Type& type, tfplugin6::DynamicValue* out);

}  // namespace platform::tfplugin

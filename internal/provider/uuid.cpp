/*
 * Implements a string value that carries a parsed UUID beside its text. The text decides equality
 * and is what goes back to Terraform; the parsed half serves callers that need the UUID itself.
 * Conversion accepts a text that does not parse, and ValidateAttribute refuses it later. The
 * functions that compare or re-spell IDs parse the text again, so capitals or braces do not count
 * as another UUID.
 */
#include "internal/provider/uuid.h"

#include "platform/base/format.h"
#include "platform/tfframework/planmodifiers.h"

namespace provider {

namespace fw = platform::tfframework;
using platform::tfplugin::Value;

// The type has no parameters, so two instances are equal whenever both are uuidType, wherever they
// live.
bool uuidType::Equal(const fw::CustomType& other) const { return dynamic_cast<const uuidType*>(&other) != nullptr; }

UUID uuidType::ValueType() const { return UUID(); }

std::pair<UUID, fw::Diagnostics> uuidType::ValueFromString(const fw::types::String& s) const {
  UUID u;
  u.str_ = s;
  if (s.IsKnown()) {
    platform::Result<platform::UUID> id = platform::UUID::Parse(s.ValueString());
    // A failed parse leaves value_ at its default and is not recorded, so callers that must know
    // parse the text again.
    if (id) u.value_ = *id;
  }
  return {u, fw::Diagnostics()};
}

platform::Result<UUID> uuidType::ValueFromTerraform(const Value& v) const {
  platform::Result<fw::types::String> s = fw::types::String::FromTerraformValue(v);
  if (!s) return s.error();
  auto [u, diags] = ValueFromString(*s);
  // ValueFromString returns empty diagnostics, so this branch matters only if it starts to report
  // some.
  if (diags.HasError()) {
    return platform::Errorf("unexpected error converting StringValue to UUID: %v", diags.ToError().Message());
  }
  return u;
}

void uuidType::ValidateAttribute(const platform::Context&, const fw::Path& p, const Value& v,
                                 fw::Diagnostics* diags) const {
  platform::Result<UUID> u = ValueFromTerraform(v);
  if (!u) return;  // not a string: the framework's own type checks report it
  u->ValidateAttribute(p, diags);
}

std::shared_ptr<const uuidType> UUIDType() {
  static const auto t = std::make_shared<const uuidType>();
  return t;
}

platform::Result<UUID> UUID::FromTerraformValue(const Value& v) { return uuidType().ValueFromTerraform(v); }

void UUID::ValidateAttribute(const fw::Path& p, fw::Diagnostics* diags) const {
  // There is no text to judge yet; an unknown value is settled later.
  if (IsNull() || IsUnknown()) return;
  platform::Result<platform::UUID> id = platform::UUID::Parse(ValueString());
  if (id) return;
  diags->AddAttributeError(p, "Invalid UUID",
                           "The provided value cannot be parsed as a UUID\n\nPath: " + fw::PathString(p) +
                               "\nError: " + id.error().Message());
}

UUID UUIDValue(const platform::UUID& id) {
  UUID u;
  u.str_ = fw::types::StringValue(id.String());
  u.value_ = id;
  return u;
}

UUID NewUUIDUnknown() {
  UUID u;
  u.str_ = fw::types::StringUnknown();
  return u;
}

std::string LookupText(const UUID& id) {
  if (id.IsNull() || id.IsUnknown()) return id.ValueString();
  // value_ cannot be used here, because it does not show whether the text parsed.
  platform::Result<platform::UUID> parsed = platform::UUID::Parse(id.ValueString());
  return parsed ? parsed->String() : id.ValueString();
}

UUID UUIDValueKeeping(const UUID& prior, const platform::UUID& id) {
  if (!prior.IsNull() && !prior.IsUnknown()) {
    platform::Result<platform::UUID> p = platform::UUID::Parse(prior.ValueString());
    // Returning prior whole keeps its text: with "{C7A8...}" in the state and the same UUID from
    // the server, the braces and capitals stay. Another UUID takes the canonical text.
    if (p && *p == id) return prior;
  }
  return UUIDValue(id);
}

bool SameUUID(const std::string& a, const std::string& b) {
  platform::Result<platform::UUID> x = platform::UUID::Parse(a), y = platform::UUID::Parse(b);
  // When just one of them parses, the texts necessarily differ and the comparison below gives
  // false.
  if (x && y) return *x == *y;
  return a == b;
}

std::shared_ptr<const fw::planmodifier::Modifier<fw::types::String>> RequiresReplaceIfUUIDChanged(
    bool only_configured) {
  using fw::types::String;
  static const char kAny[] =
      "If the value of this attribute changes, Terraform will destroy and recreate the resource.";
  static const char kConfigured[] =
      "If the value of this attribute is configured and changes, Terraform will destroy and "
      "recreate the resource.";
  return fw::planmodifiers::RequiresReplaceIf<String>(
      [only_configured](const platform::Context&, const fw::planmodifier::Request<String>& req,
                        fw::planmodifier::Response<String>* resp) {
        // A null configuration value means the attribute was left out, so its change was not asked
        // for by the user.
        if (only_configured && req.config_value.IsNull()) return;
        // Only two known texts can be shown to name the same UUID. A null or unknown on either
        // side falls through and asks for replacement.
        if (req.plan_value.IsKnown() && req.state_value.IsKnown() &&
            SameUUID(req.plan_value.ValueString(), req.state_value.ValueString())) {
          return;
        }
        resp->requires_replace = true;
      },
      only_configured ? kConfigured : kAny, only_configured ? kConfigured : kAny);
}

}  // namespace provider

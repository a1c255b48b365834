// The attribute type of every server object ID: a string on Terraform's
// side that also carries the UUID parsed from its text, and that refuses a
// configured text that is not a UUID before any operation runs.
//
//   {"id", StringAttribute{.computed = true, .custom_type = UUIDType()}}
//   struct Model { UUID id; ... };
//   client.DeleteUser(ctx, m.id.ValueUUID());
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/base/result.h"
#include "platform/base/uuid.h"
#include "platform/tfframework/planmodifier.h"
#include "platform/tfframework/schema.h"
#include "platform/tfframework/types.h"

namespace provider {

class UUID;

// The attribute type. Its wire type is the Terraform string type.
class uuidType : public platform::tfframework::CustomType {
 public:
  std::string String() const override { return "UUID"; }
  bool Equal(const platform::tfframework::CustomType& other) const;
  void ValidateAttribute(const platform::Context& ctx, const platform::tfframework::Path& p,
                         const platform::tfplugin::Value& v, platform::tfframework::Diagnostics* diags) const override;

  UUID ValueType() const;
  // Never reports a diagnostic: a text that does not parse still gives a
  // known value, which validation refuses.
  std::pair<UUID, platform::tfframework::Diagnostics> ValueFromString(
      const platform::tfframework::types::String& s) const;
  platform::Result<UUID> ValueFromTerraform(const platform::tfplugin::Value& v) const;
  platform::tfplugin::Type TerraformType() const { return platform::tfplugin::Type::String(); }
};

// The shared instance for schemas.
std::shared_ptr<const uuidType> UUIDType();

// The attribute value: a string value plus the UUID its text holds (the
// all-zero UUID when null or unknown, meaningless for a text that does not
// parse).
class UUID {
 public:
  UUID() = default;  // null

  static UUID Null() { return UUID(); }
  const platform::tfframework::types::String& ToStringValue() const { return str_; }

  bool IsNull() const { return str_.IsNull(); }
  bool IsUnknown() const { return str_.IsUnknown(); }
  bool IsKnown() const { return str_.IsKnown(); }
  const std::string& ValueString() const { return str_.ValueString(); }
  std::optional<std::string> ValueStringPointer() const { return str_.ValueStringPointer(); }
  std::string String() const { return str_.ToString(); }
  const platform::UUID& ValueUUID() const { return value_; }
  uuidType Type() const { return uuidType(); }

  // Same state and, when known, the same text; the parsed UUIDs are not
  // compared, so "ABC..." and "abc..." differ.
  bool Equal(const UUID& o) const { return str_ == o.str_; }
  friend bool operator==(const UUID& a, const UUID& b) { return a.Equal(b); }

  // The hooks of the model conversion.
  static platform::Result<UUID> FromTerraformValue(const platform::tfplugin::Value& v);
  platform::tfplugin::Value ToTerraformValue() const { return str_.ToTerraformValue(); }

  // Validation of a configured value, as the framework runs it.
  void ValidateAttribute(const platform::tfframework::Path& p, platform::tfframework::Diagnostics* diags) const;

 private:
  friend class uuidType;
  friend UUID UUIDValue(const platform::UUID& id);
  friend UUID NewUUIDUnknown();

  platform::tfframework::types::String str_;
  platform::UUID value_;
};

// A known value of the canonical lower-case text of `id`.
UUID UUIDValue(const platform::UUID& id);
UUID NewUUIDUnknown();

// The value for `id` as the server gives it, in the spelling of `prior`
// (capitals, braces, ...) when `prior` names the same UUID: a configured
// spelling survives every read.
UUID UUIDValueKeeping(const UUID& prior, const platform::UUID& id);

// Whether two texts name the same UUID (both parse and are equal); texts
// that do not parse are compared as texts.
bool SameUUID(const std::string& a, const std::string& b);

// The replacement plan modifiers of UUID attributes: a change of the UUID
// asks for replacement, another spelling of the same UUID does not (it is
// an update of the text alone). With `only_configured`, an attribute left
// out of the configuration never asks for it.
std::shared_ptr<const platform::tfframework::planmodifier::Modifier<platform::tfframework::types::String>>
RequiresReplaceIfUUIDChanged(bool only_configured = false);

// The text to name the object by in a request: the canonical form of the
// carried UUID when the text parses (an ID kept as the user wrote it, in
// capitals or braces, names the same object), else the text itself.
std::string LookupText(const UUID& id);

}  // namespace provider

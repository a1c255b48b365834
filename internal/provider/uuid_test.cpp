#include "internal/provider/uuid.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace provider {
namespace {

namespace fw = platform::tfframework;
using platform::tfplugin::Value;

const char kLower[] = "c7a8e1f0-1234-4abc-9def-0123456789ab";
const char kUpper[] = "C7A8E1F0-1234-4ABC-9DEF-0123456789AB";

fw::Diagnostics Validate(const Value& v) {
  fw::Diagnostics d;
  UUIDType()->ValidateAttribute(platform::Context::Background(), fw::Root("id"), v, &d);
  return d;
}

TEST(UUIDTest, ValidationOfTextForms) {
  struct Case {
    std::string text;
    std::string error;  // empty: valid
  };
  const std::vector<Case> cases = {
      {kLower, ""},
      {kUpper, ""},
      {"{c7a8e1f0-1234-4abc-9def-0123456789ab}", ""},
      {"urn:uuid:c7a8e1f0-1234-4abc-9def-0123456789ab", ""},
      {"URN:UUID:c7a8e1f0-1234-4abc-9def-0123456789ab", ""},
      {"c7a8e1f012344abc9def0123456789ab", ""},
      {"", "invalid UUID length: 0"},
      {"abc", "invalid UUID length: 3"},
      {"urx:uuid:c7a8e1f0-1234-4abc-9def-0123456789ab", "invalid urn prefix: \"urx:uuid:\""},
      {"c7a8e1f0-1234-4abc-9def_0123456789ab", "invalid UUID format"},
      {"g7a8e1f0-1234-4abc-9def-0123456789ab", "invalid UUID format"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    fw::Diagnostics d = Validate(Value::String(c.text));
    if (c.error.empty()) {
      EXPECT_TRUE(d.empty());
      continue;
    }
    ASSERT_EQ(d.size(), 1u);
    const fw::Diagnostic& diag = d.list()[0];
    EXPECT_EQ(diag.summary, "Invalid UUID");
    EXPECT_EQ(diag.detail, "The provided value cannot be parsed as a UUID\n\nPath: id\nError: " + c.error);
    ASSERT_TRUE(diag.attribute.has_value());
    EXPECT_EQ(*diag.attribute, fw::Root("id"));
  }
  EXPECT_TRUE(Validate(Value::Null(platform::tfplugin::Type::String())).empty());
  EXPECT_TRUE(Validate(Value::Unknown(platform::tfplugin::Type::String())).empty());
}

TEST(UUIDTest, ValuesCarryTextAndUUID) {
  platform::UUID id = *platform::UUID::Parse(kLower);
  UUID canonical = UUIDValue(id);
  EXPECT_EQ(canonical.ValueString(), kLower);
  EXPECT_EQ(canonical.ValueUUID(), id);

  platform::Result<UUID> upper = UUID::FromTerraformValue(Value::String(kUpper));
  ASSERT_TRUE(upper);
  EXPECT_EQ(upper->ValueUUID(), id);
  EXPECT_EQ(upper->ValueString(), kUpper);  // kept as given
  EXPECT_FALSE(upper->Equal(canonical));    // texts differ

  platform::Result<UUID> bare = UUID::FromTerraformValue(Value::String("c7a8e1f012344abc9def0123456789ab"));
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->ValueUUID(), id);

  auto [bad, diags] = uuidType().ValueFromString(fw::types::StringValue("not a uuid"));
  EXPECT_TRUE(diags.empty());
  EXPECT_FALSE(bad.IsNull());
  EXPECT_FALSE(bad.IsUnknown());
  EXPECT_EQ(bad.ValueString(), "not a uuid");

  UUID unknown = NewUUIDUnknown();
  EXPECT_TRUE(unknown.IsUnknown());
  EXPECT_TRUE(unknown.ValueUUID().IsNil());
  EXPECT_TRUE(unknown.ToTerraformValue().IsUnknown());
  EXPECT_TRUE(UUID().IsNull());
  EXPECT_FALSE(UUID().ValueStringPointer().has_value());
  EXPECT_TRUE(UUID().Equal(UUID::Null()));
  EXPECT_FALSE(UUID().Equal(unknown));

  EXPECT_FALSE(UUID::FromTerraformValue(Value::Bool(true)));
  EXPECT_EQ(uuidType().String(), "UUID");
  EXPECT_TRUE(uuidType().Equal(*UUIDType()));
}

}  // namespace
}  // namespace provider

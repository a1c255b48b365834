/*
 * Checks the UUID attribute type and its value: which spellings validation accepts, what text and
 * parsed UUID a value carries, and when two spellings count as the same. Most cases start from one
 * fixed UUID in lower case and in capitals, so a test can tell a difference of text from a
 * difference of identity. Values are built through the same conversions a model uses.
 */
#include "internal/provider/uuid.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace provider {
namespace {

namespace fw = platform::tfframework;
using platform::tfplugin::Value;

// The two constants differ only in the case of their letters: equal as UUIDs, unequal as texts.
const char kLower[] = "c7a8e1f0-1234-4abc-9def-0123456789ab";
const char kUpper[] = "C7A8E1F0-1234-4ABC-9DEF-0123456789AB";

// Goes through the type's own hook with the path "id", which reappears in the text of each
// expected error.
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
  // The error depends on which check fails first. "abc" has no accepted length; "urx:uuid:" adds 9
  // characters to 36, the right length for a URN, so the prefix is blamed; an underscore for a
  // hyphen keeps the length at 36, so the format is.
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
    // Fatal on purpose: the next line reads the first diagnostic, which must exist.
    ASSERT_EQ(d.size(), 1u);
    const fw::Diagnostic& diag = d.list()[0];
    EXPECT_EQ(diag.summary, "Invalid UUID");
    EXPECT_EQ(diag.detail, "The provided value cannot be parsed as a UUID\n\nPath: id\nError: " + c.error);
    ASSERT_TRUE(diag.attribute.has_value());
    EXPECT_EQ(*diag.attribute, fw::Root("id"));
  }
  // Null and unknown carry no text, so neither is refused.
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

  // The 32 digits without hyphens parse to the same UUID.
  platform::Result<UUID> bare = UUID::FromTerraformValue(Value::String("c7a8e1f012344abc9def0123456789ab"));
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->ValueUUID(), id);

  // Conversion alone does not refuse a bad text: the value is known and keeps it, and no
  // diagnostic appears.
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
  // Null and unknown carry the same default UUID but differ in state, which is what Equal
  // compares.
  EXPECT_FALSE(UUID().Equal(unknown));

  // The text form in messages.
  EXPECT_EQ(canonical.String(), std::string("\"") + kLower + "\"");
  EXPECT_EQ(unknown.String(), "<unknown>");
  EXPECT_EQ(UUID().String(), "<null>");

  // A value that is not a string fails to convert instead of turning into null.
  EXPECT_FALSE(UUID::FromTerraformValue(Value::Bool(true)));
  EXPECT_EQ(uuidType().String(), "UUID");
  // Two separate instances are compared, so equality cannot rest on the address.
  EXPECT_TRUE(uuidType().Equal(*UUIDType()));
}

// A value read back from the server keeps the spelling the state had when
// it names the same UUID.
TEST(UUIDTest, ValueKeepingThePriorSpelling) {
  const platform::UUID id = *platform::UUID::Parse(kLower);
  const platform::UUID other = platform::UUID::New();
  // The result is dereferenced unchecked because every string converts, "nope" included.
  auto spelled = [](const std::string& text) { return *UUID::FromTerraformValue(Value::String(text)); };
  struct Case {
    const char* name;
    UUID prior;
    platform::UUID server;
    std::string want;
  };
  // The prior text survives only when it parses to the server's UUID; every other prior, whether
  // null, unknown, unparsable or another UUID, gives the canonical text.
  const std::vector<Case> cases = {
      {"capitals kept", spelled(kUpper), id, kUpper},
      {"braces kept", spelled(std::string("{") + kLower + "}"), id, std::string("{") + kLower + "}"},
      {"another UUID", spelled(kUpper), other, other.String()},
      {"null prior", UUID(), id, kLower},
      {"unknown prior", NewUUIDUnknown(), id, kLower},
      {"prior not a UUID", spelled("nope"), id, kLower},
  };
  for (const Case& c : cases) {
    UUID got = UUIDValueKeeping(c.prior, c.server);
    EXPECT_EQ(got.ValueString(), c.want) << c.name;
    // Holds even where the prior text is kept, since its parsed half equals the server's UUID.
    EXPECT_EQ(got.ValueUUID(), c.server) << c.name;
  }
  EXPECT_TRUE(SameUUID(kLower, kUpper));
  // Round brackets are accepted around a UUID just as braces are.
  EXPECT_TRUE(SameUUID(kLower, std::string("(") + kLower + ")"));
  EXPECT_FALSE(SameUUID(kLower, other.String()));
  // Neither text parses, so they are compared letter by letter.
  EXPECT_FALSE(SameUUID("a", "b"));
  EXPECT_TRUE(SameUUID("a", "a"));
}

}  // namespace
}  // namespace provider

/*
 * Checks the shared schema parts and UnknownAsNull. The first test pins key counts and element
 * types, then runs the weekday validator on requests built by hand. The second passes an object
 * with one unknown and one known attribute through the conversion.
 */
#include "internal/provider/schema_parts.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/provider/values.h"

namespace provider {
namespace {

namespace fw = platform::tfframework;

TEST(SchemaPartsTest, SharedSchemaValues) {
  EXPECT_EQ(groupSyncObjectTypes().size(), 4u);
  // The mapping is declared through the UUID type, yet has to equal a plain list of strings, which
  // is how the IDs travel.
  EXPECT_EQ(groupSyncObjectTypes().at("mapping"),
            platform::tfplugin::Type::Map(platform::tfplugin::Type::List(platform::tfplugin::Type::String())));
  EXPECT_EQ(roleSyncObjectTypes().size(), 2u);
  EXPECT_EQ(aclObjectTypes().size(), 2u);
  EXPECT_EQ(autostopRequirementObjectTypes().at("weeks"), platform::tfplugin::Type::Number());

  // Returns the diagnostics rather than asserting, so one helper serves both the accepted and the
  // rejected input.
  auto run = [](std::vector<std::string> days) {
    std::vector<platform::tfplugin::Value> vs;
    for (auto& d : days) vs.push_back(platform::tfplugin::Value::String(d));
    fw::validator::Request<fw::types::Set> req;
    req.path = fw::Root("days_of_week");
    req.config_value = fw::types::SetValue(platform::tfplugin::Type::String(), vs);
    fw::validator::Response resp;
    weekdaysSetValidator()->Validate(platform::Context::Background(), req, &resp);
    return resp.diagnostics;
  };
  EXPECT_TRUE(run({"monday", "sunday"}).empty());
  EXPECT_TRUE(run({"Monday"}).HasError());

  EXPECT_TRUE(permissionsComputedAttribute().computed);
  EXPECT_TRUE(permissionsRequiredAttribute().required);
  EXPECT_EQ(nameValueNestedObject().attributes.size(), 2u);
}

TEST(SchemaPartsTest, UnknownAsNull) {
  using platform::tfplugin::Type;
  using platform::tfplugin::Value;
  // Only "a" may change: it turns null, while "b" keeps its text.
  Value v = Value::Object({{"a", Value::Unknown(Type::String())}, {"b", Value::String("x")}});
  Value out = UnknownAsNull(v);
  EXPECT_TRUE(out.IsWhollyKnown());
  EXPECT_TRUE(out.Attr("a")->IsNull());
  EXPECT_EQ(out.Attr("b")->AsString(), "x");
}

}  // namespace
}  // namespace provider

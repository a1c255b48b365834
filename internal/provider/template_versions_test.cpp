// The version list's record, reconciliation rules and failure detail,
// without a server.
#include "internal/provider/template_versions.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace provider {
namespace {

namespace tf = platform::tfplugin;
using fw::types::BoolValue;
using fw::types::String;
using fw::types::StringValue;

// Both texts must stay parseable, since the tests dereference the parse result unchecked. They
// differ in the last digit, which leaves a mixed-up record visible as the wrong ID.
const char* kID1 = "0b2f5a9e-0000-4000-8000-000000000001";
const char* kID2 = "0b2f5a9e-0000-4000-8000-000000000002";

// An empty list gives a known set without elements, which is not the null set that V() starts
// with.
fw::types::Set Vars(const std::vector<std::pair<std::string, std::string>>& kv) {
  std::vector<tf::Value> out;
  for (const auto& [k, v] : kv) {
    out.push_back(tf::Value::Object({{"name", tf::Value::String(k)}, {"value", tf::Value::String(v)}}));
  }
  return fw::types::SetValue(variableObjectType(), std::move(out));
}

// The ID starts out unknown, as for a version still to be built. The directory is fixed, so the
// hash is what sets two versions apart; tests that need stored IDs overwrite the field.
TemplateVersion V(const std::string& hash, String name = String::Null(), bool active = false) {
  TemplateVersion v;
  v.ID = NewUUIDUnknown();
  v.Name = name;
  v.Directory = StringValue("/x");
  v.DirectoryHash = StringValue(hash);
  v.Active = BoolValue(active);
  v.TerraformVariables = fw::types::SetNull(variableObjectType());
  v.ProvisionerTags = fw::types::SetNull(variableObjectType());
  return v;
}

TEST(TemplateVersionRecord, StoredFormAndReadBack) {
  // "bb" comes on both sides of "aa" on purpose: the record sorts by hash but keeps list order
  // within one hash, so A stays ahead of C.
  Versions vs = {V("bb", StringValue("A"), true), V("aa", StringValue("B")), V("bb", StringValue("C"))};
  vs[0].ID = UUIDValue(*platform::UUID::Parse(kID1));
  vs[1].ID = UUIDValue(*platform::UUID::Parse(kID2));
  // "z" is given before "a" to show that the stored text sorts variables by name, and the quotes
  // in the value check the JSON escaping.
  vs[1].TerraformVariables = Vars({{"z", "1"}, {"a", "\"q\""}});
  vs[2].ID = UUIDValue(*platform::UUID::Parse(kID2));
  fw::PrivateData ps;
  ASSERT_FALSE(setPrivateState(platform::Context::Background(), vs, &ps).HasError());
  auto [bytes, d] = ps.GetKey(platform::Context::Background(), kLastVersionsKey);
  ASSERT_TRUE(bytes);
  // The bytes are compared whole, so a changed field order or added space fails here. A null
  // variable set is stored as {}, and thus reads back as an empty map rather than none.
  EXPECT_EQ(*bytes, std::string(R"({"aa":[{"id":")") + kID2 +
                        R"(","name":"B","tf_vars":{"a":"\"q\"","z":"1"},"active":false}],"bb":[{"id":")" + kID1 +
                        R"(","name":"A","tf_vars":{},"active":true},{"id":")" + kID2 +
                        R"(","name":"C","tf_vars":{},"active":false}]})");
  auto back = decodePreviousVersions(*bytes);
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_EQ((*back)["aa"][0].TFVars->at("a"), "\"q\"");
  EXPECT_EQ((*back)["bb"].size(), 2u);

  // A record without "tf_vars" has no map; a text that is not JSON fails.
  auto bare = decodePreviousVersions(std::string(R"({"h":[{"id":")") + kID1 + R"("}]})");
  ASSERT_TRUE(bare);
  EXPECT_FALSE((*bare)["h"][0].TFVars.has_value());
  EXPECT_FALSE((*bare)["h"][0].Active);
  EXPECT_FALSE(decodePreviousVersions("{not json"));
}

TEST(TemplateVersionRecord, ReconcileKeepsOrRebuilds) {
  const platform::UUID id1 = *platform::UUID::Parse(kID1);
  const platform::UUID id2 = *platform::UUID::Parse(kID2);
  // Under hash "h", A is active with k=v and B is inactive without variables. The function takes
  // the record by value, so each case below starts with both entries available.
  PreviousVersionsByHash prev = {{"h",
                                  {{id1, "A", std::map<std::string, std::string>{{"k", "v"}}, true},
                                   {id2, "B", std::map<std::string, std::string>{}, false}}}};
  struct Case {
    const char* what;
    Versions planned;
    std::vector<std::string> want;  // ID text or "unknown"
  };
  auto withVars = [](TemplateVersion v, fw::types::Set s) {
    v.TerraformVariables = s;
    return v;
  };
  // In the first case B is planned ahead of A and must get the second ID; matching by position
  // would give it the first. The variable cases each differ from A's k=v in one way, and an added
  // variable counts even when its value is empty.
  std::vector<Case> cases = {
      {"names in swapped order keep their own IDs",
       {withVars(V("h", StringValue("B")), Vars({})), withVars(V("h", StringValue("A"), true), Vars({{"k", "v"}}))},
       {kID2, kID1}},
      {"a new hash builds", {V("other", String::Null(), true)}, {"unknown"}},
      {"a changed value builds", {withVars(V("h", StringValue("A"), true), Vars({{"k", "w"}}))}, {"unknown"}},
      {"a removed variable builds", {V("h", StringValue("A"), true)}, {"unknown"}},
      {"an added variable builds",
       {withVars(V("h", StringValue("A"), true), Vars({{"k", "v"}, {"n", ""}}))},
       {"unknown"}},
      {"an unknown variable set builds",
       {withVars(V("h", StringValue("A"), true), fw::types::SetUnknown(variableObjectType()))},
       {"unknown"}},
  };
  for (Case& c : cases) {
    // Copied before the call, because the IDs are written into c.planned in place.
    Versions configured = c.planned;
    fw::Diagnostics d = reconcileVersionIDs(&c.planned, prev, configured, {}, true);
    ASSERT_FALSE(d.HasError()) << c.what;
    for (size_t i = 0; i < c.want.size(); ++i) {
      const std::string got = c.planned[i].ID.IsUnknown() ? "unknown" : c.planned[i].ID.ValueString();
      EXPECT_EQ(got, c.want[i]) << c.what << " #" << i;
    }
  }

  // A changed provisioner tag of a kept version builds it anew.
  Versions prior = {withVars(V("h", StringValue("B")), Vars({}))};
  // The prior version carries the ID that the record holds for B. Hash, name and variables all
  // match, so the tag going from linux to windows is what makes the ID unknown.
  prior[0].ID = UUIDValue(id2);
  prior[0].ProvisionerTags = Vars({{"os", "linux"}});
  Versions planned = {withVars(V("h", StringValue("B"), true), Vars({}))};
  planned[0].ProvisionerTags = Vars({{"os", "windows"}});
  ASSERT_FALSE(reconcileVersionIDs(&planned, prev, planned, prior, true).HasError());
  EXPECT_TRUE(planned[0].ID.IsUnknown());

  // Deactivating the active version without another active one fails.
  Versions off = {withVars(V("h", StringValue("A")), Vars({{"k", "v"}}))};
  // Hash, name and variables match the record's active version A, which is now planned inactive
  // while has_active is false.
  fw::Diagnostics d = reconcileVersionIDs(&off, prev, off, {}, false);
  EXPECT_TRUE(d.HasError());
}

TEST(TemplateVersionBuild, FormatLogs) {
  // The expected times are in UTC, so the zone is fixed before anything is formatted.
  setenv("TZ", "UTC", 1);
  std::vector<vorlasdk::ProvisionerJobLog> logs(3);
  // 42,700,000 ns are 42.7 ms and print as .042: the fraction is cut, not rounded.
  logs[0].CreatedAt = platform::Time::Unix(1709647629, 42700000);  // 2024-03-05 14:07:09.0427 UTC
  logs[0].Output = "first";
  logs[1].Output = "no time";
  // Rounding would carry 999,999,999 ns into 14:07:11; cutting keeps 14:07:10.999.
  logs[2].CreatedAt = platform::Time::Unix(1709647630, 999999999);
  logs[2].Output = "last";
  EXPECT_EQ(formatLogs(platform::Errorf("failed"), logs),
            "failed\n2024-03-05 14:07:09.042Z first\nno time\n2024-03-05 14:07:10.999Z last\n");
  EXPECT_EQ(formatLogs(platform::Errorf("failed"), {}), "failed\n");
}

}  // namespace
}  // namespace provider

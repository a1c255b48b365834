// The records the client writes for users, organizations, groups, roles,
// sync settings, provisioner keys and workspace proxies: their exact JSON
// (null, empty and left-out keys) and that each reads back as written; and
// the records' own helpers.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/base/uuid.h"
#include "vorlasdk/groups.h"
#include "vorlasdk/idpsync.h"
#include "vorlasdk/organizations.h"
#include "vorlasdk/provisionerkeys.h"
#include "vorlasdk/roles.h"
#include "vorlasdk/users.h"
#include "vorlasdk/workspaceproxies.h"

namespace vorlasdk {
namespace {

using platform::UUID;

// The parse result is dereferenced without a check, so both texts must stay well-formed UUIDs.
// They are also spelled out in the expected JSON of the table, so a change here has to be repeated
// there.
const UUID kA = *UUID::Parse("6a0a9a4e-1f49-4c0a-9b57-0f2f3e8d1c01");
const UUID kB = *UUID::Parse("9d0c8e1a-7b2f-4c3d-8e4f-5a6b7c8d9e02");

// One row of the table, with the record's type hidden behind two closures. That lets rows for
// unrelated record types share one vector; the closures own copies of the value and text they use,
// so they stay valid after Row has returned.
struct RoundTrip {
  std::string name;
  std::string want;
  std::function<platform::Result<std::string>()> encode;
  std::function<bool()> reads_back;  // decoding `want` gives the value again
};

// T has to be copyable, default-constructible, comparable with == and known to EncodeJSON and
// DecodeJSON. Nothing is encoded or decoded here; the work waits until the test calls the
// closures, so a failure is reported under the row's own name.
template <class T>
RoundTrip Row(std::string name, T value, std::string want) {
  // The text is copied, not moved, into the row: the braces are evaluated from left to right, and
  // the second closure still has to capture it.
  return {std::move(name), want, [value] { return EncodeJSON(value); },
          [value, want] {
            // Decoding starts from a fresh record, so a key the JSON leaves out must come back as
            // its default. For {"name":"acme"} the other three texts have to be empty again for
            // the comparison to hold.
            T back{};
            platform::Error e = DecodeJSON(want, back);
            // An ASSERT macro returns without a value and would not compile in a closure that
            // returns bool. A decoding error is therefore reported here and then also makes the
            // result false.
            EXPECT_FALSE(e) << e.Message();
            return !e && back == value;
          }};
}

// Builds the table. The texts are compared as strings, not as parsed JSON, so key order and
// spacing matter. The rows do not depend on each other.
std::vector<RoundTrip> Rows() {
  std::vector<RoundTrip> t;
  // Users.
  t.push_back(Row("create user: status null, organizations absent", CreateUserRequestWithOrgs{},
                  R"({"email":"","username":"","name":"","password":"","login_type":"","user_status":null,)"
                  R"("organization_ids":null})"));
  // A present but empty vector is written as [], while the row above writes null for an absent
  // one. Reading must keep them apart, since an empty optional does not equal one that holds an
  // empty vector.
  t.push_back(Row("create user: status set, organizations empty",
                  CreateUserRequestWithOrgs{"e", "u", "n", "p", "oidc", "active", std::vector<UUID>{}},
                  R"({"email":"e","username":"u","name":"n","password":"p","login_type":"oidc",)"
                  R"("user_status":"active","organization_ids":[]})"));
  // The IDs are written as quoted text in the order of the vector, kA and then kB.
  t.push_back(
      Row("create user: two organizations",
          CreateUserRequestWithOrgs{"", "", "", "", "", std::nullopt, std::vector<UUID>{kA, kB}},
          R"({"email":"","username":"","name":"","password":"","login_type":"","user_status":null,)"
          R"("organization_ids":["6a0a9a4e-1f49-4c0a-9b57-0f2f3e8d1c01","9d0c8e1a-7b2f-4c3d-8e4f-5a6b7c8d9e02"]})"));
  t.push_back(Row("profile", UpdateUserProfileRequest{}, R"({"username":"","name":""})"));
  // An empty old password keeps its key, unlike the empty display name of a new organization,
  // which is dropped.
  t.push_back(Row("password: empty old password sent", UpdateUserPasswordRequest{"", "x"},
                  R"({"old_password":"","password":"x"})"));
  t.push_back(Row("roles absent", UpdateRoles{}, R"({"roles":null})"));
  t.push_back(Row("roles empty", UpdateRoles{std::vector<std::string>{}}, R"({"roles":[]})"));
  t.push_back(Row("appearance", UpdateUserAppearanceSettingsRequest{}, R"({"theme_preference":""})"));
  t.push_back(Row("quiet hours", UpdateUserQuietHoursScheduleRequest{"CRON_TZ=UTC 0 0 * * *"},
                  R"({"schedule":"CRON_TZ=UTC 0 0 * * *"})"));
  // JSON object keys must be strings, so the UUID key is turned into text on writing and parsed
  // again on reading.
  t.push_back(Row("user roles: organization map keyed by UUID text",
                  UserRoles{std::vector<std::string>{"owner"},
                            std::map<UUID, std::vector<std::string>>{{kA, {"organization-admin"}}}},
                  R"({"roles":["owner"],"organization_roles":{"6a0a9a4e-1f49-4c0a-9b57-0f2f3e8d1c01":)"
                  R"(["organization-admin"]}})"));
  t.push_back(Row("user roles: map empty", UserRoles{std::nullopt, std::map<UUID, std::vector<std::string>>{}},
                  R"({"roles":null,"organization_roles":{}})"));

  // Organizations.
  t.push_back(
      Row("create organization: name only", CreateOrganizationRequest{"acme", "", "", ""}, R"({"name":"acme"})"));
  // The name keeps its key even when empty, whereas the other three texts of this record disappear
  // when they are empty.
  t.push_back(Row("create organization: empty name still sent", CreateOrganizationRequest{}, R"({"name":""})"));
  t.push_back(Row("update organization: nothing", UpdateOrganizationRequest{}, R"({})"));
  // The first two texts are left out when empty; the last two are left out only when absent. A
  // present empty string is therefore sent, which lets a caller blank the description or icon,
  // while nullopt says nothing about them.
  t.push_back(Row("update organization: present empty texts",
                  UpdateOrganizationRequest{"", "", std::string(), std::string()}, R"({"description":"","icon":""})"));
  t.push_back(Row("update organization: all", UpdateOrganizationRequest{"n", "N", "d", "i"},
                  R"({"name":"n","display_name":"N","description":"d","icon":"i"})"));

  // Groups.
  t.push_back(Row("create group: zeros sent", CreateGroupRequest{},
                  R"({"name":"","display_name":"","avatar_url":"","quota_allowance":0})"));
  // Absent fields are written as null here instead of being left out, but the name is not nullable
  // and goes out as an empty text.
  t.push_back(Row("patch group: nothing set", PatchGroupRequest{},
                  R"({"add_users":null,"remove_users":null,"name":"","display_name":null,"avatar_url":null,)"
                  R"("quota_allowance":null})"));
  // A present zero is written as 0 and not as null, so a quota of nothing stays distinct from no
  // change to the quota. The same holds for the two empty texts.
  t.push_back(Row("patch group: empty and zero set",
                  PatchGroupRequest{std::vector<std::string>{}, std::vector<std::string>{"u"}, "g", std::string(),
                                    std::string(), int64_t{0}},
                  R"({"add_users":[],"remove_users":["u"],"name":"g","display_name":"","avatar_url":"",)"
                  R"("quota_allowance":0})"));

  // Identity-provider sync.
  t.push_back(Row("group sync: absent mapping and filter, no legacy map", GroupSyncSettings{},
                  R"({"field":"","mapping":null,"regex_filter":null,"auto_create_missing_groups":false})"));
  // The filter travels as its pattern text and is compiled again on reading, so two separately
  // compiled copies of ^dev- have to compare equal. The legacy map gets a key only when it has an
  // entry; the row above shows it missing.
  t.push_back(Row("group sync: empty mapping, filter, legacy entry",
                  GroupSyncSettings{"groups",
                                    std::map<std::string, std::vector<UUID>>{},
                                    *Regexp::Compile("^dev-"),
                                    true,
                                    {{"old", "new"}}},
                  R"({"field":"groups","mapping":{},"regex_filter":"^dev-","auto_create_missing_groups":true,)"
                  R"("legacy_group_name_mapping":{"old":"new"}})"));
  t.push_back(Row("role sync: absent mapping", RoleSyncSettings{}, R"({"field":"","mapping":null})"));
  // A list inside the mapping is not optional, so an empty one is written as [] and not as null.
  t.push_back(Row("role sync: mapping",
                  RoleSyncSettings{"roles", std::map<std::string, std::vector<std::string>>{{"a", {}}}},
                  R"({"field":"roles","mapping":{"a":[]}})"));
  t.push_back(Row("organization sync: all three keys", OrganizationSyncSettings{},
                  R"({"field":"","mapping":null,"organization_assign_default":false})"));
  t.push_back(Row("organization sync: empty mapping",
                  OrganizationSyncSettings{"o", std::map<std::string, std::vector<UUID>>{}, true},
                  R"({"field":"o","mapping":{},"organization_assign_default":true})"));
  t.push_back(Row("group config: filter null", PatchGroupIDPSyncConfigRequest{},
                  R"({"field":"","regex_filter":null,"auto_create_missing_groups":false})"));
  t.push_back(Row("role config", PatchRoleIDPSyncConfigRequest{"r"}, R"({"field":"r"})"));
  // The flag is called assign_default in this request but organization_assign_default in the
  // settings record above, so the two cannot share their key names.
  t.push_back(Row("organization config: assign_default key", PatchOrganizationIDPSyncConfigRequest{"o", true},
                  R"({"field":"o","assign_default":true})"));
  t.push_back(
      Row("group mapping patch: both absent", PatchGroupIDPSyncMappingRequest{}, R"({"Add":null,"Remove":null})"));
  // The mapping type is shared by groups, organizations and roles. With UUID as its parameter the
  // target is written as UUID text; the role row below uses a plain role name.
  t.push_back(Row("organization mapping patch: add, remove empty",
                  PatchOrganizationIDPSyncMappingRequest{std::vector<IDPSyncMapping<UUID>>{{"x", kA}},
                                                         std::vector<IDPSyncMapping<UUID>>{}},
                  R"({"Add":[{"Given":"x","Gets":"6a0a9a4e-1f49-4c0a-9b57-0f2f3e8d1c01"}],"Remove":[]})"));
  t.push_back(Row("role mapping patch: remove only",
                  PatchRoleIDPSyncMappingRequest{std::nullopt, std::vector<IDPSyncMapping<std::string>>{{"y", "r"}}},
                  R"({"Add":null,"Remove":[{"Given":"y","Gets":"r"}]})"));

  // Roles.
  t.push_back(Row("custom role: lists absent", CustomRoleRequest{},
                  R"({"name":"","display_name":"","site_permissions":null,"organization_permissions":null,)"
                  R"("user_permissions":null})"));
  // The three lists keep their state separately: two are present and empty, one holds a negated
  // permission. The braces of a permission give negate, resource type and action in that order.
  t.push_back(Row("custom role: lists empty and set",
                  CustomRoleRequest{"r", "R", std::vector<Permission>{},
                                    std::vector<Permission>{{true, "user", "read"}}, std::vector<Permission>{}},
                  R"({"name":"r","display_name":"R","site_permissions":[],"organization_permissions":)"
                  R"([{"negate":true,"resource_type":"user","action":"read"}],"user_permissions":[]})"));
  // The organization comes second in Role but last in SlimRole, so the positional braces are not
  // interchangeable. The empty {} for a list means an absent optional, hence null in the JSON.
  t.push_back(Row("site role: no organization key", Role{"owner", "", "Owner", {}, {}, {}},
                  R"({"name":"owner","display_name":"Owner","site_permissions":null,)"
                  R"("organization_permissions":null,"user_permissions":null})"));
  // Only the organization key is dropped when empty; the empty display name is still sent.
  t.push_back(
      Row("slim role: no organization key", SlimRole{"owner", "", ""}, R"({"name":"owner","display_name":""})"));
  t.push_back(Row("slim role: organization", SlimRole{"a", "A", "o"},
                  R"({"name":"a","display_name":"A","organization_id":"o"})"));

  // Provisioner keys.
  t.push_back(
      Row("create key: tags absent", CreateProvisionerKeyRequest{"k", std::nullopt}, R"({"name":"k","tags":null})"));
  t.push_back(Row("create key: tags empty", CreateProvisionerKeyRequest{"k", std::map<std::string, std::string>{}},
                  R"({"name":"k","tags":{}})"));
  // A tag with an empty value is kept as an entry and is not treated as a missing tag.
  t.push_back(Row("create key: tags", CreateProvisionerKeyRequest{"k", std::map<std::string, std::string>{{"a", ""}}},
                  R"({"name":"k","tags":{"a":""}})"));

  // Workspace proxies.
  t.push_back(Row("create proxy: empty texts sent", CreateWorkspaceProxyRequest{},
                  R"({"name":"","display_name":"","icon":""})"));
  // The false flag is written out, so the request states that the token is to be kept.
  t.push_back(Row("patch proxy: regenerate false sent", PatchWorkspaceProxy{kA, "eu", "", "", false},
                  R"({"id":"6a0a9a4e-1f49-4c0a-9b57-0f2f3e8d1c01","name":"eu","display_name":"","icon":"",)"
                  R"("regenerate_token":false})"));
  return t;
}

TEST(IdentityRecordsTest, WrittenAndReadBack) {
  for (const RoundTrip& r : Rows()) {
    SCOPED_TRACE(r.name);
    auto got = r.encode();
    // The result is dereferenced below, so a failed encoding ends the test and the remaining rows
    // are not run. A mere mismatch is recorded and the loop goes on.
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(*got, r.want);
    EXPECT_TRUE(r.reads_back());
  }
}

// The value of organization_id is appended to organization_ids, so kA in the list and kB in the
// single key give kA, kB. A null adds nothing and repeated IDs are kept. The input must hold
// exactly one JSON value: white space may follow it, but {} {} is refused.
TEST(IdentityRecordsTest, CreateUserRequestTakesTheOlderOrganizationKey) {
  struct Case {
    const char* name;
    std::string json;
    bool ok;
    // Compared only when ok is true; for the failing cases it is a filler.
    std::optional<std::vector<UUID>> want;
  } cases[] = {
      {"both keys: the single one last",
       R"({"organization_ids":[")" + kA.String() + R"("],"organization_id":")" + kB.String() + R"("})", true,
       std::vector<UUID>{kA, kB}},
      {"the single key null", R"({"organization_id":null})", true, std::nullopt},
      {"the single key alone", R"({"organization_id":")" + kB.String() + R"("})", true, std::vector<UUID>{kB}},
      {"duplicates stay",
       R"({"organization_ids":[")" + kA.String() + R"("],"organization_id":")" + kA.String() + R"("})", true,
       std::vector<UUID>{kA, kA}},
      {"undecodable", R"({"organization_id":"nope"})", false, std::nullopt},
      {"not JSON", R"({"email":)", false, std::nullopt},
      {"trailing garbage", R"({"organization_id":null} x)", false, std::nullopt},
      {"a second value", R"({} {})", false, std::nullopt},
      {"trailing white space", "{\"organization_id\":null}\n ", true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CreateUserRequestWithOrgs req;
    // A marker in a field that no successful case sets. It shows whether the record was left alone
    // or replaced.
    req.Email = "before";
    platform::Error err = UnmarshalCreateUserRequestWithOrgs(c.json, req);
    EXPECT_EQ(!err, c.ok) << err.Message();
    if (!c.ok) {
      EXPECT_EQ(req.Email, "before");  // left as it was
      continue;
    }
    EXPECT_EQ(req.Email, "");  // replaced wholesale
    // The comparison covers presence too: a null single key with no list must give an absent list,
    // not an empty one.
    EXPECT_EQ(req.OrganizationIDs, c.want);
  }
}

TEST(IdentityRecordsTest, AnswersReadNullsAsAbsent) {
  ProvisionerDaemon d;
  // These two are filled first so that null has to clear them; a decoder that merely skipped nulls
  // would leave the old texts behind.
  d.KeyName = "x";
  d.Status = "busy";
  ASSERT_FALSE(DecodeJSON(R"({"last_seen_at":null,"key_name":null,"status":null,"current_job":null,)"
                          R"("previous_job":null,"tags":null,"provisioners":["echo","other"]})",
                          d));
  // Absence of the time is told by its valid flag, unlike the optional fields below, which are
  // tested directly.
  EXPECT_FALSE(d.LastSeenAt.valid);
  EXPECT_FALSE(d.KeyName);
  EXPECT_FALSE(d.Status);
  EXPECT_FALSE(d.CurrentJob);
  EXPECT_FALSE(d.PreviousJob);
  EXPECT_FALSE(d.Tags);
  ASSERT_TRUE(d.Provisioners);
  EXPECT_EQ(d.Provisioners->at(1), "other");  // unknown values pass

  // Members is a plain list with no absent state, so null reads as empty.
  Group g;
  ASSERT_FALSE(DecodeJSON(R"({"members":null})", g));
  EXPECT_TRUE(g.Members.empty());

  GroupSyncSettings s;
  s.RegexFilter = *Regexp::Compile("x");
  ASSERT_FALSE(DecodeJSON(R"({"regex_filter":null,"mapping":null})", s));
  EXPECT_FALSE(s.RegexFilter);
  EXPECT_FALSE(s.Mapping);
  // The pattern is compiled while decoding, so a bad one makes the decoding itself fail instead of
  // surfacing at the first match.
  EXPECT_TRUE(DecodeJSON(R"({"regex_filter":"(unclosed"})", s));

  // Region keys nested under a key of their own are not the proxy's.
  WorkspaceProxy p;
  // The record holds its region in a member, but the JSON keeps the region's keys at the top
  // level. The nested object is therefore an unknown key and is ignored: the name is "top", not
  // "eu".
  ASSERT_FALSE(DecodeJSON(R"({"region":{"name":"eu"},"name":"top"})", p));
  EXPECT_EQ(p.Region.Name, "top");

  OrganizationMemberWithUserData m;
  ASSERT_FALSE(DecodeJSON(R"({"username":"a","user_id":")" + kA.String() + R"("})", m));
  EXPECT_EQ(m.OrganizationMember.UserID, kA);
}

TEST(IdentityRecordsTest, Helpers) {
  struct Tags {
    ProvisionerKeyTags tags;
    std::string want;
  } tags[] = {
      {{}, ""},
      {{{"b", "2"}, {"a", "1"}}, "a=1 b=2"},
      {{{"a", "x"}, {"A", "y"}}, "A=y a=x"},
      {{{"empty", ""}}, "empty="},
  };
  // Tags are printed in byte order of their keys, whatever order they were given in. Upper case
  // sorts before lower case, so A (65) comes ahead of a (97).
  for (const auto& t : tags) EXPECT_EQ(t.tags.String(), t.want);

  EXPECT_EQ((SlimRole{"owner", "", ""}).String(), "owner");
  EXPECT_EQ((SlimRole{"owner", "Owner", ""}).String(), "Owner");
  // UniqueName ignores the display name that String prefers. With an organization it becomes
  // name:organization, as the next line shows.
  EXPECT_EQ((SlimRole{"owner", "Owner", ""}).UniqueName(), "owner");
  EXPECT_EQ((SlimRole{"admin", "", "o-1"}).UniqueName(), "admin:o-1");
  EXPECT_EQ((Role{"admin", "o-1", "", {}, {}, {}}).FullName(), "admin:o-1");
  AssignableRoles ar;
  ar.role.Name = "x";
  EXPECT_EQ(ar.FullName(), "x");

  Organization o;
  o.Minimal.Name = "acme";
  EXPECT_EQ(o.HumanName(), "acme");
  o.Minimal.DisplayName = "Acme";
  EXPECT_EQ(o.HumanName(), "Acme");

  Group g;
  g.ID = kA;
  g.OrganizationID = kA;
  EXPECT_TRUE(g.IsEveryone());
  // With the organization's ID still kA the two no longer match. Only that match decides, so the
  // name Everyone does not help.
  g.ID = kB;
  g.Name = "Everyone";
  EXPECT_FALSE(g.IsEveryone());

  UsersRequest q;
  EXPECT_EQ(q.Query(), "");
  q.Search = "al";
  q.Status = "active";
  q.Role = "owner";
  q.SearchQuery = "name:x";
  // The parts follow a fixed order, search text, status, role and then the raw query, joined by
  // single spaces. Empty parts add nothing, which is why the unset request gave an empty text.
  EXPECT_EQ(q.Query(), "al status:active role:owner name:x");

  // The error has to quote the pattern, so that whoever supplied it can tell which one failed.
  auto re = Regexp::Compile("a(");
  ASSERT_FALSE(re);
  EXPECT_NE(re.error().Message().find("a("), std::string::npos);
}

}  // namespace
}  // namespace vorlasdk

// The provider type and the user resource driven directly (no terraform)
// against the stand-in: configuration cases and the calls each makes.
#include "internal/provider/provider.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/provider/resources.h"
#include "test/standin/standin.h"

namespace provider {
namespace {

namespace fw = platform::tfframework;
using platform::tfplugin::Type;
using platform::tfplugin::Value;
using ::testing::HasSubstr;

// Sets or unsets environment variables for one scope.
class EnvScope {
 public:
  // Restores in reverse order so that the oldest value wins when a name was set twice. With
  // VORLA_URL at "a", Set to "b" and then "c" saves "a" and "b"; going backwards writes "b" first
  // and "a" last.
  ~EnvScope() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        unsetenv(it->first.c_str());
      }
    }
  }
  void Set(const std::string& k, const std::optional<std::string>& v) {
    // The old value must be saved before the change below. A saved nullopt records that the
    // variable was unset, so the destructor removes it again instead of leaving it empty.
    saved_.emplace_back(k, LookupEnv(k.c_str()));
    if (v) {
      setenv(k.c_str(), v->c_str(), 1);
    } else {
      unsetenv(k.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Pairs the raw response with the provider data taken out of it; data stays null when Configure
// stopped at an error.
struct ConfigureResult {
  fw::ProviderConfigureResponse resp;
  std::shared_ptr<const VorladProviderData> data;
};

// Runs the provider's Configure as the framework would, but in process. The config is typed by the
// provider's own schema, so the three names used here have to be the attributes Schema declares.
ConfigureResult Configure(Value url, Value token, Value org) {
  VorladProvider p(kVersion);
  fw::SchemaResponse s;
  p.Schema(platform::Context::Background(), {}, &s);
  Value config = Value::Object({{"url", url}, {"token", token}, {"default_organization_id", org}});
  fw::ProviderConfigureRequest req{"1.11.4", fw::Config(s.schema.ImpliedType(), config)};
  ConfigureResult r;
  p.Configure(platform::Context::Background(), req, &r.resp);
  if (r.resp.resource_data.has_value()) {
    // The value form of any_cast throws when the type differs, so a change of the stored pointer
    // type in Configure shows up here as a failing test.
    r.data = std::any_cast<std::shared_ptr<const VorladProviderData>>(r.resp.resource_data);
  }
  return r;
}

int MeLookups() {
  auto recs = standin::Shared().Requests();
  EXPECT_TRUE(recs);
  int n = 0;
  // The comparison binds tighter than +=, so each record adds 1 when both method and path match
  // and 0 otherwise.
  for (const auto& r : *recs) n += r.method == "GET" && r.path == "/api/v2/users/me";
  return n;
}

TEST(ProviderTest, ConfigureURLAndToken) {
  const std::string url = standin::Shared().URL();
  const std::string hostport = url.substr(std::string("http://").size());
  const std::string port = url.substr(url.rfind(':') + 1);
  const Value org = Value::String(standin::kDefaultOrgID);  // no lookup needed
  struct Case {
    const char* name;
    Value url, token;
    // nullopt unsets the variable for the case, while "" sets it to the empty text.
    std::optional<std::string> env_url, env_token;
    std::string base;     // the client's base URL on success
    std::string summary;  // the error's summary, empty on success
    std::string detail;
  };
  // Null stands for an attribute left out of the block, and unknown for one whose value Terraform
  // does not have yet. Both read as empty text in Configure and so fall back to the environment.
  const Value null = Value::Null(Type::String());
  const Value unknown = Value::Unknown(Type::String());
  // The "bracket" and "bad url" cases give only the start of the detail, since the rest is the URL
  // parser's own message. "localhost prefix" pins that the http choice looks at the leading text
  // only: "localhostish.example" gets http too. "capital scheme" pins that the scheme test is
  // case-sensitive.
  const std::vector<Case> cases = {
      {"block", Value::String(url), Value::String("t"), std::nullopt, std::nullopt, url, "", ""},
      {"null falls back", null, null, url, "t", url, "", ""},
      {"unknown falls back", unknown, unknown, url, "t", url, "", ""},
      {"empty falls back", Value::String(""), Value::String(""), url, "t", url, "", ""},
      {"empty variable taken, no host", null, Value::String("t"), "", std::nullopt, "", "url",
       "url is not a valid URL: \"https://\" has no host"},
      {"no host", Value::String("http://"), Value::String("t"), std::nullopt, std::nullopt, "", "url",
       "url is not a valid URL: \"http://\" has no host"},
      {"bracket", Value::String("http://[::1"), Value::String("t"), std::nullopt, std::nullopt, "", "url",
       "url is not a valid URL: "},
      {"localhost", Value::String("localhost:" + port), Value::String("t"), std::nullopt, std::nullopt,
       "http://localhost:" + port, "", ""},
      {"localhost prefix", Value::String("localhostish.example"), Value::String("t"), std::nullopt, std::nullopt,
       "http://localhostish.example", "", ""},
      {"other host", Value::String(hostport), Value::String("t"), std::nullopt, std::nullopt, "https://" + hostport, "",
       ""},
      {"capital scheme", Value::String("HTTP://vorla.example"), Value::String("t"), std::nullopt, std::nullopt,
       "https://HTTP://vorla.example", "", ""},
      {"url unset", null, null, std::nullopt, std::nullopt, "", "url", "url or $VORLA_URL is required"},
      {"token unset", Value::String(url), null, std::nullopt, std::nullopt, "", "token",
       "token or $VORLA_SESSION_TOKEN is required"},
      {"bad url", Value::String("http://vorla.example:port"), Value::String("t"), std::nullopt, std::nullopt, "", "url",
       "url is not a valid URL: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared inside the loop so the variables are restored after each case, also when an ASSERT
    // leaves the test early.
    EnvScope env;
    env.Set("VORLA_URL", c.env_url);
    env.Set("VORLA_SESSION_TOKEN", c.env_token);
    ConfigureResult r = Configure(c.url, c.token, org);
    if (c.summary.empty()) {
      ASSERT_FALSE(r.resp.diagnostics.HasError()) << r.resp.diagnostics.ToError().Message();
      ASSERT_TRUE(r.data);
      // Compares the URL as the client holds it, after the scheme was added and the text parsed.
      EXPECT_EQ(r.data->Client->URL.String(), c.base);
      EXPECT_EQ(r.data->DefaultOrganizationID.String(), standin::kDefaultOrgID);
      EXPECT_TRUE(r.resp.data_source_data.has_value());
      continue;
    }
    // Configure returns at its first error, so there is exactly one. In "url unset" the token is
    // missing as well, yet only the URL is reported.
    ASSERT_EQ(r.resp.diagnostics.size(), 1u);
    const fw::Diagnostic& d = r.resp.diagnostics.list()[0];
    EXPECT_EQ(d.summary, c.summary);
    EXPECT_THAT(d.detail, HasSubstr(c.detail));
    // The summary may read like an attribute name, but the error is not attached to an attribute.
    EXPECT_FALSE(d.attribute.has_value());
    EXPECT_FALSE(r.data);
  }
}

// Checks which forms of default_organization_id cause a lookup. Null asks the server once, while a
// configured or unknown value asks nothing. The last two parts make the lookup fail, first by a
// refused token and then by a user without organizations.
TEST(ProviderTest, ConfigureDefaultOrganization) {
  const Value url = Value::String(standin::Shared().URL());
  const Value token = Value::String(standin::kAdminToken);
  ASSERT_FALSE(standin::Shared().Reset());

  ConfigureResult looked = Configure(url, token, Value::Null(Type::String()));
  ASSERT_TRUE(looked.data) << looked.resp.diagnostics.ToError().Message();
  EXPECT_EQ(looked.data->DefaultOrganizationID.String(), standin::kDefaultOrgID);
  EXPECT_EQ(MeLookups(), 1);

  // Clears the lookup counted above, so the next count starts at zero and covers the configured
  // and the unknown case together.
  ASSERT_FALSE(standin::Shared().Reset());
  const std::string other = "0b8e4d2a-9c1f-4e3a-8b7d-6f5e4d3c2b1a";
  ConfigureResult configured = Configure(url, token, Value::String(other));
  ASSERT_TRUE(configured.data);
  EXPECT_EQ(configured.data->DefaultOrganizationID.String(), other);
  ConfigureResult unknown = Configure(url, token, Value::Unknown(Type::String()));
  ASSERT_TRUE(unknown.data);
  // An unknown ID is not null, so Configure skips the lookup and the provider data carries the nil
  // UUID.
  EXPECT_TRUE(unknown.data->DefaultOrganizationID.IsNil());
  EXPECT_EQ(MeLookups(), 0);

  // The organization has to be null here: Configure itself never checks the token, and only the
  // lookup's request brings out that it is wrong.
  ConfigureResult bad = Configure(url, Value::String("wrong"), Value::Null(Type::String()));
  ASSERT_EQ(bad.resp.diagnostics.size(), 1u);
  EXPECT_EQ(bad.resp.diagnostics.list()[0].summary, "default_organization_id");
  EXPECT_THAT(bad.resp.diagnostics.list()[0].detail, HasSubstr("failed to get default organization ID: "));

  // A null list, where UserWithoutOrganizations in the CLI tests sends an empty one. Configure
  // gives the same error for both.
  ASSERT_FALSE(standin::Shared().Script({{"method", "GET"},
                                         {"path", "/api/v2/users/me"},
                                         {"json", {{"id", standin::kAdminUserID}, {"organization_ids", nullptr}}}}));
  ConfigureResult noOrgs = Configure(url, token, Value::Null(Type::String()));
  ASSERT_EQ(noOrgs.resp.diagnostics.size(), 1u);
  EXPECT_EQ(noOrgs.resp.diagnostics.list()[0].summary, "Client Error");
  EXPECT_EQ(noOrgs.resp.diagnostics.list()[0].detail, "User is not associated with any organizations");
  ASSERT_FALSE(standin::Shared().Reset());
}

TEST(ProviderTest, MetadataListsAndConfigureStep) {
  VorladProvider p(kVersion);
  const platform::Context ctx = platform::Context::Background();
  fw::ProviderMetadataResponse md;
  p.Metadata(ctx, &md);
  EXPECT_EQ(md.type_name, "vorlad");
  // Compared with a literal and not with kVersion, so a version change has to be made here as
  // well.
  EXPECT_EQ(md.version, "0.0.10");
  EXPECT_TRUE(p.Functions(ctx).empty());

  std::vector<std::string> names;
  for (const auto& f : p.Resources(ctx)) {
    fw::MetadataResponse m;
    // The argument is the provider's type name, which the resource puts in front of its own:
    // "vorlad" leads to "vorlad_user".
    f()->Metadata(ctx, {"vorlad"}, &m);
    names.push_back(m.type_name);
  }
  // The resource list in its given order.
  EXPECT_EQ(names, (std::vector<std::string>{"vorlad_user", "vorlad_group", "vorlad_template", "vorlad_workspace_proxy",
                                             "vorlad_organization", "vorlad_provisioner_key",
                                             "vorlad_organization_sync_settings"}));
  names.clear();
  for (const auto& f : p.DataSources(ctx)) {
    fw::MetadataResponse m;
    f()->Metadata(ctx, {"vorlad"}, &m);
    names.push_back(m.type_name);
  }
  // The order is part of the check here too, and it differs from that of the resources: group
  // comes before user.
  EXPECT_EQ(names, (std::vector<std::string>{"vorlad_group", "vorlad_user", "vorlad_organization", "vorlad_template"}));

  fw::Diagnostics d;
  // An empty std::any stands for a provider that is not configured yet, so the result is null and
  // no error is added.
  EXPECT_EQ(configureProviderData(std::any(), kResourceConfigureSummary, &d), nullptr);
  EXPECT_TRUE(d.empty());
  // The value 42 is an int, which is the type name the detail below reports. The same diagnostics
  // object is used for both calls, so a size of 1 also confirms that the first call added nothing.
  EXPECT_EQ(configureProviderData(std::any(42), kDataSourceConfigureSummary, &d), nullptr);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d.list()[0].summary, "Unexpected Data Source Configure Type");
  EXPECT_EQ(d.list()[0].detail,
            "Expected *VorladProviderData, got: int. Please report this issue to the provider developers.");
}

}  // namespace
}  // namespace provider

namespace provider {
namespace {

TEST(ProviderTest, ClientDeletesUser) {
  ASSERT_FALSE(standin::Shared().Reset());
  vorlasdk::Client c(*platform::http::URL::Parse(standin::Shared().URL()), std::make_shared<platform::http::Client>());
  c.SetSessionToken(standin::kAdminToken);
  const platform::Context ctx = platform::Context::Background();
  auto u = c.CreateUser(ctx, {.Email = "e@x.example",
                              .Username = "erin",
                              .UserLoginType = "none",
                              .OrganizationID = *platform::UUID::Parse(standin::kDefaultOrgID)});
  // Stops the test on failure, because the next line reads the new user's ID out of the result.
  ASSERT_TRUE(u) << u.error().Message();
  // False means that no error came back, as with Reset and Script.
  EXPECT_FALSE(c.DeleteUser(ctx, u->Reduced.Minimal.ID));
}

}  // namespace
}  // namespace provider

/*
 * Runs the string validators on good and bad values through Validate and checks the diagnostics
 * they leave. A shared helper builds each request for the attribute "username", which is why that
 * name appears in the expected paths and texts. The tests also require that a validator keeps its
 * default description after a failure, and that null and unknown values pass.
 */
#include "internal/vorlasdkvalidator/validator.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vorlasdkvalidator {
namespace {

namespace fw = platform::tfframework;
using ::testing::HasSubstr;

// Each call gets a fresh response, so the diagnostics counted by a test come from that one value.
fw::validator::Response Check(const StringValidator& v, const fw::types::String& value) {
  fw::validator::Request<fw::types::String> req;
  req.path = fw::Root("username");
  req.config_value = value;
  fw::validator::Response resp;
  v->Validate(platform::Context::Background(), req, &resp);
  return resp;
}

TEST(ValidatorTest, ConstructorsCheckTheirRule) {
  struct Case {
    const char* name;
    StringValidator v;
    std::string good, bad;
    std::string default_message;
  };
  // The bad values fail in different ways: "new" and "create" look like ordinary names yet must be
  // refused, " leading" and "trailing " have a blank at one end, "bad name" has one inside, and
  // "a[b" leaves a bracket open.
  const std::vector<Case> cases = {
      {"Name", Name(), "alice-1", "new", "value must be a valid name"},
      {"DisplayName", DisplayName(), "Alice Smith", " leading", "value must be a valid display name"},
      {"GroupName", GroupName(), "devs", "create", "value must be a valid group name"},
      {"UserRealName", UserRealName(), "Alice Smith", "trailing ", "value must be a valid name for a user"},
      {"TemplateVersionName", TemplateVersionName(), "v1.2_3", "bad name",
       "value must be a valid template version name"},
      {"Regexp", Regexp(), "^a+[bc]$", "a[b", "value must be a valid regexp"},
  };
  const platform::Context ctx = platform::Context::Background();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(Check(c.v, fw::types::StringValue(c.good)).diagnostics.empty());
    fw::validator::Response bad = Check(c.v, fw::types::StringValue(c.bad));
    // This must stop the test on failure, because the next line reads the first diagnostic.
    ASSERT_EQ(bad.diagnostics.size(), 1u);
    const fw::Diagnostic& d = bad.diagnostics.list()[0];
    EXPECT_EQ(d.severity, platform::tfplugin::Severity::kError);
    EXPECT_EQ(d.summary, "Invalid Attribute Value");
    ASSERT_TRUE(d.attribute.has_value());
    EXPECT_EQ(*d.attribute, fw::Root("username"));
    EXPECT_THAT(d.detail, HasSubstr(", got: " + c.bad));
    // The schema's validator keeps describing the rule, not the last failure.
    EXPECT_EQ(c.v->Description(ctx), c.default_message);
    EXPECT_EQ(c.v->MarkdownDescription(ctx), c.default_message);
  }
}

TEST(ValidatorTest, DetailCarriesTheRuleText) {
  // 33 characters is one more than the limit of 32, the shortest text that breaks the length rule.
  fw::validator::Response r = Check(Name(), fw::types::StringValue(std::string(33, 'a')));
  ASSERT_EQ(r.diagnostics.size(), 1u);
  EXPECT_EQ(r.diagnostics.list()[0].detail,
            "Attribute username must be <= 32 characters, got: " + std::string(33, 'a'));
  EXPECT_EQ(Name()->Description(platform::Context::Background()), "value must be a valid name");
}

TEST(ValidatorTest, RegexpDetailHasCompilerError) {
  fw::validator::Response r = Check(Regexp(), fw::types::StringValue("a[b"));
  ASSERT_EQ(r.diagnostics.size(), 1u);
  // The expected text is built from checkRegexp itself, so it follows RE2's exact wording; the
  // line after it pins down only the "missing ]" part.
  EXPECT_EQ(r.diagnostics.list()[0].detail, "Attribute username " + checkRegexp("a[b").Message() + ", got: a[b");
  EXPECT_THAT(checkRegexp("a[b").Message(), HasSubstr("missing ]"));
  // An error tests as true when it holds one, so false means that the pattern compiled.
  EXPECT_FALSE(checkRegexp("(?i)x.*y"));
}

TEST(ValidatorTest, NullAndUnknownPass) {
  // Both a name rule and the regexp check are tried, since the early return is in the shared
  // validator and not in the checks.
  for (const StringValidator& v : {Name(), Regexp(), UserRealName()}) {
    EXPECT_TRUE(Check(v, fw::types::StringNull()).diagnostics.empty());
    EXPECT_TRUE(Check(v, fw::types::StringUnknown()).diagnostics.empty());
  }
}

}  // namespace
}  // namespace vorlasdkvalidator

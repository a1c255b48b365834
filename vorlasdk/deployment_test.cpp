// The deployment option table against its rules, the JSON form of the
// settings, secret removal over the whole table, and the small parsers.
#include "vorlasdk/deployment.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "buildinfo/buildinfo.h"
#include "platform/base/strings.h"

namespace vorlasdk {
namespace {

using nlohmann::ordered_json;

// The options whose environment variable does not follow the flag.
const std::map<int, std::string> kOddEnv = {
    {26, "VORLA_BLOCK_DIRECT"},
    {73, "VORLA_TELEMETRY_ENABLE"},
    {74, "VORLA_TELEMETRY"},
    {76, "VORLA_TRACE_ENABLE"},
    {90, "VORLA_LOGGING_HUMAN"},
    {91, "VORLA_LOGGING_JSON"},
    {92, "VORLA_LOGGING_STACKDRIVER"},
    {105, "VORLA_CACHE_DIRECTORY"},
    {108, "VORLA_PG_CONNECTION_URL"},
    {109, "VORLA_PG_AUTH"},
    {126, "VORLA_CONFIG_PATH"},
    {133, "ZEMBREL_HOST"},
    {135, "VORLA_QUIET_HOURS_DEFAULT_SCHEDULE"},
    {150, "VORLA_EMAIL_TLS_SERVERNAME"},
    {151, "VORLA_EMAIL_TLS_SKIPVERIFY"},
    {152, "VORLA_EMAIL_TLS_CACERTFILE"},
    {153, "VORLA_EMAIL_TLS_CERTFILE"},
    {154, "VORLA_EMAIL_TLS_CERTKEYFILE"},
    {166, "VORLA_NOTIFICATIONS_EMAIL_TLS_SERVERNAME"},
    {167, "VORLA_NOTIFICATIONS_EMAIL_TLS_SKIPVERIFY"},
    {168, "VORLA_NOTIFICATIONS_EMAIL_TLS_CACERTFILE"},
    {169, "VORLA_NOTIFICATIONS_EMAIL_TLS_CERTFILE"},
    {170, "VORLA_NOTIFICATIONS_EMAIL_TLS_CERTKEYFILE"},
    {130, ""},
    {132, ""},
};
// Both sets hold positions in the list that Options() returns, as do kOddEnv and the bare indices
// in the tests below. Inserting or moving an option shifts them all, so they have to be updated
// together.
const std::set<int> kNoYAML = {8, 38, 46, 74, 77, 85, 86, 87, 95, 96, 97, 108, 115, 116, 119, 120, 126, 130, 147, 163};
// Each index here is also in kNoYAML, because a secret option must have no YAML key. TableRules
// checks that rule on its own as well.
const std::set<int> kSecret = {38, 46, 77, 85, 108, 119, 120, 147, 163};

// Derives the environment name an option gets unless kOddEnv lists it: the flag in upper case,
// dashes turned to underscores, behind the prefix. For example, "provisioner-types" gives
// "VORLA_PROVISIONER_TYPES".
std::string FlagEnv(const std::string& flag) {
  std::string e = "VORLA_" + platform::AsciiUpper(flag);
  for (char& c : e) {
    if (c == '-') c = '_';
  }
  return e;
}

TEST(DeploymentOptions, TableRules) {
  // The options point at the fields of this record, so it has to outlive the option set built from
  // it.
  DeploymentValues v;
  tolvan::OptionSet opts = v.Options();
  // Fatal on a mismatch, since the fixed indices used further down would then name other options
  // or run past the end.
  ASSERT_EQ(opts.size(), 179u);

  std::set<std::string> names, flags, envs, shorthands;
  std::set<const tolvan::Group*> groups;
  int secret = 0, duration = 0, proxies = 0, hidden = 0;
  for (size_t i = 0; i < opts.size(); i++) {
    const tolvan::Option& o = opts[i];
    SCOPED_TRACE(std::to_string(i) + " " + o.name);
    EXPECT_TRUE(names.insert(o.name).second) << "name twice";
    EXPECT_TRUE(flags.insert(o.flag).second) << "flag twice";
    // Options 130 and 132 both have an empty environment name, so empty names are kept out of the
    // uniqueness check.
    if (!o.env.empty()) {
      EXPECT_TRUE(envs.insert(o.env).second) << "env twice";
    }
    if (!o.flag_shorthand.empty()) shorthands.insert(o.flag_shorthand);

    auto odd = kOddEnv.find(static_cast<int>(i));
    EXPECT_EQ(o.env, odd != kOddEnv.end() ? odd->second : FlagEnv(o.flag));
    // Comparing two booleans checks both directions: an unlisted option without a YAML key fails,
    // and so does a listed one that has gained a key. The secret check below works the same way.
    EXPECT_EQ(o.yaml.empty(), kNoYAML.count(static_cast<int>(i)) == 1);
    EXPECT_EQ(tolvan::IsSecret(o), kSecret.count(static_cast<int>(i)) == 1);

    // Has to stop the test when it fails, because front() and back() on an empty string are
    // undefined.
    ASSERT_FALSE(o.description.empty());
    EXPECT_TRUE(o.description.front() >= 'A' && o.description.front() <= 'Z') << o.description;
    EXPECT_EQ(o.description.back(), '.') << o.description;

    ASSERT_NE(o.value, nullptr);
    EXPECT_FALSE(o.required);
    // No defaults or environment have been applied yet, so a freshly built table must not claim a
    // source for any value.
    EXPECT_EQ(o.value_source, tolvan::ValueSource::kNone);
    // The set of annotation keys is closed. A new key must be added here, and "true" is the one
    // value accepted.
    for (const auto& [k, val] : o.annotations.map()) {
      EXPECT_TRUE(k == "secret" || k == "format_duration" || k == "external_workspace_proxies") << k;
      EXPECT_EQ(val, "true");
    }
    // The annotation and the value type must agree both ways: each duration carries
    // format_duration, and nothing else does.
    const bool is_duration = o.value->Type() == "duration";
    EXPECT_EQ(o.annotations.IsSet("format_duration"), is_duration);
    if (tolvan::IsSecret(o)) {
      EXPECT_TRUE(o.value->Type() == "string" || o.value->Type() == "string-array") << o.value->Type();
      EXPECT_TRUE(o.yaml.empty());
    }
    secret += tolvan::IsSecret(o);
    duration += is_duration;
    proxies += o.annotations.IsSet("external_workspace_proxies");
    hidden += o.hidden;
    // Walks from the option's group up to the root, so a parent group counts even if no option
    // sits in it directly. The set holds addresses, not names, so building the same group twice
    // would raise the total above 27.
    for (const tolvan::Group* g = o.group.get(); g != nullptr; g = g->parent.get()) groups.insert(g);
  }
  EXPECT_EQ(secret, 9);
  EXPECT_EQ(duration, 18);
  EXPECT_EQ(proxies, 44);
  EXPECT_EQ(hidden, 30);
  EXPECT_EQ(groups.size(), 27u);
  // Shorthands were collected without a uniqueness check. The set shows which letters exist, and
  // the four lines below tie each letter to its option.
  EXPECT_EQ(shorthands, (std::set<std::string>{"a", "v", "l", "c"}));
  EXPECT_EQ(opts[8].flag_shorthand, "a");
  EXPECT_EQ(opts[88].flag_shorthand, "v");
  EXPECT_EQ(opts[89].flag_shorthand, "l");
  EXPECT_EQ(opts[126].flag_shorthand, "c");

  // Group paths: a sample from every depth, and one record per group.
  EXPECT_EQ(opts[7].YAMLPath(), "networking.tls.address");
  // The path joins the YAML keys of the groups from the outermost inwards and ends with the
  // option's own key. Option 4 below has a path of one part, with no group key before it.
  EXPECT_EQ(opts[168].YAMLPath(), "notifications.email.emailTLS.caCertFile");
  EXPECT_EQ(opts[152].YAMLPath(), "email.emailTLS.caCertFile");
  EXPECT_EQ(opts[4].YAMLPath(), "autobuildPollInterval");
  EXPECT_EQ(tolvan::FullName(opts[170].group.get()), "Notifications / Email / Email TLS");
  // These compare the group pointers themselves, so two groups with equal names would still count
  // as different. Options 141 and 157 must lie in separate groups although 157 is replaced by 141.
  EXPECT_EQ(opts[9].group, opts[7].group);
  EXPECT_EQ(opts[126].group, opts[130].group);
  EXPECT_EQ(opts[126].group->yaml, "");
  EXPECT_NE(opts[141].group, opts[157].group);

  // The flag/environment swap of the two telemetry options.
  EXPECT_EQ(opts[73].flag, "telemetry");
  EXPECT_EQ(opts[73].env, "VORLA_TELEMETRY_ENABLE");
  EXPECT_EQ(opts[74].flag, "telemetry-enable");
  EXPECT_EQ(opts[74].env, "VORLA_TELEMETRY");

  // The flag set builds (no clash of names or shorthands).
  auto fs = opts.FlagSet();
  EXPECT_TRUE(fs) << fs.error().Message();
}

TEST(DeploymentOptions, ReplacementsAreFullCopies) {
  DeploymentValues v;
  tolvan::OptionSet opts = v.Options();
  // Maps each replaced option to the options that take its place, in the order use_instead must
  // list them. The loop adds 14 pairs with a constant distance of 16, from 157 to 141 up to 170 to
  // 154.
  const std::vector<std::pair<int, std::vector<int>>> replaced = [] {
    std::vector<std::pair<int, std::vector<int>>> r = {{8, {6, 7}}, {10, {3}}, {74, {73}}, {88, {89}}};
    for (int i = 0; i < 14; i++) r.push_back({157 + i, {141 + i}});
    return r;
  }();
  std::set<int> with;
  for (const auto& [from, to] : replaced) {
    with.insert(from);
    const tolvan::Option& o = opts[from];
    ASSERT_EQ(o.use_instead.size(), to.size()) << o.name;
    for (size_t k = 0; k < to.size(); k++) {
      const tolvan::Option& copy = o.use_instead[k];
      const tolvan::Option& orig = opts[to[k]];
      EXPECT_EQ(copy.name, orig.name);
      EXPECT_EQ(copy.flag, orig.flag);
      EXPECT_EQ(copy.env, orig.env);
      // The pointers must be equal, not just the values behind them, so that a write through the
      // copy reaches the same field as a write through the original.
      EXPECT_EQ(copy.value, orig.value);
      EXPECT_EQ(copy.group, orig.group);
      EXPECT_EQ(copy.default_value, orig.default_value);
      EXPECT_EQ(copy.annotations.map(), orig.annotations.map());
      // A replacement carries no replacements of its own, which keeps use_instead one level deep.
      EXPECT_TRUE(copy.use_instead.empty());
      if (from >= 157) {
        EXPECT_EQ(o.name, "Notifications: " + orig.name);
      }
    }
  }
  // The other direction: the 18 options collected above are the only ones that may name a
  // replacement.
  for (size_t i = 0; i < opts.size(); i++) {
    if (!with.count(static_cast<int>(i))) {
      EXPECT_TRUE(opts[i].use_instead.empty()) << opts[i].name;
    }
  }
}

TEST(DeploymentOptions, DefaultsSurviveATextRoundTrip) {
  DeploymentValues v;
  tolvan::OptionSet opts = v.Options();
  // A second record receives only the text form, so its result cannot depend on what the first one
  // already holds.
  DeploymentValues again;
  tolvan::OptionSet opts2 = again.Options();
  for (size_t i = 0; i < opts.size(); i++) {
    const tolvan::Option& o = opts[i];
    if (o.default_value.empty()) continue;
    SCOPED_TRACE(o.name);
    // An Error is true when something failed, so ASSERT_FALSE around a call means it must succeed.
    // A Result is the reverse and is true when it holds a value.
    ASSERT_FALSE(o.value->Set(o.default_value));
    const std::string text = o.value->String();
    // For these four types the default must already be in the form String() writes, such as a
    // duration's exact spelling. Other types may print differently, and for them it is enough that
    // the printed text reads back to itself.
    if (o.value->Type() == "duration" || o.value->Type() == "string" || o.value->Type() == "bool" ||
        o.value->Type() == "int") {
      EXPECT_EQ(text, o.default_value);
    }
    ASSERT_FALSE(opts2[i].value->Set(text)) << text;
    EXPECT_EQ(opts2[i].value->String(), text);
  }
}

TEST(DeploymentOptions, ComputedDefaultsAndSharedFields) {
  DeploymentValues v;
  tolvan::OptionSet opts = v.Options();
  ASSERT_FALSE(opts.SetDefaults());
  EXPECT_EQ(v.Prometheus.AggregateAgentStatsBy.Value(),
            (std::vector<std::string>{"agent_name", "template_name", "username", "workspace_name"}));
  // The default joins the labels with bare commas, as the list parser takes them, while the
  // description joins them with a comma and a space.
  EXPECT_EQ(opts[33].default_value, "agent_name,template_name,username,workspace_name");
  EXPECT_NE(opts[33].description.find("agent_name, template_name, username, workspace_name"), std::string::npos);
  EXPECT_NE(opts[81].description.find("terraform,echo"), std::string::npos);
  EXPECT_EQ(v.OIDC.Scopes.Value(), (std::vector<std::string>{"openid", "profile", "email"}));
  EXPECT_TRUE(v.Telemetry.Enable.Value());
  // This default depends on the build: update checks start switched off in a development build and
  // on otherwise.
  EXPECT_EQ(v.UpdateCheck.Value(), !buildinfo::IsDev());
  EXPECT_EQ(opts[2].default_value, DefaultDocsURL());
  // DefaultCacheDir() reads the environment, so this holds only while the environment is the same
  // as when Options() ran.
  EXPECT_EQ(opts[105].default_value, DefaultCacheDir());
  // One field for #143 and #159: the default of #143 reaches both.
  EXPECT_EQ(v.Notifications.SMTP.Hello.Value(), "localhost");
  EXPECT_EQ(opts[159].value, opts[143].value);
  EXPECT_EQ(v.PostgresAuth, "password");
  EXPECT_EQ(v.OIDC.AuthURLParams.value, (std::map<std::string, std::string>{{"access_type", "offline"}}));
  EXPECT_EQ(v.DERP.Server.STUNAddresses.Value().size(), 5u);

  // The telemetry flag and its old spelling change one field.
  DeploymentValues w;
  tolvan::OptionSet wo = w.Options();
  // VORLA_TELEMETRY belongs to option 74, whose flag is "telemetry-enable", while
  // ByFlag("telemetry") below finds option 73. Both write Telemetry.Enable, so the later call
  // turns off what the variable turned on.
  ASSERT_FALSE(wo.ParseEnv(tolvan::Environ(std::vector<tolvan::EnvVar>{{"VORLA_TELEMETRY", "true"}})));
  EXPECT_TRUE(w.Telemetry.Enable.Value());
  EXPECT_FALSE(wo.ByFlag("telemetry")->value->Set("false"));
  EXPECT_FALSE(w.Telemetry.Enable.Value());
}

TEST(DeploymentOptions, Checks) {
  DeploymentValues v;
  tolvan::OptionSet opts = v.Options();
  struct Case {
    int option;
    std::string text;
    std::string err;  // empty: passes
  } cases[] = {
      {1, "", ""},
      {1, "*.apps.test", ""},
      {1, "apps.test", "hostname pattern must contain exactly one asterisk: \"apps.test\""},
      {33, "agent_name,username", ""},
      {33, "agent_name,cluster",
       "\"cluster\" is not a valid aggregation label; only one or more of "
       "\"agent_name, template_name, username, workspace_name\" are acceptable"},
      {81, "terraform,echo", ""},
      {81, "terraform,docker", "provisioner type 'docker' is not supported"},
      {81, "", ""},
      {109, "AWSIAMRDS", ""},
      {109, "md5", "invalid choice: md5, should be one of [password awsiamrds]"},
  };
  // The cases share one record and run in order, so each starts from what the one before it left.
  // Lists are emptied first, or a case would be checked together with earlier entries.
  for (const Case& c : cases) {
    SCOPED_TRACE(opts[c.option].name + " = " + c.text);
    if (c.option == 33) {
      ASSERT_FALSE(opts[33].value->Set(""));  // lists append
    }
    if (c.option == 81) {
      ASSERT_FALSE(opts[81].value->Set(""));
    }
    platform::Error err = opts[c.option].value->Set(c.text);
    if (c.err.empty()) {
      EXPECT_FALSE(err) << err.Message();
    } else {
      ASSERT_TRUE(err);
      EXPECT_EQ(err.Message(), c.err);
    }
  }
  // A failed check keeps what was stored.
  EXPECT_EQ(v.WildcardAccessURL.Value(), "apps.test");
  // The refused "md5" leaves the value of the case before it. That value also shows that choices
  // match without regard to case and are stored as typed: "AWSIAMRDS" is accepted for "awsiamrds".
  EXPECT_EQ(v.PostgresAuth, "AWSIAMRDS");
}

// The YAML written from the defaults, read by an independent reader.
TEST(DeploymentOptions, DefaultYAMLReadsBackInPyYAML) {
  DeploymentValues v;
  tolvan::OptionSet opts = v.Options();
  ASSERT_FALSE(opts.SetDefaults());
  // Set by hand after the defaults, so that the output contains a list of records with known
  // content to compare below.
  v.Support.Links.value = {{"Docs", "https://docs.vorla.invalid", "docs"}};
  auto node = opts.MarshalYAML();
  ASSERT_TRUE(node) << node.error().Message();
  const std::string text = platform::yaml::Emit(*node);
  char path[] = "/tmp/deployment_yaml_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);
  // Needs python3 with the PyYAML module on the path. Error output is merged into the pipe, so a
  // failing script leaves its message in the text that the assertions print.
  const std::string cmd =
      std::string("python3 -c 'import json,sys,yaml; print(json.dumps(yaml.safe_load(open(sys.argv[1]))))' ") + path +
      " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  // The pipe is read to its end before pclose waits for the child, and the file is removed only
  // afterwards, because the child opens it by name.
  const int rc = pclose(p);
  unlink(path);
  ASSERT_EQ(rc, 0) << out;
  // With exceptions switched off, bad input gives a discarded value, which the next line tests.
  auto doc = ordered_json::parse(out, nullptr, false);
  ASSERT_FALSE(doc.is_discarded()) << out;

  // Every option with a YAML key is there, with the value it holds.
  int leaves = 0;
  for (const tolvan::Option& o : opts) {
    if (o.yaml.empty()) continue;
    leaves++;
    // Follows the path one key at a time, so "networking.tls.address" takes three steps. The
    // containment check must come before the lookup, since a const lookup of a missing key is
    // undefined.
    const ordered_json* at = &doc;
    for (const std::string& part : platform::Split(o.YAMLPath(), ".")) {
      ASSERT_TRUE(at->is_object() && at->contains(part)) << o.YAMLPath() << "\n" << text;
      at = &(*at)[part];
    }
    const std::string type = o.value->Type();
    if (type == "bool") {
      EXPECT_EQ(at->get<bool>(), o.value->String() == "true") << o.YAMLPath();
    } else if (type == "int") {
      EXPECT_EQ(std::to_string(at->get<int64_t>()), o.value->String()) << o.YAMLPath();
    } else if (type == "string-array") {
      tolvan::Value* inner = o.value;
      // A list with a check sits inside a wrapper that is not itself a SliceValue, so the wrapper
      // has to be opened before the cast can succeed.
      if (auto* w = dynamic_cast<tolvan::Unwrapper*>(inner)) inner = w->Underlying();
      auto* list = dynamic_cast<tolvan::SliceValue*>(inner);
      ASSERT_NE(list, nullptr) << o.YAMLPath();
      EXPECT_EQ(*at, ordered_json(list->GetSlice())) << o.YAMLPath();
    } else if (at->is_string()) {
      EXPECT_EQ(at->get<std::string>(), o.value->String()) << o.YAMLPath();
    }
  }
  // This is the 179 options less the 20 in kNoYAML.
  EXPECT_EQ(leaves, 159);
  EXPECT_EQ(doc["networking"]["http"]["httpAddress"], "127.0.0.1:3000");
  EXPECT_EQ(doc["userQuietHoursSchedule"]["defaultQuietHoursSchedule"], "CRON_TZ=UTC 0 0 * * *");
  EXPECT_EQ(doc["supportLinks"],
            ordered_json::parse(R"([{"name":"Docs","target":"https://docs.vorla.invalid","icon":"docs"}])"));
  EXPECT_EQ(doc["oidc"]["authURLParams"], ordered_json::parse(R"({"access_type":"offline"})"));
}

// A record with every secret and every list, map and record field set.
DeploymentValues Filled() {
  // Fills fields through the option table, so a new plain string option is covered without a
  // change here. The local table points into this record, so callers build their own from the
  // record they receive.
  DeploymentValues v;
  tolvan::OptionSet opts = v.Options();
  EXPECT_FALSE(opts.SetDefaults());
  for (tolvan::Option& o : opts) {
    const std::string t = o.value->Type();
    // A wrapped value checks its input and could refuse the placeholder text, so wrapped strings
    // keep their defaults.
    const bool checked = dynamic_cast<tolvan::Unwrapper*>(o.value) != nullptr;
    if (t == "string" && !checked) {
      EXPECT_FALSE(o.value->Set("<" + o.name + ">"));
    }
    // The two flags named here accept only known entries, and "one,two" would be refused.
    if (t == "string-array" && !o.value->String().empty() && o.flag != "prometheus-aggregate-agent-stats-by" &&
        o.flag != "provisioner-types") {
      EXPECT_FALSE(o.value->Set("one,two"));
    }
  }
  EXPECT_FALSE(v.ExternalTokenEncryptionKeys.Set("a2V5,b3Rocg=="));
  // Contains exactly one asterisk, as the check on this option demands.
  EXPECT_FALSE(v.WildcardAccessURL.Set("*.apps.test"));
  ExternalAuthConfig gh;
  gh.Type = "github";
  gh.ID = "gh";
  gh.ClientID = "client";
  // The client secret and the extra token keys are what WithoutSecrets must clear in a provider.
  // The ID and the other fields are there to show that the rest survives.
  gh.ClientSecret = "shh";
  gh.ExtraTokenKeys = {"k"};
  gh.Scopes = {"repo"};
  v.ExternalAuthConfigs.value = {gh};
  v.Telemetry.Trace = tolvan::Bool(true);
  return v;
}

TEST(DeploymentValues, WithoutSecretsEmptiesEverySecretOption) {
  DeploymentValues v = Filled();
  // Both tables come from the same Options(), so equal indices mean the same option in the
  // original and in the copy.
  tolvan::OptionSet before = v.Options();
  auto copy = v.WithoutSecrets();
  ASSERT_TRUE(copy) << copy.error().Message();
  tolvan::OptionSet after = copy->Options();
  ASSERT_EQ(before.size(), after.size());
  int secrets = 0;
  for (size_t i = 0; i < after.size(); i++) {
    SCOPED_TRACE(after[i].name);
    if (tolvan::IsSecret(after[i])) {
      secrets++;
      // An empty secret would pass the checks below without proving anything, so the fixture
      // itself is checked first.
      EXPECT_FALSE(before[i].value->String().empty()) << "the fixture sets every secret";
      auto* list = dynamic_cast<tolvan::SliceValue*>(after[i].value);
      if (list != nullptr) {
        EXPECT_TRUE(list->GetSlice().empty());
      } else {
        EXPECT_EQ(after[i].value->String(), "");
      }
      // Nor may it show in the JSON of the copy.
      auto j = DeploymentValuesJSON(*copy);
      ASSERT_TRUE(j);
      EXPECT_EQ(j->dump().find(before[i].value->String()), std::string::npos);
    } else if (after[i].flag != "external-auth-providers") {
      EXPECT_EQ(after[i].value->String(), before[i].value->String());
    }
  }
  EXPECT_EQ(secrets, 9);
  // The receiver keeps its secrets; providers lose theirs.
  EXPECT_EQ(v.OIDC.ClientSecret.Value(), "<OIDC Client Secret>");
  ASSERT_EQ(copy->ExternalAuthConfigs.value.size(), 1u);
  EXPECT_EQ(copy->ExternalAuthConfigs.value[0].ClientSecret, "");
  EXPECT_TRUE(copy->ExternalAuthConfigs.value[0].ExtraTokenKeys.empty());
  EXPECT_EQ(copy->ExternalAuthConfigs.value[0].ClientID, "client");
  EXPECT_TRUE(copy->Telemetry.Trace.Value());
  // Idempotent.
  auto twice = copy->WithoutSecrets();
  ASSERT_TRUE(twice);
  EXPECT_EQ(DeploymentValuesJSON(*twice)->dump(), DeploymentValuesJSON(*copy)->dump());
}

TEST(DeploymentValues, JSONForm) {
  // No defaults are applied, so this shows how each kind of field is written when it is empty.
  DeploymentValues empty;
  auto j = DeploymentValuesJSON(empty);
  ASSERT_TRUE(j);
  // Plain kinds left out when empty; URLs, host:ports, structs and records kept.
  for (const char* gone : {"verbose", "wildcard_access_url", "http_address", "autobuild_poll_interval",
                           "proxy_trusted_headers", "pg_auth", "strict_transport_security", "config"}) {
    EXPECT_FALSE(j->contains(gone)) << gone;
  }
  for (const char* kept : {"access_url", "docs_url", "derp", "tls", "external_auth", "config_ssh", "address",
                           "session_lifetime", "notifications", "agent_fallback_troubleshooting_url"}) {
    EXPECT_TRUE(j->contains(kept)) << kept;
  }
  // An empty map is written as null, not left out, so readers have to accept null here.
  EXPECT_TRUE((*j)["oidc"]["auth_url_params"].is_null());
  EXPECT_TRUE((*j)["oidc"].contains("client_secret"));
  EXPECT_EQ((*j)["session_lifetime"], ordered_json::parse(R"({"default_duration":0})"));
  EXPECT_TRUE((*j)["config_ssh"].contains("DeploymentName"));
  EXPECT_TRUE((*j)["config_ssh"].contains("SSHConfigOptions"));
  EXPECT_TRUE((*j)["notifications"]["email"]["tls"].contains("ca_file"));

  // A full record reads back to the same JSON.
  DeploymentValues full = Filled();
  auto fj = DeploymentValuesJSON(full);
  ASSERT_TRUE(fj);
  DeploymentValues back;
  ASSERT_FALSE(ReadDeploymentValuesJSON(*fj, &back));
  // The comparison is between JSON texts, not records. Provider secrets and token keys are never
  // written, as the next two lines check, so the record read back lacks them while both texts
  // still match.
  EXPECT_EQ(DeploymentValuesJSON(back)->dump(), fj->dump());
  EXPECT_EQ((*fj)["external_auth"][0].count("client_secret"), 0u);
  EXPECT_EQ((*fj)["external_auth"][0].count("extra_token_keys"), 0u);

  // A wrong kind is an error, not a crash.
  EXPECT_TRUE(ReadDeploymentValuesJSON(ordered_json::parse(R"({"derp": 5})"), &back));
  EXPECT_TRUE(ReadDeploymentValuesJSON(ordered_json::parse(R"({"verbose": "yes"})"), &back));
  EXPECT_TRUE(ReadDeploymentValuesJSON(ordered_json::parse(R"([])"), &back));
}

TEST(DeploymentHelpers, VersionAndCacheDir) {
  // The cut removes a "-devel" part as well as everything from the plus sign on.
  EXPECT_EQ(removeTrailingVersionInfo("v0.0.0-devel+abc1234"), "v0.0.0");
  EXPECT_EQ(removeTrailingVersionInfo("v1.2.3+build.7"), "v1.2.3");
  EXPECT_EQ(removeTrailingVersionInfo("v1.2.3"), "v1.2.3");
  const std::string cut = removeTrailingVersionInfo(buildinfo::Version());
  // The expectation follows the version of the running build: "v0.0.0" gets the bare base URL,
  // while "v1.2.3" would get "/@v1.2.3" added to it.
  EXPECT_EQ(DefaultDocsURL(), cut == "v0.0.0" ? std::string(kDocsBaseURL) : std::string(kDocsBaseURL) + "/@" + cut);

  struct Env {
    const char* name;
    const char* value;  // null: unset
  };
  // Runs DefaultCacheDir() under a changed environment and then puts the old one back. The old
  // values are copied into strings because setenv may invalidate what getenv returned, and nullopt
  // keeps "unset" apart from "empty". The environment belongs to the whole process, so nothing
  // else may read or change it meanwhile.
  auto with = [](std::vector<Env> env) {
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    for (const Env& e : env) {
      const char* old = std::getenv(e.name);
      saved.push_back({e.name, old ? std::optional<std::string>(old) : std::nullopt});
      if (e.value) setenv(e.name, e.value, 1);
      else unsetenv(e.name);
    }
    std::string got = DefaultCacheDir();
    for (auto& [k, old] : saved) {
      if (old) setenv(k.c_str(), old->c_str(), 1);
      else unsetenv(k.c_str());
    }
    return got;
  };
  // Both cache directory variables are unset in the first four cases, so that XDG_CACHE_HOME, then
  // HOME, then TMPDIR and at last "/tmp" decide. The trailing slash of "/c/" must not be doubled.
  EXPECT_EQ(with({{"XDG_CACHE_HOME", "/c/"}, {"CACHE_DIRECTORY", nullptr}, {"VIVIZUDUD_CACHE_DIRECTORY", nullptr}}),
            "/c/vorla");
  EXPECT_EQ(with({{"XDG_CACHE_HOME", nullptr},
                  {"HOME", "/home/u"},
                  {"CACHE_DIRECTORY", nullptr},
                  {"VIVIZUDUD_CACHE_DIRECTORY", nullptr}}),
            "/home/u/.cache/vorla");
  EXPECT_EQ(with({{"XDG_CACHE_HOME", nullptr},
                  {"HOME", nullptr},
                  {"TMPDIR", nullptr},
                  {"CACHE_DIRECTORY", nullptr},
                  {"VIVIZUDUD_CACHE_DIRECTORY", nullptr}}),
            "/tmp/vorla");
  EXPECT_EQ(with({{"XDG_CACHE_HOME", nullptr},
                  {"HOME", nullptr},
                  {"TMPDIR", "/var/t"},
                  {"CACHE_DIRECTORY", nullptr},
                  {"VIVIZUDUD_CACHE_DIRECTORY", nullptr}}),
            "/var/t/vorla");
  // VIVIZUDUD_CACHE_DIRECTORY wins over CACHE_DIRECTORY. The line below shows that the path is
  // normalised: "/srv/cache/../c" becomes "/srv/c" before the last part is added.
  EXPECT_EQ(with({{"CACHE_DIRECTORY", "/srv/cache/../c"}, {"VIVIZUDUD_CACHE_DIRECTORY", "/first"}}), "/first/vorla");
  EXPECT_EQ(with({{"CACHE_DIRECTORY", "/srv/cache/../c"}, {"VIVIZUDUD_CACHE_DIRECTORY", nullptr}}), "/srv/c/vorla");
}

TEST(DeploymentHelpers, SSHOptions) {
  // The split is at the first space or equals sign, and the rest is kept untouched: "A=B=C" gives
  // the value "B=C", and a second space stays in the value. An empty key passes; a missing
  // separator is the error.
  struct Case {
    std::string in, key, value, err;
  } cases[] = {
      {"ForwardAgent yes", "ForwardAgent", "yes", ""},
      {"A=B=C", "A", "B=C", ""},
      {"A  B", "A", " B", ""},
      {"=x", "", "x", ""},
      {"ForwardAgent", "", "", "invalid config-ssh option \"ForwardAgent\""},
  };
  for (const Case& c : cases) {
    auto kv = ParseSSHConfigOption(c.in);
    if (!c.err.empty()) {
      ASSERT_FALSE(kv);
      EXPECT_EQ(kv.error().Message(), c.err);
      continue;
    }
    ASSERT_TRUE(kv) << c.in;
    EXPECT_EQ(kv->first, c.key);
    EXPECT_EQ(kv->second, c.value);
  }
  SSHConfig cfg;
  EXPECT_TRUE(cfg.ParseOptions()->empty());
  // Both separators may be mixed in one list, and a later entry replaces an earlier one with the
  // same key, so A ends as "3".
  ASSERT_FALSE(cfg.SSHConfigOptions.Replace({"A 1", "B=2", "A=3"}));
  EXPECT_EQ(*cfg.ParseOptions(), (std::map<std::string, std::string>{{"A", "3"}, {"B", "2"}}));
  // A single bad entry makes the whole parse fail, even though the other entries are valid.
  ASSERT_FALSE(cfg.SSHConfigOptions.Append("bad"));
  EXPECT_EQ(cfg.ParseOptions().error().Message(), "invalid config-ssh option \"bad\"");
}

TEST(DeploymentHelpers, NotificationTests) {
  NotificationsConfig n;
  EXPECT_FALSE(n.Enabled());
  EXPECT_TRUE(n.SMTP.Auth.Empty());
  EXPECT_TRUE(n.SMTP.TLS.Empty());
  // Either a mail smarthost or a webhook endpoint is enough to enable notifications, so each is
  // set on a record of its own.
  ASSERT_FALSE(n.SMTP.Smarthost.Set("smtp.invalid:25"));
  EXPECT_TRUE(n.Enabled());
  NotificationsConfig w;
  ASSERT_FALSE(w.Webhook.Endpoint.Set("https://hooks.invalid/x"));
  EXPECT_TRUE(w.Enabled());
  // One set field, even just a password file, is enough to make the group count as not empty.
  ASSERT_FALSE(w.SMTP.Auth.PasswordFile.Set("/p"));
  EXPECT_FALSE(w.SMTP.Auth.Empty());
  ASSERT_FALSE(w.SMTP.TLS.InsecureSkipVerify.Set("true"));
  EXPECT_FALSE(w.SMTP.TLS.Empty());
}

TEST(BuildInfo, CanonicalVersionAndExperiments) {
  // Build metadata and the "-devel" suffix go, other pre-release parts stay, and missing numbers
  // are filled with zeros. Anything malformed gives an empty string: no leading "v", a zero before
  // a digit as in "02", a pre-release after only two numbers, or an empty pre-release.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"v2.3.4-devel+abc1234", "v2.3.4"},
      {"v0.0.0-devel+abc1234", "v0.0.0"},
      {"v1.2.3", "v1.2.3"},
      {"v1.2", "v1.2.0"},
      {"v1", "v1.0.0"},
      {"v1.2.3-rc.1+b", "v1.2.3-rc.1"},
      {"1.2.3", ""},
      {"v1.02.3", ""},
      {"vx", ""},
      {"", ""},
      {"v1.2-rc", ""},
      {"v1.2.3-", ""},
  };
  for (const Case& c : cases) {
    BuildInfoResponse b;
    b.Version = c.in;
    EXPECT_EQ(b.CanonicalVersion(), c.out) << c.in;
  }
  Experiments none;
  EXPECT_FALSE(none.Enabled("x"));
  Experiments some{"auto-fill", "web-push"};
  // Names match whole and by exact case, so neither a prefix nor another capitalisation counts.
  EXPECT_TRUE(some.Enabled("web-push"));
  EXPECT_FALSE(some.Enabled("Web-Push"));
  EXPECT_FALSE(some.Enabled("web"));
}

}  // namespace
}  // namespace vorlasdk

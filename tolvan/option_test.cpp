/*
 * Exercises options and option sets by binding them to values on the stack, running one or more
 * sources over the set, and then checking the values, the recorded sources and the error texts.
 * Sets hold only pointers to these values, so each value is declared before its set and outlives
 * it. Most cases take one source alone; the precedence case runs them all in sequence on one set,
 * where the order of the calls decides the outcome. Error texts are mostly compared in full, so a
 * change of wording shows up here.
 */
#include "tolvan/option.h"

#include <gtest/gtest.h>

#include "tolvan/group_testing.h"

namespace tolvan {
namespace {

TEST(Option, PathsNamesAndLookups) {
  auto net = MakeGroup("Networking", "networking");
  auto tls = MakeGroup("TLS", "tls", net);
  // The path and the full name come from different fields: the path joins the yaml keys with the
  // option's own key, the full name joins the group names.
  Option o{.name = "Address", .yaml = "address", .group = tls};
  EXPECT_EQ(o.YAMLPath(), "networking.tls.address");
  o.yaml = "";
  EXPECT_EQ(o.YAMLPath(), "");
  Option top{.name = "Top", .yaml = "top"};
  EXPECT_EQ(top.YAMLPath(), "top");
  EXPECT_EQ(tls->FullName(), "Networking / TLS");
  EXPECT_EQ(net->FullName(), "Networking");
  EXPECT_EQ(FullName(nullptr), "");
  EXPECT_TRUE(Ancestry(nullptr).empty());
  ASSERT_EQ(tls->Ancestry().size(), 2u);
  EXPECT_EQ(tls->Ancestry()[0].name, "Networking");

  // Two options share the name "a" to show that ByName returns the first, while ByFlag still
  // reaches the second through its own flag.
  OptionSet set({{.name = "a", .flag = "alpha"}, {.name = "b"}, {.name = "a", .flag = "second"}});
  EXPECT_EQ(set.ByName("a")->flag, "alpha");
  EXPECT_EQ(set.ByName("zz"), nullptr);
  EXPECT_EQ(set.ByFlag("second")->name, "a");
  EXPECT_EQ(set.ByFlag(""), nullptr);  // even though "b" has no flag
  // Both options named "a" are copied into the new set, and the original keeps its three.
  OptionSet only = set.Filter([](const Option& x) { return x.name == "a"; });
  EXPECT_EQ(only.size(), 2u);
  EXPECT_EQ(set.size(), 3u);
}

TEST(Annotations, MarkCopies) {
  Annotations base;
  EXPECT_FALSE(base.IsSet("secret"));
  EXPECT_EQ(base.Get("secret"), (std::pair<std::string, bool>{"", false}));
  Annotations first = base.Mark("secret", "true");
  // Built from first, so it carries both marks, while first still has only "secret".
  Annotations second = first.Mark("format_duration", "");
  EXPECT_TRUE(first.IsSet("secret"));
  EXPECT_FALSE(first.IsSet("format_duration"));
  EXPECT_TRUE(second.IsSet("format_duration"));
  EXPECT_EQ(second.Get("secret"), (std::pair<std::string, bool>{"true", true}));
  EXPECT_TRUE(base.empty());
}

TEST(Environ, ParseAndEdit) {
  // Only PFX_C passes the prefix. The prefix is cut off and the value keeps its second "=", which
  // gives C with "x=y".
  Environ e = ParseEnviron({"a=1", "B=2", "PFX_C=x=y", "novalue"}, "PFX_");
  ASSERT_EQ(e.vars().size(), 1u);
  EXPECT_EQ(e.vars()[0].name, "C");
  EXPECT_EQ(e.vars()[0].value, "x=y");
  // An empty prefix lets every entry through: "a" becomes A, and "novalue" becomes a name with an
  // empty value.
  Environ all = ParseEnviron({"a=1", "B=2", "PFX_C=x=y", "novalue"}, "");
  EXPECT_EQ(all.ToOS(), (std::vector<std::string>{"A=1", "B=2", "PFX_C=x=y", "NOVALUE="}));
  EXPECT_EQ(ParseEnviron({"pfx_c=1"}, "pfx_").vars().size(), 0u);  // names are upper-cased, the prefix is not
  // B exists and is changed in place; D does not and is appended.
  all.Set("B", "3");
  all.Set("D", "4");
  EXPECT_EQ(all.Get("B"), "3");
  EXPECT_EQ(all.Lookup("D"), (std::pair<std::string, bool>{"4", true}));
  // Lookup compares exactly. The upper-casing happens in ParseEnviron, not here.
  EXPECT_EQ(all.Lookup("b"), (std::pair<std::string, bool>{"", false}));
}

TEST(ParseEnv, FallbackEmptyVariablesAndJoinedErrors) {
  StringValue name, other, empty;
  Int64 port, count;
  OptionSet set({
      {.name = "name", .env = "VORLA_NAME", .value = &name},
      {.name = "other", .env = "VORLA_OTHER", .value = &other},
      {.name = "empty", .env = "VORLA_EMPTY", .value = &empty},
      {.name = "port", .env = "VORLA_PORT", .value = &port},
      {.name = "count", .env = "VORLA_COUNT", .value = &count},
  });
  // Each entry covers one rule: a repeated name, a fallback for a variable that is missing, a
  // fallback that loses to the option's own variable, an empty text, and two texts that are not
  // numbers.
  Environ env({{"VORLA_NAME", "first"},
               {"VORLA_NAME", "later wins"},
               {"ZAVIROVE_VORLA_OTHER", "fallback"},
               {"ZAVIROVE_VORLA_NAME", "ignored"},
               {"VORLA_EMPTY", ""},
               {"VORLA_PORT", "x"},
               {"VORLA_COUNT", "9z"}});
  // Both numbers fail, yet the texts before them are stored, since a failure does not stop the
  // pass. The errors follow the order of the options in the set, not the order of the environment.
  Error err = set.ParseEnv(env);
  EXPECT_EQ(err.Message(),
            "2 errors occurred:\n"
            "\t* parse \"port\": strconv.ParseInt: parsing \"x\": invalid syntax\n"
            "\t* parse \"count\": strconv.ParseInt: parsing \"9z\": invalid syntax\n\n");
  EXPECT_EQ(name.Value(), "later wins");
  EXPECT_EQ(other.Value(), "fallback");
  // A value found through the fallback name is marked like any other environment value.
  EXPECT_EQ(set[1].value_source, ValueSource::kEnv);
  // The empty variable is skipped before the source is marked, which leaves the option open to
  // later sources.
  EXPECT_EQ(set[2].value_source, ValueSource::kNone);
  EXPECT_EQ(set[3].value_source, ValueSource::kEnv);  // marked although the store failed

  OptionSet one({{.name = "p", .env = "P", .value = &port}});
  // A single failure keeps the list form but uses the singular heading.
  EXPECT_EQ(one.ParseEnv(Environ({EnvVar{"P", "q"}})).Message(),
            "1 error occurred:\n\t* parse \"p\": strconv.ParseInt: parsing \"q\": invalid syntax\n\n");
  // With no failures the joined error is null, not an empty list.
  EXPECT_FALSE(OptionSet().ParseEnv(env));
}

TEST(SetDefaults, BundlesShareSourcesAndDefaults) {
  // Records each text passed to Set, so the cases can tell one call from two and see when Set was
  // not called at all.
  struct Counting : Value {
    Error Set(std::string_view t) override {
      sets.emplace_back(t);
      return nullptr;
    }
    std::string String() const override { return sets.empty() ? "" : sets.back(); }
    std::string Type() const override { return "counting"; }
    std::vector<std::string> sets;
  };
  {
    Counting v;
    OptionSet set(
        {{.name = "old", .default_value = "a", .value = &v}, {.name = "new", .default_value = "a", .value = &v}});
    ASSERT_FALSE(set.SetDefaults());
    // The two options agree on "a", so the shared value is set once, not once per option.
    EXPECT_EQ(v.sets, std::vector<std::string>{"a"});
    EXPECT_EQ(set[0].value_source, ValueSource::kDefault);
    EXPECT_EQ(set[1].value_source, ValueSource::kDefault);
  }
  {
    Counting v;
    OptionSet set(
        {{.name = "old", .default_value = "a", .value = &v}, {.name = "new", .default_value = "b", .value = &v}});
    Error err = set.SetDefaults();
    // The later option is the one reported, followed by the default that was kept and the name of
    // its owner.
    EXPECT_EQ(err.Message(),
              "1 error occurred:\n\t* parse \"new\": multiple defaults set for the same value: \"b\" and \"a\" "
              "(\"old\")\n\n");
    // The conflict does not keep the first default from being stored.
    EXPECT_EQ(v.sets, std::vector<std::string>{"a"});
  }
  {
    Counting v;
    OptionSet set({{.name = "old", .default_value = "a", .value = &v},
                   {.name = "new", .default_value = "b", .value = &v, .value_source = ValueSource::kFlag}});
    ASSERT_FALSE(set.SetDefaults());
    // The flag ranks ahead of the unset option, so neither default is used. Nothing is stored here
    // at all, as storing the flag's text belongs to parsing, which this case leaves out.
    EXPECT_TRUE(v.sets.empty());
    EXPECT_EQ(set[0].value_source, ValueSource::kFlag);
  }
  {
    // An option without a default is ranked after one with it.
    Counting v;
    OptionSet set({{.name = "plain", .value = &v}, {.name = "with", .default_value = "d", .value = &v}});
    ASSERT_FALSE(set.SetDefaults());
    EXPECT_EQ(v.sets, std::vector<std::string>{"d"});
    // "plain" has no default of its own but shares the value that "with" filled, so it gets the
    // same source.
    EXPECT_EQ(set[0].value_source, ValueSource::kDefault);
  }
  {
    Counting v;
    Int64 bad;
    // Three different outcomes in one pass: an option with no value to store into, a default that
    // the value rejects, and a good default on a value shared with an option that has none.
    OptionSet set({{.name = "novalue", .default_value = "x"},
                   {.name = "n", .default_value = "nope", .value = &bad},
                   {.name = "ok", .default_value = "fine", .value = &v},
                   {.name = "none", .value = &v}});
    Error err = set.SetDefaults();
    std::string msg = err.Message();
    // Only the start is compared, because the full record of the option follows it in the message.
    EXPECT_EQ(msg.rfind("2 errors occurred:\n\t* parse \"novalue\": no Value field set\nFull opt: {Name:novalue ", 0),
              0u)
        << msg;
    // The closing line feeds in the search text show that this error is the last one in the list.
    EXPECT_NE(msg.find("\t* parse \"n\": strconv.ParseInt: parsing \"nope\": invalid syntax\n\n"), std::string::npos)
        << msg;
    EXPECT_EQ(v.sets, std::vector<std::string>{"fine"});    // other bundles still spread
    EXPECT_EQ(set[1].value_source, ValueSource::kDefault);  // marked although Set failed
  }
}

TEST(FlagSet, OneFlagPerOptionWithAFlag) {
  Bool verbose;
  StringValue name;
  // The four options cover a flag with a shorthand, a hidden flag, a flag without a value, and an
  // option that has no flag.
  OptionSet set({{.name = "verbose", .flag = "verbose", .flag_shorthand = "v", .value = &verbose},
                 {.name = "name", .description = "The name.", .flag = "name", .value = &name, .hidden = true},
                 {.name = "novalue", .flag = "novalue"},
                 {.name = "envonly", .env = "X"}});
  Result<platform::flag::FlagSet> fs = set.FlagSet();
  ASSERT_TRUE(fs.ok()) << fs.error().Message();
  EXPECT_EQ(fs->Lookup("verbose")->no_opt_def_value, "true");
  EXPECT_EQ(fs->Lookup("name")->no_opt_def_value, "");
  EXPECT_TRUE(fs->Lookup("name")->hidden);
  EXPECT_EQ(fs->Lookup("name")->usage, "The name.");
  EXPECT_EQ(fs->Lookup("novalue")->value, DiscardValue());
  EXPECT_EQ(fs->Lookup("envonly"), nullptr);
  // "-v" takes no argument because Bool supplies one. "--novalue" takes "x" and drops it, which
  // leaves "pos" as the only positional argument.
  ASSERT_FALSE(fs->Parse({"-v", "--name", "n", "--novalue", "x", "pos"}));
  EXPECT_EQ(fs->Args(), std::vector<std::string>{"pos"});
  // Parse has already written the values, but it knows nothing of the options; their sources
  // change only with this call.
  set.MarkChangedFlags(*fs);
  EXPECT_EQ(set[0].value_source, ValueSource::kFlag);
  EXPECT_EQ(set[1].value_source, ValueSource::kFlag);
  EXPECT_EQ(set[3].value_source, ValueSource::kNone);
  EXPECT_TRUE(verbose.Value());
  // Two options with one flag name make the building of the flag set fail, before anything is
  // parsed.
  OptionSet clash({{.name = "a", .flag = "x"}, {.name = "b", .flag = "x"}});
  EXPECT_FALSE(clash.FlagSet().ok());
}

// Every source on one option set, applied in a command run's order.
TEST(Precedence, FlagOverEnvOverYAMLOverDefault) {
  StringValue all, env_yaml, yaml_default, only_default, untouched;
  StringArray tags, yaml_tags;
  Duration wait;
  auto g = MakeGroup("Server", "server");
  // Every option is offered a different mix of sources, so each of them is the strongest one at
  // least once, and "untouched" gets nothing from any.
  OptionSet set({
      {.name = "all", .flag = "all", .env = "ALL", .yaml = "all", .default_value = "d", .value = &all},
      {.name = "env-yaml",
       .flag = "env-yaml",
       .env = "EY",
       .yaml = "envYaml",
       .default_value = "d",
       .value = &env_yaml},
      {.name = "yaml-default",
       .env = "YD",
       .yaml = "yamlDefault",
       .default_value = "d",
       .value = &yaml_default,
       .group = g},
      {.name = "only-default",
       .flag = "only-default",
       .env = "OD",
       .yaml = "onlyDefault",
       .default_value = "d",
       .value = &only_default},
      {.name = "untouched", .flag = "untouched", .yaml = "untouched", .value = &untouched},
      {.name = "tags", .flag = "tag", .env = "TAGS", .yaml = "tags", .default_value = "dflt", .value = &tags},
      {.name = "yaml-tags", .yaml = "yamlTags", .default_value = "dflt", .value = &yaml_tags},
      {.name = "wait", .flag = "wait", .env = "WAIT", .yaml = "wait", .default_value = "1m", .value = &wait},
  });
  // YD and OD are left out on purpose, so that "yaml-default" and "only-default" fall through to a
  // weaker source.
  Environ env({{"ALL", "env"}, {"EY", "env"}, {"TAGS", "e1,e2"}, {"WAIT", "2m"}});
  ASSERT_FALSE(set.ParseEnv(env));
  Result<platform::flag::FlagSet> fs = set.FlagSet();
  ASSERT_TRUE(fs.ok());
  ASSERT_FALSE(fs->Parse({"--all=flag", "--tag", "f1", "--wait", "90s"}));
  set.MarkChangedFlags(*fs);
  // yamlDefault stands below server because its option belongs to that group; the other options
  // have no group and are read from the top level.
  Result<yaml::Node> doc = yaml::Parse(
      "all: yaml\nenvYaml: yaml\nserver:\n  yamlDefault: yaml\ntags: [y1]\nyamlTags: [y1, y2]\nwait: 3m\n");
  ASSERT_TRUE(doc.ok());
  ASSERT_FALSE(set.UnmarshalYAML(*doc));
  // Has to come after the YAML step: a default stored earlier would mark the option as set, and
  // the YAML text would then be skipped.
  ASSERT_FALSE(set.SetDefaults());

  EXPECT_EQ(all.Value(), "flag");
  EXPECT_EQ(env_yaml.Value(), "env");
  EXPECT_EQ(yaml_default.Value(), "yaml");
  EXPECT_EQ(only_default.Value(), "d");
  EXPECT_EQ(untouched.Value(), "");
  EXPECT_EQ(tags.Value(), (std::vector<std::string>{"e1", "e2", "f1"}));  // environment first, then the flag
  // The list holds just the YAML items. Its source is already YAML when the defaults run, so
  // "dflt" is not added.
  EXPECT_EQ(yaml_tags.Value(), (std::vector<std::string>{"y1", "y2"}));
  // The environment stores 2m and the flag then overwrites it with 90s. The 3m from YAML and the
  // 1m default are both skipped because the source is already set.
  EXPECT_EQ(wait.String(), "1m30s");
  std::vector<std::string> sources;
  for (const Option& o : set) sources.push_back(ValueSourceText(o.value_source));
  // The sources are listed in the order of the set. The empty text belongs to "untouched", which
  // has neither a source nor a default.
  EXPECT_EQ(sources, (std::vector<std::string>{"flag", "env", "yaml", "default", "", "flag", "yaml", "flag"}));
}

TEST(JSON, ReadsServerSettingsIntoTheSet) {
  StringValue name;
  Int64 port;
  Duration wait;
  OptionSet set({{.name = "Name", .flag = "name", .value = &name},
                 {.name = "Port", .value = &port},
                 {.name = "Wait", .value = &wait}});
  // Gives the variable a known content, so that a record without a "value" can be seen to leave it
  // alone.
  ASSERT_FALSE(port.Set("5"));
  Error err = set.UnmarshalJSON(R"([
    {"name": "Name", "description": "From the server.", "flag": "name", "value": "srv",
     "value_source": "env", "annotations": {"secret": "true"},
     "group": {"name": "TLS", "yaml": "tls", "parent": {"name": "Networking", "yaml": "networking"}}},
    {"name": "Port"},
    {"name": "Wait", "value": null, "hidden": true},
    {"name": "Unknown", "value": {"deep": [1, 2]}}
  ])");
  ASSERT_FALSE(err) << err.Message();
  ASSERT_EQ(set.size(), 4u);
  EXPECT_EQ(name.Value(), "srv");
  EXPECT_EQ(set[0].value, &name);  // the record is replaced, the variable stays bound
  EXPECT_EQ(set[0].description, "From the server.");
  EXPECT_EQ(set[0].value_source, ValueSource::kEnv);
  EXPECT_TRUE(set[0].annotations.IsSet("secret"));
  ASSERT_NE(set[0].group, nullptr);
  EXPECT_EQ(set[0].group->FullName(), "Networking / TLS");
  // The record for Port replaced the option but had no "value", so the 5 from before is still
  // there.
  EXPECT_EQ(port.Value(), 5);
  EXPECT_EQ(set[1].flag, "");
  EXPECT_TRUE(set[2].hidden);
  EXPECT_EQ(set[3].name, "Unknown");
  // The set had no such option, so the record was added and its nested value was dropped.
  EXPECT_EQ(set[3].value, DiscardValue());

  // An empty array removes nothing; options that the server does not mention stay in the set.
  ASSERT_FALSE(set.UnmarshalJSON("[]"));
  EXPECT_EQ(set.size(), 4u);
  EXPECT_EQ(set.UnmarshalJSON("{}").Message(), "expected array open bracket, got '{'");
  EXPECT_EQ(set.UnmarshalJSON("\"x\"").Message(), "expected array open bracket, got \"x\"");
  EXPECT_EQ(set.UnmarshalJSON("").Message(), "read array open bracket: EOF");
  // The end of the input stops the loop without an element, so it is the missing closing bracket
  // that gets reported.
  EXPECT_EQ(set.UnmarshalJSON("[").Message(), "read array close bracket: EOF");
  // A value that does not fit is reported under the option's name, because the record itself could
  // be read.
  EXPECT_EQ(set.UnmarshalJSON(R"([{"name": "Port", "value": "x"}])").Message(),
            "decode option \"Port\" value: json: cannot unmarshal string into value of type int64");
  // Here the record itself fails before its name is known, so the message gives its position,
  // counted from 0.
  EXPECT_EQ(set.UnmarshalJSON(R"([{"name": 1}])").Message(),
            "decode 0 option: json: cannot unmarshal number into field Option.name of type string");
  // Options before the failure stay replaced.
  EXPECT_TRUE(set.UnmarshalJSON(R"([{"name": "Name", "value": "again"}, {"name": "Port", "value": "x"}])"));
  EXPECT_EQ(name.Value(), "again");
}

TEST(JSON, OptionRecordRoundTrip) {
  Duration wait(90 * platform::kSecond);
  auto g = MakeGroup("Networking", "networking", nullptr, "Net.");
  Option o{.name = "Wait",
           .description = "How long.",
           .required = true,
           .flag = "wait",
           .env = "WAIT",
           .default_value = "1m",
           .value = &wait,
           .annotations = Annotations().Mark("format_duration", ""),
           .group = g,
           .value_source = ValueSource::kDefault};
  Result<Json> j = o.MarshalJSON();
  ASSERT_TRUE(j.ok());
  // The keys are in alphabetical order, not in the order MarshalJSON writes them. Empty fields
  // such as yaml and a false hidden are absent, while the empty text of the mark is kept. The 90
  // seconds appear as a count of nanoseconds.
  EXPECT_EQ(j->dump(),
            R"({"annotations":{"format_duration":""},"default":"1m","description":"How long.","env":"WAIT",)"
            R"("flag":"wait","group":{"description":"Net.","name":"Networking","yaml":"networking"},"name":"Wait",)"
            R"("required":true,"value":90000000000,"value_source":"default"})");
  Duration back;
  // The value has to be bound before reading; otherwise the "value" key would go to DiscardValue
  // and back would stay unset.
  Option read{.value = &back};
  ASSERT_FALSE(read.UnmarshalJSON(*j));
  EXPECT_EQ(back.Value(), wait.Value());
  EXPECT_EQ(read.group->name, "Networking");
  EXPECT_TRUE(read.required);
  // Writing the record again and comparing the text also covers the fields that are not checked
  // one by one.
  EXPECT_EQ(read.MarshalJSON()->dump(), j->dump());
}

}  // namespace
}  // namespace tolvan

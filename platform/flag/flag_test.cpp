/*
 * Tests the parser through its public calls, with values that count their stores. Most tests build
 * a Fixture, parse a list of arguments, then look at the stored texts, the changed marks, the
 * positional arguments or the error text. The two table tests run many argument lists through the
 * same checks. An Error that converts to false means success, so EXPECT_FALSE on a call expects it
 * to work.
 */
#include "platform/flag/flag.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/base/strings.h"

namespace platform::flag {
namespace {

// A text value that records every store; "bad" is refused.
class Text : public Value {
 public:
  Error Set(std::string_view t) override {
    if (t == "bad") return New("refused");
    v = std::string(t);
    // Counts accepted stores only, which lets tests tell a repeated store from a skipped one.
    sets++;
    return nullptr;
  }
  std::string String() const override { return v; }
  std::string Type() const override { return "string"; }
  std::string v;
  int sets = 0;
};

// Five flags covering the cases the parser tells apart: with and without a shorthand, with and
// without a no-option default, and one hidden. The flags point at the members beside `fs`, so a
// copied Fixture would still store into the values of the first.
struct Fixture {
  Text name, verbose, all, out, level;
  FlagSet fs{"test"};
  Fixture() {
    EXPECT_FALSE(fs.AddFlag({.name = "name", .shorthand = "n", .value = &name}));
    EXPECT_FALSE(fs.AddFlag({.name = "verbose", .shorthand = "v", .value = &verbose, .no_opt_def_value = "true"}));
    EXPECT_FALSE(fs.AddFlag({.name = "all", .shorthand = "a", .value = &all, .no_opt_def_value = "true"}));
    EXPECT_FALSE(fs.AddFlag({.name = "out", .shorthand = "o", .value = &out}));
    EXPECT_FALSE(fs.AddFlag({.name = "level", .value = &level, .hidden = true}));
  }
};

// An empty expected text means that the flag was not stored or was given an empty value. The rows
// include a value that looks like a flag, a lone "-" both as a value and as a positional argument,
// and flags after "--" that must stay unparsed.
TEST(FlagSet, ParsesTheForms) {
  struct Case {
    std::vector<std::string> args;
    std::string name, verbose, all, out;
    std::vector<std::string> positional;
  } cases[] = {
      {{"--name", "x"}, "x", "", "", "", {}},
      {{"--name=x=y"}, "x=y", "", "", "", {}},
      {{"--name="}, "", "", "", "", {}},
      {{"-n", "x"}, "x", "", "", "", {}},
      {{"-nx"}, "x", "", "", "", {}},
      {{"-n=x"}, "x", "", "", "", {}},
      {{"-va"}, "", "true", "true", "", {}},
      {{"-vao", "f"}, "", "true", "true", "f", {}},
      {{"-vaof"}, "", "true", "true", "f", {}},
      {{"--verbose", "pos"}, "", "true", "", "", {"pos"}},
      {{"--verbose=false"}, "", "false", "", "", {}},
      {{"a", "--name", "x", "b", "-v", "c"}, "x", "true", "", "", {"a", "b", "c"}},
      {{"--name", "x", "--", "--verbose", "-a"}, "x", "", "", "", {"--verbose", "-a"}},
      {{"-", "--name", "-"}, "-", "", "", "", {"-"}},
      {{"--name", "--verbose"}, "--verbose", "", "", "", {}},
  };
  for (const auto& c : cases) {
    // A new one per row, since stored values and changed marks outlive a Parse.
    Fixture f;
    Error err = f.fs.Parse(c.args);
    ASSERT_FALSE(err) << Join(c.args, " ") << ": " << err.Message();
    EXPECT_EQ(f.name.v, c.name) << Join(c.args, " ");
    EXPECT_EQ(f.verbose.v, c.verbose) << Join(c.args, " ");
    EXPECT_EQ(f.all.v, c.all) << Join(c.args, " ");
    EXPECT_EQ(f.out.v, c.out) << Join(c.args, " ");
    EXPECT_EQ(f.fs.Args(), c.positional) << Join(c.args, " ");
  }
}

// In a group the text after "in" is what is left from the failing letter on: -vx reports "-x",
// because v was already handled. The --level row shows a flag title without a shorthand.
TEST(FlagSet, ErrorTexts) {
  struct Case {
    std::vector<std::string> args;
    std::string want;
  } cases[] = {
      {{"--bogus"}, "unknown flag: --bogus"},
      {{"--bogus=1"}, "unknown flag: --bogus"},
      {{"-x"}, "unknown shorthand flag: 'x' in -x"},
      {{"-vx"}, "unknown shorthand flag: 'x' in -x"},
      {{"--name"}, "flag needs an argument: --name"},
      {{"-n"}, "flag needs an argument: 'n' in -n"},
      {{"-vn"}, "flag needs an argument: 'n' in -n"},
      {{"---name"}, "bad flag syntax: ---name"},
      {{"--=x"}, "bad flag syntax: --=x"},
      {{"--name", "bad"}, R"(invalid argument "bad" for "-n, --name" flag: refused)"},
      {{"--level=bad"}, R"(invalid argument "bad" for "--level" flag: refused)"},
  };
  for (const auto& c : cases) {
    Fixture f;
    Error err = f.fs.Parse(c.args);
    ASSERT_TRUE(err) << Join(c.args, " ");
    EXPECT_EQ(err.Message(), c.want);
    // None of these may pass for a help request.
    EXPECT_FALSE(Is(err, ErrHelp()));
  }
}

TEST(FlagSet, HelpRequestOnlyWithoutAHelpFlag) {
  // The last list reaches help from inside a group, after a positional argument and a flag that is
  // stored first.
  for (auto args : {std::vector<std::string>{"--help"}, {"-h"}, {"a", "-vh"}}) {
    Fixture f;
    EXPECT_TRUE(Is(f.fs.Parse(args), ErrHelp())) << args[0];
  }
  Fixture f;
  Text help;
  // Once a flag owns the name, --help is an ordinary flag and stores its no-option default.
  ASSERT_FALSE(f.fs.AddFlag({.name = "help", .shorthand = "h", .value = &help, .no_opt_def_value = "true"}));
  EXPECT_FALSE(f.fs.Parse({"--help"}));
  EXPECT_EQ(help.v, "true");
}

TEST(FlagSet, ChangedMarksAndSharedFlags) {
  Fixture f;
  FlagSet copy = f.fs;  // shares the flags
  ASSERT_FALSE(f.fs.Parse({"--name", "x", "--name", "y"}));
  // Giving a flag twice stores twice, and the later value wins.
  EXPECT_EQ(f.name.sets, 2);
  EXPECT_TRUE(f.fs.Changed("name"));
  // The copy was made before Parse and was never parsed itself; it sees the mark because both sets
  // point at the same Flag.
  EXPECT_TRUE(copy.Changed("name"));
  EXPECT_FALSE(f.fs.Changed("out"));
  // A refused value leaves the flag unchanged.
  Fixture g;
  EXPECT_TRUE(g.fs.Parse({"--out", "bad"}));
  EXPECT_FALSE(g.fs.Changed("out"));
  std::vector<std::string> changed;
  // Visit leaves out the four flags that were not given.
  f.fs.Visit([&](Flag& fl) { changed.push_back(fl.name); });
  EXPECT_EQ(changed, std::vector<std::string>{"name"});
}

TEST(FlagSet, ListingsAreSortedAndSkipHiddenFlags) {
  Fixture f;
  std::vector<std::string> all;
  f.fs.VisitAll([&](Flag& fl) { all.push_back(fl.name); });
  // VisitAll does include the hidden "level"; only the help text below leaves it out.
  EXPECT_EQ(all, (std::vector<std::string>{"all", "level", "name", "out", "verbose"}));
  std::string usages = f.fs.FlagUsages();
  EXPECT_EQ(usages.find("level"), std::string::npos) << usages;
  EXPECT_NE(usages.find("-n, --name string"), std::string::npos) << usages;
  EXPECT_NE(usages.find("-v, --verbose "), std::string::npos) << usages;
  f.fs.SetSortFlags(false);
  all.clear();
  f.fs.VisitAll([&](Flag& fl) { all.push_back(fl.name); });
  // The order in which Fixture adds them, still known after the sorted listings.
  EXPECT_EQ(all, (std::vector<std::string>{"name", "verbose", "all", "out", "level"}));
}

TEST(FlagSet, NoInterspersedStopsAtTheFirstPositional) {
  Fixture f;
  f.fs.SetInterspersed(false);
  // The flag before "cmd" is still parsed; from "cmd" on everything is positional, even what looks
  // like a known flag.
  ASSERT_FALSE(f.fs.Parse({"-v", "cmd", "--name", "x"}));
  EXPECT_EQ(f.verbose.v, "true");
  EXPECT_EQ(f.name.v, "");
  EXPECT_EQ(f.fs.Args(), (std::vector<std::string>{"cmd", "--name", "x"}));
}

// Three refusals: a long name already in use, a shorthand already in use, and a shorthand of two
// bytes.
TEST(FlagSet, RefusesClashingDefinitions) {
  Fixture f;
  Text t;
  EXPECT_TRUE(f.fs.AddFlag({.name = "name", .value = &t}));
  EXPECT_TRUE(f.fs.AddFlag({.name = "other", .shorthand = "n", .value = &t}));
  EXPECT_TRUE(f.fs.AddFlag({.name = "third", .shorthand = "ab", .value = &t}));
  // "other" was refused for its shorthand alone, so this shows that its long name was not left
  // behind in the set.
  EXPECT_EQ(f.fs.Lookup("other"), nullptr);
  // The shorthand still belongs to its first owner.
  EXPECT_EQ(f.fs.ShorthandLookup("n")->name, "name");
}

TEST(FlagSet, StoreFilterStoresEachGivenFlagOnce) {
  Fixture f;
  std::set<std::pair<size_t, std::string>> seen;
  // insert(...).second is true only for a pair not seen before, so each pair of index and flag is
  // stored once. The name is needed in the key because -va gives two flags at index 0.
  f.fs.SetStoreFilter([&](size_t index, const Flag& fl) { return seen.insert({index, fl.name}).second; });
  std::vector<std::string> args = {"-va", "--name", "x", "--name=y"};
  ASSERT_FALSE(f.fs.Parse(args));
  ASSERT_FALSE(f.fs.Parse(args));  // a second pass over the same list stores nothing again
  // Two stores, not four: --name is given at index 1 and again at index 3, and the second pass
  // adds none.
  EXPECT_EQ(f.name.sets, 2);
  EXPECT_EQ(f.verbose.sets, 1);
  EXPECT_EQ(f.all.sets, 1);
  EXPECT_TRUE(f.fs.Changed("name"));
  // Index 2 is absent because "x" was taken as the value of the flag at index 1.
  EXPECT_EQ(seen, (std::set<std::pair<size_t, std::string>>{{0, "verbose"}, {0, "all"}, {1, "name"}, {3, "name"}}));
}

TEST(FlagSet, SecretValuesAreNotEchoed) {
  Text pw;
  FlagSet fs;
  ASSERT_FALSE(fs.AddFlag({.name = "password", .shorthand = "p", .value = &pw, .secret = true}));
  // "bad" is the text that the value refuses, so it would appear in the error if the flag were not
  // secret.
  Error err = fs.Parse({"--password", "bad"});
  EXPECT_EQ(err.Message(), R"(invalid argument for "-p, --password" flag: the value of a secret is not shown)");
}

}  // namespace
}  // namespace platform::flag

/*
 * Runs whole invocations over a small in-memory command tree and compares error texts, captured
 * output, option values and value sources with exact expectations. Tree ties the parts together:
 * its options write into its own value members, its handlers append to one record of calls, and
 * its Run method feeds in arguments and environment and returns the error with both output
 * streams. A run leaves its results in the tree, so a scenario starts from a fresh one. The last
 * tests leave the tree aside and check the small invocation operations, middleware order and
 * listening on local sockets.
 */
#include "tolvan/command.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/base/strings.h"

namespace tolvan {
namespace {

// A small tree: the root "vorla" with global flags, a child "sub" with its
// own flags, a raw-argument child, a deprecated child and a hidden one.
struct Tree {
  // The options set up below hold raw pointers to these members, so a test reads a parsed value
  // straight from the tree once the run is over.
  Bool verbose;
  StringArray tags;
  URL url;
  StringValue pw;
  Int64 x;
  // The enum option stores its choice through a pointer to this string, which is why the YAML test
  // can compare format itself.
  std::string format = "json";
  Enum format_enum{&format, {"json", "text"}};
  StringValue need, with_default;
  Command root, sub, raw, old, hidden;
  std::vector<std::string> handled;  // "<command>: args"
  // Null unless a test sets it before the run; the sub handler returns it as its own result.
  Error sub_result;

  // Options point at the value members, handlers capture this, and the root is given the addresses
  // of the member commands. A Tree must therefore stay where it was built: a copy or a move would
  // still refer to the first object.
  Tree() {
    root.use = "vorla";
    root.short_help = "Runs things.";
    root.options = OptionSet({
        {.name = "verbose",
         .description = "Talk more.",
         .flag = "verbose",
         .flag_shorthand = "v",
         .env = "VORLA_VERBOSE",
         .value = &verbose},
        {.name = "tag", .description = "Tags.", .flag = "tag", .env = "VORLA_TAGS", .value = &tags},
        {.name = "url",
         .description = "Server URL.",
         .flag = "url",
         .env = "VORLA_URL",
         .value = &url,
         .annotations = Annotations().Mark("secret", "")},
        {.name = "password",
         .description = "A password.",
         .flag = "password",
         .env = "VORLA_PASSWORD",
         .value = &pw,
         .annotations = Annotations().Mark("secret", "")},
    });
    sub.use = "sub <file>";
    sub.aliases = {"s"};
    sub.short_help = "A child.";
    // Both need and with-default are required, but only need can be missing: it has no default,
    // while with-default falls back to "d". Runs of sub that test something else must supply need
    // from some source.
    sub.options = OptionSet({
        {.name = "x", .description = "A number.", .flag = "x", .value = &x},
        {.name = "format", .description = "Output format.", .flag = "format", .value = &format_enum},
        {.name = "need", .required = true, .flag = "need", .env = "NEED", .value = &need},
        {.name = "with-default",
         .required = true,
         .flag = "with-default",
         .default_value = "d",
         .value = &with_default},
    });
    sub.handler = [this](Invocation& inv) {
      handled.push_back("sub: " + platform::Join(inv.args, " "));
      return sub_result;
    };
    raw.use = "raw";
    raw.raw_args = true;
    raw.handler = [this](Invocation& inv) {
      handled.push_back("raw: " + platform::Join(inv.args, " "));
      return Error();
    };
    old.use = "old";
    old.deprecated = "use sub";
    old.handler = [this](Invocation&) {
      handled.push_back("old");
      return Error();
    };
    // This command has no handler, and its name sorts last, so its place in a completion list is
    // easy to predict.
    hidden.use = "zzhidden";
    hidden.hidden = true;
    root.AddSubcommands({&sub, &raw, &old, &hidden});
  }

  struct Outcome {
    Error err;
    std::string out, errout;
  };
  // Gives the invocation two separate buffers, so that a test can tell the help page on standard
  // output from warnings and error lines on standard error.
  Outcome Run(std::vector<std::string> args, std::vector<EnvVar> env = {}) {
    Invocation inv = root.Invoke(std::move(args));
    inv.environ = Environ(std::move(env));
    auto out = std::make_shared<BufferWriter>();
    auto errw = std::make_shared<BufferWriter>();
    inv.stdout_writer = out;
    inv.stderr_writer = errw;
    Error err = inv.Run();
    return {err, out->buf, errw->buf};
  }
};

// Satisfies the required option of sub through the environment, for tests whose subject would
// otherwise be hidden behind the missing-value error.
std::vector<EnvVar> Need() { return {{"NEED", "n"}}; }

// The raw rows fix where parsing stops: long root flags before the name are consumed, and words
// after it reach the handler untouched, dashes included. For sub the double dash does the same, so
// "--x" and "-v" after it arrive as plain arguments.
TEST(Run, ArgumentTable) {
  struct Case {
    std::vector<std::string> args;
    std::vector<EnvVar> env;
    std::string err;      // exact error text, or empty
    // Empty means that no handler ran. A handler called without arguments leaves "sub: " instead,
    // so the two outcomes cannot be confused.
    std::string handled;  // what the handler saw
  } cases[] = {
      // Flags of a child may follow its name: the root's failed parse is ignored.
      {{"sub", "--x", "1", "f"}, Need(), "", "sub: f"},
      {{"s", "-v", "--x=2"}, Need(), "", "sub: "},
      {{"--verbose", "sub", "a", "b"}, Need(), "", "sub: a b"},
      {{"sub", "--", "--x", "-v"}, Need(), "", "sub: --x -v"},
      {{"--bogus"}, {}, "parsing flags ([--bogus]) for \"vorla\": unknown flag: --bogus", ""},
      {{"sub", "-q"}, Need(), "parsing flags ([sub -q]) for \"vorla sub\": unknown shorthand flag: 'q' in -q", ""},
      {{"sub", "--x"}, Need(), "parsing flags ([sub --x]) for \"vorla sub\": flag needs an argument: --x", ""},
      {{"sub", "--x", "nope"},
       Need(),
       "parsing flags ([sub --x nope]) for \"vorla sub\": invalid argument \"nope\" for \"--x\" flag: "
       "strconv.ParseInt: parsing \"nope\": invalid syntax",
       ""},
      {{"sub"}, {}, "Missing values for the required flags: need", ""},
      {{"sub"}, {{"ZAVIROVE_NEED", "z"}}, "", "sub: "},
      {{"raw", "-v", "a", "--b"}, {}, "", "raw: -v a --b"},
      {{"--verbose", "raw", "x"}, {}, "", "raw: x"},
      {{"--tag", "t", "raw", "x"}, {}, "", "raw: x"},
      {{"-v", "--url", "x", "raw", "x"}, {}, "unknown flag: -v", ""},
      {{"old"}, {}, "", "old"},
  };
  for (const Case& c : cases) {
    // Names the row in a failure message, since the loop shares the same two checks among all
    // rows.
    SCOPED_TRACE(platform::Join(c.args, " "));
    Tree t;
    Tree::Outcome o = t.Run(c.args, c.env);
    EXPECT_EQ(o.err.Message(), c.err);
    EXPECT_EQ(platform::Join(t.handled, "|"), c.handled);
  }
}

TEST(Run, SourcesAndListsAcrossLevels) {
  Tree t;
  Tree::Outcome o = t.Run({"--tag", "a", "sub", "--tag", "b"}, {{"VORLA_TAGS", "e"}, {"NEED", "n"}});
  ASSERT_FALSE(o.err) << o.err.Message();
  // Environment first, then each flag once, although the root and sub both
  // parse the whole list.
  EXPECT_EQ(t.tags.Value(), (std::vector<std::string>{"e", "a", "b"}));
  // Both the environment and a flag supplied tags. The recorded source is the stronger one, the
  // flag, even though the element from the environment is still in the list.
  EXPECT_EQ(t.root.options.ByName("tag")->value_source, ValueSource::kFlag);
  EXPECT_EQ(t.sub.options.ByName("need")->value_source, ValueSource::kEnv);
  EXPECT_EQ(t.sub.options.ByName("with-default")->value_source, ValueSource::kDefault);
  EXPECT_EQ(t.with_default.Value(), "d");

  // A child's flag that hides the root's of the same name gets the value.
  Tree h;
  StringArray child_tags;
  h.sub.options.Add(Option{.name = "child-tag", .flag = "tag", .value = &child_tags});
  ASSERT_FALSE(h.Run({"--tag", "a", "sub"}, Need()).err);
  // The flag stands before "sub" but lands in both lists: the root takes it at its own level, and
  // sub takes it again when it parses the full argument list with its own definition of the name.
  EXPECT_EQ(h.tags.Value(), std::vector<std::string>{"a"});
  EXPECT_EQ(child_tags.Value(), std::vector<std::string>{"a"});

  Tree u;
  ASSERT_FALSE(u.Run({"-v", "sub", "--x", "5"}, {{"VORLA_VERBOSE", "false"}, {"NEED", "n"}}).err);
  EXPECT_TRUE(u.verbose.Value());  // the flag wins over the environment
  EXPECT_EQ(u.x.Value(), 5);
}

TEST(Run, HelpRequests) {
  Tree t;
  Tree::Outcome o = t.Run({"sub", "--help"});
  EXPECT_FALSE(o.err) << o.err.Message();  // no required-option error
  EXPECT_TRUE(t.handled.empty());
  // A search with rfind from position 0 can match only at the very start, so this checks a prefix.
  // The expected text holds no colour codes; colours are chosen from the process's standard
  // output, not from this buffer.
  EXPECT_EQ(o.out.rfind("USAGE:\n  vorla sub <file>\n", 0), 0u) << o.out;
  EXPECT_EQ(o.errout, "");
  Tree u;
  Tree::Outcome left = u.Run({"extra", "more", "--help"});
  // The returned error joins all leftover arguments, "extra more", while the line on standard
  // error names just the first, "extra".
  EXPECT_EQ(left.err.Message(), "unknown subcommand \"extra more\"");
  EXPECT_NE(platform::As<UnknownSubcommandError>(left.err), nullptr);
  EXPECT_EQ(left.errout, "---\nerror: unknown subcommand \"extra\"\n");
  // A usage that announces arguments: no line on standard error, same error.
  Tree w;
  Tree::Outcome announced = w.Run({"sub", "file.txt", "-h"}, Need());
  EXPECT_EQ(announced.err.Message(), "unknown subcommand \"file.txt\"");
  EXPECT_EQ(announced.errout, "");
  // A command without a handler shows its help.
  Tree r;
  Tree::Outcome root = r.Run({});
  EXPECT_FALSE(root.err);
  EXPECT_EQ(root.out.rfind("USAGE:\n  vorla\n", 0), 0u) << root.out;
}

TEST(Run, DeprecationHandlerErrorsAndInitFaults) {
  Tree t;
  Tree::Outcome o = t.Run({"old"});
  EXPECT_EQ(o.errout, "WARNING: \"vorla old\" is deprecated!. use sub\n");
  Tree u;
  u.sub_result = platform::New("boom");
  Tree::Outcome failed = u.Run({"sub"}, Need());
  auto* rce = platform::As<RunCommandError>(failed.err);
  ASSERT_NE(rce, nullptr);
  EXPECT_EQ(rce->cmd, &u.sub);
  // Looks through the wrapper: RunCommandError exposes its cause by Unwrap, so a caller can still
  // recognise the handler's own error.
  EXPECT_TRUE(platform::Is(failed.err, u.sub_result));
  // The wrapper prints its cause in the long form, which goes on after "boom" with indented lines
  // about where the error was made. Checking only the start and the file name keeps the test
  // independent of exact positions in the source.
  EXPECT_EQ(failed.err.Message().rfind("running command \"vorla sub\": boom\n    ", 0), 0u) << failed.err.Message();
  EXPECT_NE(failed.err.Message().find("command_test.cpp:"), std::string::npos) << failed.err.Message();

  Tree bad;
  // One description breaks two rules, and the root has a nameless option as well. All three faults
  // must come back in a single message, the root's first, and before a handler runs.
  bad.sub.options.Add(Option{.name = "lower", .description = "lower case and no period", .value = &bad.x});
  bad.root.options.Add(Option{.description = "Nameless."});
  Tree::Outcome init = bad.Run({"sub"}, Need());
  EXPECT_EQ(init.err.Message(),
            "initializing command: option must have a Name, Flag, Env or YAML field\n"
            "command sub: option \"lower\" description should start with a capital letter\n"
            "option \"lower\" description should end with a period");
  EXPECT_TRUE(bad.handled.empty());

  Tree dup;
  // The clash is between two siblings that the arguments do not mention, so the tree as a whole is
  // checked and not just the path that is walked.
  dup.raw.aliases = {"x"};
  dup.old.aliases = {"x"};
  EXPECT_EQ(dup.Run({"sub"}, Need()).err.Message(), "duplicate command name: x");
}

// No error names the value of a secret option, whichever source gave it.
TEST(Run, SecretsAreNeverEchoed) {
  // The URL rows fail because "%zz" is no valid percent escape, and a parser's error would
  // normally quote its input. The "--bogus" rows fail for another reason, but their message lists
  // the arguments, so the password has to be masked there too.
  struct Case {
    std::vector<std::string> args;
    std::vector<EnvVar> env;
  } cases[] = {
      {{"--url", "http://user:hunter2@h/%zz"}, {}},       {{"--url=http://user:hunter2@h/%zz", "sub"}, Need()},
      {{"-v", "--password", "hunter2", "--bogus"}, {}},   {{"--password=hunter2", "--bogus"}, {}},
      {{}, {{"VORLA_URL", "http://user:hunter2@h/%zz"}}},
  };
  for (const Case& c : cases) {
    Tree t;
    Tree::Outcome o = t.Run(c.args, c.env);
    // Without this a row that succeeded would pass the next check with an empty message and prove
    // nothing.
    ASSERT_TRUE(o.err) << platform::Join(c.args, " ");
    EXPECT_EQ(o.err.Message().find("hunter2"), std::string::npos) << o.err.Message();
  }
  Tree t;
  Tree::Outcome o = t.Run({"--url", "http://user:hunter2@h/%zz"});
  // Two places are masked: the argument list shows a placeholder for the value, and the parser's
  // own reason is replaced as a whole.
  EXPECT_EQ(o.err.Message(),
            "parsing flags ([--url <hidden>]) for \"vorla\": invalid argument for \"--url\" flag: "
            "the value of a secret is not shown");
}

TEST(Run, YAMLFileOfTheCommand) {
  // mkstemp overwrites the X characters in place, so this must be a writable array; afterwards it
  // holds the real file name used in the rows below.
  char path[] = "/tmp/tolvan_cfg_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  std::string doc = "x: 7\nneed: fromfile\nformat: text\n";
  ASSERT_EQ(write(fd, doc.data(), doc.size()), static_cast<ssize_t>(doc.size()));
  close(fd);
  struct Case {
    std::vector<std::string> args;
    // Empty for success; otherwise only the start of the message, because the rest depends on the
    // system's own error text.
    std::string err;
    int64_t x;
    std::string need;
  } cases[] = {
      {{"sub", "--config", path}, "", 7, "fromfile"},
      {{"sub", "--config", path, "--x", "1"}, "", 1, "fromfile"},
      {{"sub", "--config", "/nonexistent/cfg.yaml"}, "reading yaml: ", 0, ""},
  };
  for (const Case& c : cases) {
    Tree t;
    YAMLConfigPath cfg;
    // The tree's options have no YAML keys of their own, so each takes its name as key. The loop
    // runs before "config" is added, which leaves the path option itself without a key.
    for (Option& o : t.sub.options) o.yaml = o.name;
    t.sub.options.Add(Option{.name = "config", .flag = "config", .value = &cfg});
    Tree::Outcome o = t.Run(c.args);
    if (c.err.empty()) {
      ASSERT_FALSE(o.err) << o.err.Message();
      // The file says 7, and "--x 1" turns that into 1: a flag is stronger than the file.
      EXPECT_EQ(t.x.Value(), c.x);
      EXPECT_EQ(t.need.Value(), c.need);
      EXPECT_EQ(t.format, "text");
      EXPECT_EQ(t.sub.options.ByName("need")->value_source, ValueSource::kYAML);
    } else {
      EXPECT_EQ(o.err.Message().rfind(c.err, 0), 0u) << o.err.Message();
    }
  }
  std::string bad = "bogus: 1\n";
  // Truncation matters because the new text is shorter than the old one, whose remaining bytes
  // would otherwise stay in the file.
  fd = open(path, O_WRONLY | O_TRUNC);
  ASSERT_EQ(write(fd, bad.data(), bad.size()), static_cast<ssize_t>(bad.size()));
  close(fd);
  Tree t;
  YAMLConfigPath cfg;
  t.sub.options.Add(Option{.name = "config", .flag = "config", .value = &cfg});
  EXPECT_EQ(t.Run({"sub", "--config", path}, Need()).err.Message(), "applying yaml: unknown option \"bogus\"");
  unlink(path);
}

// Suggestions are not filtered by what was typed: "--fo" lists all four flags of sub, and the list
// of children keeps zzhidden. A word that is already a complete flag or command name yields just
// itself.
TEST(Completion, FlagsChoicesAndChildren) {
  struct Case {
    std::vector<std::string> args;
    std::string want;
  } cases[] = {
      {{"sub", "--fo"}, "--format\n--need\n--with-default\n--x\n"},
      {{"sub", "--format="}, "--format=json\n--format=text\n"},
      {{"sub", "--format", ""}, "json\ntext\n"},
      {{"sub", "--x"}, "--x\n"},
      {{"sub"}, "sub\n"},
      {{""}, "old\nraw\nsub\nzzhidden\n"},
      {{"--ta"}, "--password\n--tag\n--url\n--verbose\n"},
  };
  for (const Case& c : cases) {
    Tree t;
    // A completion run must succeed even for sub without its required option, and must print
    // suggestions without calling a handler.
    Tree::Outcome o = t.Run(c.args, {{"COMPLETION_MODE", ""}});
    ASSERT_FALSE(o.err) << o.err.Message();
    EXPECT_EQ(o.out, c.want) << platform::Join(c.args, " ");
    EXPECT_TRUE(t.handled.empty());
  }
  // A list flag already given is still offered; a set scalar is not.
  Tree t;
  Tree::Outcome o = t.Run({"--tag", "a", "-v", "--"}, {{"COMPLETION_MODE", "1"}});
  EXPECT_EQ(o.out, "--password\n--tag\n--url\n");
}

TEST(Invocation, SmallOperations) {
  Command c;
  c.use = "c";
  // With fewer than two arguments the absent words come back as empty strings, as the next two
  // checks show.
  EXPECT_EQ(c.Invoke({"a", "b"}).CurWords(), (std::pair<std::string, std::string>{"a", "b"}));
  EXPECT_EQ(c.Invoke({"c"}).CurWords(), (std::pair<std::string, std::string>{"", "c"}));
  EXPECT_EQ(c.Invoke({}).CurWords(), (std::pair<std::string, std::string>{"", ""}));
  std::vector<std::string> order;
  // The name is captured by value in both inner functions because the parameter is gone by the
  // time the handler runs; only the shared order list is captured by reference.
  auto mw = [&](std::string name) -> MiddlewareFunc {
    return [&order, name](HandlerFunc next) -> HandlerFunc {
      return [&order, name, next](Invocation& inv) {
        order.push_back(name);
        return next(inv);
      };
    };
  };
  HandlerFunc h = Chain({mw("a"), mw("b"), mw("c")})([&](Invocation&) {
    order.push_back("h");
    return Error();
  });
  Invocation inv = c.Invoke({});
  ASSERT_FALSE(h(inv));
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c", "h"}));
  // The expected text is a regular expression, hence the escaped brackets and question mark. The
  // death happens in a child process, so the test itself carries on.
  EXPECT_DEATH(c.Invoke({}).ParsedFlags(), "flags not parsed, has Run\\(\\) been called\\?");
  Invocation run = c.Invoke({});
  // The handler is set after the invocation was made and still counts, since the invocation points
  // at its command. It asks for a context although none was given and expects one without an
  // error.
  c.handler = [](Invocation& i) { return i.Context().Err(); };
  ASSERT_FALSE(run.Run());
  EXPECT_NO_FATAL_FAILURE(run.ParsedFlags());
  Command a{.use = "a"}, b{.use = "b"};
  c.AddSubcommands({&b, &a});
  // The full name starts with "c" because adding a subcommand also links it to its parent.
  EXPECT_EQ(b.FullName(), "c b");
  EXPECT_EQ(b.FullUsage(), "c b");
}

TEST(Listen, BindsWhatItShould) {
  std::shared_ptr<Net> net = OSNet();
  EXPECT_EQ(net->Listen("sctp", "127.0.0.1:0").error().Message(), "unknown listen network \"sctp\"");
  EXPECT_EQ(net->Listen("udp", "127.0.0.1:x").error().Message(),
            "parse port x from \"127.0.0.1:x\" as int: strconv.ParseInt: parsing \"x\": invalid syntax");
  EXPECT_EQ(net->Listen("udp", "nocolon").error().Message(),
            "split \"nocolon\": address nocolon: missing port in address");
  // A host name listens on that host's address, not on every address.
  Result<std::unique_ptr<Listener>> udp = net->Listen("udp", "localhost:0");
  // Port 0 lets the system pick a free port, so the checks below compare just the host part. The
  // name localhost may resolve to IPv4 or IPv6, and either loopback address is accepted.
  ASSERT_TRUE(udp.ok()) << udp.error().Message();
  std::string addr = (*udp)->Addr();
  EXPECT_TRUE(addr.rfind("127.0.0.1:", 0) == 0 || addr.rfind("[::1]:", 0) == 0) << addr;
  Result<std::unique_ptr<Listener>> tcp = net->Listen("tcp", "127.0.0.1:0");
  ASSERT_TRUE(tcp.ok()) << tcp.error().Message();
  EXPECT_EQ((*tcp)->Addr().rfind("127.0.0.1:", 0), 0u);
  ASSERT_FALSE((*tcp)->Close());
  ASSERT_FALSE((*udp)->Close());
}

}  // namespace
}  // namespace tolvan

/*
 * Renders help pages for a small command tree and compares them with exact text, so a change of
 * spacing, order or wrapping shows up as a failed test. Pages builds the tree: commands, options,
 * the values behind them and two nested groups. Its Help method runs the root command with output
 * sent to a memory buffer and returns the page. Each test builds its own Pages, so it can alter a
 * command without affecting the others.
 */
#include <gtest/gtest.h>

#include "platform/base/strings.h"
#include "tolvan/command.h"
#include "tolvan/group_testing.h"

namespace tolvan {
namespace {

// The options and the root command are given addresses of sibling members, such as &verbose and
// &server. A copied or moved Pages would still point into the old object, so use it where it was
// built.
struct Pages {
  Bool verbose;
  StringValue addr, old_addr, plain, hidden_value;
  std::string format = "json";
  Enum format_enum{&format, {"a", "b"}};
  Struct<std::map<std::string, std::string>> mapping;
  Command root, server, create, secret;
  // Must stay above http, whose initializer uses net: members are initialized in declaration
  // order.
  std::shared_ptr<const Group> net = MakeGroup("Networking", "networking", nullptr, "How the server\nlistens.");
  std::shared_ptr<const Group> http = MakeGroup("HTTP", "http", net);

  Pages() {
    root.use = "vorla";
    root.short_help = "The Vorla command line.";
    server.use = "server";
    server.short_help =
        "Start the server, with a short text that is long enough that it has to wrap onto a second line.";
    server.aliases = {"srv", "s"};
    server.long_help = "Runs the server until it is stopped.\n\n\n\nAfter three blank lines.";
    // Declaration order differs from page order: the page puts ungrouped options first, then
    // Networking, then Networking / HTTP, and sorts by name within a group, so mapping precedes
    // verbose. The third entry has to stay old-address, because a later test edits options[2].
    server.options = OptionSet({
        {.name = "verbose",
         .description = "Talk more.",
         .flag = "verbose",
         .flag_shorthand = "v",
         .env = "VORLA_VERBOSE",
         .default_value = "false",
         .value = &verbose},
        {.name = "address",
         .description = "Bind address.",
         .flag = "address",
         .env = "VORLA_ADDRESS",
         .value = &addr,
         .group = http},
        {.name = "old-address",
         .flag = "old-address",
         .value = &old_addr,
         .group = net,
         .use_instead = {Option{.flag = "x"}, Option{.flag = "y"}, Option{.flag = "z"}}},
        {.name = "format",
         .description = "Output format.",
         .flag = "format",
         .value = &format_enum,
         .group = net,
         .use_instead = {Option{.env = "VORLA_FORMAT"}}},
        {.name = "mapping", .flag = "mapping", .value = &mapping},
        {.name = "secret-thing",
         .description = "Hidden.",
         .flag = "secret-thing",
         .value = &hidden_value,
         .hidden = true},
    });
    server.handler = [](Invocation&) { return Error(); };
    create.use = "create <name>";
    create.short_help = "Create one.";
    secret.use = "zzz";
    secret.hidden = true;
    // Added as server, create, zzz, but the root page is expected to list create, then server, and
    // to leave out the hidden one.
    root.AddSubcommands({&server, &create, &secret});
  }

  std::string Help(std::vector<std::string> args) {
    Invocation inv = root.Invoke(std::move(args));
    auto out = std::make_shared<BufferWriter>();
    inv.stdout_writer = out;
    Error err = inv.Run();
    EXPECT_FALSE(err) << err.Message();
    return out->buf;
  }
};

// Output through a pipe: no colours, width 80.
TEST(Help, ChildPageAtWidth80) {
  Pages p;
  EXPECT_EQ(p.Help({"server", "--help"}),
            "USAGE:\n"
            "  vorla server\n"
            "\n"
            "  Start the server, with a short text that is long enough that it has to wrap\n"
            "  onto a second line.\n"
            "\n"
            "  Aliases: srv, s\n"
            "\n"
            "  Runs the server until it is stopped.\n"
            // One blank line is left of three; the limiter keeps the spaces
            // that the indentation put on the dropped lines.
            "  \n"
            "      After three blank lines.\n"
            "\n"
            "OPTIONS: \n"
            "      --mapping struct[map[string]string]\n"
            "  -v, --verbose bool, $VORLA_VERBOSE (default: false)\n"
            "          Talk more.\n"
            "\n"
            "NETWORKING OPTIONS: \n"
            "How the serverlistens.\n"
            "\n"
            "      --format a|b\n"
            "          Output format.\n"
            "          DEPRECATED: Use $VORLA_FORMAT instead.\n"
            "\n"
            "      --old-address string\n"
            "NETWORKING / HTTP OPTIONS: \n"
            "      --address string, $VORLA_ADDRESS\n"
            "          Bind address.\n"
            "\n"
            "\u2014\u2014\u2014\n"
            "Run `vorla --help` for a list of global options.\n");
}

TEST(Help, RootPageListsVisibleChildren) {
  Pages p;
  // No arguments and no handler on the root still count as a successful run that prints help.
  // Descriptions start after 14 characters (4 of indent, 6 for the name, 4 of gap), and the
  // wrapped line is indented by the same 14.
  EXPECT_EQ(p.Help({}),
            "USAGE:\n"
            "  vorla\n"
            "\n"
            "  The Vorla command line.\n"
            "\n"
            "SUBCOMMANDS:\n"
            "    create    Create one.\n"
            "    server    Start the server, with a short text that is long enough that it\n"
            "              has to wrap onto a second line.\n"
            "\n");
}

TEST(Help, DeprecatedReplacementsAndWrapping) {
  Pages p;
  // Without a description this option's replacement notice is absent from the page, as the first
  // test expects; setting one brings out both lines.
  p.server.options[2].description = "Old.";
  std::string page = p.Help({"server", "--help"});
  EXPECT_NE(page.find("          Old.\n          DEPRECATED: Use --x, --y and --z instead.\n"), std::string::npos)
      << page;
  // A line of 64 KiB or more is kept whole.
  std::string long_line(70000, 'w');
  // The input has no final line feed, but the result gains one.
  std::string indented = IndentText("first\n" + long_line + "\nlast", 2);
  EXPECT_EQ(indented, "  first\n  " + long_line + "\n  last\n");
  EXPECT_EQ(HeaderText("warning"), "WARNING:");
}

}  // namespace
}  // namespace tolvan

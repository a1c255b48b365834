// The default help page of a command, written by plain code: usage,
// descriptions, subcommands and option sections, wrapped to the terminal
// width and coloured when standard output shows colours.
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <regex>

#include "platform/base/format.h"
#include "platform/base/strings.h"
#include "platform/base/utf8.h"
#include "platform/term/term.h"
#include "tinsel/tinsel.h"
#include "tolvan/command.h"

namespace tolvan {
namespace {

constexpr const char* kKeywordColor = "#04A777";
constexpr const char* kHeaderColor = "#337CA0";

// Decided once per process, from standard output.
platform::term::Profile ColorProfile() {
  // Descriptor 1 is examined, not the invocation's writer, so a page written to a buffer gets the
  // same colours as one written to the terminal.
  static const platform::term::Profile p = platform::term::DetectProfile(1);
  return p;
}

// Measures standard input, so the width is still known when the output goes into a pipe. A
// reported width of zero or less counts as unknown.
int Width() {
  if (platform::term::IsTerminal(0)) {
    int w = platform::term::Width(0);
    if (w > 0) return w;
  }
  return 80;
}

// Colour codes can add characters that RuneCount would count. The page therefore wraps plain text
// only and colours pieces that are not wrapped afterwards.
std::string Colored(std::string_view s, const char* hex) {
  tinsel::Chain c{std::string(s)};
  tinsel::FgColor(platform::term::FromHex(hex, ColorProfile()))->Format(c.Head());
  return c.String();
}

std::string Keyword(std::string_view s) { return Colored(s, kKeywordColor); }

// Counts decoded characters, not bytes and not screen columns.
size_t RuneCount(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size();) {
    size_t len = 0;
    platform::DecodeRune(s, i, &len);
    i += len > 0 ? len : 1;
    n++;
  }
  return n;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

// Breaks lines at white space so that none is longer than `limit`
// characters; a longer word stays whole; line feeds and the leading spaces
// of a line stay.
std::string Wrap(std::string_view text, int limit) {
  // With a limit of 10, "aaaa bbbb cc" becomes "aaaa bbbb" and "cc": the second word brings the
  // line to 9, and the third would bring it to 12. White space between words shrinks to one space,
  // and lines made by a break start without the original indent.
  std::vector<std::string> out;
  for (const std::string& line : platform::Split(text, "\n")) {
    size_t start = 0;
    while (start < line.size() && line[start] == ' ') start++;
    std::string cur = line.substr(0, start);
    size_t cur_len = start;
    bool has_word = false;
    size_t i = start;
    while (i < line.size()) {
      while (i < line.size() && IsSpace(line[i])) i++;
      size_t j = i;
      while (j < line.size() && !IsSpace(line[j])) j++;
      // Only trailing white space was left, and it is dropped.
      if (j == i) break;
      std::string word = line.substr(i, j - i);
      size_t wlen = RuneCount(word);
      // The comparison is signed because a narrow terminal can make the limit negative, which then
      // puts every word on its own line. The has_word test keeps an overlong first word from
      // leaving an empty line before it.
      if (has_word && static_cast<int>(cur_len + 1 + wlen) > limit) {
        out.push_back(cur);
        cur.clear();
        cur_len = 0;
        has_word = false;
      }
      if (has_word) {
        cur += ' ';
        cur_len++;
      }
      cur += word;
      cur_len += wlen;
      has_word = true;
      i = j;
    }
    out.push_back(cur);
  }
  return platform::Join(out, "\n");
}

// Wraps to the width less n and prefixes every line with n spaces, each
// line ending with a line feed.
std::string Indent(std::string_view text, int n) {
  std::string wrapped = Wrap(text, Width() - n);
  std::string out;
  std::vector<std::string> lines = platform::Split(wrapped, "\n");
  // A text that ends in a line feed splits into a last empty piece, which would otherwise show up
  // as an extra line of spaces.
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  for (std::string& line : lines) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out += std::string(static_cast<size_t>(n), ' ') + line + "\n";
  }
  return out;
}

// An enum shows its choices in place of a type name, such as json|text, and a list of enum values
// puts them in square brackets. An option without a value gets no type text.
std::string TypeHelper(const Option& o) {
  if (o.value == nullptr) return "";
  if (auto* e = dynamic_cast<const Enum*>(o.value)) return platform::Join(e->Choices(), "|");
  if (auto* e = dynamic_cast<const EnumArray*>(o.value)) return "[" + platform::Join(e->Choices(), "|") + "]";
  return o.value->Type();
}

// Names each replacement by the first form it has: flag, shorthand, environment variable, then
// plain name. Three of them read "--a, --b and --c".
std::string UseInstead(const Option& o) {
  std::vector<std::string> names;
  for (const Option& r : o.use_instead) {
    if (!r.flag.empty()) names.push_back("--" + r.flag);
    else if (!r.flag_shorthand.empty()) names.push_back("-" + r.flag_shorthand);
    else if (!r.env.empty()) names.push_back("$" + r.env);
    else names.push_back(r.name);
  }
  if (names.size() <= 1) return names.empty() ? "" : names[0];
  std::string last = names.back();
  names.pop_back();
  return platform::Join(names, ", ") + " and " + last;
}

std::string FormatSubcommand(const Command& c) {
  size_t width = RuneCount(c.Name());
  if (c.parent != nullptr) {
    width = 0;
    // The widest name among all siblings sets the column, hidden ones included. With "sub" beside
    // "zzhidden" the width is 8, so "sub" is followed by 9 spaces and its help text starts after
    // 16 characters, where wrapped lines continue.
    for (const Command* s : c.parent->children) width = std::max(width, RuneCount(s->Name()));
  }
  std::string begin = "    " + c.Name();
  begin += std::string(width + 4 - RuneCount(c.Name()), ' ');
  size_t lead = RuneCount(begin);
  std::vector<std::string> lines = platform::Split(Wrap(c.short_help, Width() - static_cast<int>(lead)), "\n");
  std::string out = begin;
  for (size_t i = 0; i < lines.size(); i++) {
    if (i > 0) out += std::string(lead, ' ');
    out += lines[i] + "\n";
  }
  out.pop_back();  // the page adds the entry's line feed
  return out;
}

std::string FormatGroupDescription(std::string_view d) {
  std::string joined;
  for (char c : d) {
    if (c != '\n') joined += c;
  }
  // Wrap keeps the line feed added here; together with the one the page appends it leaves an empty
  // line below the description.
  return Wrap(joined + "\n", Width());
}

// The pointers refer to elements of the command's own option set and hold only while that set is
// neither reordered nor changed.
struct OptionGroupSection {
  std::string name;
  std::string description;
  std::vector<const Option*> options;
};

std::vector<OptionGroupSection> OptionGroups(Command& cmd) {
  // Sorts the command's options in place, so this must happen before pointers to them are taken,
  // and printing help changes their order in the command.
  std::stable_sort(cmd.options.begin(), cmd.options.end(),
                   [](const Option& a, const Option& b) { return a.name < b.name; });
  // Starts with one nameless section for options without a group. Its empty name sorts before any
  // other, so it is printed first, and it is the only section that can end up empty and be
  // removed.
  std::vector<OptionGroupSection> groups(1);
  for (const Option& o : cmd.options) {
    if (o.hidden) continue;
    if (!o.group) {
      groups[0].options.push_back(&o);
      continue;
    }
    std::string name = o.group->FullName();
    // Sections are matched by full name, so distinct group objects with the same full name share
    // one section and the description of the first.
    auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.name == name; });
    if (it == groups.end()) {
      groups.push_back({name, o.group->description, {}});
      // Adding an element may move the vector's storage, so the iterator is taken anew.
      it = groups.end() - 1;
    }
    it->options.push_back(&o);
  }
  std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  groups.erase(std::remove_if(groups.begin(), groups.end(), [](const auto& g) { return g.options.empty(); }),
               groups.end());
  return groups;
}

std::string Page(Command& cmd) {
  std::string p;
  p += HeaderText("Usage") + "\n" + Indent(cmd.FullUsage(), 2) + "\n";
  if (!cmd.short_help.empty()) p += Indent(cmd.short_help, 2) + "\n";
  if (!cmd.deprecated.empty()) p += Indent("DEPRECATED: " + cmd.deprecated, 2) + "\n";
  if (!cmd.aliases.empty()) p += "  Aliases: " + platform::Join(cmd.aliases, ", ") + "\n\n";
  if (!cmd.long_help.empty()) p += Indent(cmd.long_help, 2) + "\n";
  std::vector<const Command*> visible;
  for (const Command* c : cmd.children) {
    if (!c->hidden) visible.push_back(c);
  }
  if (!visible.empty()) {
    p += HeaderText("Subcommands") + "\n";
    for (const Command* c : visible) p += FormatSubcommand(*c) + "\n";
    p += "\n";
  }
  for (const OptionGroupSection& g : OptionGroups(cmd)) {
    p += (g.name.empty() ? HeaderText("Options") : HeaderText(g.name + " Options")) + " \n";
    if (!g.description.empty()) p += FormatGroupDescription(g.description) + "\n";
    for (const Option* o : g.options) {
      // The six spaces match the width of a shorthand such as "  -v, ", which keeps the long flags
      // in one column.
      p += o->flag_shorthand.empty() ? "      " : "  " + Keyword("-") + Keyword(o->flag_shorthand) + ", ";
      if (!o->flag.empty()) p += Keyword("--") + Keyword(o->flag);
      std::string type = TypeHelper(*o);
      if (!type.empty()) p += " " + type;
      if (!o->env.empty()) p += ", " + Keyword("$" + o->env);
      if (!o->default_value.empty()) p += " (default: " + o->default_value + ")";
      p += "\n";
      if (!o->description.empty()) {
        p += Indent(o->description, 10);
        if (!o->use_instead.empty()) p += Indent("DEPRECATED: Use " + UseInstead(*o) + " instead.", 10);
        p += "\n";
      }
    }
  }
  if (cmd.parent != nullptr) {
    // The first word of the full name is the root command, so for "vorla sub" the hint names
    // vorla.
    std::string root = platform::Split(cmd.FullName(), " ")[0];
    p += "\u2014\u2014\u2014\nRun `" + root + " --help` for a list of global options.\n";
  }
  return p;
}

// At most two line feeds in a row; carriage returns dropped.
std::string LimitNewlines(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  int count = 0;
  for (char c : in) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '\r') continue;
    if (c == '\n') {
      if (++count <= 2) out += c;
      continue;
    }
    // White space is copied without resetting the count, so lines of spaces count as blank: after
    // "a", a line feed, two spaces and two more line feeds, the last line feed is dropped.
    if (c == '\t' || c == '\v' || c == '\f' || c == ' ' || u == 0x85 || u == 0xA0) {
      out += c;
      continue;
    }
    count = 0;
    out += c;
  }
  return out;
}

// Aligns tab-separated cells of consecutive lines into columns, at least two
// spaces apart; text without tabs passes unchanged.
std::string AlignTabs(std::string_view in) {
  std::vector<std::string> lines = platform::Split(in, "\n");
  std::string out;
  size_t i = 0;
  while (i < lines.size()) {
    if (lines[i].find('\t') == std::string::npos) {
      out += lines[i];
      if (i + 1 < lines.size()) out += "\n";
      i++;
      continue;
    }
    size_t j = i;
    std::vector<std::vector<std::string>> block;
    // Gathers neighbouring lines that contain tabs; columns are aligned within such a block and
    // independently of other blocks.
    while (j < lines.size() && lines[j].find('\t') != std::string::npos)
      block.push_back(platform::Split(lines[j++], "\t"));
    std::vector<size_t> widths;
    for (const auto& cells : block) {
      // The last cell of a line sets no width and gets no padding. Given "a", tab, "b" above
      // "ccc", tab, "d", the column is 3 wide, so "a" is followed by 4 spaces and "ccc" by 2. A
      // width is at least that of any cell padded to it, so the subtraction below cannot wrap
      // around.
      for (size_t c = 0; c + 1 < cells.size(); c++) {
        if (widths.size() <= c) widths.push_back(0);
        widths[c] = std::max(widths[c], RuneCount(cells[c]));
      }
    }
    for (size_t k = 0; k < block.size(); k++) {
      const auto& cells = block[k];
      for (size_t c = 0; c < cells.size(); c++) {
        out += cells[c];
        if (c + 1 < cells.size()) out += std::string(widths[c] - RuneCount(cells[c]) + 2, ' ');
      }
      if (i + k + 1 < lines.size()) out += "\n";
    }
    i = j;
  }
  return out;
}

}  // namespace

std::string HeaderText(std::string_view s) {
  tinsel::Chain c(platform::AsciiUpper(s));
  c.Head()->Append({":"});
  tinsel::FgColor(platform::term::FromHex(kHeaderColor, ColorProfile()))->Format(c.Head());
  return c.String();
}

HandlerFunc DefaultHelpFn() {
  return [](Invocation& inv) -> Error {
    Command& cmd = *inv.command;
    // Tabs are aligned first, while line structure is intact, and surplus line feeds are removed
    // from the finished text.
    std::string page = LimitNewlines(AlignTabs(Page(cmd)));
    RETURN_IF_ERROR(inv.stdout_writer->Write(page));
    if (!inv.args.empty()) {
      static const std::regex kUsesArgs("<.*>");
      if (!std::regex_search(cmd.use, kUsesArgs)) {
        RETURN_IF_ERROR(
            inv.stderr_writer->Write(platform::Sprintf("---\nerror: unknown subcommand %q\n", inv.args[0])));
      }
      return platform::MakeError<UnknownSubcommandError>(inv.args);
    }
    return nullptr;
  };
}

std::string WrapTTY(std::string_view text) { return Wrap(text, Width()); }
std::string IndentText(std::string_view text, int n) { return Indent(text, n); }

}  // namespace tolvan

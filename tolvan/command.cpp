/*
 * Runs a tree of commands from one argument list. Run prepares the tree with Init, then RunLevel
 * calls itself once for each level: it adds that level's flags to a shared flag set, parses the
 * whole list again, fills the options and descends to the child that the next positional names.
 * The last level prints completions, shows help or calls the handler through its middleware, on a
 * copy of the invocation. The remaining code supplies process arguments, signal contexts and
 * completion words.
 */
#include "tolvan/command.h"

#include <unistd.h>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "platform/base/format.h"
#include "platform/base/strings.h"
#include "platform/fs/fs.h"

extern char** environ;

namespace tolvan {

using platform::Errorf;

// --- commands ------------------------------------------------------------------

void Command::AddSubcommands(std::vector<Command*> cmds) {
  for (Command* c : cmds) {
    c->parent = this;
    children.push_back(c);
  }
}

// Calls fn on a command before its children. The parent link is set again on the way down, so
// FullName works inside fn even when children were filled in directly.
void Command::Walk(const std::function<void(Command&)>& fn) {
  fn(*this);
  for (Command* c : children) {
    c->parent = this;
    c->Walk(fn);
  }
}

std::string Command::Name() const {
  size_t sp = use.find(' ');
  // Without a blank, sp is npos and the whole of `use` is the name; "create [flags]" gives
  // "create".
  return use.substr(0, sp);
}

std::string Command::FullName() const {
  if (parent == nullptr) return Name();
  return parent->FullName() + " " + Name();
}

std::string Command::FullUsage() const {
  if (parent == nullptr) return use;
  return parent->FullName() + " " + use;
}

OptionSet Command::FullOptions() const {
  OptionSet out;
  if (parent != nullptr) out = parent->FullOptions();
  for (const Option& o : options) out.Add(o);
  return out;
}

// The streams start out discarding and empty, so an invocation touches the real ones only after
// WithOS or when the caller sets them.
Invocation Command::Invoke(std::vector<std::string> args) {
  Invocation inv;
  inv.command = this;
  inv.args = std::move(args);
  inv.stdout_writer = DiscardWriter();
  inv.stderr_writer = DiscardWriter();
  inv.stdin_reader = EmptyReader();
  inv.logger = marl::Make();
  return inv;
}

namespace {

// An error in its detailed form: its message, then the function and source
// location of each error in its chain that recorded where it was made.
std::string Detailed(const Error& err) {
  std::string out = err.Message();
  platform::WalkChain(err, [&](const Error& e) {
    platform::ErrorDetail d;
    if (e->Detail(&d)) out += "\n    " + d.func + "\n        " + d.loc;
    return false;
  });
  return out;
}

}  // namespace

std::string RunCommandError::Message() const {
  return platform::Sprintf("running command %q: %s", cmd ? cmd->FullName() : std::string(), Detailed(err));
}

std::string UnknownSubcommandError::Message() const {
  return platform::Sprintf("unknown subcommand %q", platform::Join(args, " "));
}

namespace {

// Fills names, checks descriptions and sorts options and children, for the
// whole tree; every fault is collected.
Error Init(Command& cmd) {
  std::vector<Error> errs;
  if (cmd.use.empty()) cmd.use = "unnamed";
  for (Option& o : cmd.options) {
    if (o.name.empty()) {
      if (!o.flag.empty()) o.name = o.flag;
      else if (!o.env.empty()) o.name = o.env;
      else if (!o.yaml.empty()) o.name = o.yaml;
      else errs.push_back(platform::New("option must have a Name, Flag, Env or YAML field"));
    }
    if (!o.description.empty()) {
      unsigned char first = static_cast<unsigned char>(o.description[0]);
      // Read as Latin-1: a-z, and the lower-case letters ß to ÿ but ÷.
      bool lower = (first >= 'a' && first <= 'z') || (first >= 0xDF && first != 0xF7);
      if (lower) errs.push_back(Errorf("option %q description should start with a capital letter", o.name));
      if (o.description.back() != '.') errs.push_back(Errorf("option %q description should end with a period", o.name));
    }
  }
  // Sorting has to wait until the loop above has filled the missing names, since the name is the
  // key. Equal names keep their declared order.
  std::stable_sort(cmd.options.begin(), cmd.options.end(),
                   [](const Option& a, const Option& b) { return a.name < b.name; });
  std::stable_sort(cmd.children.begin(), cmd.children.end(),
                   [](const Command* a, const Command* b) { return a->Name() < b->Name(); });
  for (Command* c : cmd.children) {
    c->parent = &cmd;
    // Each level adds its own name, so a fault two levels down reads "command a: command b: ...".
    if (Error err = Init(*c)) errs.push_back(Errorf("command %v: %w", c->Name(), err));
  }
  return platform::Join(errs);
}

std::string ListText(const std::vector<std::string>& v) { return "[" + platform::Join(v, " ") + "]"; }

// The argument list with the values of secret flags replaced, for messages.
std::vector<std::string> RedactSecrets(std::vector<std::string> args, const platform::flag::FlagSet& fs) {
  constexpr const char* kHidden = "<hidden>";
  for (size_t i = 0; i < args.size(); i++) {
    std::string& a = args[i];
    // Everything after "--" is positional, so no flag value can follow.
    if (a == "--") break;
    if (a.size() < 2 || a[0] != '-') continue;
    if (a[1] == '-') {
      size_t eq = a.find('=');
      platform::flag::Flag* f = fs.Lookup(a.substr(2, eq == std::string::npos ? std::string::npos : eq - 2));
      if (f == nullptr || !f->secret) continue;
      if (eq != std::string::npos) {
        a = a.substr(0, eq + 1) + kHidden;
      } else if (f->no_opt_def_value.empty() && i + 1 < args.size()) {
        // Stepping over the value keeps it from being read as a flag in the next round.
        args[++i] = kHidden;
      }
      continue;
    }
    // Walks a group of one-letter flags. With a switch v and a secret flag t, "-vtabc" passes over
    // v, finds t with text after it and becomes "-vt<hidden>"; for a bare "-vt" the next argument
    // is hidden instead.
    for (size_t j = 1; j < a.size(); j++) {
      platform::flag::Flag* f = fs.ShorthandLookup(a.substr(j, 1));
      if (f == nullptr) break;
      if (!f->no_opt_def_value.empty()) continue;
      if (f->secret) {
        if (j + 1 < a.size()) {
          a = a.substr(0, j + 1) + kHidden;
        } else if (i + 1 < args.size()) {
          args[++i] = kHidden;
        }
      }
      break;  // the rest of the group is this flag's value
    }
  }
  return args;
}

}  // namespace

// --- invocations -------------------------------------------------------------

struct Invocation::RunState {
  std::vector<std::string> all_args;
  // Counts the levels descended, which is also the number of leading positionals used up as
  // command names. The next candidate for a child is therefore positional[depth].
  size_t depth = 0;
  Error parse_err;
  // (argument index, value) pairs already stored by an earlier level. Keyed
  // by value, so that a child's flag that hides an ancestor's of the same
  // name still receives what was given for it.
  std::set<std::pair<size_t, const void*>> stored;
};

namespace {

// Reads the arguments from /proc, where each one ends in a NUL byte. Cutting at the NULs keeps
// empty arguments: "prog\0a\0\0" gives "a" and "". The program name is dropped, and an unreadable
// file gives an empty list.
std::vector<std::string> ProcessArgs() {
  std::vector<std::string> out;
  std::ifstream f("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  size_t start = 0;
  for (size_t i = 0; i < all.size(); i++) {
    if (all[i] == '\0') {
      out.push_back(all.substr(start, i - start));
      start = i + 1;
    }
  }
  if (!out.empty()) out.erase(out.begin());
  return out;
}

}  // namespace

Invocation Invocation::WithOS() const {
  Invocation inv = *this;
  inv.stdout_writer = FdWriter(1);
  inv.stderr_writer = FdWriter(2);
  inv.stdin_reader = FdReader(0);
  inv.args = ProcessArgs();
  std::vector<std::string> env;
  // The qualifier is needed: inside this method a plain `environ` is the invocation's member, not
  // the process's environment.
  for (char** e = ::environ; e != nullptr && *e != nullptr; e++) env.emplace_back(*e);
  inv.environ = ParseEnviron(env, "");
  inv.net = OSNet();
  return inv;
}

Invocation Invocation::WithContext(platform::Context ctx) const {
  Invocation inv = *this;
  inv.ctx_ = std::move(ctx);
  return inv;
}

platform::Context Invocation::Context() const { return ctx_ ? ctx_ : platform::Context::Background(); }

Invocation Invocation::WithTestSignalNotifyContext(SignalNotifyFunc fn) const {
  Invocation inv = *this;
  inv.signal_fn_ = std::move(fn);
  return inv;
}

Invocation Invocation::WithTestParsedFlags(std::shared_ptr<platform::flag::FlagSet> fs) const {
  Invocation inv = *this;
  inv.parsed_flags_ = std::move(fs);
  return inv;
}

namespace {

// Signals reach contexts through a self-pipe read by one watcher thread.
struct SignalHub {
  // Guards waiters, next_id and installed. The signal handler must not take it, because the
  // interrupted thread may be holding it; the handler only writes to the pipe.
  std::mutex mu;
  int pipe_fds[2] = {-1, -1};
  std::map<int, std::vector<std::pair<uint64_t, platform::CancelFunc>>> waiters;
  uint64_t next_id = 0;
  std::set<int> installed;

  static SignalHub& Get() {
    static SignalHub* hub = new SignalHub();  // lives as long as the process
    return *hub;
  }

  static void Handler(int sig) {
    // The signal number travels as a single byte, and the watcher thread uses it as the key into
    // waiters.
    unsigned char b = static_cast<unsigned char>(sig);
    ssize_t n = ::write(Get().pipe_fds[1], &b, 1);
    (void)n;
  }

  void Start() {
    // Add calls this with mu held, so two threads cannot both make the pipe. A valid read end
    // marks the watcher as started.
    if (pipe_fds[0] >= 0) return;
    if (::pipe(pipe_fds) != 0) return;
    std::thread([this] {
      unsigned char b;
      while (::read(pipe_fds[0], &b, 1) == 1) {
        std::vector<platform::CancelFunc> fire;
        {
          std::lock_guard<std::mutex> lock(mu);
          auto it = waiters.find(b);
          if (it == waiters.end()) continue;
          for (auto& [id, cancel] : it->second) fire.push_back(cancel);
          // Each waiter is fired once: its entry goes as soon as the signal has been seen.
          it->second.clear();
        }
        // The cancel functions run after the lock is released. One that led to Remove would
        // otherwise wait for a mutex its own thread holds.
        for (auto& f : fire) f();
      }
    }).detach();
  }

  uint64_t Add(const std::vector<int>& sigs, platform::CancelFunc cancel) {
    std::lock_guard<std::mutex> lock(mu);
    Start();
    uint64_t id = next_id++;
    for (int s : sigs) {
      waiters[s].push_back({id, cancel});
      // The insert succeeds only the first time a signal number is seen, so its handler is
      // installed once however many contexts wait for it.
      if (installed.insert(s).second) {
        struct sigaction sa {};
        sa.sa_handler = &SignalHub::Handler;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(s, &sa, nullptr);
      }
    }
    return id;
  }

  void Remove(uint64_t id) {
    std::lock_guard<std::mutex> lock(mu);
    for (auto& [sig, list] : waiters) {
      list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& w) { return w.first == id; }), list.end());
    }
  }
};

}  // namespace

std::pair<platform::Context, platform::CancelFunc> Invocation::SignalNotifyContext(const platform::Context& parent,
                                                                                   std::vector<int> signals) const {
  if (signal_fn_) return signal_fn_(parent, std::move(signals));
  auto [ctx, cancel] = platform::WithCancel(parent ? parent : platform::Context::Background());
  uint64_t id = SignalHub::Get().Add(signals, cancel);
  // Callers should call stop even when no signal came, because the hub holds a copy of cancel
  // until the waiter is removed or fired.
  platform::CancelFunc stop = [id, cancel] {
    SignalHub::Get().Remove(id);
    cancel();
  };
  return {ctx, stop};
}

platform::flag::FlagSet& Invocation::ParsedFlags() const {
  if (!parsed_flags_) {
    std::fputs("flags not parsed, has Run() been called?\n", stderr);
    std::abort();
  }
  return *parsed_flags_;
}

std::pair<std::string, std::string> Invocation::CurWords() const {
  if (args.empty()) return {"", ""};
  if (args.size() == 1) return {"", args[0]};
  return {args[args.size() - 2], args.back()};
}

bool Invocation::IsCompletionMode() const { return environ.Lookup("COMPLETION_MODE").second; }

MiddlewareFunc Chain(std::vector<MiddlewareFunc> middlewares) {
  return [middlewares](HandlerFunc h) {
    // Wraps from last to first, so the first middleware listed is the outermost: Chain({a, b})(h)
    // is a(b(h)). An empty list returns h unchanged, which RunLevel uses for commands without
    // middleware.
    for (auto it = middlewares.rbegin(); it != middlewares.rend(); ++it) h = (*it)(h);
    return h;
  };
}

Error Invocation::Run() {
  if (Error err = Init(*command)) return Errorf("initializing command: %w", err);
  RunState state;
  state.all_args = args;
  Error run_err = RunLevel(state);
  Error close_err;
  // The reader is closed whether or not the run failed, and a close error is joined to a run error
  // rather than replacing it.
  if (stdin_reader && stdin_reader->CanClose()) close_err = stdin_reader->Close();
  if (!close_err) return run_err;
  if (!run_err) return close_err;
  return platform::Join({run_err, close_err});
}

namespace {

// Finds a raw-argument command's name among the arguments.
Result<size_t> FindArg(const std::string& want, const std::vector<std::string>& args,
                       const platform::flag::FlagSet& fs) {
  // Flag values are stepped over, so that a value equal to the command's name is not taken for it.
  // For "--name echo echo hi" and want "echo", where --name takes a value, the result is index 2,
  // and the caller passes on "hi".
  for (size_t i = 0; i < args.size(); i++) {
    const std::string& a = args[i];
    if (!a.empty() && a[0] == '-') {
      if (a.find('=') != std::string::npos) continue;
      std::string name = a.substr(a.find_first_not_of('-') == std::string::npos ? a.size() : a.find_first_not_of('-'));
      platform::flag::Flag* f = fs.Lookup(name);
      if (f == nullptr) return Errorf("unknown flag: %s", a);
      if (!f->no_opt_def_value.empty()) continue;
      if (i + 1 >= args.size()) return Errorf("flag %s requires a value", a);
      i++;
      continue;
    }
    if (a == want) return i;
  }
  return Errorf("arg %s not found", want);
}

}  // namespace

// Handles one level of the tree. `command` and parsed_flags_ change in this invocation as it
// descends, so after the run they describe the command that was reached; what else the levels
// share is in `state`.
Error Invocation::RunLevel(RunState& state) {
  Command* cmd = command;
  // 1. Deprecation warning.
  if (!cmd->deprecated.empty()) {
    RETURN_IF_ERROR(stderr_writer->Write(
        platform::Sprintf("%s %q is deprecated!. %s\n", HeaderText("warning"), cmd->FullName(), cmd->deprecated)));
  }
  // 2. Environment.
  if (Error err = cmd->options.ParseEnv(environ)) return Errorf("parsing env: %w", err);
  // 3. Children by name and alias.
  std::map<std::string, Command*> by_name;
  for (Command* c : cmd->children) {
    c->parent = cmd;
    std::vector<std::string> names = c->aliases;
    names.push_back(c->Name());
    for (const std::string& n : names) {
      // Names and aliases share one map, so an alias that equals a sibling's name, or repeats its
      // own command's name, is an error. It shows only when the parent's level runs, not in Init.
      if (!by_name.emplace(n, c).second) return Errorf("duplicate command name: %s", n);
    }
  }
  // 4. The invocation's flag set.
  if (!parsed_flags_) {
    parsed_flags_ = std::make_shared<platform::flag::FlagSet>(cmd->Name());
    parsed_flags_->SetUsage([] {});
  }
  // 5. This level's flags; a child's flag hides an ancestor's of that name.
  Result<platform::flag::FlagSet> own = cmd->options.FlagSet();
  if (!own) return Errorf("flags of %q: %w", cmd->FullName(), own.error());
  std::vector<std::shared_ptr<platform::flag::Flag>> flags = own->FlagPtrs();
  std::stable_sort(flags.begin(), flags.end(), [](const auto& a, const auto& b) { return a->name < b->name; });
  for (auto& f : flags) {
    if (parsed_flags_->Lookup(f->name) != nullptr) {
      // The hidden flag is dropped by building a new set from all the others. The settings must be
      // carried over by hand, or the parse below would follow different rules from this level on.
      auto copy = std::make_shared<platform::flag::FlagSet>("");
      copy->SetInterspersed(parsed_flags_->Interspersed());
      copy->SetSortFlags(parsed_flags_->SortFlags());
      copy->SetUsage([] {});
      for (const auto& old : parsed_flags_->FlagPtrs()) {
        if (old->name != f->name) RETURN_IF_ERROR(copy->AddFlag(old));
      }
      parsed_flags_ = std::move(copy);
    }
    if (Error err = parsed_flags_->AddFlag(f)) return Errorf("flags of %q: %w", cmd->FullName(), err);
  }
  // 6. Parse the whole argument list; each given flag is stored once over
  //    all levels.
  std::vector<std::string> positional;
  if (!cmd->raw_args) {
    // The same arguments are parsed again at each level, and the insert succeeds only the first
    // time a pair is seen. In "app --tag a sub", the root's parse stores the tag and the parse for
    // sub skips it; without this, a list option would receive "a" twice.
    parsed_flags_->SetStoreFilter([&state](size_t index, const platform::flag::Flag& f) {
      return state.stored.insert({index, static_cast<const void*>(f.value)}).second;
    });
    // An error is kept, not returned: a child's flag is still unknown while its parent's level
    // parses. Each level overwrites it, and only the last one acts on it, in step 12.
    state.parse_err = parsed_flags_->Parse(state.all_args);
    // The filter refers to `state`, which lives on Run's stack, while the flag set can outlive the
    // run.
    parsed_flags_->SetStoreFilter(nullptr);
    // For a raw-argument command the list stays empty, so such a command never descends to a
    // child.
    positional = parsed_flags_->Args();
  }
  // 7. Flag sources.
  cmd->options.MarkChangedFlags(*parsed_flags_);
  // 8. YAML files.
  for (Option& o : cmd->options) {
    auto* path = dynamic_cast<YAMLConfigPath*>(o.value);
    if (path == nullptr || path->Value().empty()) continue;
    Result<std::string> data = platform::fs::ReadFile(path->Value());
    if (!data) return Errorf("reading yaml: %w", data.error());
    Result<yaml::Node> node = yaml::Parse(*data);
    if (!node) return Errorf("decoding yaml: %w", node.error());
    if (node->children.empty()) continue;  // an empty file sets nothing
    if (Error err = cmd->options.UnmarshalYAML(*node)) return Errorf("applying yaml: %w", err);
  }
  // 9. Defaults.
  if (Error err = cmd->options.SetDefaults()) return Errorf("setting defaults: %w", err);
  // 10. Down the tree.
  if (positional.size() > state.depth) {
    // For "app a b x" the root looks up "a", a looks up "b" and b looks up "x". If b has no such
    // child, the descent ends there and "x" is left for b's handler.
    auto it = by_name.find(positional[state.depth]);
    if (it != by_name.end()) {
      it->second->parent = cmd;
      command = it->second;
      state.depth++;
      return RunLevel(state);
    }
  }
  // 11. Completions.
  if (IsCompletionMode()) {
    // Completion comes before the checks for flag errors and required options, since a half-typed
    // line would often fail them.
    for (const std::string& c : Complete()) RETURN_IF_ERROR(stdout_writer->Write(c + "\n"));
    return nullptr;
  }
  // The parser reports a request for help as an error. It is let past steps 12 and 13, so help is
  // shown even when required options are missing.
  bool help = platform::Is(state.parse_err, platform::flag::ErrHelp());
  // 12. Flag errors of the final command.
  if (!cmd->raw_args && state.parse_err && !help) {
    return Errorf("parsing flags (%v) for %q: %w", ListText(RedactSecrets(state.all_args, *parsed_flags_)),
                  cmd->FullName(), state.parse_err);
  }
  // 13. Required options.
  std::vector<std::string> missing;
  for (const Option& o : cmd->options) {
    if (o.required && o.value_source == ValueSource::kNone) missing.push_back(o.name.empty() ? o.flag : o.name);
  }
  if (!missing.empty() && !help) {
    return Errorf("Missing values for the required flags: %s", platform::Join(missing, ", "));
  }
  // 14. The handler's arguments.
  Invocation inv = *this;
  if (cmd->raw_args) {
    if (state.depth == 0) {
      inv.args = state.all_args;
    } else {
      // Raw arguments were not parsed at this level, so the command's own name has to be searched
      // for. All that follows it goes to the handler untouched, flags included.
      ASSIGN_OR_RETURN(size_t pos, FindArg(cmd->Name(), state.all_args, *parsed_flags_));
      inv.args.assign(state.all_args.begin() + static_cast<std::ptrdiff_t>(pos) + 1, state.all_args.end());
    }
  } else if (positional.size() > state.depth) {
    inv.args.assign(positional.begin() + static_cast<std::ptrdiff_t>(state.depth), positional.end());
  } else {
    inv.args.clear();
  }
  // 15. A context that ends with the run.
  auto [ctx, cancel] = platform::WithCancel(Context());
  // Cancels on each way out below, so work that hangs on this context must not be expected to
  // outlive the handler.
  struct Guard {
    platform::CancelFunc f;
    ~Guard() { f(); }
  } guard{cancel};
  inv.ctx_ = ctx;
  // 16. Help.
  if (!cmd->handler || help) {
    // A command without a handler also ends here. Help bypasses the middleware, and its error is
    // returned without the RunCommandError wrapping.
    HandlerFunc h = cmd->help_handler ? cmd->help_handler : DefaultHelpFn();
    return h(inv);
  }
  // 17. The handler.
  MiddlewareFunc mw = cmd->middleware ? cmd->middleware : Chain({});
  if (Error err = mw(cmd->handler)(inv)) return platform::MakeError<RunCommandError>(cmd, err);
  return nullptr;
}

std::vector<std::string> Invocation::CompleteFlag(std::string_view name) {
  if (name.empty()) return {};
  Option* o = command->options.ByFlag(name);
  if (o == nullptr) return {};
  // The option's own completion handler wins; the choices of an enum serve only when there is
  // none.
  if (o->completion_handler) return o->completion_handler(*this);
  if (auto* e = dynamic_cast<Enum*>(o->value)) return e->Choices();
  if (auto* e = dynamic_cast<EnumArray*>(o->value)) return e->Choices();
  return {};
}

std::vector<std::string> Invocation::Complete() {
  auto [prev, cur] = CurWords();
  if (cur.rfind("--", 0) == 0) {
    std::vector<std::string> parts = platform::Split(cur, "=");
    std::string name = parts[0].substr(2);
    if (parts.size() == 2) {
      std::vector<std::string> vals = CompleteFlag(name);
      if (!vals.empty()) {
        std::vector<std::string> out;
        // The flag is repeated in each suggestion because the word being completed includes it:
        // "--color=r" is answered with words such as "--color=red".
        for (const std::string& v : vals) out.push_back("--" + name + "=" + v);
        return out;
      }
    } else if (command->options.ByFlag(name) != nullptr) {
      // A flag already typed in full is offered back as it stands. A word with two "=" signs also
      // lands here, since it splits into three parts.
      return {cur};
    }
  }
  if (prev.rfind("--", 0) == 0) {
    std::vector<std::string> vals = CompleteFlag(prev.substr(2));
    if (!vals.empty()) return vals;
  }
  // The last word is still the command's own name, so nothing below the command has been started
  // yet.
  if (cur == command->Name()) return {cur};
  std::vector<std::string> out;
  if (command->completion_handler) out = command->completion_handler(*this);
  std::vector<std::string> more = DefaultCompletionHandler(*this);
  out.insert(out.end(), more.begin(), more.end());
  return out;
}

std::vector<std::string> DefaultCompletionHandler(Invocation& inv) {
  auto [prev, cur] = inv.CurWords();
  std::vector<std::string> out;
  if (!cur.empty() && cur[0] == '-') {
    for (const Option& o : inv.command->options) {
      bool list = dynamic_cast<SliceValue*>(o.value) != nullptr;
      // An option that already has a value from a source other than its default is not offered
      // again, unless it holds a list and can be given repeatedly.
      if (o.value_source == ValueSource::kNone || o.value_source == ValueSource::kDefault || list) {
        out.push_back("--" + o.flag);
      }
    }
    return out;
  }
  for (const Command* c : inv.command->children) out.push_back(c->Name());
  return out;
}

}  // namespace tolvan

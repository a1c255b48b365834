// Commands and invocations: a tree of commands with options, run by one
// invocation that walks down the tree by the positional arguments and, at
// each level, reads the environment, the flags, the YAML file and the
// defaults into that level's options; then prints completions, prints help,
// or calls the final command's handler through its middleware.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "marl/logger.h"
#include "platform/base/context.h"
#include "platform/base/result.h"
#include "platform/flag/flag.h"
#include "tolvan/net.h"
#include "tolvan/option.h"
#include "tolvan/stream.h"

namespace tolvan {

class Command;
class Invocation;

using HandlerFunc = std::function<Error(Invocation&)>;
using MiddlewareFunc = std::function<HandlerFunc(HandlerFunc)>;
using CompletionHandlerFunc = std::function<std::vector<std::string>(Invocation&)>;

class Command {
 public:
  Command* parent = nullptr;
  std::vector<Command*> children{};  // not owned
  std::string use{};                 // the name, then a usage pattern ("create <name>")
  std::vector<std::string> aliases{};
  std::string short_help{};
  bool hidden = false;
  std::string deprecated{};
  bool raw_args = false;  // arguments are passed on unparsed
  std::string long_help{};
  OptionSet options{};
  Annotations annotations{};
  MiddlewareFunc middleware{};
  HandlerFunc handler{};
  HandlerFunc help_handler{};
  CompletionHandlerFunc completion_handler{};

  void AddSubcommands(std::vector<Command*> cmds);
  // Calls fn on this command, then walks each child after setting its parent.
  void Walk(const std::function<void(Command&)>& fn);
  // The first word of use.
  std::string Name() const;
  std::string FullName() const;
  std::string FullUsage() const;
  // The ancestors' options followed by this command's own (copies).
  OptionSet FullOptions() const;
  // An invocation of this command that writes nowhere, reads nothing, has no
  // environment, no network and no context.
  Invocation Invoke(std::vector<std::string> args);
};

// A handler failed: "running command %q: %+v".
class RunCommandError : public platform::ErrorValue {
 public:
  RunCommandError(Command* cmd, Error err) : cmd(cmd), err(std::move(err)) {}
  std::string Message() const override;
  std::vector<Error> Unwrap() const override { return {err}; }
  std::string TypeName() const override { return "*tolvan.RunCommandError"; }
  Command* cmd;
  Error err;
};

// Arguments that name no subcommand: "unknown subcommand %q".
class UnknownSubcommandError : public platform::ErrorValue {
 public:
  explicit UnknownSubcommandError(std::vector<std::string> args) : args(std::move(args)) {}
  std::string Message() const override;
  std::string TypeName() const override { return "*tolvan.UnknownSubcommandError"; }
  std::vector<std::string> args;
};

using SignalNotifyFunc =
    std::function<std::pair<platform::Context, platform::CancelFunc>(const platform::Context&, std::vector<int>)>;

class Invocation {
 public:
  Command* command = nullptr;
  std::vector<std::string> args{};
  Environ environ{};
  std::shared_ptr<Writer> stdout_writer{};
  std::shared_ptr<Writer> stderr_writer{};
  std::shared_ptr<Reader> stdin_reader{};
  marl::Logger logger{};
  std::shared_ptr<Net> net{};

  // The process's streams, arguments, environment and network.
  Invocation WithOS() const;
  Invocation WithContext(platform::Context ctx) const;
  platform::Context Context() const;
  Invocation WithTestSignalNotifyContext(SignalNotifyFunc fn) const;
  Invocation WithTestParsedFlags(std::shared_ptr<platform::flag::FlagSet> fs) const;
  // A context that ends when one of the signals arrives (or the parent ends).
  std::pair<platform::Context, platform::CancelFunc> SignalNotifyContext(const platform::Context& parent,
                                                                         std::vector<int> signals) const;
  // The flag set of the run; calling it before Run stops the process.
  platform::flag::FlagSet& ParsedFlags() const;
  // (previous word, current word) of the arguments.
  std::pair<std::string, std::string> CurWords() const;
  bool IsCompletionMode() const;

  Error Run();

 private:
  friend class Command;
  struct RunState;
  Error RunLevel(RunState& state);
  std::vector<std::string> Complete();
  std::vector<std::string> CompleteFlag(std::string_view name);

  platform::Context ctx_{};
  std::shared_ptr<platform::flag::FlagSet> parsed_flags_{};
  SignalNotifyFunc signal_fn_{};
};

// Middlewares in the order given, the first outermost.
MiddlewareFunc Chain(std::vector<MiddlewareFunc> middlewares);

std::vector<std::string> DefaultCompletionHandler(Invocation& inv);

// The default help page of a command (see help.cpp).
HandlerFunc DefaultHelpFn();
// The text in upper case followed by ":", in the header colour.
std::string HeaderText(std::string_view s);
// The text word-wrapped to the terminal width (of standard input; 80 when
// it is no terminal).
std::string WrapTTY(std::string_view text);
// The text wrapped to the width less n, every line prefixed with n spaces
// and ended with a line feed.
std::string IndentText(std::string_view text, int n);

}  // namespace tolvan

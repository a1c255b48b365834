// A POSIX-style command-line flag parser: long flags (--name value,
// --name=value), short flags (-x value, -xvalue, -x=value) and groups of
// single-letter flags (-abc), flags that take no value when they have a
// no-option default (booleans), "--" to end the flags, and flags mixed with
// positional arguments.
//
//   FlagSet fs("serve");
//   RETURN_IF_ERROR(fs.AddFlag({.name = "port", .shorthand = "p", .value = &port}));
//   Error err = fs.Parse(args);   // fs.Args(): the positional arguments
//
// Parse errors are returned to the caller; nothing here ends the process.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/errors.h"

namespace platform::flag {

// The value a flag stores into: parse and store a text, give the text back,
// name the kind of value (shown in help pages).
class Value {
 public:
  virtual ~Value() = default;
  virtual Error Set(std::string_view text) = 0;
  virtual std::string String() const = 0;
  virtual std::string Type() const = 0;
};

struct Flag {
  std::string name{};       // long name, without dashes
  std::string shorthand{};  // one character, or empty
  std::string usage{};
  Value* value = nullptr;          // not owned
  std::string def_value{};         // the default as text, for listings
  bool changed = false;            // set when Parse stored into the value
  std::string no_opt_def_value{};  // taken when the flag is given without a value
  std::string deprecated{};
  bool hidden = false;
  // The value holds a secret: a refused value is not echoed in the error.
  bool secret = false;
};

// What --help or -h gives when the set has no flag of that name: not an error
// of the usual kind but a request for the help page. Compare with Is().
const Error& ErrHelp();

class FlagSet {
 public:
  explicit FlagSet(std::string name = "") : name_(std::move(name)) {}

  const std::string& Name() const { return name_; }

  // Positional arguments may follow and precede flags (default true); when
  // false the first positional argument ends the flags.
  void SetInterspersed(bool on) { interspersed_ = on; }
  bool Interspersed() const { return interspersed_; }
  // Listings visit flags sorted by name (default true), else in order added.
  void SetSortFlags(bool on) { sort_flags_ = on; }
  bool SortFlags() const { return sort_flags_; }
  // The usage hook; the parser never calls it itself.
  void SetUsage(std::function<void()> usage) { usage_ = std::move(usage); }
  const std::function<void()>& Usage() const { return usage_; }

  // Adds a flag. Fails on an empty name, a name or shorthand already in the
  // set, or a shorthand longer than one byte; the set is unchanged then.
  // Copies of the set share their flags (and so the changed marks).
  Error AddFlag(Flag f);
  Error AddFlag(std::shared_ptr<Flag> f);

  // The flag of that long name, or of that shorthand; null when absent.
  Flag* Lookup(std::string_view name) const;
  Flag* ShorthandLookup(std::string_view shorthand) const;
  bool Changed(std::string_view name) const;

  // Stores `value` into the named flag and marks it changed.
  Error Set(std::string_view name, std::string_view value);

  // Asked before each store with the index of the argument that gave the
  // flag; when it returns false the value is not stored again, but the flag
  // is still marked changed. Lets callers that parse one list several times
  // store each given flag once.
  void SetStoreFilter(std::function<bool(size_t index, const Flag& f)> filter) { filter_ = std::move(filter); }

  // Parses the arguments (without the program name). Errors:
  //   unknown flag: --<name>
  //   unknown shorthand flag: '<c>' in -<shorthands>
  //   flag needs an argument: <arg>              (long form, as written)
  //   flag needs an argument: '<c>' in -<shorthands>
  //   bad flag syntax: <arg>
  //   invalid argument "<text>" for "<-s, --name>" flag: <value's error>
  //   invalid argument for "<-s, --name>" flag: the value of a secret is not shown
  // and ErrHelp() for --help or -h when no flag has that name.
  Error Parse(const std::vector<std::string>& args);
  bool Parsed() const { return parsed_; }
  // The positional arguments left by the last Parse.
  const std::vector<std::string>& Args() const { return args_; }

  // Every flag (hidden ones too), sorted by name or in order added.
  void VisitAll(const std::function<void(Flag&)>& fn) const;
  // The flags that Parse or Set marked changed, in the same order.
  void Visit(const std::function<void(Flag&)>& fn) const;
  bool HasFlags() const { return !order_.empty(); }
  // The flags in the order they were added, for building other sets.
  const std::vector<std::shared_ptr<Flag>>& FlagPtrs() const { return order_; }
  // The help listing of the visible flags, one per line:
  //   "  -s, --name type   usage (default x)"
  std::string FlagUsages() const;

 private:
  Error ParseLong(std::string_view s, const std::vector<std::string>& args, size_t& next);
  Error ParseShortGroup(std::string_view s, const std::vector<std::string>& args, size_t& next);
  Error SetFromParse(Flag& f, std::string_view value);
  std::vector<std::shared_ptr<Flag>> Sorted() const;

  std::string name_;
  bool interspersed_ = true;
  bool sort_flags_ = true;
  bool parsed_ = false;
  std::function<void()> usage_;
  std::function<bool(size_t, const Flag&)> filter_;
  size_t current_ = 0;  // index of the argument being parsed
  std::vector<std::shared_ptr<Flag>> order_;
  std::map<std::string, std::shared_ptr<Flag>, std::less<>> by_name_;
  std::map<std::string, std::shared_ptr<Flag>, std::less<>> by_short_;
  std::vector<std::string> args_;
};

}  // namespace platform::flag

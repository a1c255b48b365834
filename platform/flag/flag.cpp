/*
 * Parses command-line arguments into values that the caller owns, and lists the flags for help.
 * Parse walks the list with a cursor, `next`, which ParseLong and ParseShortGroup move on when a
 * flag takes the following argument as its value. Both store through SetFromParse, which applies
 * the store filter and words the errors. Flags are held by shared pointers in two lookup maps and
 * in `order_`, which the listings copy and sort.
 */
#include "platform/flag/flag.h"

#include <algorithm>

#include "platform/base/format.h"
#include "platform/base/result.h"

namespace platform::flag {

// One shared object, so callers can recognise a help request by comparing with it.
const Error& ErrHelp() {
  static const Error err = New("flag: help requested");
  return err;
}

namespace {

// A byte quoted as a character literal: 'x'.
std::string QuoteChar(char c) {
  std::string q = Quote(std::string_view(&c, 1));
  // Drops the double quotes that Quote puts around the text and keeps its escapes.
  return "'" + q.substr(1, q.size() - 2) + "'";
}

std::string FlagTitle(const Flag& f) {
  if (!f.shorthand.empty()) return "-" + f.shorthand + ", --" + f.name;
  return "--" + f.name;
}

}  // namespace

Error FlagSet::AddFlag(Flag f) { return AddFlag(std::make_shared<Flag>(std::move(f))); }

// Every check runs before the first map is touched, which is what keeps the set unchanged on
// failure.
Error FlagSet::AddFlag(std::shared_ptr<Flag> f) {
  if (f->name.empty()) return New("flag: a flag needs a name");
  if (by_name_.count(f->name)) {
    return Errorf("%s flag redefined: %s", name_, f->name);
  }
  if (f->shorthand.size() > 1) {
    return Errorf("%q shorthand is more than one ASCII character", f->shorthand);
  }
  if (!f->shorthand.empty()) {
    auto it = by_short_.find(f->shorthand);
    if (it != by_short_.end()) {
      return Errorf("unable to redefine %q shorthand in %q flagset: it's already used for %q flag", f->shorthand, name_,
                    it->second->name);
    }
    by_short_[f->shorthand] = f;
  }
  by_name_[f->name] = f;
  order_.push_back(std::move(f));
  return nullptr;
}

// The set keeps ownership; the pointer lasts as long as some set or caller still shares the flag.
Flag* FlagSet::Lookup(std::string_view name) const {
  auto it = by_name_.find(name);
  return it == by_name_.end() ? nullptr : it->second.get();
}

Flag* FlagSet::ShorthandLookup(std::string_view shorthand) const {
  auto it = by_short_.find(shorthand);
  return it == by_short_.end() ? nullptr : it->second.get();
}

bool FlagSet::Changed(std::string_view name) const {
  Flag* f = Lookup(name);
  return f != nullptr && f->changed;
}

// Stores directly, without asking the store filter, which only parsing uses.
Error FlagSet::Set(std::string_view name, std::string_view value) {
  Flag* f = Lookup(name);
  if (f == nullptr) return Errorf("no such flag -%v", name);
  if (f->value == nullptr) return Errorf("flag %q has no value", name);
  RETURN_IF_ERROR(f->value->Set(value));
  f->changed = true;
  return nullptr;
}

Error FlagSet::SetFromParse(Flag& f, std::string_view value) {
  if (f.value == nullptr) return Errorf("flag %q has no value", f.name);
  // A filtered store skips the value's own check too, so a bad text is not reported on that pass.
  if (filter_ && !filter_(current_, f)) {
    f.changed = true;
    return nullptr;
  }
  if (Error err = f.value->Set(value)) {
    if (f.secret) {
      return Errorf("invalid argument for %q flag: the value of a secret is not shown", FlagTitle(f));
    }
    return Errorf("invalid argument %q for %q flag: %v", value, FlagTitle(f), err);
  }
  // Reached only after a successful store; a refused value leaves the mark as it was.
  f.changed = true;
  return nullptr;
}

Error FlagSet::ParseLong(std::string_view s, const std::vector<std::string>& args, size_t& next) {
  std::string_view name = s.substr(2);
  if (name.empty() || name[0] == '-' || name[0] == '=') {
    return Errorf("bad flag syntax: %s", s);
  }
  // Splits at the first '=', so --name=x=y gives the value "x=y".
  size_t eq = name.find('=');
  std::string_view value;
  // Kept apart from the value, because --name= gives an empty value and must not take the next
  // argument.
  bool has_value = eq != std::string_view::npos;
  if (has_value) {
    value = name.substr(eq + 1);
    name = name.substr(0, eq);
  }
  Flag* f = Lookup(name);
  // Help is tried only after the lookup fails, so a set may define its own help flag.
  if (f == nullptr) {
    if (name == "help") return ErrHelp();
    return Errorf("unknown flag: --%s", name);
  }
  if (has_value) return SetFromParse(*f, value);
  // Such a flag never takes the next argument: in --verbose pos, "pos" stays positional.
  if (!f->no_opt_def_value.empty()) return SetFromParse(*f, f->no_opt_def_value);
  if (next >= args.size()) return Errorf("flag needs an argument: %s", s);
  // The next argument is taken even when it begins with a dash, so --name --verbose stores
  // "--verbose".
  return SetFromParse(*f, args[next++]);
}

// Takes one letter per round. For -vao f, where v and a have no-option defaults, v leaves "ao", a
// leaves "o", and o finds nothing behind it and takes "f" from the list.
Error FlagSet::ParseShortGroup(std::string_view s, const std::vector<std::string>& args, size_t& next) {
  std::string_view shorthands = s.substr(1);
  while (!shorthands.empty()) {
    char c = shorthands[0];
    Flag* f = ShorthandLookup(shorthands.substr(0, 1));
    if (f == nullptr) {
      if (c == 'h') return ErrHelp();
      return Errorf("unknown shorthand flag: %s in -%s", QuoteChar(c), shorthands);
    }
    std::string value;
    // Stays empty unless the flag used its no-option default, so a flag that took a value ends the
    // group.
    std::string_view more;
    if (shorthands.size() > 2 && shorthands[1] == '=') {
      value = std::string(shorthands.substr(2));  // -x=value
    } else if (!f->no_opt_def_value.empty()) {
      value = f->no_opt_def_value;  // -abc: a takes no value, go on with bc
      more = shorthands.substr(1);
    } else if (shorthands.size() > 1) {
      value = std::string(shorthands.substr(1));  // -xvalue
    } else if (next < args.size()) {
      value = args[next++];  // -x value
    } else {
      return Errorf("flag needs an argument: %s in -%s", QuoteChar(c), shorthands);
    }
    RETURN_IF_ERROR(SetFromParse(*f, value));
    shorthands = more;
  }
  return nullptr;
}

// Stops at the first error, and what was stored before it stays stored. Changed marks from an
// earlier call are not cleared, but the positional arguments are.
Error FlagSet::Parse(const std::vector<std::string>& args) {
  parsed_ = true;
  args_.clear();
  size_t next = 0;
  while (next < args.size()) {
    // Recorded before `next` moves, so the filter sees the index of the flag and not of its value.
    // All letters of one group share an index.
    current_ = next;
    const std::string& s = args[next++];
    // A lone "-" and an empty argument count as positional.
    if (s.size() < 2 || s[0] != '-') {
      args_.push_back(s);
      if (!interspersed_) {
        // `s` is already in, so the copy starts at the argument after it.
        args_.insert(args_.end(), args.begin() + static_cast<std::ptrdiff_t>(next), args.end());
        return nullptr;
      }
      continue;
    }
    if (s[1] == '-') {
      if (s.size() == 2) {  // "--": everything after it is positional
        args_.insert(args_.end(), args.begin() + static_cast<std::ptrdiff_t>(next), args.end());
        return nullptr;
      }
      RETURN_IF_ERROR(ParseLong(s, args, next));
    } else {
      RETURN_IF_ERROR(ParseShortGroup(s, args, next));
    }
  }
  return nullptr;
}

std::vector<std::shared_ptr<Flag>> FlagSet::Sorted() const {
  // Sorting a copy leaves `order_` in the order added, so SetSortFlags can be switched at any
  // time.
  std::vector<std::shared_ptr<Flag>> out = order_;
  if (sort_flags_) {
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a->name < b->name; });
  }
  return out;
}

void FlagSet::VisitAll(const std::function<void(Flag&)>& fn) const {
  for (const auto& f : Sorted()) fn(*f);
}

void FlagSet::Visit(const std::function<void(Flag&)>& fn) const {
  for (const auto& f : Sorted()) {
    if (f->changed) fn(*f);
  }
}

std::string FlagSet::FlagUsages() const {
  std::vector<std::pair<std::string, std::string>> lines;
  size_t width = 0;
  for (const auto& f : Sorted()) {
    if (f->hidden || !f->deprecated.empty()) continue;
    // Six spaces stand in for "  -s, ", so long names line up with or without a shorthand.
    std::string left = f->shorthand.empty() ? "      --" + f->name : "  -" + f->shorthand + ", --" + f->name;
    std::string type = f->value != nullptr ? f->value->Type() : "";
    // The type is shown only where a value must be given.
    if (!type.empty() && f->no_opt_def_value.empty()) left += " " + type;
    std::string right = f->usage;
    if (!f->def_value.empty()) right += " (default " + f->def_value + ")";
    width = std::max(width, left.size());
    lines.emplace_back(std::move(left), std::move(right));
  }
  std::string out;
  for (auto& [left, right] : lines) {
    // Needs the final width, hence the second pass. If the widest left part has 19 characters, one
    // of 15 gets 7 spaces and the widest gets 3.
    out += left + std::string(width - left.size() + 3, ' ') + right + "\n";
  }
  return out;
}

}  // namespace platform::flag

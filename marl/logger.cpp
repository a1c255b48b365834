/*
 * Turns the loose arguments of a log call into an entry and hands it to the sinks. LogAt parses
 * the arguments, puts the context's fields before them and finds the source location; Log then
 * puts the logger's own fields and names in front and calls the sinks in order. With, Named and
 * the other deriving methods change a copy and leave their logger as it was. The frames a skip can
 * reach live in a thread-local stack kept by CallerFrame objects, so a skip sees only those of the
 * logging thread.
 */
#include "marl/logger.h"

#include <cstdio>
#include <cstdlib>

#include "platform/base/format.h"
#include "platform/otel/trace.h"

namespace marl {

namespace {

const platform::ContextKey<Map> kFieldsKey{"marl.fields"};

// The most frames a skip may reach, as a bound on what is examined.
constexpr int kMaxFrames = 50;

// The innermost frame is last.
thread_local std::vector<std::source_location> t_frames;

// A skip of 0 takes the call site itself and a skip of 1 the innermost frame: with three frames,
// skip 1 reads index 2 and skip 3 index 0. A skip beyond the stack or the bound leaves the
// location empty instead of naming a wrong one.
void FillLoc(SinkEntry* e, const std::source_location& call, int skip) {
  std::source_location loc = call;
  if (skip > 0) {
    const int depth = static_cast<int>(t_frames.size());
    if (skip > kMaxFrames || skip > depth) {
      e->Func.clear();
      e->File.clear();
      e->Line = 0;
      return;
    }
    loc = t_frames[static_cast<size_t>(depth - skip)];
  }
  e->Func = FunctionName(loc.function_name());
  e->File = loc.file_name();
  e->Line = static_cast<int>(loc.line());
}

}  // namespace

CallerFrame::CallerFrame(std::source_location caller) { t_frames.push_back(caller); }
// Pops whatever is last, so frames must end in reverse order of creation and on the thread that
// made them, as local variables do.
CallerFrame::~CallerFrame() { t_frames.pop_back(); }

Value Arg::AsValue() const {
  switch (kind) {
    case Kind::kText: return Value(text);
    case Kind::kField: return Value(*field);
    case Kind::kMap: return Value(*map);
    case Kind::kOther: break;
  }
  return value;
}

// Reads the arguments from left to right; a text is a key that waits in pending for the next
// argument. So "a", 1 followed by a Field gives two fields. Order and duplicates are kept.
platform::Result<Map> ParseArgs(const std::vector<Arg>& args) {
  Map out;
  const Arg* pending = nullptr;
  for (size_t i = 0; i < args.size(); ++i) {
    const Arg& a = args[i];
    // A waiting key takes the next argument whatever its kind, so "a", "b" is the field a with the
    // value b, and a Map here becomes one value instead of being spread out.
    if (pending) {
      out.emplace_back(std::string(pending->text), a.AsValue());
      pending = nullptr;
      continue;
    }
    switch (a.kind) {
      case Arg::Kind::kField: out.push_back(*a.field); break;
      case Arg::Kind::kMap: out.insert(out.end(), a.map->begin(), a.map->end()); break;
      case Arg::Kind::kText:
        // An empty text is skipped and takes no value, so "", "a", 1 gives just the field a.
        if (!a.text.empty()) pending = &a;
        break;
      case Arg::Kind::kOther: {
        // Filled in by hand so that %T shows the type of the value held in the argument, not that
        // of Arg. The index counts from zero.
        platform::FmtArg type;
        type.kind = platform::FmtArg::Kind::kOther;
        type.type_name = a.value.TypeName();
        return platform::New(platform::SprintfArgs("unexpected field type %T at index %v (does it have a key?)",
                                                   {type, platform::MakeFmtArg(i)}));
      }
    }
  }
  if (pending) return platform::New(platform::Sprintf("field %q has no value", pending->text));
  return out;
}

platform::Error Logger::LogAt(const platform::Context& ctx, marl::Level level, const Msg& msg,
                              const std::vector<Arg>& args) const {
  // Parsed before the level test, so a bad argument is reported even when the level would drop the
  // entry.
  platform::Result<Map> fields = ParseArgs(args);
  if (!fields.ok()) return fields.error();

  // The level test is Log's; doing it here too spares building an entry
  // that would be dropped.
  if (level >= level_) {
    SinkEntry e;
    e.Time = std::chrono::system_clock::now();
    e.Level = level;
    e.Message = std::string(msg.text);
    e.Fields = FieldsFromContext(ctx);
    e.Fields.insert(e.Fields.end(), std::make_move_iterator(fields->begin()), std::make_move_iterator(fields->end()));
    e.SpanContext = platform::otel::SpanContextFromContext(ctx);
    FillLoc(&e, msg.loc, skip_);
    Log(ctx, std::move(e));
  }

  // Stands outside the level test, so these levels flush the sinks, and a fatal one exits, even
  // when the entry itself was dropped. Only the exact named levels count, not higher numbers.
  if (level == LevelError || level == LevelCritical || level == LevelFatal) Sync();
  if (level == LevelFatal) {
    if (exit_) {
      // If this function returns, LogAt goes on to return no error.
      exit_(1);
    } else {
      // Like a process exit elsewhere in the system: no exit handlers or
      // static destructors run while other threads may still be working.
      std::fflush(nullptr);
      // _Exit need not write out stdio buffers, hence the flush before it.
      std::_Exit(1);
    }
  }
  return nullptr;
}

void Logger::Log(const platform::Context& ctx, SinkEntry entry) const {
  // Entries from LogAt have passed this test already; it matters for those handed to Log directly.
  if (entry.Level < level_) return;

  Map fields;
  fields.reserve(fields_.size() + entry.Fields.size());
  fields.insert(fields.end(), fields_.begin(), fields_.end());
  fields.insert(fields.end(), std::make_move_iterator(entry.Fields.begin()),
                std::make_move_iterator(entry.Fields.end()));
  entry.Fields = std::move(fields);

  std::vector<std::string> names = names_;
  names.insert(names.end(), entry.LoggerNames.begin(), entry.LoggerNames.end());
  entry.LoggerNames = std::move(names);

  for (const auto& s : sinks_) {
    // The sinks are given the same entry one after another; null ones are skipped.
    if (s) s->LogEntry(ctx, entry);
  }
}

Logger Logger::With(Map fields) const {
  Logger l = *this;
  l.fields_.insert(l.fields_.end(), std::make_move_iterator(fields.begin()), std::make_move_iterator(fields.end()));
  return l;
}

Logger Logger::Named(std::string name) const {
  Logger l = *this;
  l.names_.push_back(std::move(name));
  return l;
}

Logger Logger::Leveled(marl::Level level) const {
  Logger l = *this;
  l.level_ = level;
  return l;
}

Logger Logger::AppendSinks(std::vector<std::shared_ptr<Sink>> sinks) const {
  Logger l = *this;
  l.sinks_.insert(l.sinks_.end(), sinks.begin(), sinks.end());
  return l;
}

Logger Logger::WithSkip(int skip) const {
  Logger l = *this;
  // Replaces the earlier skip instead of adding to it, and a negative one counts as 0.
  l.skip_ = skip < 0 ? 0 : skip;
  return l;
}

Logger Logger::WithExit(ExitFunc exit) const {
  Logger l = *this;
  l.exit_ = std::move(exit);
  return l;
}

void Logger::Sync() const {
  for (const auto& s : sinks_) {
    if (s) s->Sync();
  }
}

Logger Make(std::vector<std::shared_ptr<Sink>> sinks) {
  Logger l;
  l.sinks_ = std::move(sinks);
  return l;
}

platform::Context With(const platform::Context& ctx, Map fields) {
  // Starts from the fields already there, because FieldsFromContext reads a single Map and would
  // otherwise lose the earlier ones.
  Map all = FieldsFromContext(ctx);
  all.insert(all.end(), std::make_move_iterator(fields.begin()), std::make_move_iterator(fields.end()));
  return platform::WithValue(ctx, kFieldsKey, std::move(all));
}

Map FieldsFromContext(const platform::Context& ctx) {
  if (!ctx) return {};
  const Map* m = ctx.Get(kFieldsKey);
  return m ? *m : Map();
}

// Cuts a compiler's signature down to the qualified name: "int a::f(int) const" gives "a::f".
// Where no name can be found, the signature is returned unchanged.
std::string FunctionName(std::string_view sig) {
  // A lambda is named after its enclosing function:
  // "R f(A)::<lambda(B)>" gives "f::<lambda>", once per nesting level.
  constexpr std::string_view kLambda = "::<lambda(";
  if (size_t at = sig.find(kLambda); at != std::string_view::npos && at > 0) {
    std::string out = FunctionName(sig.substr(0, at));
    for (size_t p = at; p != std::string_view::npos; p = sig.find(kLambda, p + kLambda.size())) out += "::<lambda>";
    return out;
  }
  std::string_view s = sig;
  // Template arguments of the enclosing template, as g++ appends them.
  if (size_t with = s.rfind(" [with "); with != std::string_view::npos && s.back() == ']') {
    s = s.substr(0, with);
  }
  // Drop the parameter list and what follows it (const, &, noexcept...):
  // the last ')' closes it; walk back to its matching '('.
  size_t close = s.rfind(')');
  if (close == std::string_view::npos) return std::string(sig);
  int depth = 0;
  size_t open = std::string_view::npos;
  // The index drops before it is used, so the walk starts at the last ')' and ends at 0 without
  // wrapping. Counting depth gets past inner pairs, as in "void f(void (*)(int))".
  for (size_t i = close + 1; i-- > 0;) {
    if (s[i] == ')') ++depth;
    if (s[i] == '(' && --depth == 0) {
      open = i;
      break;
    }
  }
  if (open == std::string_view::npos || open == 0) return std::string(sig);
  s = s.substr(0, open);
  // The return type ends at the last space outside template brackets and
  // parentheses; "operator" names may hold spaces of their own.
  depth = 0;
  // Stays 0 when there is no return type, as for constructors.
  size_t start = 0;
  for (size_t i = s.size(); i-- > 0;) {
    char c = s[i];
    if (c == '>' || c == ')' || c == ']') ++depth;
    if (c == '<' || c == '(' || c == '[') --depth;
    if (c == ' ' && depth == 0) {
      std::string_view before = s.substr(0, i);
      // Keeps "C::operator bool" whole instead of cutting it to "bool".
      if (before.size() >= 8 && before.substr(before.size() - 8) == "operator") continue;
      start = i + 1;
      break;
    }
  }
  // A * or & of the return type may touch the name, as in "char *f", and is stripped next.
  s = s.substr(start);
  while (!s.empty() && (s.front() == '*' || s.front() == '&')) s.remove_prefix(1);
  return s.empty() ? std::string(sig) : std::string(s);
}

}  // namespace marl

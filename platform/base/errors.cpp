/*
 * Builds immutable error values and searches the trees they form. New, Wrap and Join each put a
 * private ErrorValue subclass behind a shared Error handle, and causes are linked through the
 * virtual Unwrap. Walk is the one traversal: Is goes through it by way of WalkChain, as does the
 * As template. A missing error passes through Wrap and Join as a missing error, so callers can
 * apply them to a result without testing it first.
 */
#include "platform/base/errors.h"

#include <cxxabi.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <typeindex>

namespace platform {

std::vector<Error> ErrorValue::Unwrap() const { return {}; }

// typeid on *this gives the dynamic type, so a subclass without its own override still reports its
// own name.
std::string ErrorValue::TypeName() const { return TypeNameOf(typeid(*this)); }

bool ErrorValue::Detail(ErrorDetail*) const { return false; }

std::string TypeNameOf(const std::type_info& t) {
  // Built once, on first use. Types missing here go on to the demangler; long and long long share
  // a name, so the text does not tell them apart.
  static const std::map<std::type_index, const char*> known = {
      {typeid(std::string), "string"},
      {typeid(std::string_view), "string"},
      {typeid(const char*), "string"},
      {typeid(char*), "string"},
      {typeid(bool), "bool"},
      {typeid(int), "int"},
      {typeid(long), "int64"},
      {typeid(long long), "int64"},
      {typeid(short), "int16"},
      {typeid(signed char), "int8"},
      {typeid(unsigned), "uint"},
      {typeid(unsigned long), "uint64"},
      {typeid(unsigned long long), "uint64"},
      {typeid(unsigned short), "uint16"},
      {typeid(unsigned char), "uint8"},
      {typeid(char), "uint8"},
      {typeid(float), "float32"},
      {typeid(double), "float64"},
      {typeid(std::nullptr_t), "<nil>"},
  };
  if (auto it = known.find(std::type_index(t)); it != known.end()) return it->second;
  int status = 0;
  // The demangler returns memory from malloc, or null on failure, when the raw name is used
  // instead. It must be released with free, which accepts null.
  char* demangled = abi::__cxa_demangle(t.name(), nullptr, nullptr, &status);
  std::string out = (status == 0 && demangled) ? demangled : t.name();
  std::free(demangled);
  return out;
}

namespace {

std::string LocText(const SourceLocation& loc) {
  return std::string(loc.file_name()) + ":" + std::to_string(loc.line());
}

class PlainError final : public ErrorValue {
 public:
  PlainError(std::string msg, SourceLocation loc) : msg_(std::move(msg)), loc_(loc) {}
  std::string Message() const override { return msg_; }
  std::string TypeName() const override { return "*errors.errorString"; }
  bool Detail(ErrorDetail* out) const override {
    out->msg = msg_;
    out->func = loc_.function_name();
    out->loc = LocText(loc_);
    return true;
  }

 private:
  std::string msg_;
  SourceLocation loc_;
};

class WrapError final : public ErrorValue {
 public:
  WrapError(Error cause, std::string prefix, SourceLocation loc)
      : cause_(std::move(cause)), prefix_(std::move(prefix)), loc_(loc) {}
  // The text is built on each call by asking the cause for its own, so a chain of wraps reads
  // outermost first: "a: b: c".
  std::string Message() const override { return prefix_ + ": " + cause_.Message(); }
  std::vector<Error> Unwrap() const override { return {cause_}; }
  std::string TypeName() const override { return "*errors.wrapError"; }
  bool Detail(ErrorDetail* out) const override {
    // Holds the prefix alone; the cause prints its own link, and repeating it here would double
    // the text.
    out->msg = prefix_;
    out->func = loc_.function_name();
    out->loc = LocText(loc_);
    return true;
  }

 private:
  Error cause_;
  std::string prefix_;
  SourceLocation loc_;
};

// Has no location and no Detail override, so the base version reports false and a printer has to
// use Message or Unwrap.
class JoinError final : public ErrorValue {
 public:
  explicit JoinError(std::vector<Error> errs) : errs_(std::move(errs)) {}
  std::string Message() const override {
    std::string out;
    for (size_t i = 0; i < errs_.size(); ++i) {
      if (i) out += "\n";
      out += errs_[i].Message();
    }
    return out;
  }
  std::vector<Error> Unwrap() const override { return errs_; }
  std::string TypeName() const override { return "*errors.joinError"; }

 private:
  std::vector<Error> errs_;
};

// Visits a node before its causes and finishes one branch before the next, so the first match is
// the outermost on its branch. Causes nested more than 10000 levels deep are not visited, which
// bounds the recursion.
bool Walk(const Error& err, const std::function<bool(const Error&)>& visit, int depth) {
  if (!err || depth > 10000) return false;
  if (visit(err)) return true;
  for (const Error& c : err->Unwrap()) {
    if (Walk(c, visit, depth + 1)) return true;
  }
  return false;
}

}  // namespace

Error New(std::string message, SourceLocation loc) {
  return Error(std::make_shared<const PlainError>(std::move(message), loc));
}

Error Wrap(const Error& cause, std::string_view message, SourceLocation loc) {
  if (!cause) return Error();
  return Error(std::make_shared<const WrapError>(cause, std::string(message), loc));
}

bool WalkChain(const Error& err, const std::function<bool(const Error&)>& visit) { return Walk(err, visit, 0); }

bool Is(const Error& err, const Error& target) {
  // A missing target matches only a missing error. Without this line the walk would report false
  // for that pair, as it visits no missing errors.
  if (!target) return !err;
  return WalkChain(err, [&](const Error& e) { return e == target; });
}

Error Join(const std::vector<Error>& errs) {
  std::vector<Error> kept;
  for (const Error& e : errs) {
    if (e) kept.push_back(e);
  }
  if (kept.empty()) return Error();
  // A single remaining error is wrapped too. The result is therefore a new identity, though Is
  // still finds the original inside.
  return Error(std::make_shared<const JoinError>(std::move(kept)));
}

Error Unwrap(const Error& err) {
  if (!err) return Error();
  auto causes = err->Unwrap();
  // With several causes there is no single next link, so a joined error ends a loop over Unwrap;
  // WalkChain follows its branches.
  if (causes.size() != 1) return Error();
  return causes[0];
}

}  // namespace platform

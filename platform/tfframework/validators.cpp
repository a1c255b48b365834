// The standard validators and the diagnostics they report.
#include <re2/re2.h>

#include "platform/base/format.h"
#include "platform/tfframework/collectionvalidator.h"
#include "platform/tfframework/configvalidator.h"
#include "platform/tfframework/schemavalidator.h"
#include "platform/tfframework/stringvalidator.h"

namespace platform::tfframework {
namespace {

// Shared by the four public diagnostic functions below, so that severity and attribute are set in
// one place and each of them supplies just a summary and a detail.
Diagnostic AttrError(const Path& p, std::string summary, std::string detail) {
  Diagnostic d;
  d.severity = tfplugin::Severity::kError;
  d.summary = std::move(summary);
  d.detail = std::move(detail);
  d.attribute = p;
  return d;
}

// Raises a leading ASCII lowercase letter and leaves the rest alone: "these differ" becomes "These
// differ". An empty text, or one that starts with another byte, comes back unchanged.
std::string Capitalize(std::string s) {
  if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
  return s;
}

// Counts the bytes that begin a UTF-8 character by skipping continuation bytes, whose top two bits
// are 10. "é" is the bytes C3 A9: C3 counts and A9 does not, so the length is 1 and not 2.
int64_t CodePoints(const std::string& s) {
  int64_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// `["a" "b"]`: a list of texts as the one-of validators print them.
std::string QuotedList(const std::vector<std::string>& values) {
  std::string out = "[";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) out += " ";
    // The quotes keep one entry that contains a space apart from two entries.
    out += Sprintf("%q", values[i]);
  }
  return out + "]";
}

// A validator described by a fixed text and checked by a function.
template <class V>
class FuncValidator : public validator::Validator<V> {
 public:
  using Check = std::function<void(const Context&, const validator::Request<V>&, const std::string& description,
                                   validator::Response*)>;
  FuncValidator(std::string description, Check check)
      : description_(std::move(description)), check_(std::move(check)) {}
  std::string Description(const Context&) const override { return description_; }
  void Validate(const Context& ctx, const validator::Request<V>& req, validator::Response* resp) const override {
    // Null and unknown values pass before the check runs, so a check may read the content without
    // testing the state first. It also means that SizeAtLeast(1) accepts a null list.
    if (req.config_value.IsNull() || req.config_value.IsUnknown()) return;
    check_(ctx, req, description_, resp);
  }

 private:
  std::string description_;
  // Called from a const method on an object shared between calls, so the state it captures has to
  // stay unchanged while it runs.
  Check check_;
};

// V can't be deduced from the nested Check type, so callers spell it out, as in
// Func<types::String>(...).
template <class V>
std::shared_ptr<const validator::Validator<V>> Func(std::string description, typename FuncValidator<V>::Check check) {
  return std::make_shared<FuncValidator<V>>(std::move(description), std::move(check));
}

// Both bounds are inclusive and count code points, not bytes; a negative max means no upper limit.
// With min 2 and max 4, "a" is reported with "got: 1" and "abcd" passes.
std::shared_ptr<const validator::String> Length(int64_t min, int64_t max, std::string description) {
  return Func<types::String>(
      std::move(description), [min, max](const Context&, const validator::Request<types::String>& req,
                                         const std::string& desc, validator::Response* resp) {
        int64_t n = CodePoints(req.config_value.ValueString());
        if (n < min || (max >= 0 && n > max)) {
          resp->diagnostics.Add(InvalidAttributeValueLengthDiagnostic(req.path, desc, std::to_string(n)));
        }
      });
}

// Lowers A to Z and leaves other bytes as they are, so multi-byte UTF-8 characters survive intact.
// The cost is that "É" and "é" still count as different.
std::string Fold(const std::string& s) {
  std::string out = s;
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A negative bound means that side is not limited, and the wording follows the same convention as
// the check. Size("list", -1, 3) reads "list must contain at most 3 elements" and reports a list
// of four with "got: 4".
template <class V>
std::shared_ptr<const validator::Validator<V>> Size(const char* kind, int64_t min, int64_t max) {
  std::string desc;
  if (max < 0) {
    desc = Sprintf("%s must contain at least %d elements", kind, min);
  } else if (min < 0) {
    desc = Sprintf("%s must contain at most %d elements", kind, max);
  } else {
    desc = Sprintf("%s must contain at least %d elements and at most %d elements", kind, min, max);
  }
  return Func<V>(desc, [min, max](const Context&, const validator::Request<V>& req, const std::string& d,
                                  validator::Response* resp) {
    int64_t n = static_cast<int64_t>(req.config_value.Elements().size());
    if ((min >= 0 && n < min) || (max >= 0 && n > max)) {
      resp->diagnostics.Add(InvalidAttributeValueDiagnostic(req.path, d, std::to_string(n)));
    }
  });
}

// Runs string validators on the elements of a list or set. The lambda copies the vector of shared
// pointers, which keeps the element validators alive for as long as the collection validator
// exists.
template <class V>
std::shared_ptr<const validator::Validator<V>> ElementStrings(std::vector<std::shared_ptr<const validator::String>> vs,
                                                              bool by_value) {
  std::string desc = "element value must satisfy all validations: ";
  for (size_t i = 0; i < vs.size(); ++i) {
    if (i) desc += " + ";
    // The description is composed once, when the schema is built and no call is running, hence the
    // background context.
    desc += vs[i]->Description(Context::Background());
  }
  return std::make_shared<FuncValidator<V>>(desc, [vs, by_value](const Context& ctx, const validator::Request<V>& req,
                                                                 const std::string&, validator::Response* resp) {
    int64_t i = 0;
    for (const Value& e : req.config_value.Elements()) {
      // Set elements have no position, so their path is formed from the value itself; list
      // elements are addressed by index.
      Path p = by_value ? req.path.Element(e) : req.path.Index(i);
      // Advanced before the conversion can skip the rest of the loop body, so an element that is
      // not a string doesn't shift the index reported for the ones after it.
      ++i;
      Result<types::String> s = types::String::FromTerraformValue(e);
      if (!s) {
        resp->diagnostics.AddAttributeError(p, "Invalid Validator for Element Value",
                                            "The element is not a string: " + s.error().Message());
        continue;
      }
      // The element's own path goes with the whole configuration, so an element validator can
      // still look at other attributes. All validators run, even after one has reported an error.
      validator::Request<types::String> er{p, *s, req.config};
      for (const auto& v : vs) v->Validate(ctx, er, resp);
    }
  });
}

}  // namespace

// The value is inserted as given, so quoting is up to the caller: the size validators pass a bare
// number, while OneOf passes ToString(), which quotes the text.
Diagnostic InvalidAttributeValueDiagnostic(const Path& p, const std::string& description, const std::string& value) {
  return AttrError(p, "Invalid Attribute Value",
                   Sprintf("Attribute %s %s, got: %s", PathString(p), description, value));
}
Diagnostic InvalidAttributeValueLengthDiagnostic(const Path& p, const std::string& description,
                                                 const std::string& value) {
  return AttrError(p, "Invalid Attribute Value Length",
                   Sprintf("Attribute %s %s, got: %s", PathString(p), description, value));
}
Diagnostic InvalidAttributeValueMatchDiagnostic(const Path& p, const std::string& description,
                                                const std::string& value) {
  return AttrError(p, "Invalid Attribute Value Match",
                   Sprintf("Attribute %s %s, got: %s", PathString(p), description, value));
}
// Here the description is the whole detail, without the "Attribute ..., got: ..." frame, so it has
// to read as a complete sentence.
Diagnostic InvalidAttributeCombinationDiagnostic(const Path& p, const std::string& description) {
  return AttrError(p, "Invalid Attribute Combination", Capitalize(description));
}

namespace stringvalidator {

// The -1 turns off the upper limit in Length.
Ptr LengthAtLeast(int64_t min) { return Length(min, -1, Sprintf("string length must be at least %d", min)); }
// A lower bound of 0 can't fail, since a count is never negative.
Ptr LengthAtMost(int64_t max) { return Length(0, max, Sprintf("string length must be at most %d", max)); }
Ptr LengthBetween(int64_t min, int64_t max) {
  return Length(min, max, Sprintf("string length must be between %d and %d", min, max));
}

// Compares exactly, including case. The list is copied into the lambda, and an empty list rejects
// every known value.
Ptr OneOf(std::vector<std::string> values) {
  std::string desc = "value must be one of: " + QuotedList(values);
  return Func<types::String>(desc, [values](const Context&, const validator::Request<types::String>& req,
                                            const std::string& d, validator::Response* resp) {
    for (const auto& v : values) {
      if (v == req.config_value.ValueString()) return;
    }
    resp->diagnostics.Add(InvalidAttributeValueMatchDiagnostic(req.path, d, req.config_value.ToString()));
  });
}

// Folds both sides for the comparison only: "Prod" matches a listed "prod", while the message
// still shows the listed texts and the configured value in their own case.
Ptr OneOfCaseInsensitive(std::vector<std::string> values) {
  std::string desc = "value must be one of: " + QuotedList(values);
  return Func<types::String>(desc, [values](const Context&, const validator::Request<types::String>& req,
                                            const std::string& d, validator::Response* resp) {
    for (const auto& v : values) {
      if (Fold(v) == Fold(req.config_value.ValueString())) return;
    }
    resp->diagnostics.Add(InvalidAttributeValueMatchDiagnostic(req.path, d, req.config_value.ToString()));
  });
}

Ptr NoneOf(std::vector<std::string> values) {
  std::string desc = "value must be none of: " + QuotedList(values);
  return Func<types::String>(desc, [values](const Context&, const validator::Request<types::String>& req,
                                            const std::string& d, validator::Response* resp) {
    for (const auto& v : values) {
      if (v == req.config_value.ValueString()) {
        resp->diagnostics.Add(InvalidAttributeValueMatchDiagnostic(req.path, d, req.config_value.ToString()));
        // One report is enough; without the return, a value listed twice would be reported twice.
        return;
      }
    }
  });
}

// The pattern is compiled once here and not per call. RE2 objects can't be copied but
// std::function needs a copyable callable, so the lambda holds the expression through a shared
// pointer.
Ptr RegexMatches(std::string pattern, std::string message) {
  auto re = std::make_shared<RE2>(pattern, RE2::Quiet);
  std::string desc = message.empty() ? Sprintf("value must match regular expression '%s'", pattern) : message;
  return Func<types::String>(desc, [re](const Context&, const validator::Request<types::String>& req,
                                        const std::string& d, validator::Response* resp) {
    // A pattern that fails to compile does not stop construction; it surfaces here as an error on
    // the attribute, once a known value is validated.
    if (!re->ok()) {
      resp->diagnostics.AddAttributeError(req.path, "Invalid Validator",
                                          "The regular expression does not compile: " + re->error());
      return;
    }
    // PartialMatch is unanchored: the pattern "ab" accepts "xaby". A pattern meant to cover the
    // whole value needs its own ^ and $.
    if (!RE2::PartialMatch(req.config_value.ValueString(), *re)) {
      resp->diagnostics.Add(InvalidAttributeValueMatchDiagnostic(req.path, d, req.config_value.ValueString()));
    }
  });
}

}  // namespace stringvalidator

namespace listvalidator {
Ptr SizeAtLeast(int64_t min) { return Size<types::List>("list", min, -1); }
Ptr SizeAtMost(int64_t max) { return Size<types::List>("list", -1, max); }
Ptr SizeBetween(int64_t min, int64_t max) { return Size<types::List>("list", min, max); }
// The false selects index paths, so an error points at a position such as the second element.
Ptr ValueStringsAre(std::vector<std::shared_ptr<const validator::String>> validators) {
  return ElementStrings<types::List>(std::move(validators), false);
}
}  // namespace listvalidator

namespace setvalidator {
Ptr SizeAtLeast(int64_t min) { return Size<types::Set>("set", min, -1); }
Ptr SizeAtMost(int64_t max) { return Size<types::Set>("set", -1, max); }
Ptr SizeBetween(int64_t min, int64_t max) { return Size<types::Set>("set", min, max); }
// The true selects paths by element value, as a set has no order to index.
Ptr ValueStringsAre(std::vector<std::shared_ptr<const validator::String>> validators) {
  return ElementStrings<types::Set>(std::move(validators), true);
}
}  // namespace setvalidator

namespace mapvalidator {
// Has the same wording and lower-bound check as Size, written out for maps, with no upper limit.
Ptr SizeAtLeast(int64_t min) {
  std::string desc = Sprintf("map must contain at least %d elements", min);
  return Func<types::Map>(desc, [min](const Context&, const validator::Request<types::Map>& req, const std::string& d,
                                      validator::Response* resp) {
    int64_t n = static_cast<int64_t>(req.config_value.Elements().size());
    if (n < min) resp->diagnostics.Add(InvalidAttributeValueDiagnostic(req.path, d, std::to_string(n)));
  });
}
}  // namespace mapvalidator

namespace schemavalidator::internal {

// Counts the paths that hold a known value, or gives nullopt as soon as it meets an unknown one,
// because the final count can't be told yet. With a set and b null the result is 1; with a set and
// b unknown it is nullopt. A path whose lookup fails is left out of the count.
std::optional<int> CountConfigured(const Config& config, const std::vector<Path>& paths, Diagnostics* d) {
  int n = 0;
  for (const Path& p : paths) {
    Result<Value> v = config.ValueAt(p, d);
    if (!v) continue;
    if (v->IsUnknown()) return std::nullopt;
    if (!v->IsNull()) ++n;
  }
  return n;
}

// Puts self first and drops it from the others, so an attribute that names itself isn't counted
// twice. Repeats among the others are kept.
std::vector<Path> Merge(const Path& self, const std::vector<Path>& others) {
  std::vector<Path> all{self};
  for (const Path& p : others) {
    if (!(p == self)) all.push_back(p);
  }
  return all;
}

}  // namespace schemavalidator::internal

namespace configvalidator {
namespace {

// One class serves three rules over a fixed list of paths. They share the scan of the
// configuration and differ in how the number of configured paths is judged.
class Combination : public ConfigValidator {
 public:
  enum class Mode { kAtLeastOne, kExactlyOne, kConflicting };
  Combination(Mode m, std::vector<Path> paths) : mode_(m), paths_(std::move(paths)) {}
  std::string Description(const Context&) const override {
    switch (mode_) {
      case Mode::kAtLeastOne: return "At least one of these attributes must be configured: " + PathsString(paths_);
      case Mode::kExactlyOne: return "Exactly one of these attributes must be configured: " + PathsString(paths_);
      case Mode::kConflicting: return "These attributes cannot be configured together: " + PathsString(paths_);
    }
    return "";
  }
  // Sorts the paths into configured, unknown and null, then judges. Two known values already break
  // the exactly-one and conflicting rules, whatever the unknown ones turn out to be. A missing
  // value, in contrast, can be reported only if nothing is unknown.
  void Validate(const Context& ctx, const ConfigValidatorRequest& req, ConfigValidatorResponse* resp) const override {
    std::vector<Path> configured;
    bool unknown = false;
    for (const Path& p : paths_) {
      Result<Value> v = req.config.ValueAt(p, &resp->diagnostics);
      // Without this value the combination can't be judged, so the check ends here.
      if (!v) return;
      if (v->IsUnknown()) {
        unknown = true;
      } else if (!v->IsNull()) {
        configured.push_back(p);
      }
    }
    // The error is attached to the first configured path in the order given, and the text names
    // just the configured ones: for a, b and c with a and c set, it sits on a and lists a and c.
    if (mode_ != Mode::kAtLeastOne && configured.size() > 1) {
      resp->diagnostics.AddAttributeError(configured[0], "Invalid Attribute Combination",
                                          "These attributes cannot be configured together: " + PathsString(configured));
      return;
    }
    // Past this line the rule is at-least-one or exactly-one, nothing is configured and nothing is
    // unknown. With a unknown and the rest null it returns silently, since a may still get a
    // value.
    if (mode_ == Mode::kConflicting || unknown || !configured.empty()) return;
    // Nothing is set, so no single attribute is to blame and the error carries no path.
    resp->diagnostics.AddError("Missing Attribute Configuration", Description(ctx));
  }

 private:
  Mode mode_;
  std::vector<Path> paths_;
};

}  // namespace

Ptr AtLeastOneOf(std::vector<Path> paths) {
  return std::make_shared<Combination>(Combination::Mode::kAtLeastOne, std::move(paths));
}
Ptr ExactlyOneOf(std::vector<Path> paths) {
  return std::make_shared<Combination>(Combination::Mode::kExactlyOne, std::move(paths));
}
Ptr Conflicting(std::vector<Path> paths) {
  return std::make_shared<Combination>(Combination::Mode::kConflicting, std::move(paths));
}

}  // namespace configvalidator
}  // namespace platform::tfframework

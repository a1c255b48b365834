// Options, groups, annotations and option sets; the sources that fill them:
// flags (through a flag set), environment variables, YAML documents,
// defaults, and the JSON a server sends of its settings.
//
// Precedence, as a command run applies the sources: environment (ParseEnv),
// then flags (which overwrite), then YAML and defaults only where no source
// has set a value. A list value set from both the environment and a flag
// holds the items of both, environment first.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"
#include "platform/flag/flag.h"
#include "platform/yaml/yaml.h"
#include "tolvan/values.h"

namespace tolvan {

class Invocation;

// Where an option's current value came from, in order of precedence.
enum class ValueSource { kNone, kFlag, kEnv, kYAML, kDefault };
// "flag", "env", "yaml", "default", or "" for none.
std::string ValueSourceText(ValueSource s);
std::optional<ValueSource> ParseValueSource(std::string_view text);

// A node of the tree of option groups; options refer to the innermost group.
struct Group {
  std::shared_ptr<const Group> parent{};
  std::string name{};
  std::string yaml{};
  std::string description{};

  // Copies from the outermost group to this one, this one last.
  std::vector<Group> Ancestry() const;
  // The names of the ancestry joined by " / ".
  std::string FullName() const;
};
// The same for a group that may be missing (empty results).
std::vector<Group> Ancestry(const Group* g);
std::string FullName(const Group* g);

// Free key-value marks. Mark never changes a map in place, so options built
// from one base keep their own marks.
class Annotations {
 public:
  Annotations() = default;
  Annotations(std::initializer_list<std::pair<const std::string, std::string>> init) : m_(init) {}

  Annotations Mark(std::string key, std::string value) const;
  bool IsSet(std::string_view key) const { return m_.find(key) != m_.end(); }
  // (value, present)
  std::pair<std::string, bool> Get(std::string_view key) const;
  const std::map<std::string, std::string, std::less<>>& map() const { return m_; }
  bool empty() const { return m_.empty(); }

 private:
  std::map<std::string, std::string, std::less<>> m_;
};

struct Option {
  std::string name{};
  std::string description{};
  bool required = false;
  std::string flag{};            // long flag name without dashes
  std::string flag_shorthand{};  // one character
  std::string env{};
  std::string yaml{};           // key within the option's group
  std::string default_value{};  // given to the value's Set
  Value* value = nullptr;       // not owned
  Annotations annotations{};
  std::shared_ptr<const Group> group{};
  std::vector<Option> use_instead{};
  bool hidden = false;
  ValueSource value_source = ValueSource::kNone;
  std::function<std::vector<std::string>(Invocation&)> completion_handler{};

  // The group keys from the outermost inwards and the option's own key,
  // joined by "."; empty without a YAML key.
  std::string YAMLPath() const;

  // The JSON record (keys left out when empty; the value as its JSON).
  Result<Json> MarshalJSON() const;
  // Reads a JSON record into the fields; absent keys keep their contents,
  // unknown keys are ignored; "value" is decoded into the value variable.
  Error UnmarshalJSON(const Json& j);

  // Stores one YAML node into the value and marks the source "yaml" (also
  // when storing fails).
  Error SetFromYAMLNode(const yaml::Node& node);
};

struct EnvVar {
  std::string name{};
  std::string value{};
};

class Environ {
 public:
  Environ() = default;
  Environ(std::vector<EnvVar> vars) : vars_(std::move(vars)) {}  // NOLINT

  std::vector<std::string> ToOS() const;
  std::pair<std::string, bool> Lookup(std::string_view name) const;
  std::string Get(std::string_view name) const { return Lookup(name).first; }
  void Set(std::string_view name, std::string value);
  const std::vector<EnvVar>& vars() const { return vars_; }

 private:
  std::vector<EnvVar> vars_;
};

// Splits NAME=VALUE entries at the first "=", upper-cases the names, keeps
// the entries whose name starts with `prefix` (cut off), in order.
Environ ParseEnviron(const std::vector<std::string>& entries, std::string_view prefix);

// The prefix of the fallback environment variable of every option.
inline constexpr std::string_view kEnvFallbackPrefix = "ZAVIROVE_";

// True for options marked "secret" in their annotations.
bool IsSecret(const Option& o);
// An error that keeps `err` as its cause but prints no part of it, for
// values of secret options.
Error HideValue(const Error& err);

// Several errors as one, in the list form:
// "N errors occurred:\n\t* a\n\t* b\n\n" ("1 error occurred:" for one).
Error JoinList(const std::vector<Error>& errs);

class OptionSet {
 public:
  OptionSet() = default;
  OptionSet(std::vector<Option> opts) : opts_(std::move(opts)) {}  // NOLINT

  void Add(std::vector<Option> opts);
  void Add(Option opt) { opts_.push_back(std::move(opt)); }
  OptionSet Filter(const std::function<bool(const Option&)>& pred) const;
  Option* ByName(std::string_view name);
  Option* ByFlag(std::string_view flag);

  std::vector<Option>& options() { return opts_; }
  const std::vector<Option>& options() const { return opts_; }
  size_t size() const { return opts_.size(); }
  Option& operator[](size_t i) { return opts_[i]; }
  const Option& operator[](size_t i) const { return opts_[i]; }
  auto begin() { return opts_.begin(); }
  auto end() { return opts_.end(); }
  auto begin() const { return opts_.begin(); }
  auto end() const { return opts_.end(); }

  // A flag set with one flag per option that has a Flag. Fails when two
  // options give one flag name or one shorthand, or a shorthand is longer
  // than one character.
  Result<platform::flag::FlagSet> FlagSet() const;
  // Gives every option whose flag `fs` marked changed the source "flag".
  void MarkChangedFlags(const platform::flag::FlagSet& fs);

  // Reads the environment (with the ZAVIROVE_ fallback); an empty variable
  // counts as unset. All failures come back joined in the list form.
  Error ParseEnv(const Environ& env);
  // Spreads sources and defaults over the options that share one value.
  Error SetDefaults();

  // Reads the JSON array of option records a server sends.
  Error UnmarshalJSON(std::string_view text);

  // The commented YAML mapping of every option with a YAML key.
  Result<yaml::Node> MarshalYAML() const;
  // Fills the options that no source has set yet; every failure and every
  // unknown key comes back as one error, texts joined by line feeds.
  Error UnmarshalYAML(const yaml::Node& node);

 private:
  std::vector<Option> opts_;
};

// The path map of a mapping node: every dotted key path to its value node.
Result<std::map<std::string, const yaml::Node*>> MapYAMLNodes(const yaml::Node& node);
// The mapping at the end of `path` below `node`, created where missing (new
// keys carry `comment` as their head comment).
yaml::Node* DeepMapNode(yaml::Node* node, const std::vector<std::string>& path, const std::string& comment);

}  // namespace tolvan

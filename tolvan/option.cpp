/*
 * Stores settings from several sources into values that options point to but do not own, and
 * records in each option's value_source which source did it. The environment, flag and default
 * passes work on the same option list, and the default pass has to come last because it fills only
 * values that no earlier source has claimed. Options may share one value, in which case the
 * default pass gives them a common source. The environment and default passes collect their
 * failures and return them joined, while reading JSON stops at the first failure and keeps what it
 * has stored so far.
 */
#include "tolvan/option.h"

#include <algorithm>
#include <unordered_map>

#include "platform/base/format.h"
#include "platform/base/strings.h"

namespace tolvan {

using platform::Errorf;

std::string ValueSourceText(ValueSource s) {
  switch (s) {
    case ValueSource::kFlag: return "flag";
    case ValueSource::kEnv: return "env";
    case ValueSource::kYAML: return "yaml";
    case ValueSource::kDefault: return "default";
    case ValueSource::kNone: break;
  }
  return "";
}

// Tries each enumerator against ValueSourceText, so the spellings live in one place. The empty
// text is a valid input and gives kNone; only an unknown text gives nullopt.
std::optional<ValueSource> ParseValueSource(std::string_view text) {
  for (ValueSource s :
       {ValueSource::kNone, ValueSource::kFlag, ValueSource::kEnv, ValueSource::kYAML, ValueSource::kDefault}) {
    if (ValueSourceText(s) == text) return s;
  }
  return std::nullopt;
}

namespace {

// The rank of a source when options share a value: flag first, none last.
int Rank(ValueSource s) {
  // The enumerators can't be compared directly: kNone is the first of them and would sort ahead of
  // kFlag, but here it has to come last.
  switch (s) {
    case ValueSource::kFlag: return 0;
    case ValueSource::kEnv: return 1;
    case ValueSource::kYAML: return 2;
    case ValueSource::kDefault: return 3;
    case ValueSource::kNone: break;
  }
  return 4;
}

}  // namespace

// --- groups ------------------------------------------------------------------

std::vector<Group> Ancestry(const Group* g) {
  std::vector<Group> out;
  // The walk goes from the inner group outwards and the reverse turns it round: for TLS inside
  // Networking it collects TLS, Networking and returns Networking, TLS. A null pointer skips the
  // loop and gives an empty list.
  for (; g != nullptr; g = g->parent.get()) out.push_back(*g);
  std::reverse(out.begin(), out.end());
  return out;
}

std::string FullName(const Group* g) {
  std::vector<std::string> names;
  for (const Group& a : Ancestry(g)) names.push_back(a.name);
  return platform::Join(names, " / ");
}

// The tolvan:: qualifier is needed: inside the class the plain name would find the member itself,
// which takes no argument.
std::vector<Group> Group::Ancestry() const { return tolvan::Ancestry(this); }
std::string Group::FullName() const { return tolvan::FullName(this); }

// --- annotations -------------------------------------------------------------

Annotations Annotations::Mark(std::string key, std::string value) const {
  // Works on a copy, so the object it is called on stays as it was. A key that is already present
  // gets the new value.
  Annotations out = *this;
  out.m_[std::move(key)] = std::move(value);
  return out;
}

std::pair<std::string, bool> Annotations::Get(std::string_view key) const {
  // The map compares with std::less<>, which lets a string_view be looked up without building a
  // string first.
  auto it = m_.find(key);
  if (it == m_.end()) return {"", false};
  return {it->second, true};
}

// --- option --------------------------------------------------------------------

std::string Option::YAMLPath() const {
  if (yaml.empty()) return "";
  std::vector<std::string> parts;
  // An option without a group passes null here and gets no group parts, so its path is just its
  // own key.
  for (const Group& g : Ancestry(group.get())) parts.push_back(g.yaml);
  parts.push_back(yaml);
  return platform::Join(parts, ".");
}

namespace {

// Recurses through the parents, so the outermost group ends up as the most deeply nested "parent"
// object. Empty texts are left out.
Json GroupJSON(const Group& g) {
  Json j = Json::object();
  if (g.parent) j["parent"] = GroupJSON(*g.parent);
  if (!g.name.empty()) j["name"] = g.name;
  if (!g.yaml.empty()) j["yaml"] = g.yaml;
  if (!g.description.empty()) j["description"] = g.description;
  return j;
}

Result<std::shared_ptr<const Group>> GroupFromJSON(const Json& j) {
  // Null gives an empty pointer instead of an error. This ends the recursion for "parent": null
  // and lets "group": null clear an option's group.
  if (j.is_null()) return std::shared_ptr<const Group>();
  if (!j.is_object()) return Errorf("json: cannot unmarshal %s into value of type tolvan.Group", j.type_name());
  auto g = std::make_shared<Group>();
  for (auto [key, field] : {std::pair{"name", &g->name}, {"yaml", &g->yaml}, {"description", &g->description}}) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) continue;
    if (!it->is_string())
      return Errorf("json: cannot unmarshal %s into field Group.%s of type string", it->type_name(), key);
    *field = it->get<std::string>();
  }
  auto p = j.find("parent");
  if (p != j.end()) {
    ASSIGN_OR_RETURN(g->parent, GroupFromJSON(*p));
  }
  return std::shared_ptr<const Group>(std::move(g));
}

Error FieldType(const Json& j, std::string_view key, std::string_view want) {
  return Errorf("json: cannot unmarshal %s into field Option.%s of type %s", j.type_name(), key, want);
}

}  // namespace

Result<Json> Option::MarshalJSON() const {
  Json j = Json::object();
  // Leaves out empty texts. UnmarshalJSON keeps a field whose key is absent, so reading such a
  // record into an option that is already filled does not blank that field.
  auto text = [&](const char* key, const std::string& v) {
    if (!v.empty()) j[key] = v;
  };
  text("name", name);
  text("description", description);
  if (required) j["required"] = true;
  text("flag", flag);
  text("flag_shorthand", flag_shorthand);
  text("env", env);
  text("yaml", yaml);
  text("default", default_value);
  if (value != nullptr) {
    ASSIGN_OR_RETURN(Json v, ValueJSON(value));
    j["value"] = std::move(v);
  }
  if (!annotations.empty()) {
    Json a = Json::object();
    for (const auto& [k, v] : annotations.map()) a[k] = v;
    j["annotations"] = std::move(a);
  }
  if (group) j["group"] = GroupJSON(*group);
  if (!use_instead.empty()) {
    Json list = Json::array();
    for (const Option& o : use_instead) {
      // Each replacement option is written as a full record, including its own value and its own
      // use_instead list.
      ASSIGN_OR_RETURN(Json oj, o.MarshalJSON());
      list.push_back(std::move(oj));
    }
    j["use_instead"] = std::move(list);
  }
  if (hidden) j["hidden"] = true;
  text("value_source", ValueSourceText(value_source));
  return j;
}

Error Option::UnmarshalJSON(const Json& j) {
  // Gives a "value" key somewhere to go when the option has no variable. This happens before the
  // null check, so even a null record leaves the option with a non-null value.
  if (value == nullptr) value = DiscardValue();
  if (j.is_null()) return nullptr;
  if (!j.is_object()) return Errorf("json: cannot unmarshal %s into value of type tolvan.Option", j.type_name());
  // The first entry spells out std::pair because the element type of the list is deduced from it;
  // the other braces convert to that type. Fields are stored as they are reached, so a wrong type
  // in "env" returns with "name" and "flag" already changed.
  for (auto [key, field] : {std::pair{"name", &name},
                            {"description", &description},
                            {"flag", &flag},
                            {"flag_shorthand", &flag_shorthand},
                            {"env", &env},
                            {"yaml", &yaml},
                            {"default", &default_value}}) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) continue;
    if (!it->is_string()) return FieldType(*it, key, "string");
    *field = it->get<std::string>();
  }
  for (auto [key, field] : {std::pair{"required", &required}, {"hidden", &hidden}}) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) continue;
    if (!it->is_boolean()) return FieldType(*it, key, "bool");
    *field = it->get<bool>();
  }
  // The empty text is accepted and sets kNone, while null leaves the source as it was.
  if (auto it = j.find("value_source"); it != j.end() && !it->is_null()) {
    if (!it->is_string()) return FieldType(*it, "value_source", "tolvan.ValueSource");
    std::optional<ValueSource> s = ParseValueSource(it->get<std::string>());
    if (!s) return Errorf("json: unknown value source %q", it->get<std::string>());
    value_source = *s;
  }
  // The marks are replaced as a whole, not merged, and null clears them. They are built in a local
  // first, so an entry that is not a string leaves the old marks in place.
  if (auto it = j.find("annotations"); it != j.end()) {
    if (it->is_null()) {
      annotations = Annotations();
    } else {
      if (!it->is_object()) return FieldType(*it, "annotations", "tolvan.Annotations");
      Annotations a;
      for (const auto& [k, v] : it->items()) {
        if (!v.is_string()) return FieldType(v, "annotations", "string");
        a = a.Mark(k, v.get<std::string>());
      }
      annotations = std::move(a);
    }
  }
  if (auto it = j.find("group"); it != j.end()) {
    // An absent key keeps the group; null replaces it with an empty pointer.
    ASSIGN_OR_RETURN(group, GroupFromJSON(*it));
  }
  if (auto it = j.find("use_instead"); it != j.end()) {
    // Records replace the old list and are not appended to it. The clearing comes before the type
    // check, so the old list is gone even when the new one is rejected.
    use_instead.clear();
    if (!it->is_null()) {
      if (!it->is_array()) return FieldType(*it, "use_instead", "[]tolvan.Option");
      for (const Json& e : *it) {
        // The nested option starts without a variable, so its own UnmarshalJSON binds it to
        // DiscardValue.
        Option o;
        RETURN_IF_ERROR(o.UnmarshalJSON(e));
        use_instead.push_back(std::move(o));
      }
    }
  }
  // Comes last, so when the value is rejected the other fields have already been stored.
  if (auto it = j.find("value"); it != j.end()) {
    RETURN_IF_ERROR(SetValueJSON(value, *it));
  }
  return nullptr;
}

// --- environment -------------------------------------------------------------

std::vector<std::string> Environ::ToOS() const {
  std::vector<std::string> out;
  for (const EnvVar& v : vars_) out.push_back(v.name + "=" + v.value);
  return out;
}

std::pair<std::string, bool> Environ::Lookup(std::string_view name) const {
  for (const EnvVar& v : vars_) {
    if (v.name == name) return {v.value, true};
  }
  return {"", false};
}

void Environ::Set(std::string_view name, std::string value) {
  // Changes the first entry of that name in place, the same one Lookup finds, so a Get after Set
  // returns the new value. An unknown name goes to the end, which keeps the order of the others.
  for (EnvVar& v : vars_) {
    if (v.name == name) {
      v.value = std::move(value);
      return;
    }
  }
  vars_.push_back({std::string(name), std::move(value)});
}

Environ ParseEnviron(const std::vector<std::string>& entries, std::string_view prefix) {
  std::vector<EnvVar> out;
  for (const std::string& e : entries) {
    size_t eq = e.find('=');
    // Without "=" eq is npos, and substr then takes the whole entry as the name: "novalue" becomes
    // NOVALUE with an empty value. "PFX_C=x=y" is cut at the first "=" only and keeps "x=y".
    std::string name = platform::AsciiUpper(e.substr(0, eq));
    std::string value = eq == std::string::npos ? "" : e.substr(eq + 1);
    // rfind with position 0 is a prefix test, and an empty prefix matches each name. The name is
    // already upper-cased here, so a prefix with lower-case letters matches nothing.
    if (name.rfind(prefix, 0) != 0) continue;
    out.push_back({name.substr(prefix.size()), std::move(value)});
  }
  return Environ(std::move(out));
}

// --- secrets -------------------------------------------------------------------

bool IsSecret(const Option& o) { return o.annotations.IsSet("secret"); }

namespace {

// Keeps the cause for Is and As but never prints it: a parser's text may
// quote the value, and the value of a secret option must not be shown.
class HiddenValueError final : public platform::ErrorValue {
 public:
  explicit HiddenValueError(Error cause) : cause_(std::move(cause)) {}
  std::string Message() const override { return "invalid value (not shown: the option holds a secret)"; }
  std::vector<Error> Unwrap() const override { return {cause_}; }

 private:
  Error cause_;
};

}  // namespace

Error HideValue(const Error& err) {
  // A null error means success and has to stay null; wrapping it would turn success into a
  // failure.
  if (!err) return err;
  return platform::MakeError<HiddenValueError>(err);
}

// --- joined errors -------------------------------------------------------------

namespace {

// Built only by JoinList, which never passes an empty list, so the count in the message is at
// least 1. Unwrap returns every member, which lets a caller look for a cause in each of them.
class ListError final : public platform::ErrorValue {
 public:
  explicit ListError(std::vector<Error> errs) : errs_(std::move(errs)) {}
  std::string Message() const override {
    std::string out = errs_.size() == 1 ? "1 error occurred:\n"
                                        : platform::Sprintf("%d errors occurred:\n", errs_.size());
    for (size_t i = 0; i < errs_.size(); i++) {
      if (i > 0) out += "\n";
      out += "\t* " + errs_[i].Message();
    }
    return out + "\n\n";
  }
  std::vector<Error> Unwrap() const override { return errs_; }

 private:
  std::vector<Error> errs_;
};

}  // namespace

Error JoinList(const std::vector<Error>& errs) {
  // Null entries are dropped, so they are neither counted nor printed. If nothing remains the
  // result is null, and callers can return it directly as success.
  std::vector<Error> kept;
  for (const Error& e : errs) {
    if (e) kept.push_back(e);
  }
  if (kept.empty()) return nullptr;
  return platform::MakeError<ListError>(std::move(kept));
}

// --- option set ----------------------------------------------------------------

void OptionSet::Add(std::vector<Option> opts) {
  for (Option& o : opts) opts_.push_back(std::move(o));
}

OptionSet OptionSet::Filter(const std::function<bool(const Option&)>& pred) const {
  OptionSet out;
  for (const Option& o : opts_) {
    // The options are copied, but a copy still points to the same value, so storing through the
    // filtered set also changes what the original set sees.
    if (pred(o)) out.opts_.push_back(o);
  }
  return out;
}

Option* OptionSet::ByName(std::string_view name) {
  // The first of several options with one name wins. The pointer leads into opts_ and may dangle
  // once an option is added.
  for (Option& o : opts_) {
    if (o.name == name) return &o;
  }
  return nullptr;
}

Option* OptionSet::ByFlag(std::string_view flag) {
  // Without this check an empty name would match the first option that has no flag.
  if (flag.empty()) return nullptr;
  for (Option& o : opts_) {
    if (o.flag == flag) return &o;
  }
  return nullptr;
}

Result<platform::flag::FlagSet> OptionSet::FlagSet() const {
  platform::flag::FlagSet fs("");
  fs.SetInterspersed(true);
  fs.SetSortFlags(true);
  fs.SetUsage([] { std::fputs("tolvan: replace the flag set's usage function to print help text\n", stderr); });
  for (const Option& o : opts_) {
    if (o.flag.empty()) continue;
    platform::flag::Flag f;
    f.name = o.flag;
    f.shorthand = o.flag_shorthand;
    f.usage = o.description;
    // An option without a value still gets a working flag, whose argument is accepted and dropped.
    f.value = o.value != nullptr ? o.value : DiscardValue();
    // Some value types supply the text to store when the flag stands without an argument; Bool
    // supplies "true", which is what makes a bare "-v" work.
    if (auto* n = dynamic_cast<const NoOptDefValuer*>(f.value)) f.no_opt_def_value = n->NoOptDefValue();
    f.hidden = o.hidden;
    f.secret = IsSecret(o);
    RETURN_IF_ERROR(fs.AddFlag(std::move(f)));
  }
  return fs;
}

void OptionSet::MarkChangedFlags(const platform::flag::FlagSet& fs) {
  for (Option& o : opts_) {
    // Parsing has already stored the text, because the flags hold the same value pointers as the
    // options. Only the source is recorded here, and it replaces kEnv where the environment had
    // set the value before.
    if (!o.flag.empty() && fs.Changed(o.flag)) o.value_source = ValueSource::kFlag;
  }
}

Error OptionSet::ParseEnv(const Environ& env) {
  std::unordered_map<std::string, std::string> vars;
  for (const EnvVar& v : env.vars()) vars[v.name] = v.value;  // a later entry wins
  std::vector<Error> errs;
  for (Option& o : opts_) {
    if (o.env.empty()) continue;
    auto it = vars.find(o.env);
    // The prefixed name is tried only when the option's own variable is not in the environment at
    // all. For VORLA_NAME the second lookup is ZAVIROVE_VORLA_NAME.
    if (it == vars.end()) it = vars.find(std::string(kEnvFallbackPrefix) + o.env);
    if (it == vars.end() || it->second.empty()) continue;
    // Marked before Set runs, so a variable with a malformed text still counts as the source and a
    // default does not replace it later.
    o.value_source = ValueSource::kEnv;
    Value* v = o.value != nullptr ? o.value : DiscardValue();
    if (Error err = v->Set(it->second)) {
      errs.push_back(Errorf("parse %q: %w", o.name, IsSecret(o) ? HideValue(err) : err));
    }
  }
  return JoinList(errs);
}

namespace {

std::string GroupDebug(const Group* g) {
  if (g == nullptr) return "<nil>";
  return platform::Sprintf("{Parent:%s Name:%s YAML:%s Description:%s}",
                           g->parent ? "&" + GroupDebug(g->parent.get()) : std::string("<nil>"), g->name, g->yaml,
                           g->description);
}

// The option record printed with its field names.
std::string OptionDebug(const Option& o) {
  std::vector<std::string> ann;
  for (const auto& [k, v] : o.annotations.map()) ann.push_back(k + ":" + v);
  return platform::Sprintf(
      "{Name:%s Description:%s Required:%t Flag:%s FlagShorthand:%s Env:%s YAML:%s Default:%s "
      "Value:%s Annotations:map[%s] Group:%s UseInstead:[%d options] Hidden:%t ValueSource:%s}",
      o.name, o.description, o.required, o.flag, o.flag_shorthand, o.env, o.yaml, o.default_value,
      o.value ? o.value->String() : std::string("<nil>"), platform::Join(ann, " "),
      o.group ? "&" + GroupDebug(o.group.get()) : std::string("<nil>"), o.use_instead.size(), o.hidden,
      ValueSourceText(o.value_source));
}

}  // namespace

Error OptionSet::SetDefaults() {
  std::vector<Error> errs;
  // Bundles in the order their value first appears, so errors come in set order.
  std::vector<Value*> order;
  std::unordered_map<Value*, std::vector<Option*>> bundles;
  for (Option& o : opts_) {
    if (o.value == nullptr) {
      errs.push_back(Errorf("parse %q: no Value field set\nFull opt: %s", o.name, OptionDebug(o)));
      continue;
    }
    // try_emplace reports whether this value is new, and order keeps the sequence that the
    // unordered map would lose. The stored Option pointers stay valid because nothing is added to
    // opts_ in this method.
    auto [it, fresh] = bundles.try_emplace(o.value);
    if (fresh) order.push_back(o.value);
    it->second.push_back(&o);
  }
  for (Value* v : order) {
    std::vector<Option*>& b = bundles[v];
    // Puts the strongest source first and, within one source, options with a default ahead of
    // those without. The sort is stable, so equal options stay in set order, and that order
    // decides which default is chosen below.
    std::stable_sort(b.begin(), b.end(), [](const Option* x, const Option* y) {
      if (Rank(x->value_source) != Rank(y->value_source)) return Rank(x->value_source) < Rank(y->value_source);
      return !x->default_value.empty() && y->default_value.empty();
    });
    // The front has the best rank, so if it is kNone the whole bundle is unset. Otherwise its
    // source is copied to all and no default is stored: with "old" unset and "new" from a flag,
    // both end as kFlag.
    if (b.front()->value_source != ValueSource::kNone) {
      for (Option* o : b) o->value_source = b.front()->value_source;
      continue;
    }
    Option* chosen = nullptr;
    for (Option* o : b) {
      if (o->default_value.empty()) continue;
      // The first default is used and equal ones are accepted silently. With "a" on "old" and "b"
      // on "new", the conflict is reported under "new" and "a" is still stored.
      if (chosen == nullptr) {
        chosen = o;
      } else if (o->default_value != chosen->default_value) {
        errs.push_back(Errorf("parse %q: multiple defaults set for the same value: %q and %q (%q)", o->name,
                              o->default_value, chosen->default_value, chosen->name));
      }
    }
    // Without any default the value stays untouched and the sources stay kNone.
    if (chosen == nullptr) continue;
    if (Error err = v->Set(chosen->default_value)) {
      errs.push_back(Errorf("parse %q: %w", chosen->name, IsSecret(*chosen) ? HideValue(err) : err));
    }
    for (Option* o : b) o->value_source = ValueSource::kDefault;
  }
  return JoinList(errs);
}

// --- JSON reading ----------------------------------------------------------------

namespace {

void SkipSpace(std::string_view s, size_t& i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) i++;
}

// The end of the JSON value that starts at `i` (strings, nesting and
// scalars), or npos when the input ends first.
size_t ValueEnd(std::string_view s, size_t i) {
  // Finds only the extent of a value; whether the text is well formed is left to Json::parse.
  // Brackets are counted without matching their kinds, and those inside strings are ignored. For
  // {"a":[1]} the depth goes 1, 2, 1, 0 and the result is 9, one past the last brace.
  if (i >= s.size()) return std::string_view::npos;
  if (s[i] == '"' || s[i] == '{' || s[i] == '[') {
    int depth = 0;
    bool in_str = false;
    for (; i < s.size(); i++) {
      char c = s[i];
      if (in_str) {
        // Steps over the escaped character, so that \" does not end the string.
        if (c == '\\') i++;
        else if (c == '"') {
          in_str = false;
          if (depth == 0) return i + 1;
        }
      } else if (c == '"') {
        in_str = true;
      } else if (c == '{' || c == '[') {
        depth++;
      } else if (c == '}' || c == ']') {
        if (--depth == 0) return i + 1;
      }
    }
    return std::string_view::npos;
  }
  // A scalar ends at a delimiter, at a space or at the end of the input, so this branch never
  // returns npos. A comma at the start gives an empty token, which Json::parse then rejects.
  while (i < s.size() && s[i] != ',' && s[i] != ']' && s[i] != '}' && s[i] != ' ' && s[i] != '\n' && s[i] != '\t' &&
         s[i] != '\r') {
    i++;
  }
  return i;
}

// The token at `i` as a message shows it: delimiters as 'x', others quoted.
std::string TokenText(std::string_view s, size_t i) {
  // The caller has to make sure that i lies inside the text.
  char c = s[i];
  if (c == '{' || c == '}' || c == '[' || c == ']') return std::string("'") + c + "'";
  size_t end = ValueEnd(s, i);
  std::string_view tok = s.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
  // With these arguments a malformed token gives a discarded value instead of an exception; it is
  // then quoted as raw text. A proper string is decoded first, so that its own quotes are not
  // escaped a second time.
  Json j = Json::parse(tok, nullptr, false);
  if (j.is_string()) return platform::Quote(j.get<std::string>());
  return platform::Quote(tok);
}

Error EOFError() { return platform::New("EOF"); }

}  // namespace

Error OptionSet::UnmarshalJSON(std::string_view s) {
  size_t i = 0;
  SkipSpace(s, i);
  if (i >= s.size()) return Errorf("read array open bracket: %w", EOFError());
  if (s[i] != '[') return Errorf("expected array open bracket, got %s", TokenText(s, i));
  i++;
  for (int n = 0;; n++) {
    SkipSpace(s, i);
    if (n > 0 && i < s.size() && s[i] == ',') {
      i++;
      SkipSpace(s, i);
    }
    // A closing brace also ends the loop, so that the check below can report it as the wrong
    // bracket.
    if (i >= s.size() || s[i] == ']' || s[i] == '}') break;
    size_t end = ValueEnd(s, i);
    if (end == std::string_view::npos) return Errorf("decode %d option: %w", n, platform::New("unexpected EOF"));
    Json elem = Json::parse(s.substr(i, end - i), nullptr, false);
    if (elem.is_discarded()) {
      return Errorf("decode %d option: %w", n, platform::New("invalid JSON in option record"));
    }
    i = end;
    // Holds the "value" part until the name has shown which option it belongs to. decoded.value
    // points to this local, so both paths below have to replace the pointer before the record is
    // stored in opts_.
    JSONValue raw;
    Option decoded;
    decoded.value = &raw;
    if (Error err = decoded.UnmarshalJSON(elem)) return Errorf("decode %d option: %w", n, err);
    Option* existing = ByName(decoded.name);
    if (existing == nullptr) {
      // An unknown name is added with its description and other fields, but its value has no
      // variable to go to.
      decoded.value = DiscardValue();
      opts_.push_back(std::move(decoded));
      continue;
    }
    // A missing or null "value" leaves the variable with its present contents.
    if (raw.Raw() && !raw.Raw()->is_null()) {
      // Runs before the record is replaced, so after a failure the existing option keeps its old
      // fields.
      if (Error err = SetValueJSON(existing->value, *raw.Raw())) {
        return Errorf("decode option %q value: %w", decoded.name, err);
      }
    }
    // The variable stays bound while the other fields are taken from the record, including those
    // the record leaves empty.
    decoded.value = existing->value;
    *existing = std::move(decoded);
  }
  if (i >= s.size()) return Errorf("read array close bracket: %w", EOFError());
  if (s[i] != ']') return Errorf("expected array close bracket, got %s", TokenText(s, i));
  return nullptr;
}

}  // namespace tolvan

// The typed values of options: each holds one setting, takes it from text
// (Set), gives it back as text (String) and names its kind (Type). Most also
// have a YAML form and a JSON form. A value is the variable itself (usually a
// field of a settings record); options and flag sets only refer to it.
//
// Optional capabilities are separate interfaces, found with dynamic_cast:
// NoOptDefValuer, SliceValue, YAMLMarshaler/YAMLUnmarshaler,
// JSONMarshaler/JSONUnmarshaler and Unwrapper (validators only). Reading a
// value from YAML or JSON applies the same checks as Set does for the same
// text: a bad pattern, choice or validator result in a file is an error.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/duration.h"
#include "platform/base/format.h"
#include "platform/base/result.h"
#include "platform/base/uuid.h"
#include "platform/flag/flag.h"
#include "platform/http/url.h"
#include "platform/yaml/yaml.h"

namespace re2 {
class RE2;
}

namespace tolvan {

using platform::Error;
using platform::Result;
using Json = nlohmann::json;
namespace yaml = platform::yaml;

// The value interface: Set, String, Type.
using Value = platform::flag::Value;

// The text a flag given without a value takes ("true" for booleans; the
// empty text means that the flag needs a value).
class NoOptDefValuer {
 public:
  virtual ~NoOptDefValuer() = default;
  virtual std::string NoOptDefValue() const = 0;
};

// Lists: completion offers their flags even when they are already set.
class SliceValue {
 public:
  virtual ~SliceValue() = default;
  virtual Error Append(std::string_view text) = 0;
  virtual Error Replace(const std::vector<std::string>& items) = 0;
  virtual std::vector<std::string> GetSlice() const = 0;
};

class YAMLMarshaler {
 public:
  virtual ~YAMLMarshaler() = default;
  virtual Result<yaml::Node> MarshalYAML() const = 0;
};

class YAMLUnmarshaler {
 public:
  virtual ~YAMLUnmarshaler() = default;
  virtual Error UnmarshalYAML(const yaml::Node& node) = 0;
};

class JSONMarshaler {
 public:
  virtual ~JSONMarshaler() = default;
  virtual Result<Json> MarshalJSON() const = 0;
};

class JSONUnmarshaler {
 public:
  virtual ~JSONUnmarshaler() = default;
  virtual Error UnmarshalJSON(const Json& j) = 0;
};

// Validators give the value they wrap.
class Unwrapper {
 public:
  virtual ~Unwrapper() = default;
  virtual Value* Underlying() const = 0;
};

// Values written and read by the generic rules: the plain data they hold.
class PlainData {
 public:
  virtual ~PlainData() = default;
  virtual yaml::Node PlainYAML() const = 0;
  virtual Json PlainJSON() const = 0;
  virtual Error FromPlainJSON(const Json& j) = 0;
};

// The JSON of a value: its own writing, else the plain JSON of what it holds
// (a value of another library: its String text).
Result<Json> ValueJSON(const Value* v);
// Reads JSON into a value: its own reading, else the plain JSON.
Error SetValueJSON(Value* v, const Json& j);
// The YAML node of a value by the generic rules (validators give their
// wrapped value's node).
Result<yaml::Node> ValueYAML(const Value* v);
// Stores a YAML node into a value: its own reading, else by the node's kind
// (a scalar through Set, an empty sequence as Set(""), a sequence of scalars
// into a list, a mapping refused).
Error SetValueYAML(Value* v, const yaml::Node& node);

class Int64 final : public Value, public PlainData {
 public:
  Int64() = default;
  explicit Int64(int64_t v) : v_(v) {}
  Error Set(std::string_view text) override;
  std::string String() const override;
  std::string Type() const override { return "int"; }
  int64_t Value() const { return v_; }
  yaml::Node PlainYAML() const override;
  Json PlainJSON() const override { return v_; }
  Error FromPlainJSON(const Json& j) override;

 private:
  int64_t v_ = 0;
};

class Bool final : public Value, public NoOptDefValuer, public PlainData {
 public:
  Bool() = default;
  explicit Bool(bool v) : v_(v) {}
  Error Set(std::string_view text) override;
  std::string String() const override { return v_ ? "true" : "false"; }
  std::string Type() const override { return "bool"; }
  std::string NoOptDefValue() const override { return "true"; }
  bool Value() const { return v_; }
  yaml::Node PlainYAML() const override { return yaml::Node::Scalar(String(), "!!bool"); }
  Json PlainJSON() const override { return v_; }
  Error FromPlainJSON(const Json& j) override;

 private:
  bool v_ = false;
};

// A text. (Named StringValue: a C++ class cannot have a member named after
// itself, and String() is the interface's text form.)
class StringValue final : public Value, public NoOptDefValuer, public PlainData {
 public:
  StringValue() = default;
  explicit StringValue(std::string v) : v_(std::move(v)) {}
  Error Set(std::string_view text) override {
    v_ = std::string(text);
    return nullptr;
  }
  std::string String() const override { return v_; }
  std::string Type() const override { return "string"; }
  std::string NoOptDefValue() const override { return ""; }
  const std::string& Value() const { return v_; }
  yaml::Node PlainYAML() const override { return yaml::Node::Scalar(v_); }
  Json PlainJSON() const override { return v_; }
  Error FromPlainJSON(const Json& j) override;

 private:
  std::string v_;
};

class StringArray final : public Value, public SliceValue, public PlainData {
 public:
  StringArray() = default;
  explicit StringArray(std::vector<std::string> v) : v_(std::move(v)) {}
  // The empty text empties the list; any other is one CSV record whose
  // fields are appended.
  Error Set(std::string_view text) override;
  // The list as one CSV record, ending in a line feed.
  std::string String() const override;
  std::string Type() const override { return "string-array"; }
  Error Append(std::string_view text) override;
  Error Replace(const std::vector<std::string>& items) override;
  std::vector<std::string> GetSlice() const override { return v_; }
  const std::vector<std::string>& Value() const { return v_; }
  yaml::Node PlainYAML() const override;
  Json PlainJSON() const override;
  Error FromPlainJSON(const Json& j) override;

 private:
  std::vector<std::string> v_;
};

// A count of nanoseconds in the duration text form ("1h30m0s").
class Duration final : public Value, public YAMLMarshaler, public YAMLUnmarshaler, public PlainData {
 public:
  Duration() = default;
  explicit Duration(int64_t ns) : v_(ns) {}
  Error Set(std::string_view text) override;
  std::string String() const override { return platform::FormatDuration(v_); }
  std::string Type() const override { return "duration"; }
  int64_t Value() const { return v_; }
  Result<yaml::Node> MarshalYAML() const override { return yaml::Node::Scalar(String()); }
  Error UnmarshalYAML(const yaml::Node& node) override;
  yaml::Node PlainYAML() const override { return yaml::Node::Scalar(String()); }
  Json PlainJSON() const override { return v_; }
  Error FromPlainJSON(const Json& j) override;

 private:
  int64_t v_ = 0;
};

class URL final : public Value,
                  public YAMLMarshaler,
                  public YAMLUnmarshaler,
                  public JSONMarshaler,
                  public JSONUnmarshaler {
 public:
  URL() = default;
  explicit URL(platform::http::URL u) : u_(std::move(u)) {}
  // Parses a URL reference; on failure the value is unchanged.
  Error Set(std::string_view text) override;
  std::string String() const override { return u_.String(); }
  std::string Type() const override { return "url"; }
  const platform::http::URL& Value() const { return u_; }
  Result<yaml::Node> MarshalYAML() const override { return yaml::Node::Scalar(String()); }
  Error UnmarshalYAML(const yaml::Node& node) override;
  Result<Json> MarshalJSON() const override { return Json(String()); }
  Error UnmarshalJSON(const Json& j) override;

 private:
  platform::http::URL u_;
};

class HostPort final : public Value,
                       public YAMLMarshaler,
                       public YAMLUnmarshaler,
                       public JSONMarshaler,
                       public JSONUnmarshaler {
 public:
  HostPort() = default;
  HostPort(std::string host, std::string port) : host(std::move(host)), port(std::move(port)) {}
  // "must not be empty" for the empty text (value unchanged); otherwise the
  // split's parts are stored even when the split fails (both empty then).
  Error Set(std::string_view text) override;
  std::string String() const override;
  std::string Type() const override { return "host:port"; }
  Result<yaml::Node> MarshalYAML() const override { return yaml::Node::Scalar(String()); }
  Error UnmarshalYAML(const yaml::Node& node) override;
  Result<Json> MarshalJSON() const override { return Json(String()); }
  // The empty JSON string empties both parts; any other goes through Set.
  Error UnmarshalJSON(const Json& j) override;

  std::string host;
  std::string port;
};

// A choice among fixed texts, stored in a text variable that it refers to.
class Enum final : public Value, public YAMLMarshaler, public YAMLUnmarshaler, public PlainData {
 public:
  Enum(std::string* value, std::vector<std::string> choices) : value_(value), choices_(std::move(choices)) {}
  // Accepts a text that equals a choice ignoring case and stores it as
  // given; else "invalid choice: %s, should be one of %v", value unchanged.
  Error Set(std::string_view text) override;
  std::string String() const override { return *value_; }
  std::string Type() const override;
  const std::vector<std::string>& Choices() const { return choices_; }
  std::string* Target() const { return value_; }
  Result<yaml::Node> MarshalYAML() const override { return yaml::Node::Scalar(*value_); }
  Error UnmarshalYAML(const yaml::Node& node) override;
  yaml::Node PlainYAML() const override { return yaml::Node::Scalar(*value_); }
  // {"Choices": [...], "Value": "..."}; reading checks the value's choice.
  Json PlainJSON() const override;
  Error FromPlainJSON(const Json& j) override;

 private:
  std::string* value_;
  std::vector<std::string> choices_;
};

Enum EnumOf(std::string* value, std::vector<std::string> choices);

// Choices over a list variable (help pages and completion know it).
class EnumArray final : public Value, public SliceValue {
 public:
  EnumArray(std::vector<std::string>* value, std::vector<std::string> choices)
      : value_(value), choices_(std::move(choices)) {}
  // Each field of the CSV text must be a choice; all are appended or none.
  Error Set(std::string_view text) override;
  std::string String() const override;
  std::string Type() const override;
  Error Append(std::string_view text) override;
  Error Replace(const std::vector<std::string>& items) override;
  std::vector<std::string> GetSlice() const override { return *value_; }
  const std::vector<std::string>& Choices() const { return choices_; }

 private:
  Error Check(std::string_view text) const;
  std::vector<std::string>* value_;
  std::vector<std::string> choices_;
};

class Regexp final : public Value,
                     public YAMLMarshaler,
                     public YAMLUnmarshaler,
                     public JSONMarshaler,
                     public JSONUnmarshaler {
 public:
  Regexp();
  ~Regexp() override;
  Regexp(const Regexp&);
  Regexp& operator=(const Regexp&);
  // Compiles the text; "invalid regex expression: %w" leaves the value.
  Error Set(std::string_view text) override;
  std::string String() const override { return src_; }
  std::string Type() const override { return "regexp"; }
  // The compiled expression; null for a value never set.
  const re2::RE2* Value() const { return re_.get(); }
  Result<yaml::Node> MarshalYAML() const override { return yaml::Node::Scalar(src_); }
  Error UnmarshalYAML(const yaml::Node& node) override;
  Result<Json> MarshalJSON() const override { return Json(src_); }
  Error UnmarshalJSON(const Json& j) override;

 private:
  std::shared_ptr<const re2::RE2> re_;
  std::string src_;
};

// The path of a YAML file of settings.
class YAMLConfigPath final : public Value, public PlainData {
 public:
  Error Set(std::string_view text) override {
    v_ = std::string(text);
    return nullptr;
  }
  std::string String() const override { return v_; }
  std::string Type() const override { return "yaml-config-path"; }
  const std::string& Value() const { return v_; }
  yaml::Node PlainYAML() const override { return yaml::Node::Scalar(v_); }
  Json PlainJSON() const override { return v_; }
  Error FromPlainJSON(const Json& j) override;

 private:
  std::string v_;
};

// The shared value that accepts everything and keeps nothing.
Value* DiscardValue();

// Holds the raw JSON of one value; Set always fails.
class JSONValue final : public Value, public JSONUnmarshaler, public JSONMarshaler {
 public:
  Error Set(std::string_view) override { return platform::New("json value is read-only"); }
  std::string String() const override { return ""; }
  std::string Type() const override { return "json"; }
  Error UnmarshalJSON(const Json& j) override {
    raw_ = j;
    return nullptr;
  }
  Result<Json> MarshalJSON() const override { return raw_.value_or(Json()); }
  const std::optional<Json>& Raw() const { return raw_; }

 private:
  std::optional<Json> raw_;
};

// ---------------------------------------------------------------------------
// Structured values: the codec of a held type T names it and converts it to
// and from YAML nodes and JSON. Codecs exist for texts, UUIDs, integers and
// booleans, lists and text-keyed maps of those; record types add their own
// specialisation of StructCodec.

template <class T, class = void>
struct StructCodec;

namespace detail {
Error YAMLTypeError(const yaml::Node& n, std::string_view into);
Error JSONTypeError(const Json& j, std::string_view into);
}  // namespace detail

template <>
struct StructCodec<std::string> {
  static std::string Name() { return "string"; }
  static Result<yaml::Node> ToYAML(const std::string& v) { return yaml::Node::Scalar(v); }
  static Error FromYAML(const yaml::Node& n, std::string* out) {
    if (n.kind != yaml::Kind::kScalar) return detail::YAMLTypeError(n, Name());
    *out = n.IsNull() ? std::string() : n.value;
    return nullptr;
  }
  static Json ToJSON(const std::string& v) { return v; }
  static Error FromJSON(const Json& j, std::string* out) {
    if (j.is_null()) return nullptr;
    if (!j.is_string()) return detail::JSONTypeError(j, Name());
    *out = j.get<std::string>();
    return nullptr;
  }
};

template <>
struct StructCodec<platform::UUID> {
  static std::string Name() { return "UUID"; }
  static Result<yaml::Node> ToYAML(const platform::UUID& v) { return yaml::Node::Scalar(v.String()); }
  static Error FromYAML(const yaml::Node& n, platform::UUID* out);
  static Json ToJSON(const platform::UUID& v) { return v.String(); }
  static Error FromJSON(const Json& j, platform::UUID* out);
};

template <>
struct StructCodec<int64_t> {
  static std::string Name() { return "int64"; }
  static Result<yaml::Node> ToYAML(const int64_t& v) { return yaml::Node::Scalar(std::to_string(v), "!!int"); }
  static Error FromYAML(const yaml::Node& n, int64_t* out);
  static Json ToJSON(const int64_t& v) { return v; }
  static Error FromJSON(const Json& j, int64_t* out);
};

template <>
struct StructCodec<bool> {
  static std::string Name() { return "bool"; }
  static Result<yaml::Node> ToYAML(const bool& v) { return yaml::Node::Scalar(v ? "true" : "false", "!!bool"); }
  static Error FromYAML(const yaml::Node& n, bool* out);
  static Json ToJSON(const bool& v) { return v; }
  static Error FromJSON(const Json& j, bool* out);
};

template <class E>
struct StructCodec<std::vector<E>> {
  static constexpr bool kIsList = true;
  static std::string Name() { return "[]" + StructCodec<E>::Name(); }
  static Result<yaml::Node> ToYAML(const std::vector<E>& v) {
    yaml::Node seq = yaml::Node::Sequence();
    if (v.empty()) seq.style = yaml::Style::kFlow;
    for (const E& e : v) {
      ASSIGN_OR_RETURN(yaml::Node item, StructCodec<E>::ToYAML(e));
      seq.children.push_back(std::move(item));
    }
    return seq;
  }
  // A list is replaced as a whole.
  static Error FromYAML(const yaml::Node& n, std::vector<E>* out) {
    if (n.IsNull()) {
      out->clear();
      return nullptr;
    }
    if (n.kind != yaml::Kind::kSequence) return detail::YAMLTypeError(n, Name());
    std::vector<E> items;
    for (const yaml::Node& c : n.children) {
      E e{};
      RETURN_IF_ERROR(StructCodec<E>::FromYAML(c, &e));
      items.push_back(std::move(e));
    }
    *out = std::move(items);
    return nullptr;
  }
  static Json ToJSON(const std::vector<E>& v) {
    if (v.empty()) return nullptr;
    Json a = Json::array();
    for (const E& e : v) a.push_back(StructCodec<E>::ToJSON(e));
    return a;
  }
  static Error FromJSON(const Json& j, std::vector<E>* out) {
    if (j.is_null()) {
      out->clear();
      return nullptr;
    }
    if (!j.is_array()) return detail::JSONTypeError(j, Name());
    std::vector<E> items;
    for (const Json& c : j) {
      E e{};
      RETURN_IF_ERROR(StructCodec<E>::FromJSON(c, &e));
      items.push_back(std::move(e));
    }
    *out = std::move(items);
    return nullptr;
  }
};

template <class E>
struct StructCodec<std::map<std::string, E>> {
  static constexpr bool kIsList = false;
  static std::string Name() { return "map[string]" + StructCodec<E>::Name(); }
  static Result<yaml::Node> ToYAML(const std::map<std::string, E>& v) {
    yaml::Node m = yaml::Node::Mapping();
    for (const auto& [k, e] : v) {
      m.children.push_back(yaml::Node::Scalar(k));
      ASSIGN_OR_RETURN(yaml::Node item, StructCodec<E>::ToYAML(e));
      m.children.push_back(std::move(item));
    }
    return m;
  }
  // A map keeps its entries and takes the node's keys.
  static Error FromYAML(const yaml::Node& n, std::map<std::string, E>* out) {
    if (n.IsNull()) {
      out->clear();
      return nullptr;
    }
    if (n.kind != yaml::Kind::kMapping) return detail::YAMLTypeError(n, Name());
    for (size_t i = 0; i + 1 < n.children.size(); i += 2) {
      std::string key;
      RETURN_IF_ERROR(StructCodec<std::string>::FromYAML(n.children[i], &key));
      E e{};
      RETURN_IF_ERROR(StructCodec<E>::FromYAML(n.children[i + 1], &e));
      (*out)[key] = std::move(e);
    }
    return nullptr;
  }
  static Json ToJSON(const std::map<std::string, E>& v) {
    if (v.empty()) return nullptr;
    Json o = Json::object();
    for (const auto& [k, e] : v) o[k] = StructCodec<E>::ToJSON(e);
    return o;
  }
  static Error FromJSON(const Json& j, std::map<std::string, E>* out) {
    if (j.is_null()) {
      out->clear();
      return nullptr;
    }
    if (!j.is_object()) return detail::JSONTypeError(j, Name());
    for (const auto& [k, c] : j.items()) {
      E e{};
      RETURN_IF_ERROR(StructCodec<E>::FromJSON(c, &e));
      (*out)[k] = std::move(e);
    }
    return nullptr;
  }
};

namespace detail {
template <class C, class = void>
struct IsListCodec : std::false_type {};
template <class C>
struct IsListCodec<C, std::void_t<decltype(C::kIsList)>> : std::bool_constant<C::kIsList> {};
}  // namespace detail

// One value of a structured type, read from and written as YAML text.
template <class T>
class Struct final : public Value,
                     public YAMLMarshaler,
                     public YAMLUnmarshaler,
                     public JSONMarshaler,
                     public JSONUnmarshaler {
  using Codec = StructCodec<T>;

 public:
  Struct() = default;
  explicit Struct(T v) : value(std::move(v)) {}

  // Reads the text as a YAML document into the held value (unknown record
  // keys are ignored; maps merge, lists are replaced).
  Error Set(std::string_view text) override {
    ASSIGN_OR_RETURN(yaml::Node doc, yaml::Parse(text));
    if (doc.children.empty()) return nullptr;
    return Codec::FromYAML(doc.children.front(), &value);
  }
  std::string String() const override {
    Result<yaml::Node> n = Codec::ToYAML(value);
    if (!n) return "decode failed: " + n.error().Message();
    return yaml::Emit(*n);
  }
  std::string Type() const override { return "struct[" + Codec::Name() + "]"; }
  Result<yaml::Node> MarshalYAML() const override { return Codec::ToYAML(value); }
  Error UnmarshalYAML(const yaml::Node& node) override {
    if constexpr (detail::IsListCodec<Codec>::value) {
      if ((node.kind == yaml::Kind::kScalar || node.kind == yaml::Kind::kSequence) && node.children.empty()) {
        value = T{};
        return nullptr;
      }
    }
    return Codec::FromYAML(node, &value);
  }
  Result<Json> MarshalJSON() const override { return Codec::ToJSON(value); }
  Error UnmarshalJSON(const Json& j) override { return Codec::FromJSON(j, &value); }

  T value{};
};

// A value with a check that runs after each store. The check also runs
// after YAML and JSON reading, so a file cannot hold what a flag may not.
template <class V>
class Validator final : public Value,
                        public YAMLMarshaler,
                        public YAMLUnmarshaler,
                        public JSONMarshaler,
                        public JSONUnmarshaler,
                        public Unwrapper {
 public:
  using Check = std::function<Error(V*)>;
  Validator(V* value, Check check) : value_(value), check_(std::move(check)) {}

  // Stores through the wrapped value, then checks what it now holds; a
  // failed check does not undo the store.
  Error Set(std::string_view text) override {
    RETURN_IF_ERROR(value_->Set(text));
    return RunCheck();
  }
  std::string String() const override { return value_->String(); }
  std::string Type() const override { return value_->Type(); }
  Value* Underlying() const override { return value_; }
  V* Wrapped() const { return value_; }

  Result<yaml::Node> MarshalYAML() const override {
    if (auto* m = dynamic_cast<const YAMLMarshaler*>(static_cast<const Value*>(value_))) return m->MarshalYAML();
    return ValueYAML(value_);
  }
  Error UnmarshalYAML(const yaml::Node& node) override {
    RETURN_IF_ERROR(SetValueYAML(value_, node));
    return RunCheck();
  }
  Result<Json> MarshalJSON() const override { return ValueJSON(value_); }
  Error UnmarshalJSON(const Json& j) override {
    RETURN_IF_ERROR(SetValueJSON(value_, j));
    return RunCheck();
  }

 private:
  Error RunCheck() { return check_ ? check_(value_) : Error(); }
  V* value_;
  Check check_;
};

template <class V>
Validator<V> Validate(V* value, typename Validator<V>::Check check) {
  return Validator<V>(value, std::move(check));
}

}  // namespace tolvan

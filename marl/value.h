// The value of a log field: a value of any type, captured when the field is
// made so that it can be rendered later (as JSON by Map::MarshalJSON, or as
// text by a sink).
//
// What a Value becomes, by the C++ type it is made from:
//   nullptr, std::nullopt, a null pointer          null
//   bool, integers, floating point                  bool / int / uint / double
//   anything convertible to std::string_view        string
//   platform::Error                                 error (a null Error is null)
//   marl::Map                                       nested map
//   nlohmann::json                                  JSON
//   std::chrono durations and system_clock times    their text ("1.5s"; RFC 3339, UTC)
//   pointers, smart pointers, std::optional         the value pointed to
//   maps with string or integer keys                dict (string-keyed map)
//   other ranges (vector, array, list, set...)      list
//   anything else                                   object (see below)
// An object keeps a copy of the value and asks it, when rendered, for its
// own JSON form (a member `platform::Result<nlohmann::json> MarshalJSON() const`),
// its record JSON (a nlohmann `to_json`), its text form (a member
// `std::string String() const`) and its "%+v" print. Functions, complex
// numbers and platform::Channel are objects of their own categories.
#pragma once

#include <chrono>
#include <complex>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/chan.h"
#include "platform/base/errors.h"
#include "platform/base/format.h"
#include "platform/base/result.h"

namespace marl {

class Map;
struct Field;
class Value;

// Implemented by error values (platform::ErrorValue subclasses) that have a
// JSON form of their own; an Error whose value implements it renders as that
// JSON rather than as its chain or message.
class JSONMarshaler {
 public:
  virtual ~JSONMarshaler() = default;
  virtual platform::Result<nlohmann::json> MarshalJSON() const = 0;
};

// The type-erased view of a value of a type the other kinds do not cover.
class Object {
 public:
  enum class Category { kRecord, kFunc, kChan, kComplex };
  virtual ~Object() = default;
  virtual Category category() const { return Category::kRecord; }
  // The value's own JSON form, when it has one.
  virtual std::optional<platform::Result<nlohmann::json>> OwnJSON() const { return std::nullopt; }
  // The record's JSON through nlohmann's to_json, when it has one.
  virtual std::optional<platform::Result<nlohmann::json>> RecordJSON() const { return std::nullopt; }
  // The value's text form, when it has one.
  virtual std::optional<std::string> Text() const { return std::nullopt; }
  // The "%+v" print of the value.
  virtual std::string Debug() const = 0;
};

namespace value_detail {

template <class T, class = void>
struct HasMarshalJSON : std::false_type {};
template <class T>
struct HasMarshalJSON<T,
                      std::void_t<decltype(platform::Result<nlohmann::json>(std::declval<const T&>().MarshalJSON()))>>
    : std::true_type {};

template <class T, class = void>
struct HasString : std::false_type {};
template <class T>
struct HasString<T, std::void_t<decltype(std::string(std::declval<const T&>().String()))>> : std::true_type {};

template <class T, class = void>
struct IsRange : std::false_type {};
template <class T>
struct IsRange<
    T, std::void_t<decltype(std::begin(std::declval<const T&>())), decltype(std::end(std::declval<const T&>()))>>
    : std::true_type {};

template <class T, class = void>
struct IsMapLike : std::false_type {};
template <class T>
struct IsMapLike<T, std::void_t<typename T::key_type, typename T::mapped_type>> : IsRange<T> {};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsSmartPointer : std::false_type {};
template <class T>
struct IsSmartPointer<std::shared_ptr<T>> : std::true_type {};
template <class T, class D>
struct IsSmartPointer<std::unique_ptr<T, D>> : std::true_type {};

template <class T>
struct IsComplex : std::false_type {};
template <class T>
struct IsComplex<std::complex<T>> : std::true_type {};

template <class T>
struct IsChannel : std::false_type {};
template <class T>
struct IsChannel<platform::Channel<T>> : std::true_type {};

template <class T>
struct IsDuration : std::false_type {};
template <class R, class P>
struct IsDuration<std::chrono::duration<R, P>> : std::true_type {};

template <class T>
struct IsSystemTime : std::false_type {};
template <class D>
struct IsSystemTime<std::chrono::time_point<std::chrono::system_clock, D>> : std::true_type {};

template <class T>
struct IsStdFunction : std::false_type {};
template <class T>
struct IsStdFunction<std::function<T>> : std::true_type {};

template <class T, class = void>
struct HasCallOperator : std::false_type {};
template <class T>
struct HasCallOperator<T, std::void_t<decltype(&T::operator())>> : std::true_type {};

template <class T>
constexpr bool kIsFunc = IsStdFunction<T>::value || HasCallOperator<T>::value || std::is_function_v<T> ||
                         (std::is_pointer_v<T> && std::is_function_v<std::remove_pointer_t<T>>);

template <class T>
constexpr bool kHasRecordJSON = !std::is_same_v<T, nlohmann::json> &&
                                std::is_constructible_v<nlohmann::json, const T&> && !kIsFunc<T> &&
                                !IsComplex<T>::value;

template <class T>
class ObjectOf final : public Object {
 public:
  explicit ObjectOf(const T& v) : v_(v) {}
  Category category() const override {
    if constexpr (kIsFunc<T>) return Category::kFunc;
    if constexpr (IsChannel<T>::value) return Category::kChan;
    if constexpr (IsComplex<T>::value) return Category::kComplex;
    return Category::kRecord;
  }
  std::optional<platform::Result<nlohmann::json>> OwnJSON() const override {
    if constexpr (HasMarshalJSON<T>::value) {
      return platform::Result<nlohmann::json>(v_.MarshalJSON());
    } else {
      return std::nullopt;
    }
  }
  std::optional<platform::Result<nlohmann::json>> RecordJSON() const override {
    if constexpr (kHasRecordJSON<T>) {
      // to_json is user code and may throw; exceptions stay inside here.
      try {
        return platform::Result<nlohmann::json>(nlohmann::json(v_));
      } catch (const std::exception& e) {
        return platform::Result<nlohmann::json>(platform::New(e.what()));
      }
    } else {
      return std::nullopt;
    }
  }
  std::optional<std::string> Text() const override {
    if constexpr (HasString<T>::value) {
      return std::string(v_.String());
    } else {
      return std::nullopt;
    }
  }
  std::string Debug() const override {
    if constexpr (IsComplex<T>::value) {
      return platform::Sprintf("(%v%+vi)", v_.real(), v_.imag());
    } else if constexpr (kIsFunc<T>) {
      return "{" + platform::TypeNameOf<T>() + "}";
    } else {
      return platform::Sprintf("%+v", v_);
    }
  }

 private:
  const T v_;
};

// A value that cannot be copied keeps only what rendering needs.
class SnapshotObject final : public Object {
 public:
  SnapshotObject(Category c, std::optional<std::string> text, std::string debug)
      : c_(c), text_(std::move(text)), debug_(std::move(debug)) {}
  Category category() const override { return c_; }
  std::optional<std::string> Text() const override { return text_; }
  std::string Debug() const override { return debug_; }

 private:
  const Category c_;
  const std::optional<std::string> text_;
  const std::string debug_;
};

}  // namespace value_detail

// A duration as text, in the style "1h2m3.5s", "1.5ms", "0s".
std::string DurationString(std::chrono::nanoseconds d);
// A point in time as RFC 3339 text in UTC with up to nine fractional digits.
std::string TimeString(std::chrono::system_clock::time_point t);

class Value {
 public:
  enum class Kind { kNull, kBool, kInt, kUint, kDouble, kString, kError, kList, kMap, kDict, kJSON, kObject };
  using List = std::vector<Value>;
  // Keys in the order given; the JSON encoder sorts them.
  struct Dict {
    std::vector<std::pair<std::string, Value>> entries;
    // A key type that has no JSON form (neither text nor integer).
    bool bad_key = false;
  };

  Value() : type_("<nil>") {}
  Value(std::nullptr_t) : Value() {}  // NOLINT
  Value(const Map& m);                // NOLINT
  Value(const Field& f);              // NOLINT

  // Everything else, classified as the header comment says.
  template <class T,
            std::enable_if_t<!std::is_same_v<std::decay_t<T>, Value> && !std::is_same_v<std::decay_t<T>, Map> &&
                                 !std::is_same_v<std::decay_t<T>, Field>,
                             int> = 0>
  Value(const T& v) {  // NOLINT: implicit by design, so that Field{"k", 1} reads well
    Assign(v);
  }

  // An object that renders as the JSON string of `debug` (its "%+v" print)
  // and reports `type_name`; for values the classification above does not
  // suit (a handle printed as an address, say).
  static Value Opaque(std::string type_name, std::string debug);

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool IsNull() const { return kind() == Kind::kNull; }
  // The name of the C++ type the value was made from ("%T" style).
  const std::string& TypeName() const { return type_; }

  // The accessors below require kind() to be the matching kind.
  bool AsBool() const { return std::get<bool>(v_); }
  int64_t AsInt() const { return std::get<int64_t>(v_); }
  uint64_t AsUint() const { return std::get<uint64_t>(v_); }
  double AsDouble() const { return std::get<double>(v_); }
  // True for values made from float (encoded with float precision).
  bool IsFloat32() const { return float32_; }
  const std::string& AsString() const { return std::get<std::string>(v_); }
  const platform::Error& AsError() const { return std::get<platform::Error>(v_); }
  const List& AsList() const { return *std::get<std::shared_ptr<const List>>(v_); }
  const Map& AsMap() const { return *std::get<std::shared_ptr<const Map>>(v_); }
  const Dict& AsDict() const { return *std::get<std::shared_ptr<const Dict>>(v_); }
  const nlohmann::json& AsJSON() const { return *std::get<std::shared_ptr<const nlohmann::json>>(v_); }
  const Object& AsObject() const { return *std::get<std::shared_ptr<const Object>>(v_); }

  // The value as "%+v" prints it: what sinks that write text use.
  std::string DebugString() const;

 private:
  template <class T>
  void Assign(const T& v);
  template <class K>
  static std::optional<std::string> KeyText(const K& k);

  std::variant<std::monostate, bool, int64_t, uint64_t, double, std::string, platform::Error,
               std::shared_ptr<const List>, std::shared_ptr<const Map>, std::shared_ptr<const Dict>,
               std::shared_ptr<const nlohmann::json>, std::shared_ptr<const Object>>
      v_;
  std::string type_;
  bool float32_ = false;
};

template <class K>
std::optional<std::string> Value::KeyText(const K& k) {
  if constexpr (std::is_convertible_v<const K&, std::string_view>) {
    return std::string(std::string_view(k));
  } else if constexpr (std::is_integral_v<K> && !std::is_same_v<K, bool>) {
    return std::to_string(k);
  } else {
    return std::nullopt;
  }
}

template <class T>
void Value::Assign(const T& v) {
  using R = std::remove_cvref_t<T>;
  using D = std::decay_t<T>;
  namespace vd = value_detail;
  type_ = platform::TypeNameOf<D>();
  if constexpr (std::is_same_v<D, std::nullptr_t> || std::is_same_v<D, std::nullopt_t> ||
                std::is_same_v<D, std::monostate>) {
    type_ = "<nil>";
  } else if constexpr (std::is_convertible_v<const R&, std::string_view>) {
    if constexpr (std::is_pointer_v<R>) {
      if (v == nullptr) return;  // a null C string is no value, not an empty one
    }
    v_ = std::string(std::string_view(v));
    type_ = "string";
  } else if constexpr (std::is_array_v<R>) {
    auto l = std::make_shared<List>();
    for (const auto& e : v) l->push_back(Value(e));
    v_ = std::shared_ptr<const List>(std::move(l));
  } else if constexpr (std::is_same_v<D, platform::Error>) {
    if (v) {
      v_ = v;
      type_ = v->TypeName();
    } else {
      type_ = "<nil>";
    }
  } else if constexpr (std::is_same_v<D, bool>) {
    v_ = v;
  } else if constexpr (std::is_enum_v<D> && !platform::fmt_detail::HasStream<D>::value) {
    v_ = static_cast<int64_t>(v);
  } else if constexpr (std::is_integral_v<D>) {
    if constexpr (std::is_signed_v<D>) {
      v_ = static_cast<int64_t>(v);
    } else {
      v_ = static_cast<uint64_t>(v);
    }
  } else if constexpr (std::is_floating_point_v<D>) {
    v_ = static_cast<double>(v);
    float32_ = sizeof(D) == sizeof(float);
  } else if constexpr (std::is_same_v<D, nlohmann::json>) {
    v_ = std::make_shared<const nlohmann::json>(v);
    type_ = "nlohmann::json";
  } else if constexpr (vd::IsDuration<D>::value) {
    v_ = DurationString(std::chrono::duration_cast<std::chrono::nanoseconds>(v));
  } else if constexpr (vd::IsSystemTime<D>::value) {
    v_ = TimeString(std::chrono::time_point_cast<std::chrono::system_clock::duration>(v));
  } else if constexpr (std::is_pointer_v<D> && std::is_void_v<std::remove_cv_t<std::remove_pointer_t<D>>>) {
    // Nothing to follow: the address is all there is.
    if (v) {
      v_ = std::shared_ptr<const Object>(std::make_shared<const vd::SnapshotObject>(
          Object::Category::kRecord, std::nullopt, platform::Sprintf("0x%x", reinterpret_cast<uintptr_t>(v))));
    }
  } else if constexpr (std::is_pointer_v<D> && !vd::kIsFunc<D>) {
    if (v) Assign(*v);
  } else if constexpr (vd::IsSmartPointer<D>::value || vd::IsOptional<D>::value) {
    if (v) Assign(*v);
  } else if constexpr (vd::HasMarshalJSON<D>::value || vd::HasString<D>::value || vd::kIsFunc<D> ||
                       vd::IsComplex<D>::value || vd::IsChannel<D>::value || !vd::IsRange<D>::value) {
    if constexpr (std::is_copy_constructible_v<D>) {
      v_ = std::shared_ptr<const Object>(std::make_shared<const vd::ObjectOf<D>>(v));
    } else {
      std::optional<std::string> text;
      if constexpr (vd::HasString<D>::value) text = std::string(v.String());
      v_ = std::shared_ptr<const Object>(std::make_shared<const vd::SnapshotObject>(
          vd::kIsFunc<D> ? Object::Category::kFunc : Object::Category::kRecord, std::move(text), "{" + type_ + "}"));
    }
  } else if constexpr (vd::IsMapLike<D>::value) {
    auto d = std::make_shared<Dict>();
    for (const auto& [k, val] : v) {
      std::optional<std::string> key = KeyText(k);
      if (!key) {
        d->bad_key = true;
        key = platform::Sprintf("%v", k);
      }
      d->entries.emplace_back(std::move(*key), Value(val));
    }
    v_ = std::shared_ptr<const Dict>(std::move(d));
  } else {
    // value_type rather than the iterator's reference type, so that
    // std::vector<bool> yields bools and not bit proxies.
    auto l = std::make_shared<List>();
    for (const auto& e : v) l->push_back(Value(static_cast<const typename D::value_type&>(e)));
    v_ = std::shared_ptr<const List>(std::move(l));
  }
}

}  // namespace marl

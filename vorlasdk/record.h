// JSON codecs for API records, declared once per record as a table of keys.
//
//   struct MinimalUser { platform::UUID ID; std::string Username; std::string AvatarURL; };
//   VORLASDK_RECORD(MinimalUser,
//                   Key("id", &MinimalUser::ID),
//                   Key("username", &MinimalUser::Username),
//                   Key("avatar_url", &MinimalUser::AvatarURL, kOmitEmpty))
//
// The macro defines to_json and from_json for nlohmann in the record's
// namespace. Key rules:
//   - Keys are written in table order. A key marked kOmitEmpty is left out
//     when its value is empty: false, 0, "", an empty list or map, an unset
//     std::optional, or a raw JSON value that is null ({} and [] are
//     written). UUIDs and times are never empty (as on the
//     wire: they always have a text), and NullTime is always written.
//   - std::optional<T> is the nullable value: null when unset.
//   - A list or map whose absence the wire tells apart from emptiness is a
//     std::optional<std::vector<T>> / std::optional<std::map<...>>: null
//     when unset, [] or {} when set and empty. A plain std::vector is always
//     written, as [] when empty.
//   - Inline(&Outer::inner) splices an embedded record's keys in at that
//     place (the embedded record has no key of its own).
//   - Reading: a missing key leaves the member at its default; null resets
//     it to its default (nullopt for optionals); unknown keys are ignored; a
//     value of the wrong type throws nlohmann's type_error, which DecodeJSON
//     turns into an error.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/format.h"
#include "platform/base/result.h"
#include "platform/base/time.h"
#include "platform/base/uuid.h"
#include "platform/http/io.h"
#include "vorlasdk/nulltime.h"

namespace vorlasdk::record_detail {
platform::UUID UUIDFromJSON(const nlohmann::json& j);
std::string TimeToJSON(const platform::Time& t);
platform::Time TimeFromJSONOrThrow(const nlohmann::json& j);
}  // namespace vorlasdk::record_detail

// UUIDs travel as their canonical text, times as RFC 3339 text; an unset
// std::optional is null.
namespace nlohmann {
template <>
struct adl_serializer<platform::UUID> {
  template <class J>
  static void to_json(J& j, const platform::UUID& u) {
    j = u.String();
  }
  template <class J>
  static void from_json(const J& j, platform::UUID& u) {
    u = ::vorlasdk::record_detail::UUIDFromJSON(nlohmann::json(j));
  }
};
template <>
struct adl_serializer<platform::Time> {
  template <class J>
  static void to_json(J& j, const platform::Time& t) {
    j = ::vorlasdk::record_detail::TimeToJSON(t);
  }
  template <class J>
  static void from_json(const J& j, platform::Time& t) {
    t = ::vorlasdk::record_detail::TimeFromJSONOrThrow(nlohmann::json(j));
  }
};
template <class T>
struct adl_serializer<std::optional<T>> {
  template <class J>
  static void to_json(J& j, const std::optional<T>& v) {
    if (v) {
      j = *v;
    } else {
      j = nullptr;
    }
  }
  template <class J>
  static void from_json(const J& j, std::optional<T>& v) {
    if (j.is_null()) {
      v.reset();
    } else {
      v = j.template get<T>();
    }
  }
};
// A list reads null as empty and a null element as the element's absent
// (default) value; a map reads a null value the same way.
template <class T>
requires(!nlohmann::detail::is_basic_json<T>::value) struct adl_serializer<std::vector<T>> {
  template <class J>
  static void to_json(J& j, const std::vector<T>& v) {
    j = J::array();
    for (const auto& e : v) j.push_back(J(e));
  }
  template <class J>
  static void from_json(const J& j, std::vector<T>& v) {
    v.clear();
    if (j.is_null()) return;
    if (!j.is_array()) {
      throw nlohmann::json::type_error::create(302, "type must be array, but is " + std::string(j.type_name()),
                                               nullptr);
    }
    v.reserve(j.size());
    for (const auto& e : j) {
      if (e.is_null()) {
        v.emplace_back();
      } else {
        v.push_back(e.template get<T>());
      }
    }
  }
};
template <class V>
requires(!nlohmann::detail::is_basic_json<V>::value) struct adl_serializer<std::map<std::string, V>> {
  template <class J>
  static void to_json(J& j, const std::map<std::string, V>& m) {
    j = J::object();
    for (const auto& [k, v] : m) j[k] = v;
  }
  template <class J>
  static void from_json(const J& j, std::map<std::string, V>& m) {
    m.clear();
    if (j.is_null()) return;
    if (!j.is_object()) {
      throw nlohmann::json::type_error::create(302, "type must be object, but is " + std::string(j.type_name()),
                                               nullptr);
    }
    for (auto it = j.begin(); it != j.end(); ++it) {
      m[it.key()] = it.value().is_null() ? V{} : it.value().template get<V>();
    }
  }
};
// A map keyed by UUID travels as a JSON object keyed by the UUID texts; a key
// that is not a UUID text fails the decoding.
template <class V>
struct adl_serializer<std::map<platform::UUID, V>> {
  template <class J>
  static void to_json(J& j, const std::map<platform::UUID, V>& m) {
    j = J::object();
    for (const auto& [k, v] : m) j[k.String()] = v;
  }
  template <class J>
  static void from_json(const J& j, std::map<platform::UUID, V>& m) {
    if (!j.is_object()) {
      throw nlohmann::json::type_error::create(302, "type must be object, but is " + std::string(j.type_name()),
                                               nullptr);
    }
    m.clear();
    for (auto it = j.begin(); it != j.end(); ++it) {
      auto id = platform::UUID::Parse(it.key());
      if (!id) throw nlohmann::json::other_error::create(501, id.error().Message(), nullptr);
      m[*id] = it.value().is_null() ? V{} : it.value().template get<V>();
    }
  }
};
}  // namespace nlohmann

namespace vorlasdk {

enum KeyRule : int { kAlways = 0, kOmitEmpty = 1 };

namespace record_detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
bool IsEmpty(const T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    return !v;
  } else if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>) {
    return v == T{};
  } else if constexpr (std::is_same_v<T, std::string>) {
    return v.empty();
  } else if constexpr (IsOptional<T>::value) {
    return !v.has_value();
  } else if constexpr (nlohmann::detail::is_basic_json<T>::value) {
    // A raw JSON value is empty only when absent: {} and [] are written.
    return v.is_null();
  } else if constexpr (requires { v.empty(); }) {
    return v.empty();
  } else {
    return false;
  }
}

template <class C, class M>
struct KeyDesc {
  const char* key;
  M C::*member;
  int rules;
  template <class J>
  void Write(J& j, const C& v) const {
    const M& m = v.*member;
    if constexpr (std::is_same_v<M, NullTime>) {
      // NullTime's codec speaks nlohmann::json only; it is always written.
      nlohmann::json t = m;
      j[key] = J(t);
    } else {
      if ((rules & kOmitEmpty) && IsEmpty(m)) return;
      j[key] = m;
    }
  }
  template <class J>
  void Read(const J& j, C& v) const {
    auto it = j.find(key);
    if (it == j.end()) return;
    if constexpr (std::is_same_v<M, NullTime>) {
      nlohmann::json(*it).get_to(v.*member);
    } else if (it->is_null()) {
      v.*member = M{};
    } else {
      it->get_to(v.*member);
    }
  }
};

template <class C, class B>
struct InlineDesc {
  B C::*member;
  template <class J>
  void Write(J& j, const C& v) const {
    J inner = v.*member;
    for (auto it = inner.begin(); it != inner.end(); ++it) j[it.key()] = it.value();
  }
  template <class J>
  void Read(const J& j, C& v) const {
    j.get_to(v.*member);
  }
};

}  // namespace record_detail

template <class C, class M>
constexpr record_detail::KeyDesc<C, M> Key(const char* key, M C::*member, int rules = kAlways) {
  return {key, member, rules};
}
template <class C, class B>
constexpr record_detail::InlineDesc<C, B> Inline(B C::*member) {
  return {member};
}

// The JSON object of a record from its key table (the macro's to_json).
// Records keep table order when written into nlohmann::ordered_json, which
// EncodeJSON uses; nlohmann::json sorts keys.
template <class J, class C, class... D>
void WriteRecord(J& j, const C& v, const D&... descs) {
  j = J::object();
  (descs.Write(j, v), ...);
}
template <class J, class C, class... D>
void ReadRecord(const J& j, C& v, const D&... descs) {
  if (!j.is_object()) {
    throw nlohmann::json::type_error::create(302, "type must be object, but is " + std::string(j.type_name()), nullptr);
  }
  (descs.Read(j, v), ...);
}

// JSON text of a value: the key order of its record tables, <, > and &
// unescaped, invalid UTF-8 replaced by U+FFFD. Fails with the encoder's
// message.
template <class T>
platform::Result<std::string> EncodeJSON(const T& v);

// Reads the first JSON value of `data` (anything after it is ignored) into
// `out`. Input without a value fails with ErrEmptyJSON(); input cut short
// with "unexpected EOF"; a value nested deeper than kMaxJSONDepth with
// "json: exceeded max depth"; other failures with the decoder's message
// (valid UTF-8: invalid bytes of the input read as U+FFFD). A
// top-level null leaves `out` at its default value.
template <class T>
platform::Error DecodeJSON(std::string_view data, T& out);

// DecodeJSON of the whole of `data`: anything but white space after the
// value fails.
template <class T>
platform::Error DecodeWholeJSON(std::string_view data, T& out);

// DecodeJSON of the first JSON value read from `r`, decoded as soon as the
// value is complete (the rest of the stream is not waited for). More than
// `limit` bytes before the value ends fails with "body exceeds <limit>
// bytes"; a failure of the stream with "read body: %w".
template <class T>
platform::Error DecodeJSONFrom(platform::http::Reader& r, size_t limit, T& out);

// How deeply arrays and objects may nest in a decoded value.
inline constexpr size_t kMaxJSONDepth = 1000;

// "EOF": the input held no JSON value at all.
const platform::Error& ErrEmptyJSON();

// The first JSON value of `data`, parsed (bounded as DecodeJSON).
platform::Result<nlohmann::ordered_json> ParseFirstJSON(std::string_view data);
// The whole of `data` as one JSON value.
platform::Result<nlohmann::ordered_json> ParseWholeJSON(std::string_view data);
// The first JSON value read from `r` (bounded as DecodeJSONFrom).
platform::Result<nlohmann::ordered_json> ReadFirstJSON(platform::http::Reader& r, size_t limit);

// At most `limit` bytes of `r`; `truncated` tells whether more followed.
platform::Result<std::string> ReadAtMost(platform::http::Reader& r, size_t limit, bool* truncated);

}  // namespace vorlasdk

// Defines to_json and from_json for `Type` from its key table. Use it in the
// namespace of `Type`; inside, Key and Inline need no qualification.
#define VORLASDK_RECORD(Type, ...)              \
  template <class VorlaJson>                    \
  void to_json(VorlaJson& j, const Type& v) {   \
    using ::vorlasdk::Key;                      \
    using ::vorlasdk::Inline;                   \
    using ::vorlasdk::kOmitEmpty;               \
    using ::vorlasdk::kAlways;                  \
    ::vorlasdk::WriteRecord(j, v, __VA_ARGS__); \
  }                                             \
  template <class VorlaJson>                    \
  void from_json(const VorlaJson& j, Type& v) { \
    using ::vorlasdk::Key;                      \
    using ::vorlasdk::Inline;                   \
    using ::vorlasdk::kOmitEmpty;               \
    using ::vorlasdk::kAlways;                  \
    ::vorlasdk::ReadRecord(j, v, __VA_ARGS__);  \
  }

#include "vorlasdk/record_inl.h"

// Go-style formatting of the texts the system prints: %v %+v %s %q %d %x %X
// %f %g %t %T %w and %%, with the usual flags, width and precision.
//
//   Sprintf("unexpected field type %T at index %v", arg, 3)
//   Errorf("make request: %w", err)     // wraps err; Is/As still find it
//
// %T prints a value's type name: the Go-like names of primitive types
// ("string", "int", "int64", "float64", "bool", "<nil>") and the dynamic type
// of an error, else the demangled C++ name.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <source_location>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/base/errors.h"

namespace platform {

// One argument of a format call, erased to the few kinds the verbs know.
struct FmtArg {
  enum class Kind { kNil, kString, kInt, kUint, kFloat, kBool, kError, kOther };
  Kind kind = Kind::kNil;
  std::string str;        // kString, and the text form of kOther
  int64_t i = 0;          // kInt
  uint64_t u = 0;         // kUint
  double f = 0;           // kFloat
  bool b = false;         // kBool
  Error err;              // kError
  std::string type_name;  // for %T
};

namespace fmt_detail {
template <class T, class = void>
struct HasStringMethod : std::false_type {};
template <class T>
struct HasStringMethod<T, std::void_t<decltype(std::declval<const T&>().String())>> : std::true_type {};
template <class T, class = void>
struct HasStream : std::false_type {};
template <class T>
struct HasStream<T, std::void_t<decltype(std::declval<std::ostream&>() << std::declval<const T&>())>> : std::true_type {
};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
}  // namespace fmt_detail

template <class T>
FmtArg MakeFmtArg(const T& v) {
  using D = std::decay_t<T>;
  FmtArg a;
  if constexpr (std::is_same_v<D, FmtArg>) {
    return v;
  } else if constexpr (std::is_same_v<D, std::nullptr_t>) {
    a.kind = FmtArg::Kind::kNil;
    a.type_name = "<nil>";
  } else if constexpr (std::is_same_v<D, Error>) {
    if (!v) {
      a.kind = FmtArg::Kind::kNil;
      a.type_name = "<nil>";
    } else {
      a.kind = FmtArg::Kind::kError;
      a.err = v;
      a.type_name = v->TypeName();
    }
  } else if constexpr (std::is_same_v<D, bool>) {
    a.kind = FmtArg::Kind::kBool;
    a.b = v;
    a.type_name = "bool";
  } else if constexpr (std::is_same_v<D, char>) {
    a.kind = FmtArg::Kind::kInt;
    a.i = static_cast<unsigned char>(v);
    a.type_name = "uint8";
  } else if constexpr (std::is_integral_v<D> || std::is_enum_v<D>) {
    if constexpr (std::is_enum_v<D> && fmt_detail::HasStream<D>::value) {
      std::ostringstream os;
      os << v;
      a.kind = FmtArg::Kind::kOther;
      a.str = os.str();
    } else if constexpr (std::is_signed_v<D> || std::is_enum_v<D>) {
      a.kind = FmtArg::Kind::kInt;
      a.i = static_cast<int64_t>(v);
    } else {
      a.kind = FmtArg::Kind::kUint;
      a.u = static_cast<uint64_t>(v);
    }
    a.type_name = TypeNameOf<D>();
  } else if constexpr (std::is_floating_point_v<D>) {
    a.kind = FmtArg::Kind::kFloat;
    a.f = static_cast<double>(v);
    a.type_name = TypeNameOf<D>();
  } else if constexpr (std::is_convertible_v<const D&, std::string_view>) {
    a.kind = FmtArg::Kind::kString;
    a.str = std::string(std::string_view(v));
    a.type_name = "string";
  } else if constexpr (fmt_detail::IsOptional<D>::value) {
    if (!v) {
      a.kind = FmtArg::Kind::kNil;
      a.type_name = "<nil>";
      return a;
    }
    return MakeFmtArg(*v);
  } else if constexpr (fmt_detail::HasStringMethod<D>::value) {
    a.kind = FmtArg::Kind::kOther;
    a.str = std::string(v.String());
    a.type_name = TypeNameOf<D>();
  } else if constexpr (fmt_detail::HasStream<D>::value) {
    std::ostringstream os;
    os << v;
    a.kind = FmtArg::Kind::kOther;
    a.str = os.str();
    a.type_name = TypeNameOf<D>();
  } else {
    a.kind = FmtArg::Kind::kOther;
    a.str = "{" + TypeNameOf<D>() + "}";
    a.type_name = TypeNameOf<D>();
  }
  return a;
}

// Formats with already-erased arguments.
std::string SprintfArgs(std::string_view format, const std::vector<FmtArg>& args);

template <class... Args>
std::string Sprintf(std::string_view format, const Args&... args) {
  return SprintfArgs(format, std::vector<FmtArg>{MakeFmtArg(args)...});
}

// Go's strconv.Quote: a double-quoted string with escapes.
std::string Quote(std::string_view s);

// A format string that remembers where the call was made, so that Errorf can
// record its source location without a macro.
struct FormatAt {
  std::string_view format;
  SourceLocation loc;
  template <class S, class = std::enable_if_t<std::is_convertible_v<const S&, std::string_view>>>
  FormatAt(const S& f, SourceLocation l = SourceLocation::current())  // NOLINT
      : format(f), loc(l) {}
};

Error ErrorfArgs(const FormatAt& format, std::vector<FmtArg> args);

// Makes an error from a format. Every %w argument becomes a cause of the
// result (Is and As look through it); %w prints like %v.
template <class... Args>
Error Errorf(FormatAt format, const Args&... args) {
  return ErrorfArgs(format, std::vector<FmtArg>{MakeFmtArg(args)...});
}

}  // namespace platform

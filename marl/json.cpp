#include "marl/json.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "marl/field.h"
#include "platform/base/encoding.h"
#include "platform/base/format.h"
#include "platform/base/utf8.h"

namespace marl {

namespace {

// The failures of the standard encoder. None of them prints detail, so an
// error chain that reaches one ends with its message.
class JSONError final : public platform::ErrorValue {
 public:
  JSONError(std::string type, std::string msg, platform::Error cause = {})
      : type_(std::move(type)), msg_(std::move(msg)), cause_(std::move(cause)) {}
  std::string Message() const override { return cause_ ? msg_ + ": " + cause_.Message() : msg_; }
  std::vector<platform::Error> Unwrap() const override {
    if (cause_) return {cause_};
    return {};
  }
  std::string TypeName() const override { return type_; }

 private:
  std::string type_, msg_;
  platform::Error cause_;
};

platform::Error UnsupportedValue(std::string_view what) {
  return platform::MakeError<JSONError>("*json.UnsupportedValueError", "json: unsupported value: " + std::string(what));
}
platform::Error UnsupportedType(std::string_view type) {
  return platform::MakeError<JSONError>("*json.UnsupportedTypeError", "json: unsupported type: " + std::string(type));
}
platform::Error MarshalerFailed(std::string_view type, const platform::Error& cause) {
  return platform::MakeError<JSONError>("*json.MarshalerError",
                                        "json: error calling MarshalJSON for type " + std::string(type), cause);
}

platform::Result<std::string> FormatFloat(double f, bool f32) {
  if (std::isnan(f)) return UnsupportedValue("NaN");
  if (std::isinf(f)) return UnsupportedValue(f > 0 ? "+Inf" : "-Inf");
  double abs = std::fabs(f);
  bool exp = false;
  if (abs != 0) {
    if (f32) {
      float a = static_cast<float>(abs);
      exp = a < 1e-6f || a >= 1e21f;
    } else {
      exp = abs < 1e-6 || abs >= 1e21;
    }
  }
  char buf[64];
  std::to_chars_result r;
  auto fmt = exp ? std::chars_format::scientific : std::chars_format::fixed;
  if (f32) {
    r = std::to_chars(buf, buf + sizeof buf, static_cast<float>(f), fmt);
  } else {
    r = std::to_chars(buf, buf + sizeof buf, f, fmt);
  }
  std::string s(buf, r.ptr);
  // Shortest exponent: 1e-07 is written 1e-7.
  size_t n = s.size();
  if (exp && n >= 4 && s[n - 4] == 'e' && s[n - 3] == '-' && s[n - 2] == '0') s.erase(n - 2, 1);
  return s;
}

platform::Result<std::string> EncodeNlohmann(const nlohmann::json& j) {
  using T = nlohmann::json::value_t;
  switch (j.type()) {
    case T::null:
    case T::discarded: return std::string("null");
    case T::boolean: return std::string(j.get<bool>() ? "true" : "false");
    case T::number_integer: return std::to_string(j.get<int64_t>());
    case T::number_unsigned: return std::to_string(j.get<uint64_t>());
    case T::number_float: return FormatFloat(j.get<double>(), false);
    case T::string: return JSONString(j.get_ref<const std::string&>());
    case T::binary: return JSONString(platform::Base64Encode(j.get_binary().data(), j.get_binary().size()));
    case T::array: {
      std::string out = "[";
      bool first = true;
      for (const auto& e : j) {
        ASSIGN_OR_RETURN(std::string s, EncodeNlohmann(e));
        if (!first) out += ",";
        first = false;
        out += s;
      }
      return out + "]";
    }
    case T::object: {
      // The object's map keeps its keys sorted already.
      std::string out = "{";
      bool first = true;
      for (const auto& [k, v] : j.items()) {
        ASSIGN_OR_RETURN(std::string s, EncodeNlohmann(v));
        if (!first) out += ",";
        first = false;
        out += JSONString(k) + ":" + s;
      }
      return out + "}";
    }
  }
  return std::string("null");
}

// The own JSON form of a value, if it has one: for Maps, nlohmann values,
// objects with MarshalJSON, and error values implementing JSONMarshaler.
std::optional<platform::Result<nlohmann::json>> OwnJSONOf(const Value& v) {
  if (v.kind() == Value::Kind::kObject) return v.AsObject().OwnJSON();
  if (v.kind() == Value::Kind::kError) {
    if (auto* m = dynamic_cast<const JSONMarshaler*>(v.AsError().get())) return m->MarshalJSON();
  }
  return std::nullopt;
}

std::string MarshalMap(const Map& m, bool newlines);
std::string Encode(const Value& v, bool newlines);

// encodeJSON: the standard JSON, or the record of why there is none.
std::string EncodeJSON(const Value& v) {
  platform::Result<std::string> r = StandardJSON(v);
  if (r.ok()) return *r;
  Map failure{
      Field("error", platform::Errorf("failed to marshal to JSON: %w", r.error())),
      Field("type", v.TypeName()),
      Field("value", v.DebugString()),
  };
  return MarshalMap(failure, false);
}

// The link of an error chain that a detail-printing error prints of itself.
struct WrapError {
  std::string msg, fun, loc;
};

// Collects what an error prints: each text, trimmed, goes into the first of
// msg, fun, loc still empty; empty texts take no slot, a fourth is dropped.
class XErrorPrinter {
 public:
  void Print(std::string_view text) { Write(text); }
  const WrapError& link() const { return w_; }

 private:
  void Write(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    if (s.empty()) return;
    for (std::string* slot : {&w_.msg, &w_.fun, &w_.loc}) {
      if (slot->empty()) {
        *slot = std::string(s);
        return;
      }
    }
  }
  WrapError w_;
};

std::string ListLayout(const std::vector<std::string>& elems, bool newlines) {
  std::string out = "[";
  for (size_t i = 0; i < elems.size(); ++i) {
    if (newlines) out += "\n";
    out += elems[i];
    if (i + 1 < elems.size()) out += ",";
  }
  return out + "]";
}

// The links of a chain of detail-printing errors, then the first error that
// is not one (as its own encoding) or null.
std::string ErrorChain(platform::Error err, bool newlines) {
  std::vector<std::string> elems;
  platform::ErrorDetail d;
  while (err && (d = platform::ErrorDetail(), err->Detail(&d))) {
    // The error prints its message, then (the printer always asks for
    // detail) its function and location.
    XErrorPrinter p;
    p.Print(d.msg);
    p.Print(d.func);
    p.Print(d.loc);
    const WrapError& w = p.link();
    elems.push_back("{\"msg\":" + JSONString(w.msg) + ",\"fun\":" + JSONString(w.fun) +
                    ",\"loc\":" + JSONString(w.loc) + "}");
    err = platform::Unwrap(err);
  }
  elems.push_back(err ? Encode(Value(err), newlines) : "null");
  return ListLayout(elems, newlines);
}

std::string Encode(const Value& v, bool newlines) {
  using K = Value::Kind;
  const K k = v.kind();
  // 1. No value.
  if (k == K::kNull) return "null";
  // 2. A JSON form of its own.
  if (k == K::kMap || k == K::kJSON || OwnJSONOf(v)) return EncodeJSON(v);
  // 3. An error that prints its chain.
  platform::ErrorDetail detail;
  if (k == K::kError && v.AsError()->Detail(&detail)) return ErrorChain(v.AsError(), newlines);
  // 4. References were followed when the value was made.
  if (k == K::kObject) {
    const Object& o = v.AsObject();
    // 5. A record with JSON keys.
    if (o.RecordJSON()) return EncodeJSON(v);
    // 6. A text form.
    if (auto t = o.Text()) return JSONString(*t);
    // 7. Functions, channels, complex numbers and records without JSON.
    return JSONString(o.Debug());
  }
  // 6. An error's message.
  if (k == K::kError) return JSONString(v.AsError().Message());
  // 8. Lists, element by element.
  if (k == K::kList) {
    std::vector<std::string> elems;
    for (const Value& e : v.AsList()) elems.push_back(Encode(e, newlines));
    return ListLayout(elems, newlines);
  }
  // 9. Numbers, booleans, texts, maps.
  return EncodeJSON(v);
}

std::string MarshalMap(const Map& m, bool newlines) {
  std::string out = "{";
  for (size_t i = 0; i < m.size(); ++i) {
    if (newlines) out += "\n";
    out += JSONString(m[i].Name);
    out += ":";
    out += Encode(m[i].Value, newlines);
    if (i + 1 < m.size()) out += ",";
  }
  return out + "}";
}

platform::Result<std::string> EncodeObjectJSON(const Value& v) {
  const Object& o = v.AsObject();
  if (auto own = o.OwnJSON()) {
    if (!own->ok()) return MarshalerFailed(v.TypeName(), own->error());
    return EncodeNlohmann(**own);
  }
  if (auto rec = o.RecordJSON()) {
    if (!rec->ok()) return MarshalerFailed(v.TypeName(), rec->error());
    return EncodeNlohmann(**rec);
  }
  switch (o.category()) {
    case Object::Category::kFunc:
    case Object::Category::kChan:
    case Object::Category::kComplex: return UnsupportedType(v.TypeName());
    case Object::Category::kRecord: break;
  }
  // A record with nothing to show in JSON.
  return std::string("{}");
}

}  // namespace

std::string JSONString(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '<':
        case '>':
        case '&':
          out += "\\u00";
          out += platform::HexDigit(c >> 4);
          out += platform::HexDigit(c);
          break;
        default:
          if (c < 0x20) {
            out += "\\u00";
            out += platform::HexDigit(c >> 4);
            out += platform::HexDigit(c);
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    size_t len;
    int32_t cp = platform::DecodeRune(s, i, &len);
    if (cp < 0) {
      out += "\\ufffd";
    } else if (cp == 0x2028 || cp == 0x2029) {
      // Valid JSON, but they end lines in JavaScript.
      out += cp == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      out.append(s.substr(i, len));
    }
    i += len;
  }
  return out + "\"";
}

platform::Result<std::string> StandardJSON(const Value& v) {
  using K = Value::Kind;
  switch (v.kind()) {
    case K::kNull: return std::string("null");
    case K::kBool: return std::string(v.AsBool() ? "true" : "false");
    case K::kInt: return std::to_string(v.AsInt());
    case K::kUint: return std::to_string(v.AsUint());
    case K::kDouble: return FormatFloat(v.AsDouble(), v.IsFloat32());
    case K::kString: return JSONString(v.AsString());
    case K::kError: {
      if (auto own = OwnJSONOf(v)) {
        if (!own->ok()) return MarshalerFailed(v.TypeName(), own->error());
        return EncodeNlohmann(**own);
      }
      return JSONString(v.AsError().Message());
    }
    case K::kList: {
      std::string out = "[";
      bool first = true;
      for (const Value& e : v.AsList()) {
        ASSIGN_OR_RETURN(std::string s, StandardJSON(e));
        if (!first) out += ",";
        first = false;
        out += s;
      }
      return out + "]";
    }
    case K::kMap: return MarshalMap(v.AsMap(), false);
    case K::kDict: {
      const Value::Dict& d = v.AsDict();
      if (d.bad_key) return UnsupportedType(v.TypeName());
      std::vector<const std::pair<std::string, Value>*> entries;
      for (const auto& e : d.entries) entries.push_back(&e);
      std::stable_sort(entries.begin(), entries.end(),
                       [](const auto* a, const auto* b) { return a->first < b->first; });
      std::string out = "{";
      bool first = true;
      for (const auto* e : entries) {
        ASSIGN_OR_RETURN(std::string s, StandardJSON(e->second));
        if (!first) out += ",";
        first = false;
        out += JSONString(e->first) + ":" + s;
      }
      return out + "}";
    }
    case K::kJSON: return EncodeNlohmann(v.AsJSON());
    case K::kObject: return EncodeObjectJSON(v);
  }
  return std::string("null");
}

std::string EncodeValue(const Value& v) { return Encode(v, true); }

std::string Map::MarshalJSON() const { return MarshalMap(*this, true); }

}  // namespace marl

/*
 * Converts values to and from msgpack and JSON, with a Type steering each step, because neither
 * format carries enough to tell a list from a set or a map from an object. Msgpack is read
 * straight into values by a cursor over the input, while JSON is first parsed into a tree of nodes
 * and then matched against the type. Both writers walk the value and its type side by side. The
 * attribute path handed down the recursion serves the error messages, and the depth handed with it
 * is checked against one shared limit. Unknown values travel in msgpack only; the JSON writer
 * refuses them.
 */
#include "platform/tfplugin/codec.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include <nlohmann/json.hpp>

#include "platform/base/format.h"
#include "platform/base/utf8.h"

namespace platform::tfplugin {

namespace {

// Bounds the recursion so that deeply nested input ends in an error and not in an exhausted stack.
// The outermost value has depth 0, so depth 512 is still accepted and 513 is refused. A dynamic
// wrapper uses up a level of its own.
constexpr int kMaxDepth = 512;

// A JSON string literal of `s`; each invalid UTF-8 byte becomes U+FFFD
// rather than a failure, as text from a remote system may hold anything.
std::string JSONQuote(std::string_view s) {
  // dump() throws on invalid UTF-8 by default, so the text is repaired before it gets there.
  return nlohmann::json(ValidUTF8(s) ? std::string(s) : ToValidUTF8(s)).dump();
}

// Gives messages a subject even at the root, where the path is empty.
std::string Where(const AttributePath& p) { return p.empty() ? "value" : p.String(); }

// ---- msgpack reading ----

class MsgpackReader {
 public:
  // Keeps a view and not a copy, so the input has to outlive the reader.
  explicit MsgpackReader(std::string_view d) : d_(d) {}

  // Lets DecodeMsgpack reject input that goes on after one complete value.
  bool AtEnd() const { return pos_ == d_.size(); }

  // Reads one value of type t at the cursor and leaves the cursor just behind it. Nil and
  // extensions are handled before the switch, because a value of any type may be null or unknown.
  // The bounds check comes first since Peek has none, and the header and number readers called
  // below rely on it.
  Result<Value> Read(const Type& t, const AttributePath& path, int depth) {
    if (depth > kMaxDepth) return Errorf("%s: value nested too deeply", Where(path));
    if (pos_ >= d_.size()) return Errorf("%s: unexpected end of msgpack data", Where(path));
    uint8_t c = Peek();
    if (c == 0xc0) {
      ++pos_;
      return Value::Null(t);
    }
    if (IsExt(c)) {
      int8_t ext_type = 0;
      uint32_t len = 0;
      // The payload is skipped before the type is judged, so that the cursor stands at the next
      // value when an unknown one sits inside a collection.
      RETURN_IF_ERROR(ReadExtHeader(&ext_type, &len));
      RETURN_IF_ERROR(Skip(len));
      // Type 0 is an unknown value, 12 an unknown with refinements (which we
      // have no use for); a payload of at most one byte is the old encoding.
      if (ext_type == 0 || ext_type == 12 || len <= 1) return Value::Unknown(t);
      return Errorf("%s: unsupported msgpack extension type %d", Where(path), ext_type);
    }
    switch (t.kind()) {
      case Type::Kind::kDynamic: return ReadDynamic(path, depth);
      case Type::Kind::kString: {
        ASSIGN_OR_RETURN(std::string s, ReadStringLike(path));
        return Value::String(std::move(s));
      }
      case Type::Kind::kBool:
        if (c == 0xc2 || c == 0xc3) {
          ++pos_;
          return Value::Bool(c == 0xc3);
        }
        return Errorf("%s: bool expected", Where(path));
      case Type::Kind::kNumber: return ReadNumber(path);
      case Type::Kind::kList:
      case Type::Kind::kSet:
      case Type::Kind::kTuple: {
        ASSIGN_OR_RETURN(uint32_t n, ReadArrayHeader(path));
        // The count has to match before the loop, which indexes the tuple's element types by
        // position.
        if (t.kind() == Type::Kind::kTuple && n != t.TupleElements().size()) {
          return Errorf("%s: tuple of %d elements expected, got %d", Where(path), t.TupleElements().size(), n);
        }
        std::vector<Value> elems;
        // The count comes from the input and is not yet backed by data: a five-byte header can
        // claim four billion elements. The cap limits what is allocated up front; larger arrays
        // grow as elements arrive, and a false count runs into the end of the data.
        elems.reserve(std::min<uint32_t>(n, 1024));
        for (uint32_t i = 0; i < n; ++i) {
          const Type& et = t.kind() == Type::Kind::kTuple ? t.TupleElements()[i] : t.Element();
          ASSIGN_OR_RETURN(Value e, Read(et, path.Index(i), depth + 1));
          elems.push_back(std::move(e));
        }
        if (t.kind() == Type::Kind::kList) return Value::List(t.Element(), std::move(elems));
        if (t.kind() == Type::Kind::kSet) return Value::Set(t.Element(), std::move(elems));
        return Value::Tuple(std::move(elems));
      }
      case Type::Kind::kMap: {
        ASSIGN_OR_RETURN(uint32_t n, ReadMapHeader(path));
        std::map<std::string, Value> elems;
        for (uint32_t i = 0; i < n; ++i) {
          ASSIGN_OR_RETURN(std::string k, ReadStringLike(path));
          ASSIGN_OR_RETURN(Value e, Read(t.Element(), path.Key(k), depth + 1));
          // If a key is repeated, the last value wins.
          elems.insert_or_assign(std::move(k), std::move(e));
        }
        return Value::Map(t.Element(), std::move(elems));
      }
      case Type::Kind::kObject: {
        ASSIGN_OR_RETURN(uint32_t n, ReadMapHeader(path));
        std::map<std::string, Value> attrs;
        for (uint32_t i = 0; i < n; ++i) {
          ASSIGN_OR_RETURN(std::string k, ReadStringLike(path));
          auto it = t.Attributes().find(k);
          // An attribute the type doesn't know has no type to read its value with, so it is an
          // error and not skipped.
          if (it == t.Attributes().end()) {
            return Errorf("%s: unsupported attribute %q", Where(path), k);
          }
          ASSIGN_OR_RETURN(Value e, Read(it->second, path.Attr(k), depth + 1));
          attrs.insert_or_assign(std::move(k), std::move(e));
        }
        // Attributes absent from the data become nulls of their declared type. For a type with a
        // and b, data holding just a yields an object with both, b being null.
        for (const auto& [name, at] : t.Attributes()) {
          if (!attrs.count(name)) attrs.emplace(name, Value::Null(at));
        }
        return Value::Object(std::move(attrs));
      }
    }
    return Errorf("%s: unsupported type", Where(path));
  }

 private:
  // Has no bounds check; callers make sure that a byte is left.
  uint8_t Peek() const { return static_cast<uint8_t>(d_[pos_]); }
  // D4 to D8 are the extensions of fixed size, C7 to C9 those with a length field.
  static bool IsExt(uint8_t c) { return (c >= 0xd4 && c <= 0xd8) || (c >= 0xc7 && c <= 0xc9); }

  // Compares with the bytes left and doesn't compute pos_ + n, which could overflow for a huge n.
  // The subtraction can't wrap, because pos_ never passes the end.
  Error Need(size_t n) const {
    if (d_.size() - pos_ < n) return New("unexpected end of msgpack data");
    return nullptr;
  }
  Error Skip(size_t n) {
    RETURN_IF_ERROR(Need(n));
    pos_ += n;
    return nullptr;
  }
  // Puts the first byte highest: 01 02 gives 258. The caller must have checked that n bytes are
  // left, as ReadUint does.
  uint64_t BigEndian(size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v = (v << 8) | static_cast<uint8_t>(d_[pos_ + i]);
    pos_ += n;
    return v;
  }
  Result<uint64_t> ReadUint(size_t n) {
    RETURN_IF_ERROR(Need(n));
    return BigEndian(n);
  }

  // Consumes the lead byte, the length if there is one, and the type byte, in that order, and
  // leaves the cursor at the payload. C7 03 0C gives length 3 and type 12.
  Error ReadExtHeader(int8_t* type, uint32_t* len) {
    uint8_t c = Peek();
    ++pos_;
    switch (c) {
      case 0xd4: *len = 1; break;
      case 0xd5: *len = 2; break;
      case 0xd6: *len = 4; break;
      case 0xd7: *len = 8; break;
      case 0xd8: *len = 16; break;
      case 0xc7: {
        ASSIGN_OR_RETURN(uint64_t n, ReadUint(1));
        *len = static_cast<uint32_t>(n);
        break;
      }
      case 0xc8: {
        ASSIGN_OR_RETURN(uint64_t n, ReadUint(2));
        *len = static_cast<uint32_t>(n);
        break;
      }
      case 0xc9: {
        ASSIGN_OR_RETURN(uint64_t n, ReadUint(4));
        *len = static_cast<uint32_t>(n);
        break;
      }
    }
    // The length field may have been the last thing in the data, so the type byte needs its own
    // check.
    RETURN_IF_ERROR(Need(1));
    *type = static_cast<int8_t>(d_[pos_++]);
    return nullptr;
  }

  // Accepts the str and bin families alike, which is why each branch tests two lead bytes. It
  // checks for the end of data itself, because map keys and the type text of a dynamic value are
  // read without passing through Read.
  Result<std::string> ReadStringLike(const AttributePath& path) {
    if (pos_ >= d_.size()) return Errorf("%s: unexpected end of msgpack data", Where(path));
    uint8_t c = Peek();
    uint64_t n = 0;
    if (c >= 0xa0 && c <= 0xbf) {
      ++pos_;
      // The low five bits are the length: A5 announces five bytes.
      n = c & 0x1f;
    } else if (c == 0xd9 || c == 0xc4) {
      ++pos_;
      ASSIGN_OR_RETURN(n, ReadUint(1));
    } else if (c == 0xda || c == 0xc5) {
      ++pos_;
      ASSIGN_OR_RETURN(n, ReadUint(2));
    } else if (c == 0xdb || c == 0xc6) {
      ++pos_;
      ASSIGN_OR_RETURN(n, ReadUint(4));
    } else {
      return Errorf("%s: string expected", Where(path));
    }
    // The length is taken from the input, so it is checked before the view is cut.
    RETURN_IF_ERROR(Need(n));
    std::string_view s = d_.substr(pos_, n);
    pos_ += n;
    // Terraform's strings are UTF-8: a stray byte reads as U+FFFD, as it
    // would be written.
    return ValidUTF8(s) ? std::string(s) : ToValidUTF8(s);
  }

  // Returns the element count: 93 alone means three, while DC and DD are followed by a count of
  // two or four bytes. The caller guarantees that a byte is left.
  Result<uint32_t> ReadArrayHeader(const AttributePath& path) {
    uint8_t c = Peek();
    if (c >= 0x90 && c <= 0x9f) {
      ++pos_;
      return static_cast<uint32_t>(c & 0x0f);
    }
    if (c == 0xdc || c == 0xdd) {
      ++pos_;
      ASSIGN_OR_RETURN(uint64_t n, ReadUint(c == 0xdc ? 2 : 4));
      return static_cast<uint32_t>(n);
    }
    return Errorf("%s: array expected", Where(path));
  }

  // The count is of key and value pairs, so 82 is followed by four items.
  Result<uint32_t> ReadMapHeader(const AttributePath& path) {
    uint8_t c = Peek();
    if (c >= 0x80 && c <= 0x8f) {
      ++pos_;
      return static_cast<uint32_t>(c & 0x0f);
    }
    if (c == 0xde || c == 0xdf) {
      ++pos_;
      ASSIGN_OR_RETURN(uint64_t n, ReadUint(c == 0xde ? 2 : 4));
      return static_cast<uint32_t>(n);
    }
    return Errorf("%s: map expected", Where(path));
  }

  // Accepts each msgpack integer and float form, and decimal text for numbers that those can't
  // hold exactly.
  Result<Value> ReadNumber(const AttributePath& path) {
    uint8_t c = Peek();
    if (c <= 0x7f) {
      ++pos_;
      return Value::Int(c);
    }
    if (c >= 0xe0) {
      ++pos_;
      // The byte is its own two's complement value: FF is -1 and E0 is -32.
      return Value::Int(static_cast<int8_t>(c));
    }
    if (c >= 0xcc && c <= 0xcf) {
      ++pos_;
      // The lead byte gives the width as a power of two: CC is one byte, CD two, CE four and CF
      // eight.
      ASSIGN_OR_RETURN(uint64_t u, ReadUint(size_t{1} << (c - 0xcc)));
      // Goes through text because an unsigned 64-bit number may exceed the int64 range.
      return Value::Number(std::to_string(u));
    }
    if (c >= 0xd0 && c <= 0xd3) {
      ++pos_;
      size_t n = size_t{1} << (c - 0xd0);
      ASSIGN_OR_RETURN(uint64_t u, ReadUint(n));
      // Shifts the sign bit up to bit 63 and back down, so that the sign fills the upper bits. D1
      // FF 38 reads as 65336, is shifted by 48 both ways and becomes -200. Eight bytes fill the
      // type already and need no shift.
      int64_t v = n == 8 ? static_cast<int64_t>(u) : static_cast<int64_t>(u << (64 - 8 * n)) >> (64 - 8 * n);
      return Value::Int(v);
    }
    if (c == 0xca) {
      ++pos_;
      ASSIGN_OR_RETURN(uint64_t u, ReadUint(4));
      float f = std::bit_cast<float>(static_cast<uint32_t>(u));
      return FloatValue(f, path);
    }
    if (c == 0xcb) {
      ++pos_;
      ASSIGN_OR_RETURN(uint64_t u, ReadUint(8));
      return FloatValue(std::bit_cast<double>(u), path);
    }
    // What is left must be text. The writer uses this form for fractions and for integers beyond
    // int64, and Value::Number decides whether the text is a number.
    ASSIGN_OR_RETURN(std::string s, ReadStringLike(path));
    auto v = Value::Number(s);
    if (!v) return Errorf("%s: %w", Where(path), v.error());
    return v;
  }

  // NaN and the infinities exist in msgpack floats but are not accepted as numbers here.
  static Result<Value> FloatValue(double d, const AttributePath& path) {
    if (!std::isfinite(d)) return Errorf("%s: number is not finite", Where(path));
    return Value::Double(d);
  }

  // A dynamic value arrives as an array of two: the JSON text of its actual type, then the value
  // in that type. The type has to come first, because the value can't be read without it.
  Result<Value> ReadDynamic(const AttributePath& path, int depth) {
    ASSIGN_OR_RETURN(uint32_t n, ReadArrayHeader(path));
    if (n != 2) return Errorf("%s: dynamic value must be a [type, value] pair", Where(path));
    ASSIGN_OR_RETURN(std::string tj, ReadStringLike(path));
    auto t = Type::FromJSON(tj);
    if (!t) return Errorf("%s: %w", Where(path), t.error());
    // Refuses a type that is itself dynamic, since the pair has to settle the type. Dynamic parts
    // further in, such as the elements of a list, are still allowed.
    if (t->kind() == Type::Kind::kDynamic) {
      return Errorf("%s: dynamic value with a dynamic type", Where(path));
    }
    return Read(*t, path, depth + 1);
  }

  std::string_view d_;
  size_t pos_ = 0;
};

// ---- msgpack writing ----

class MsgpackWriter {
 public:
  // Appends v to the buffer in the shape that t asks for. Unknown and null come first and are
  // written alike for every type, so a null in a dynamic position is a bare nil without a type
  // pair.
  Error Write(const Value& v, const Type& t, const AttributePath& path, int depth) {
    if (depth > kMaxDepth) return Errorf("%s: value nested too deeply", Where(path));
    if (v.IsUnknown()) {
      // An extension with a one-byte payload, of type 0 and payload 0. The zeros are appended as
      // characters, because a C string literal would end at the first of them.
      out_ += "\xd4";
      out_ += '\0';
      out_ += '\0';
      return nullptr;
    }
    if (v.IsNull()) {
      out_ += '\xc0';
      return nullptr;
    }
    if (t.kind() == Type::Kind::kDynamic) {
      // 92 opens an array of two, the pair that ReadDynamic expects. The value then follows under
      // its own type.
      out_ += '\x92';
      WriteBytes(v.type().ToJSON());
      return Write(v, v.type(), path, depth + 1);
    }
    // Compares the outer kind only; element and attribute types are checked as the recursion
    // reaches them.
    if (v.type().kind() != t.kind()) {
      return Errorf("%s: %s value where %s is expected", Where(path), v.type().FriendlyName(), t.FriendlyName());
    }
    switch (t.kind()) {
      case Type::Kind::kString: WriteString(v.AsString()); return nullptr;
      case Type::Kind::kBool: out_ += v.AsBool() ? '\xc3' : '\xc2'; return nullptr;
      case Type::Kind::kNumber: {
        auto i = v.AsInt64();
        if (i) {
          WriteInt(*i);
        } else {
          // Beyond int64 or fractional: the decimal text keeps it exact.
          WriteString(v.NumberText());
        }
        return nullptr;
      }
      case Type::Kind::kList:
      case Type::Kind::kSet:
      case Type::Kind::kTuple: {
        const auto& elems = v.Elements();
        // Checked before the header goes out, and so that the element types can be indexed by
        // position.
        if (t.kind() == Type::Kind::kTuple && elems.size() != t.TupleElements().size()) {
          return Errorf("%s: tuple of %d elements where %d are expected", Where(path), elems.size(),
                        t.TupleElements().size());
        }
        WriteHeader(0x90, 0xdc, elems.size());
        for (size_t i = 0; i < elems.size(); ++i) {
          const Type& et = t.kind() == Type::Kind::kTuple ? t.TupleElements()[i] : t.Element();
          RETURN_IF_ERROR(Write(elems[i], et, path.Index(static_cast<int64_t>(i)), depth + 1));
        }
        return nullptr;
      }
      case Type::Kind::kMap:
        WriteHeader(0x80, 0xde, v.MapElements().size());
        for (const auto& [k, e] : v.MapElements()) {
          WriteString(k);
          RETURN_IF_ERROR(Write(e, t.Element(), path.Key(k), depth + 1));
        }
        return nullptr;
      case Type::Kind::kObject:
        // Extra attributes are refused before the header, since the loop below walks the type and
        // would drop them silently.
        for (const auto& [name, a] : v.Attributes()) {
          if (!t.Attributes().count(name)) {
            return Errorf("%s: unsupported attribute %q", Where(path), name);
          }
        }
        // The header counts the attributes of the type and not those of the value, so an absent
        // one is written as nil to keep the count true. For a type with a and b and a value with a
        // = 1, the bytes are 82 A1 61 01 A1 62 C0.
        WriteHeader(0x80, 0xde, t.Attributes().size());
        for (const auto& [name, at] : t.Attributes()) {
          WriteString(name);
          const Value* a = v.Attr(name);
          if (!a) {
            out_ += '\xc0';
            continue;
          }
          RETURN_IF_ERROR(Write(*a, at, path.Attr(name), depth + 1));
        }
        return nullptr;
      // Dynamic was dealt with above the switch.
      case Type::Kind::kDynamic: break;
    }
    return Errorf("%s: unsupported type", Where(path));
  }

  // Moves the buffer out, so it is the last call on a writer.
  std::string Take() { return std::move(out_); }

 private:
  // Appends the low n bytes of v, highest first: 258 with n = 2 gives 01 02.
  void Big(uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) out_ += static_cast<char>((v >> (8 * i)) & 0xff);
  }
  // Picks the shortest form. For arrays, 3 becomes 93 and 300 becomes DC 01 2C; beyond 65535 the
  // lead byte is code16 + 1, which is DD for arrays and DF for maps.
  void WriteHeader(uint8_t fix, uint8_t code16, size_t n) {
    if (n < 16) {
      out_ += static_cast<char>(fix | n);
    } else if (n <= 0xffff) {
      out_ += static_cast<char>(code16);
      Big(n, 2);
    } else {
      out_ += static_cast<char>(code16 + 1);
      Big(n, 4);
    }
  }
  // Terraform's strings are UTF-8; invalid bytes become U+FFFD here, as
  // Terraform would store them.
  void WriteString(std::string_view text) {
    // Declared outside the branch because s may point into it until the end. The length is taken
    // after the repair, which can change the number of bytes.
    std::string fixed;
    std::string_view s = text;
    if (!ValidUTF8(text)) {
      fixed = ToValidUTF8(text);
      s = fixed;
    }
    if (s.size() < 32) {
      out_ += static_cast<char>(0xa0 | s.size());
    } else if (s.size() <= 0xff) {
      out_ += '\xd9';
      Big(s.size(), 1);
    } else if (s.size() <= 0xffff) {
      out_ += '\xda';
      Big(s.size(), 2);
    } else {
      out_ += '\xdb';
      Big(s.size(), 4);
    }
    out_ += s;
  }
  // The bin form has no variant with the length in the lead byte, so even an empty text takes two
  // bytes. The bytes go out as given, without the UTF-8 repair of WriteString.
  void WriteBytes(std::string_view s) {
    if (s.size() <= 0xff) {
      out_ += '\xc4';
      Big(s.size(), 1);
    } else if (s.size() <= 0xffff) {
      out_ += '\xc5';
      Big(s.size(), 2);
    } else {
      out_ += '\xc6';
      Big(s.size(), 4);
    }
    out_ += s;
  }
  // Numbers from -32 to 127 fit into one byte; the rest take the nine-byte int64 form, so 128 is
  // D3 followed by eight bytes.
  void WriteInt(int64_t i) {
    if (i >= 0 && i <= 0x7f) {
      out_ += static_cast<char>(i);
    } else if (i < 0 && i >= -32) {
      out_ += static_cast<char>(static_cast<int8_t>(i));
    } else {
      out_ += '\xd3';
      Big(static_cast<uint64_t>(i), 8);
    }
  }

  std::string out_;
};

// ---- JSON reading (numbers keep their text) ----

struct JMember;
// Which fields count depends on kind: b for booleans, text for numbers and strings, items for
// arrays, members for objects. Members stay in input order, repeated keys included.
struct JNode {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = Kind::kNull;
  bool b = false;
  std::string text;  // number text or string
  std::vector<JNode> items;
  std::vector<JMember> members;
};
// An object member (a struct rather than a pair: a pair of a type still
// being defined is not allowed).
struct JMember {
  std::string first;
  JNode second;
};

// A recursive descent parser with one cursor. Each parsing step starts at its own first character
// and leaves the cursor behind its last, and the nodes own their text, so the tree doesn't depend
// on the input afterwards.
class JSONParser {
 public:
  explicit JSONParser(std::string_view s) : s_(s) {}

  Result<JNode> ParseDocument() {
    ASSIGN_OR_RETURN(JNode n, Parse(0));
    SkipSpace();
    // Exactly one value is allowed, with nothing but white space around it.
    if (pos_ != s_.size()) return Fail("unexpected text after the JSON value");
    return n;
  }

 private:
  // The offset is the cursor's byte position when the problem was noticed, which can lie just
  // behind the offending character.
  Error Fail(std::string_view what) const { return Errorf("invalid JSON at offset %d: %s", pos_, std::string(what)); }
  void SkipSpace() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) ++pos_;
  }
  // Moves the cursor only on a match, so the literals can be tried one after another. Near the end
  // of the input substr returns a shorter piece, which then doesn't match.
  bool Literal(std::string_view w) {
    if (s_.substr(pos_, w.size()) != w) return false;
    pos_ += w.size();
    return true;
  }

  Result<JNode> Parse(int depth) {
    if (depth > kMaxDepth) return Fail("nested too deeply");
    SkipSpace();
    if (pos_ >= s_.size()) return Fail("unexpected end");
    JNode n;
    char c = s_[pos_];
    if (c == '{') {
      ++pos_;
      n.kind = JNode::Kind::kObject;
      SkipSpace();
      // The empty object is handled apart, because the loop insists on a key. For the same reason
      // a comma before the closing brace is an error.
      if (pos_ < s_.size() && s_[pos_] == '}') {
        ++pos_;
        return n;
      }
      for (;;) {
        SkipSpace();
        if (pos_ >= s_.size() || s_[pos_] != '"') return Fail("object key expected");
        ASSIGN_OR_RETURN(std::string key, ParseString());
        SkipSpace();
        if (pos_ >= s_.size() || s_[pos_] != ':') return Fail("':' expected");
        ++pos_;
        ASSIGN_OR_RETURN(JNode v, Parse(depth + 1));
        n.members.push_back(JMember{std::move(key), std::move(v)});
        SkipSpace();
        if (pos_ < s_.size() && s_[pos_] == ',') {
          ++pos_;
          continue;
        }
        if (pos_ < s_.size() && s_[pos_] == '}') {
          ++pos_;
          return n;
        }
        return Fail("',' or '}' expected");
      }
    }
    if (c == '[') {
      ++pos_;
      n.kind = JNode::Kind::kArray;
      SkipSpace();
      // As with objects, "[]" ends here, while in "[1,]" the bracket after the comma is parsed as
      // a value and fails.
      if (pos_ < s_.size() && s_[pos_] == ']') {
        ++pos_;
        return n;
      }
      for (;;) {
        ASSIGN_OR_RETURN(JNode v, Parse(depth + 1));
        n.items.push_back(std::move(v));
        SkipSpace();
        if (pos_ < s_.size() && s_[pos_] == ',') {
          ++pos_;
          continue;
        }
        if (pos_ < s_.size() && s_[pos_] == ']') {
          ++pos_;
          return n;
        }
        return Fail("',' or ']' expected");
      }
    }
    if (c == '"') {
      n.kind = JNode::Kind::kString;
      ASSIGN_OR_RETURN(n.text, ParseString());
      return n;
    }
    if (Literal("true")) {
      n.kind = JNode::Kind::kBool;
      n.b = true;
      return n;
    }
    if (Literal("false")) {
      n.kind = JNode::Kind::kBool;
      return n;
    }
    // A new node is already of kind null.
    if (Literal("null")) return n;
    if (c == '-' || (c >= '0' && c <= '9')) {
      // Takes the whole run of characters that can occur in a number without checking their order;
      // Value::Number judges the text once a number is wanted. The separate test for '\0' is
      // needed because strchr also finds the terminator of its list.
      size_t start = pos_;
      while (pos_ < s_.size() && std::strchr("+-0123456789.eE", s_[pos_]) != nullptr && s_[pos_] != '\0') ++pos_;
      n.kind = JNode::Kind::kNumber;
      n.text = std::string(s_.substr(start, pos_ - start));
      return n;
    }
    return Fail("unexpected character");
  }

  // Expects the cursor at the opening quote and returns the unescaped text. Raw bytes are copied
  // as they come, and invalid UTF-8 among them is replaced in one go at the closing quote.
  Result<std::string> ParseString() {
    ++pos_;  // opening quote
    std::string out;
    while (pos_ < s_.size()) {
      char c = s_[pos_++];
      if (c == '"') return ValidUTF8(out) ? out : ToValidUTF8(out);
      if (static_cast<unsigned char>(c) < 0x20) return Fail("control character in string");
      if (c != '\\') {
        out += c;
        continue;
      }
      // A backslash at the very end leaves the loop and is reported as an unterminated string.
      if (pos_ >= s_.size()) break;
      char e = s_[pos_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          ASSIGN_OR_RETURN(uint32_t cp, Hex4());
          if (cp >= 0xd800 && cp <= 0xdbff && s_.substr(pos_, 2) == "\\u") {
            pos_ += 2;
            ASSIGN_OR_RETURN(uint32_t lo, Hex4());
            if (lo < 0xdc00 || lo > 0xdfff) return Fail("invalid surrogate pair");
            cp = 0x10000 + ((cp - 0xd800) << 10) + (lo - 0xdc00);
          }
          // A lone surrogate has no UTF-8 form.
          if (cp >= 0xd800 && cp <= 0xdfff) cp = kRuneError;
          AppendRune(out, static_cast<int32_t>(cp));
          break;
        }
        default: return Fail("invalid escape");
      }
    }
    return Fail("unterminated string");
  }

  Result<uint32_t> Hex4() {
    if (s_.size() - pos_ < 4) return Fail("short \\u escape");
    uint32_t v = 0;
    auto r = std::from_chars(s_.data() + pos_, s_.data() + pos_ + 4, v, 16);
    // from_chars stops quietly at the first character that is no hex digit, so "12g4" would pass
    // as 0x12 if the end position weren't compared.
    if (r.ptr != s_.data() + pos_ + 4) return Fail("invalid \\u escape");
    pos_ += 4;
    return v;
  }

  std::string_view s_;
  size_t pos_ = 0;
};

// Turns a parsed subtree back into compact JSON, so that the type part of a dynamic value can be
// handed to Type::FromJSON, which takes text. Numbers are repeated exactly as they were read.
std::string JNodeToJSON(const JNode& n) {
  switch (n.kind) {
    case JNode::Kind::kNull: return "null";
    case JNode::Kind::kBool: return n.b ? "true" : "false";
    case JNode::Kind::kNumber: return n.text;
    case JNode::Kind::kString: return JSONQuote(n.text);
    case JNode::Kind::kArray: {
      std::string out = "[";
      for (size_t i = 0; i < n.items.size(); ++i) out += (i ? "," : "") + JNodeToJSON(n.items[i]);
      return out + "]";
    }
    case JNode::Kind::kObject: {
      std::string out = "{";
      for (size_t i = 0; i < n.members.size(); ++i) {
        out += (i ? "," : "") + JSONQuote(n.members[i].first) + ":" + JNodeToJSON(n.members[i].second);
      }
      return out + "}";
    }
  }
  return "null";
}

// Matches a parsed node against the type and builds the value. It is lenient between scalars, so
// numbers and booleans are accepted as strings, and strings as numbers or booleans where the text
// fits. A JSON null fits any type.
Result<Value> FromJNode(const JNode& n, const Type& t, const AttributePath& path, int depth) {
  if (depth > kMaxDepth) return Errorf("%s: value nested too deeply", Where(path));
  if (n.kind == JNode::Kind::kNull) return Value::Null(t);
  switch (t.kind()) {
    case Type::Kind::kDynamic: {
      // Stored as {"value": ..., "type": ...}.
      const JNode* value = nullptr;
      // Both pointers refer into the node being read. The two members may come in either order, so
      // the value is converted after the loop, when its type is known.
      const JNode* type = nullptr;
      if (n.kind == JNode::Kind::kObject) {
        for (const auto& [k, m] : n.members) {
          if (k == "value") value = &m;
          if (k == "type") type = &m;
        }
      }
      if (!value || !type) {
        return Errorf("%s: dynamic value needs \"value\" and \"type\"", Where(path));
      }
      auto vt = Type::FromJSON(JNodeToJSON(*type));
      if (!vt) return Errorf("%s: %w", Where(path), vt.error());
      if (vt->kind() == Type::Kind::kDynamic) {
        return Errorf("%s: dynamic value with a dynamic type", Where(path));
      }
      return FromJNode(*value, *vt, path, depth + 1);
    }
    case Type::Kind::kString:
      // A number keeps the spelling it had in the JSON, so 1.50 becomes the text "1.50".
      if (n.kind == JNode::Kind::kString || n.kind == JNode::Kind::kNumber) return Value::String(n.text);
      if (n.kind == JNode::Kind::kBool) return Value::String(n.b ? "true" : "false");
      return Errorf("%s: string expected", Where(path));
    case Type::Kind::kNumber: {
      if (n.kind != JNode::Kind::kNumber && n.kind != JNode::Kind::kString) {
        return Errorf("%s: number expected", Where(path));
      }
      // Also reached for quoted numbers such as "42", whose text is parsed the same way.
      auto v = Value::Number(n.text);
      if (!v) return Errorf("%s: %w", Where(path), v.error());
      return v;
    }
    case Type::Kind::kBool:
      if (n.kind == JNode::Kind::kBool) return Value::Bool(n.b);
      // The spelling must be exact: "True" and "1" are refused.
      if (n.kind == JNode::Kind::kString && (n.text == "true" || n.text == "false")) {
        return Value::Bool(n.text == "true");
      }
      return Errorf("%s: bool expected", Where(path));
    case Type::Kind::kList:
    case Type::Kind::kSet:
    case Type::Kind::kTuple: {
      if (n.kind != JNode::Kind::kArray) return Errorf("%s: array expected", Where(path));
      if (t.kind() == Type::Kind::kTuple && n.items.size() != t.TupleElements().size()) {
        return Errorf("%s: tuple of %d elements expected, got %d", Where(path), t.TupleElements().size(),
                      n.items.size());
      }
      std::vector<Value> elems;
      for (size_t i = 0; i < n.items.size(); ++i) {
        const Type& et = t.kind() == Type::Kind::kTuple ? t.TupleElements()[i] : t.Element();
        ASSIGN_OR_RETURN(Value e, FromJNode(n.items[i], et, path.Index(static_cast<int64_t>(i)), depth + 1));
        elems.push_back(std::move(e));
      }
      if (t.kind() == Type::Kind::kList) return Value::List(t.Element(), std::move(elems));
      if (t.kind() == Type::Kind::kSet) return Value::Set(t.Element(), std::move(elems));
      return Value::Tuple(std::move(elems));
    }
    case Type::Kind::kMap: {
      if (n.kind != JNode::Kind::kObject) return Errorf("%s: object expected", Where(path));
      std::map<std::string, Value> elems;
      for (const auto& [k, m] : n.members) {
        ASSIGN_OR_RETURN(Value e, FromJNode(m, t.Element(), path.Key(k), depth + 1));
        // A repeated key replaces the earlier value, as in the msgpack reader.
        elems.insert_or_assign(k, std::move(e));
      }
      return Value::Map(t.Element(), std::move(elems));
    }
    case Type::Kind::kObject: {
      if (n.kind != JNode::Kind::kObject) return Errorf("%s: object expected", Where(path));
      std::map<std::string, Value> attrs;
      for (const auto& [k, m] : n.members) {
        auto it = t.Attributes().find(k);
        if (it == t.Attributes().end()) {
          return Errorf("%s: unsupported attribute %q", Where(path), k);
        }
        ASSIGN_OR_RETURN(Value e, FromJNode(m, it->second, path.Attr(k), depth + 1));
        attrs.insert_or_assign(k, std::move(e));
      }
      // Fills in typed nulls, so an object has all its declared attributes even if the JSON leaves
      // some out.
      for (const auto& [name, at] : t.Attributes()) {
        if (!attrs.count(name)) attrs.emplace(name, Value::Null(at));
      }
      return Value::Object(std::move(attrs));
    }
  }
  return Errorf("%s: unsupported type", Where(path));
}

// Appends to the caller's string as it goes. After an error the string holds a partial text, so it
// must not be used; EncodeJSON drops it.
Error ToJSONText(const Value& v, const Type& t, const AttributePath& path, std::string* out, int depth) {
  if (depth > kMaxDepth) return Errorf("%s: value nested too deeply", Where(path));
  // JSON has no form for an unknown value, so one anywhere inside makes the whole encoding fail.
  if (v.IsUnknown()) return Errorf("%s: unknown values cannot be written as JSON", Where(path));
  if (v.IsNull()) {
    *out += "null";
    return nullptr;
  }
  if (t.kind() == Type::Kind::kDynamic) {
    *out += "{\"value\":";
    // The value is written under its own type, and that type follows it, which gives FromJNode the
    // two members it looks for.
    RETURN_IF_ERROR(ToJSONText(v, v.type(), path, out, depth + 1));
    *out += ",\"type\":" + v.type().ToJSON() + "}";
    return nullptr;
  }
  if (v.type().kind() != t.kind()) {
    return Errorf("%s: %s value where %s is expected", Where(path), v.type().FriendlyName(), t.FriendlyName());
  }
  switch (t.kind()) {
    case Type::Kind::kString: *out += JSONQuote(v.AsString()); return nullptr;
    // Written without quotes and from the number's text, so no digits are lost by going through a
    // double.
    case Type::Kind::kNumber: *out += v.NumberText(); return nullptr;
    case Type::Kind::kBool: *out += v.AsBool() ? "true" : "false"; return nullptr;
    case Type::Kind::kList:
    case Type::Kind::kSet:
    case Type::Kind::kTuple: {
      *out += '[';
      const auto& elems = v.Elements();
      for (size_t i = 0; i < elems.size(); ++i) {
        if (i) *out += ',';
        const Type& et = t.kind() == Type::Kind::kTuple && i < t.TupleElements().size() ? t.TupleElements()[i]
                                                                                        : t.Element();
        RETURN_IF_ERROR(ToJSONText(elems[i], et, path.Index(static_cast<int64_t>(i)), out, depth + 1));
      }
      *out += ']';
      return nullptr;
    }
    case Type::Kind::kMap:
    case Type::Kind::kObject: {
      *out += '{';
      bool first = true;
      bool is_map = t.kind() == Type::Kind::kMap;
      for (const auto& [k, e] : is_map ? v.MapElements() : v.Attributes()) {
        if (!first) *out += ',';
        first = false;
        *out += JSONQuote(k) + ":";
        const Type* et = &t.Element();
        if (!is_map) {
          // Walks the attributes the value has: an extra one is an error, while an absent one is
          // simply not written. The msgpack writer puts nil there, and FromJNode restores such an
          // attribute as null.
          auto it = t.Attributes().find(k);
          if (it == t.Attributes().end()) return Errorf("%s: unsupported attribute %q", Where(path), k);
          et = &it->second;
        }
        RETURN_IF_ERROR(ToJSONText(e, *et, is_map ? path.Key(k) : path.Attr(k), out, depth + 1));
      }
      *out += '}';
      return nullptr;
    }
    case Type::Kind::kDynamic: break;
  }
  return Errorf("%s: unsupported type", Where(path));
}

}  // namespace

// Succeeds only if one value uses up the whole input; trailing bytes are an error even when the
// value itself was fine.
Result<Value> DecodeMsgpack(std::string_view data, const Type& type) {
  MsgpackReader r(data);
  ASSIGN_OR_RETURN(Value v, r.Read(type, AttributePath(), 0));
  if (!r.AtEnd()) return New("unexpected bytes after the msgpack value");
  return v;
}

// Starts at the root with an empty path and depth 0. On failure the bytes written so far are
// discarded along with the writer.
Result<std::string> EncodeMsgpack(const Value& v, const Type& type) {
  MsgpackWriter w;
  RETURN_IF_ERROR(w.Write(v, type, AttributePath(), 0));
  return w.Take();
}

// Parses the whole text before looking at the type, so a syntax error is reported ahead of any
// mismatch with the type.
Result<Value> DecodeJSONState(std::string_view json, const Type& type) {
  JSONParser p(json);
  ASSIGN_OR_RETURN(JNode n, p.ParseDocument());
  return FromJNode(n, type, AttributePath(), 0);
}

// Returns the text only once the whole value has been written.
Result<std::string> EncodeJSON(const Value& v, const Type& type) {
  std::string out;
  RETURN_IF_ERROR(ToJSONText(v, type, AttributePath(), &out, 0));
  return out;
}

}  // namespace platform::tfplugin

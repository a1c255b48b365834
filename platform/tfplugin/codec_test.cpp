/*
 * Exercises the msgpack and JSON codecs by decoding hand-written bytes or text, encoding built
 * values, and sending values through both directions. The table tests walk an array of cases
 * against a decoder, and the round-trip tests feed the encoder's output back to the decoder with
 * the same type and compare the result with the starting value. Error cases match a fragment of
 * the message, so the attribute or index named there is part of what callers can rely on. The
 * tests share no state beyond a small byte-building helper, so they can run in any order.
 */
#include "platform/tfplugin/codec.h"

#include <gtest/gtest.h>

namespace platform::tfplugin {
namespace {

// Takes ints because a brace list of char would reject constants such as 0xc0 as narrowing where
// char is signed. Appending byte by byte also keeps embedded zeros, which a C string literal
// passed to std::string would cut off.
std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s += static_cast<char>(c);
  return s;
}

TEST(MsgpackTest, DecodesWhatTerraformSends) {
  struct Case {
    const char* name;
    std::string data;
    Type type;
    Value want;
  };
  // Each row pins one wire form. For int16, 0xff38 is 65336, and 65336 - 65536 gives -200. In the
  // refined unknown, 0xc7 is followed by length 3, extension type 12 and a three-byte map. The
  // dynamic rows carry the quoted type name in eight bytes, once as binary (0xc4 0x08) and once as
  // a string (0xa8), and both must be accepted.
  const Case cases[] = {
      {"nil", Bytes({0xc0}), Type::String(), Value::Null(Type::String())},
      {"unknown fixext1 type 0", Bytes({0xd4, 0x00, 0x00}), Type::String(), Value::Unknown(Type::String())},
      {"unknown of other type, short payload", Bytes({0xd4, 0x05, 0x00}), Type::Number(),
       Value::Unknown(Type::Number())},
      {"refined unknown (ext 12 with a map)", Bytes({0xc7, 0x03, 0x0c, 0x81, 0x01, 0xc3}), Type::String(),
       Value::Unknown(Type::String())},
      {"fixstr", Bytes({0xa2, 'h', 'i'}), Type::String(), Value::String("hi")},
      {"str8", Bytes({0xd9, 0x01, 'x'}), Type::String(), Value::String("x")},
      {"true", Bytes({0xc3}), Type::Bool(), Value::Bool(true)},
      {"positive fixint", Bytes({0x07}), Type::Number(), Value::Int(7)},
      {"negative fixint", Bytes({0xff}), Type::Number(), Value::Int(-1)},
      {"int16", Bytes({0xd1, 0xff, 0x38}), Type::Number(), Value::Int(-200)},
      {"uint64 beyond int64", Bytes({0xcf, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}), Type::Number(),
       *Value::Number("18446744073709551615")},
      {"float64", Bytes({0xcb, 0x3f, 0xf8, 0, 0, 0, 0, 0, 0}), Type::Number(), *Value::Number("1.5")},
      {"float32", Bytes({0xca, 0x40, 0x20, 0, 0}), Type::Number(), *Value::Number("2.5")},
      {"decimal string", Bytes({0xa4, '1', '.', '2', '5'}), Type::Number(), *Value::Number("1.25")},
      {"list", Bytes({0x92, 0x01, 0xc0}), Type::List(Type::Number()),
       Value::List(Type::Number(), {Value::Int(1), Value::Null(Type::Number())})},
      {"map", Bytes({0x81, 0xa1, 'k', 0xa1, 'v'}), Type::Map(Type::String()),
       Value::Map(Type::String(), {{"k", Value::String("v")}})},
      {"object with a missing attribute", Bytes({0x81, 0xa1, 'a', 0x01}),
       Type::Object({{"a", Type::Number()}, {"b", Type::String()}}),
       Value::Object({{"a", Value::Int(1)}, {"b", Value::Null(Type::String())}})},
      {"dynamic [type, value]", Bytes({0x92, 0xc4, 0x08, '"', 's', 't', 'r', 'i', 'n', 'g', '"', 0xa1, 'z'}),
       Type::Dynamic(), Value::String("z")},
      {"dynamic type as str", Bytes({0x92, 0xa8, '"', 'n', 'u', 'm', 'b', 'e', 'r', '"', 0x05}), Type::Dynamic(),
       Value::Int(5)},
      {"unknown dynamic", Bytes({0xd4, 0, 0}), Type::Dynamic(), Value::Unknown(Type::Dynamic())},
  };
  for (const auto& c : cases) {
    auto got = DecodeMsgpack(c.data, c.type);
    // The assertion comes before the dereference, since a failed result holds no value to compare.
    // It ends the whole test, whereas a mere mismatch below lets the remaining cases run.
    ASSERT_TRUE(got.ok()) << c.name << ": " << got.error().Message();
    EXPECT_EQ(*got, c.want) << c.name << ": got " << got->DebugString();
  }
}

TEST(MsgpackTest, RejectsMismatchesWithThePath) {
  Type t = Type::Object({{"a", Type::List(Type::String())}});
  struct Case {
    const char* name;
    std::string data;
    const char* want_text;
  };
  // The truncated row announces two elements (0x92), then a one-byte string (0xa1) whose byte
  // never comes. In the trailing row the first nil is already a complete null object, so the
  // second one is the error. The last row has a two-byte payload under type 4, which is neither
  // short enough nor the refined kind to pass as unknown.
  const Case cases[] = {
      {"unknown attribute", Bytes({0x81, 0xa1, 'z', 0xc0}), "unsupported attribute \"z\""},
      {"wrong element kind", Bytes({0x81, 0xa1, 'a', 0x91, 0x01}), "a[0]: string expected"},
      {"truncated", Bytes({0x81, 0xa1, 'a', 0x92, 0xa1}), "end of msgpack"},
      {"trailing bytes", Bytes({0xc0, 0xc0}), "unexpected bytes"},
      {"extension with payload", Bytes({0xd5, 0x04, 0x01, 0x02}), "extension"},
  };
  for (const auto& c : cases) {
    auto got = DecodeMsgpack(c.data, t);
    ASSERT_FALSE(got.ok()) << c.name;
    EXPECT_NE(got.error().Message().find(c.want_text), std::string::npos) << c.name << ": " << got.error().Message();
  }
}

TEST(MsgpackTest, EncodesObjectsWithEveryAttributeAndUnknownAsExt0) {
  Type t = Type::Object({{"a", Type::String()}, {"b", Type::Number()}});
  auto got = EncodeMsgpack(Value::Object({{"a", Value::Unknown(Type::String())}}), t);
  ASSERT_TRUE(got.ok()) << got.error().Message();
  // 0x82 announces two entries although the value was built with only "a"; "b" is filled in as nil
  // (0xc0) from the type.
  EXPECT_EQ(*got, Bytes({0x82, 0xa1, 'a', 0xd4, 0x00, 0x00, 0xa1, 'b', 0xc0}));
  // An attribute the type lacks, and a number where the type wants a string, must both fail and
  // not be dropped or converted.
  EXPECT_FALSE(EncodeMsgpack(Value::Object({{"z", Value::Int(1)}}), t).ok());
  EXPECT_FALSE(EncodeMsgpack(Value::Object({{"a", Value::Int(1)}}), t).ok());
}

TEST(MsgpackTest, NumbersKeepTheirExactValue) {
  struct Case {
    const char* text;
    std::string bytes;
  };
  // 300 is 0x012c and goes out as a full eight-byte int64 (0xd3), though int16 would hold it. 0.1
  // has no exact binary form, so it travels as text. The last number is 2^64, one past the uint64
  // maximum, so it is text too: 0xb4 is 0xa0 plus its 20 digits. That literal is split because a
  // hex escape would swallow the digits after it.
  const Case cases[] = {
      {"5", Bytes({0x05})},
      {"-3", Bytes({0xfd})},
      {"300", Bytes({0xd3, 0, 0, 0, 0, 0, 0, 0x01, 0x2c})},
      {"0.1", Bytes({0xa3, '0', '.', '1'})},
      {"18446744073709551616", std::string("\xb4") + "18446744073709551616"},
  };
  for (const auto& c : cases) {
    Value v = *Value::Number(c.text);
    auto got = EncodeMsgpack(v, Type::Number());
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, c.bytes) << c.text;
    EXPECT_EQ(*DecodeMsgpack(*got, Type::Number()), v) << c.text;
  }
}

TEST(MsgpackTest, RoundTripsNestedValues) {
  Type elem = Type::Object({{"port", Type::Number()}, {"tags", Type::Set(Type::String())}});
  Type t = Type::Object({{"rules", Type::List(elem)},
                         {"meta", Type::Map(Type::Dynamic())},
                         {"pair", Type::Tuple({Type::Bool(), Type::String()})},
                         {"long", Type::String()}});
  // The values are picked to reach the wider encodings and the mixed cases: -70000 is below the
  // int16 minimum, and 70000 characters exceed the 65535 a 16-bit length can state. The entries of
  // "meta" differ in type, so each must carry its own type to come back equal.
  Value v = Value::Object({
      {"rules", Value::List(elem, {Value::Object({{"port", Value::Int(-70000)},
                                                  {"tags", Value::Set(Type::String(), {Value::String("a")})}}),
                                   Value::Null(elem)})},
      {"meta", Value::Map(Type::Dynamic(), {{"n", Value::Int(1)},
                                            {"l", Value::List(Type::String(), {Value::String("x")})},
                                            {"u", Value::Unknown(Type::Dynamic())}})},
      {"pair", Value::Tuple({Value::Bool(false), Value::String("y")})},
      {"long", Value::String(std::string(70000, 'q'))},
  });
  auto bytes = EncodeMsgpack(v, t);
  ASSERT_TRUE(bytes.ok()) << bytes.error().Message();
  auto back = DecodeMsgpack(*bytes, t);
  ASSERT_TRUE(back.ok()) << back.error().Message();
  EXPECT_EQ(*back, v) << back->DebugString();
}

TEST(JSONStateTest, DecodesStoredState) {
  Type t = Type::Object({{"id", Type::String()},
                         {"size", Type::Number()},
                         {"on", Type::Bool()},
                         {"tags", Type::Map(Type::String())},
                         {"ids", Type::Set(Type::String())},
                         {"any", Type::Dynamic()},
                         {"gone", Type::String()}});
  auto v = DecodeJSONState(R"({"id":"a\u00e9\ud83d\ude00","size":123456789012345678901234.5,"on":true,)"
                           R"("tags":{"k":"v"},"ids":["x","x"],"any":{"value":[1,2],"type":["list","number"]}})",
                           t);
  ASSERT_TRUE(v.ok()) << v.error().Message();
  EXPECT_EQ(v->Attr("id")->AsString(), "a\xc3\xa9\xf0\x9f\x98\x80");
  // Compared as text because a double keeps only about 17 significant digits and would lose the
  // tail.
  EXPECT_EQ(v->Attr("size")->NumberText(), "123456789012345678901234.5");
  EXPECT_TRUE(v->Attr("on")->AsBool());
  // The two equal strings collapse into one set element.
  EXPECT_EQ(v->Attr("ids")->Elements().size(), 1u);
  EXPECT_EQ(*v->Attr("any"), Value::List(Type::Number(), {Value::Int(1), Value::Int(2)}));
  EXPECT_TRUE(v->Attr("gone")->IsNull());
  // A null result means that no mismatch was found.
  EXPECT_TRUE(CheckConforms(*v, t) == nullptr);
}

TEST(JSONStateTest, ErrorsNameTheProblem) {
  Type t = Type::Object({{"id", Type::String()}, {"n", Type::List(Type::Number())}});
  struct Case {
    const char* json;
    const char* want;
  };
  // Indexes in paths count from zero, so n[1] is the second element. Leaving out "id" or "n" is no
  // error in itself, as absent attributes read as null, so each row fails only for the reason it
  // names.
  const Case cases[] = {
      {R"({"id":"x","extra":1})", "unsupported attribute \"extra\""},
      {R"({"n":[1,"x"]})", "n[1]"},
      {R"({"id":[1]})", "id: string expected"},
      {R"({"id":"x")", "invalid JSON"},
      {R"({"id":"x"} junk)", "invalid JSON"},
      {R"([1])", "object expected"},
  };
  for (const auto& c : cases) {
    auto v = DecodeJSONState(c.json, t);
    ASSERT_FALSE(v.ok()) << c.json;
    EXPECT_NE(v.error().Message().find(c.want), std::string::npos) << c.json << ": " << v.error().Message();
  }
}

TEST(JSONStateTest, EncodeJSONRoundTrips) {
  Type t = Type::Object({{"s", Type::String()}, {"n", Type::Number()}, {"d", Type::Dynamic()}, {"z", Type::Bool()}});
  // The tuple under the dynamic attribute must come back as a tuple, not a list, which works only
  // if its type is written beside it. The quote and the newline need escaping in JSON.
  Value v = Value::Object({{"s", Value::String("q\"uote\n")},
                           {"n", *Value::Number("-1.25")},
                           {"d", Value::Tuple({Value::String("a")})},
                           {"z", Value::Null(Type::Bool())}});
  auto json = EncodeJSON(v, t);
  ASSERT_TRUE(json.ok()) << json.error().Message();
  auto back = DecodeJSONState(*json, t);
  ASSERT_TRUE(back.ok()) << *json << ": " << back.error().Message();
  EXPECT_EQ(*back, v);
  // JSON has no form for an unknown, so encoding one must fail rather than write null.
  EXPECT_FALSE(EncodeJSON(Value::Unknown(Type::String()), Type::String()).ok());
}

// Text from a remote system may be anything; Terraform's strings are UTF-8.
// Invalid bytes become U+FFFD on the way out and on the way in; nothing
// throws and nothing fails over it.
TEST(CodecTest, InvalidUTF8BecomesReplacementCharacters) {
  Type t = Type::Object({{"s", Type::String()}, {"m", Type::Map(Type::String())}});
  Value v = Value::Object(
      {{"s", Value::String("caf\xe9 \xe2\x82")}, {"m", Value::Map(Type::String(), {{"k\xff", Value::String("ok")}})}});
  // 0xe9 opens a three-byte sequence but a space follows, giving one replacement. 0xe2 0x82 is a
  // sequence cut short, and each of its bytes is replaced separately, giving two.
  const std::string want_s = "caf\uFFFD \uFFFD\uFFFD";
  const std::string want_key = "k\uFFFD";

  auto json = EncodeJSON(v, t);
  ASSERT_TRUE(json.ok()) << json.error().Message();
  auto from_json = DecodeJSONState(*json, t);
  ASSERT_TRUE(from_json.ok()) << from_json.error().Message();
  EXPECT_EQ(from_json->Attr("s")->AsString(), want_s);
  EXPECT_EQ(from_json->Attr("m")->MapElements().count(want_key), 1u);

  auto packed = EncodeMsgpack(v, t);
  ASSERT_TRUE(packed.ok()) << packed.error().Message();
  auto from_msgpack = DecodeMsgpack(*packed, t);
  ASSERT_TRUE(from_msgpack.ok()) << from_msgpack.error().Message();
  // Both formats must repair the text in the same way, or a value would differ between state and
  // protocol.
  EXPECT_EQ(*from_msgpack, *from_json);

  // Stored JSON with a raw invalid byte or a lone surrogate escape.
  struct Case {
    const char* json;
    std::string want;
  };
  const Case cases[] = {
      {"{\"s\":\"a\xff\"}", "a\uFFFD"},
      {R"({"s":"a\ud800b"})", "a\uFFFDb"},
      {R"({"s":"\udc00"})", "\uFFFD"},
  };
  for (const auto& c : cases) {
    auto d = DecodeJSONState(c.json, t);
    ASSERT_TRUE(d.ok()) << c.json << ": " << d.error().Message();
    EXPECT_EQ(d->Attr("s")->AsString(), c.want) << c.json;
  }
  EXPECT_NE(v.DebugString().find("\uFFFD"), std::string::npos);
  // Feeds the bad byte straight to the decoder, without the encoder in between. The literal is in
  // two pieces because "a" is a hex digit and would be read as part of \xa2.
  auto raw = DecodeMsgpack(
      "\xa2"
      "a\xff",
      Type::String());
  ASSERT_TRUE(raw.ok()) << raw.error().Message();
  EXPECT_EQ(raw->AsString(), "a\uFFFD");
}

}  // namespace
}  // namespace platform::tfplugin

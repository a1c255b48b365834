/*
 * Checks the type notation, value semantics, path operations and schema-derived types by comparing
 * results with hand-written expectations. The path tests each build a fresh value from one shared
 * sample object, so their expected keys, indexes and numbers depend on its exact contents. Where a
 * call returns a result, success is asserted before the value is compared, so a failure stops the
 * test with a message instead of reading an absent value. The last test moves from values to
 * schemas and checks that attributes and nested blocks combine into a single object type.
 */
#include "platform/tfplugin/value.h"

#include <gtest/gtest.h>

#include "platform/tfplugin/schema.h"

namespace platform::tfplugin {
namespace {

// Each type is written to text and parsed back, so writer and parser are checked against the same
// literal. The object case lists "b" before "a" but expects "a" first, because attributes are held
// in a sorted map.
TEST(TypeTest, JSONNotationRoundTrips) {
  struct Case {
    Type type;
    std::string json;
  };
  const Case cases[] = {
      {Type::String(), R"("string")"},
      {Type::Number(), R"("number")"},
      {Type::Bool(), R"("bool")"},
      {Type::Dynamic(), R"("dynamic")"},
      {Type::List(Type::String()), R"(["list","string"])"},
      {Type::Set(Type::Number()), R"(["set","number"])"},
      {Type::Map(Type::List(Type::Bool())), R"(["map",["list","bool"]])"},
      {Type::Object({{"b", Type::Number()}, {"a", Type::String()}}), R"(["object",{"a":"string","b":"number"}])"},
      {Type::Object({}), R"(["object",{}])"},
      {Type::Tuple({Type::String(), Type::Dynamic()}), R"(["tuple",["string","dynamic"]])"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.type.ToJSON(), c.json);
    auto back = Type::FromJSON(c.json);
    ASSERT_TRUE(back.ok()) << c.json << ": " << back.error().Message();
    EXPECT_EQ(*back, c.type) << c.json;
  }
}

TEST(TypeTest, FromJSONRejectsMalformedNotation) {
  // The inputs fail at different levels: text that is not JSON, valid JSON with an unknown type
  // name, an array with too few or too many parts, and a second part of the wrong shape, such as a
  // list where an object needs a map of attributes.
  for (const char* bad : {"", "strin", R"("float")", R"(["list"])", R"(["object",["a"]])", R"(["tuple",{}])",
                          R"(["ring","string"])", "42", R"(["list","string","x"])"}) {
    EXPECT_FALSE(Type::FromJSON(bad).ok()) << bad;
  }
}

TEST(TypeTest, EqualityLooksAtStructure) {
  EXPECT_EQ(Type::List(Type::String()), Type::List(Type::String()));
  EXPECT_NE(Type::List(Type::String()), Type::Set(Type::String()));
  EXPECT_NE(Type::Object({{"a", Type::String()}}), Type::Object({{"a", Type::Number()}}));
  EXPECT_NE(Type::Object({{"a", Type::String()}}), Type::Object({{"b", Type::String()}}));
  EXPECT_NE(Type::Tuple({Type::String()}), Type::Tuple({Type::String(), Type::String()}));
}

TEST(ValueTest, NumbersNormaliseToExactDecimalText) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Expected texts are fully expanded: for "1.5E-3" the point moves three places left, giving
  // 0.0015. Negative zero loses its sign, so zero has a single spelling. The thirty-digit case
  // would lose digits if it passed through int64 or double.
  const Case cases[] = {
      {"0", "0"},           {"-0", "0"},          {"007", "7"},
      {"1.50", "1.5"},      {"-0.0500", "-0.05"}, {"1e3", "1000"},
      {"1.5E-3", "0.0015"}, {"+12", "12"},        {"123456789012345678901234567890", "123456789012345678901234567890"},
      {"0.1", "0.1"},       {"12.", "12"},        {".5", "0.5"},
  };
  for (const auto& c : cases) {
    auto v = Value::Number(c.in);
    ASSERT_TRUE(v.ok()) << c.in;
    EXPECT_EQ(v->NumberText(), c.out) << c.in;
  }
  // "1e999999" is well formed but still rejected, so callers must be ready for an error on huge
  // exponents, not only on bad syntax.
  for (const char* bad : {"", "-", "abc", "1e", "1.2.3", "0x10", "1e999999", "NaN"}) {
    EXPECT_FALSE(Value::Number(bad).ok()) << bad;
  }
  // Both sides normalise to the text "1", so the way a number was written does not affect
  // equality.
  EXPECT_EQ(*Value::Number("1.0"), Value::Int(1));
  EXPECT_EQ(Value::Double(0.1).NumberText(), "0.1");
  EXPECT_EQ(Value::Double(1e21).NumberText(), "1000000000000000000000");
  EXPECT_TRUE(Value::Double(std::numeric_limits<double>::infinity()).IsNull());
}

TEST(ValueTest, AsInt64ChecksRange) {
  EXPECT_EQ(*Value::Int(-42).AsInt64(), -42);
  // This is the largest int64; the next line adds one and must give an error rather than wrap or
  // round.
  EXPECT_EQ(*Value::Number("9223372036854775807")->AsInt64(), INT64_MAX);
  EXPECT_FALSE(Value::Number("9223372036854775808")->AsInt64().ok());
  EXPECT_FALSE(Value::Number("1.5")->AsInt64().ok());
  EXPECT_FALSE(Value::Unknown(Type::Number()).AsInt64().ok());
  EXPECT_DOUBLE_EQ(Value::Number("2.5")->AsDouble(), 2.5);
}

TEST(ValueTest, NullAndUnknownAreDistinctAtEveryLevel) {
  // Known describes only the outer value: the object is known although "a" is not. The unknown "a"
  // alone makes it not wholly known, since the null "b" counts as known.
  Value obj = Value::Object({{"a", Value::Unknown(Type::String())}, {"b", Value::Null(Type::Number())}});
  EXPECT_TRUE(obj.IsKnown());
  EXPECT_FALSE(obj.IsNull());
  EXPECT_FALSE(obj.IsWhollyKnown());
  EXPECT_TRUE(obj.Attr("a")->IsUnknown());
  EXPECT_TRUE(obj.Attr("b")->IsNull());
  EXPECT_EQ(obj.Attr("c"), nullptr);
  EXPECT_NE(Value::Null(Type::String()), Value::Unknown(Type::String()));
  EXPECT_NE(Value::Null(Type::String()), Value::Null(Type::Number()));
  EXPECT_NE(Value::String(""), Value::Null(Type::String()));
  EXPECT_EQ(obj.type(), Type::Object({{"a", Type::String()}, {"b", Type::Number()}}));
}

TEST(ValueTest, SetsCollapseEqualKnownElementsOnly) {
  // Three inputs collapse to two. The set then equals one built in another order, which relies on
  // the canonical element order.
  Value s = Value::Set(Type::String(), {Value::String("b"), Value::String("a"), Value::String("b")});
  ASSERT_EQ(s.Elements().size(), 2u);
  EXPECT_EQ(s, Value::Set(Type::String(), {Value::String("a"), Value::String("b")}));
  // Two unknowns of one type compare equal, yet both stay in the set because they may turn out to
  // be different values. Collapsing by plain equality would lose an element.
  Value u = Value::Set(Type::String(), {Value::Unknown(Type::String()), Value::Unknown(Type::String())});
  EXPECT_EQ(u.Elements().size(), 2u);
}

// One object with a map, a list, a set and a null object, so the path tests can reach each kind of
// step. "nested" is null but typed, which lets a path find the type of "inner" without any value
// there.
Value Sample() {
  return Value::Object({
      {"name", Value::String("x")},
      {"tags", Value::Map(Type::String(), {{"k", Value::String("v")}})},
      {"ports", Value::List(Type::Number(), {Value::Int(80), Value::Int(443)})},
      {"ids", Value::Set(Type::String(), {Value::String("i1")})},
      {"nested", Value::Null(Type::Object({{"inner", Type::Bool()}}))},
  });
}

TEST(AttributePathTest, ValueAtFollowsEveryKindOfStep) {
  Value v = Sample();
  struct Case {
    AttributePath path;
    Value want;
  };
  // The empty path names the root itself. Set elements have no index or key, so a step into a set
  // carries the element's own value.
  const Case cases[] = {
      {AttributePath(), v},
      {AttributePath().Attr("name"), Value::String("x")},
      {AttributePath().Attr("tags").Key("k"), Value::String("v")},
      {AttributePath().Attr("ports").Index(1), Value::Int(443)},
      {AttributePath().Attr("ids").Element(Value::String("i1")), Value::String("i1")},
      // Stepping into null gives a null of the inner type.
      {AttributePath().Attr("nested").Attr("inner"), Value::Null(Type::Bool())},
  };
  for (const auto& c : cases) {
    auto got = ValueAt(v, c.path);
    ASSERT_TRUE(got.ok()) << c.path.String() << ": " << got.error().Message();
    EXPECT_EQ(*got, c.want) << c.path.String();
  }
  // Index 2 is one past the end of the two ports, and -1 does not count from the back. Stepping
  // into the string "name" is an error, unlike stepping into a null object.
  for (const auto& bad :
       {AttributePath().Attr("nope"), AttributePath().Attr("tags").Key("missing"),
        AttributePath().Attr("ports").Index(2), AttributePath().Attr("ports").Index(-1),
        AttributePath().Attr("name").Attr("x"), AttributePath().Attr("ids").Element(Value::String("z"))}) {
    EXPECT_FALSE(ValueAt(v, bad).ok()) << bad.String();
  }
  // An unknown list has no length to check index 3 against, so the result is unknown rather than
  // an error.
  EXPECT_TRUE(ValueAt(Value::Unknown(Type::List(Type::String())), AttributePath().Index(3))->IsUnknown());
}

TEST(AttributePathTest, StringForm) {
  EXPECT_EQ(AttributePath().Attr("a").Key("k").Index(2).Attr("b").String(), R"(a["k"][2].b)");
}

TEST(AttributePathTest, ReplaceAtRebuildsOnlyThePath) {
  Value v = Sample();
  auto r = ReplaceAt(v, AttributePath().Attr("ports").Index(0), Value::Int(8080));
  ASSERT_TRUE(r.ok()) << r.error().Message();
  EXPECT_EQ(*ValueAt(*r, AttributePath().Attr("ports").Index(0)), Value::Int(8080));
  EXPECT_EQ(*r->Attr("tags"), *v.Attr("tags"));
  EXPECT_EQ(*ValueAt(v, AttributePath().Attr("ports").Index(0)), Value::Int(80));  // original untouched

  // The last step may add a key. The new map has two entries while the earlier result still has
  // one, so separate replacements from the same value do not affect each other.
  auto m = ReplaceAt(v, AttributePath().Attr("tags").Key("new"), Value::String("n"));
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(r->Attr("tags")->MapElements().size(), 1u);
  EXPECT_EQ(m->Attr("tags")->MapElements().size(), 2u);

  // A null object has no attributes to rebuild around the new one, so reading through it works but
  // writing through it fails.
  EXPECT_FALSE(ReplaceAt(v, AttributePath().Attr("nested").Attr("inner"), Value::Bool(true)).ok());
}

TEST(AttributePathTest, TransformSeesChildrenBeforeParents) {
  std::vector<std::string> order;
  auto r = Transform(Sample(), [&](const AttributePath& p, const Value& v) -> Result<Value> {
    order.push_back(p.String());
    // The known and non-null checks come before AsInt64 because its result is dereferenced without
    // a check. Port 443 becomes 444, and the rebuilt list must contain it.
    if (v.type() == Type::Number() && v.IsKnown() && !v.IsNull()) return Value::Int(*v.AsInt64() + 1);
    return v;
  });
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*ValueAt(*r, AttributePath().Attr("ports").Index(1)), Value::Int(444));
  ASSERT_FALSE(order.empty());
  EXPECT_EQ(order.back(), "");  // the root comes last
  // A path that was not visited gets the position order.size(), so a missing "ports[0]" fails the
  // comparison below.
  auto pos = [&](const std::string& s) { return std::find(order.begin(), order.end(), s) - order.begin(); };
  EXPECT_LT(pos("ports[0]"), pos("ports"));

  // An error returned for a single part makes the whole transform fail instead of giving a partly
  // rewritten value.
  auto failed = Transform(Sample(), [](const AttributePath& p, const Value& v) -> Result<Value> {
    if (p.String() == "name") return New("no");
    return v;
  });
  EXPECT_FALSE(failed.ok());
}

TEST(AttributePathTest, WalkCanSkipChildren) {
  std::vector<std::string> seen;
  // The path is recorded before the return value is given, so "ports" is seen while its elements
  // are skipped. Siblings such as "tags" are still descended into.
  Walk(Sample(), [&](const AttributePath& p, const Value&) {
    seen.push_back(p.String());
    return p.String() != "ports";
  });
  EXPECT_NE(std::find(seen.begin(), seen.end(), "ports"), seen.end());
  EXPECT_EQ(std::find(seen.begin(), seen.end(), "ports[0]"), seen.end());
  EXPECT_NE(std::find(seen.begin(), seen.end(), R"(tags["k"])"), seen.end());
}

// CheckConforms returns an Error that tests true on failure, so EXPECT_FALSE here means the value
// conforms. A null of the right type conforms; a wrong attribute type, a missing attribute and an
// extra one do not.
TEST(ValueTest, CheckConforms) {
  Type t = Type::Object({{"a", Type::String()}, {"d", Type::Dynamic()}});
  EXPECT_FALSE(CheckConforms(Value::Object({{"a", Value::String("x")}, {"d", Value::Int(1)}}), t));
  EXPECT_FALSE(CheckConforms(Value::Null(t), t));
  EXPECT_TRUE(CheckConforms(Value::Object({{"a", Value::Int(1)}, {"d", Value::Int(1)}}), t));
  EXPECT_TRUE(CheckConforms(Value::Object({{"a", Value::String("x")}}), t));
  EXPECT_TRUE(CheckConforms(Value::Object({{"a", Value::String("x")}, {"d", Value::Int(1)}, {"z", Value::Int(1)}}), t));
  // The declared element type matches, so the mismatch shows only when the elements themselves are
  // checked.
  EXPECT_TRUE(CheckConforms(Value::List(Type::String(), {Value::Int(1)}), Type::List(Type::String())));
}

Attribute Attr(std::string name, Type type) {
  Attribute a;
  a.name = std::move(name);
  a.type = std::move(type);
  a.optional = true;
  return a;
}

TEST(SchemaTest, ImpliedTypeCoversNestingModes) {
  auto nested = std::make_shared<NestedAttributes>();
  nested->nesting = NestingMode::kList;
  nested->attributes = {Attr("port", Type::Number())};
  Attribute rules = Attr("rules", Type::String());  // the nested attributes win over the type
  // Set before `rules` is copied into the block below; the copy would otherwise lack the nested
  // attributes.
  rules.nested = nested;
  Block b;
  b.attributes = {Attr("id", Type::String()), rules};
  NestedBlock nb;
  nb.type_name = "limits";
  nb.nesting = NestingMode::kSet;
  nb.block.attributes = {Attr("max", Type::Number())};
  // Single nesting gives the object type directly, with no list or set around it. With no
  // attributes set, that is the empty object type.
  NestedBlock single;
  single.type_name = "timeouts";
  single.nesting = NestingMode::kSingle;
  b.block_types = {nb, single};
  EXPECT_EQ(b.ImpliedType(), Type::Object({
                                 {"id", Type::String()},
                                 {"rules", Type::List(Type::Object({{"port", Type::Number()}}))},
                                 {"limits", Type::Set(Type::Object({{"max", Type::Number()}}))},
                                 {"timeouts", Type::Object({})},
                             }));
  EXPECT_NE(b.FindAttribute("id"), nullptr);
  // "limits" appears in the implied type but is a nested block, and the lookup covers attributes
  // only.
  EXPECT_EQ(b.FindAttribute("limits"), nullptr);
}

}  // namespace
}  // namespace platform::tfplugin

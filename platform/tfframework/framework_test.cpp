// The framework's parts on their own: typed values and model conversion,
// paths, private state, the standard validators and plan modifiers, and the
// schema as the protocol sends it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/tfframework/collectionvalidator.h"
#include "platform/tfframework/engine.h"
#include "platform/tfframework/planmodifiers.h"
#include "platform/tfframework/private_state.h"
#include "platform/tfframework/schema.h"
#include "platform/tfframework/stringvalidator.h"
#include "platform/tfframework/tfsdk.h"

namespace platform::tfplugin {
// GoogleTest finds this by argument-dependent lookup, so it must sit in the namespace of Value.
// Failed comparisons then print readable values rather than raw bytes.
void PrintTo(const Value& v, std::ostream* os) { *os << v.DebugString(); }
}  // namespace platform::tfplugin

namespace platform::tfframework {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

Context Ctx() { return Context::Background(); }

// ---- typed values and models ----

struct Inner {
  // The two fields differ on purpose: types::String can hold null and unknown, while the plain
  // int64_t below can hold neither and makes conversion fail on them.
  types::String label;
  int64_t count = 0;
  static const FieldTable<Inner>& Fields() {
    // Ties attribute names to members for the conversion code. A function-local static is built
    // once, on first use, so the returned reference stays valid.
    static const FieldTable<Inner> t{{"label", &Inner::label}, {"count", &Inner::count}};
    return t;
  }
};

// One model with a field of each sort the conversion has to handle: typed wrappers, an optional,
// standard containers, nested structs, and a set and an object left in wrapper form.
struct Outer {
  types::String name;
  types::Bool flag;
  types::Int32 small;
  // An optional can tell null from a value, but has no state for unknown.
  std::optional<std::string> maybe;
  std::vector<Inner> items;
  std::map<std::string, std::string> labels;
  types::Set tags;
  // Kept as types::Object rather than Inner because the round trip gives it an unknown value,
  // which a plain struct could not hold.
  types::Object inner;
  static const FieldTable<Outer>& Fields() {
    static const FieldTable<Outer> t{{"name", &Outer::name},   {"flag", &Outer::flag},   {"small", &Outer::small},
                                     {"maybe", &Outer::maybe}, {"items", &Outer::items}, {"labels", &Outer::labels},
                                     {"tags", &Outer::tags},   {"inner", &Outer::inner}};
    return t;
  }
};

// The names must agree with those in Inner::Fields(), since the conversion pairs attributes and
// members by name.
Type InnerType() { return Type::Object({{"label", Type::String()}, {"count", Type::Number()}}); }
Type OuterType() {
  return Type::Object({{"name", Type::String()},
                       {"flag", Type::Bool()},
                       {"small", Type::Number()},
                       {"maybe", Type::String()},
                       {"items", Type::List(InnerType())},
                       {"labels", Type::Map(Type::String())},
                       {"tags", Type::Set(Type::String())},
                       {"inner", InnerType()}});
}

TEST(ConvertTest, ModelRoundTripKeepsNullAndUnknownApart) {
  // Coerced to the declared type so that the final comparison is between values of the same type.
  // The data mixes null, unknown and known values, both at the top level and inside a list
  // element.
  Value v = types::CoerceToType(
      Value::Object({
          {"name", Value::Unknown(Type::String())},
          {"flag", Value::Null(Type::Bool())},
          {"small", Value::Int(7)},
          {"maybe", Value::Null(Type::String())},
          {"items", Value::List(InnerType(),
                                {Value::Object({{"label", Value::Null(Type::String())}, {"count", Value::Int(2)}})})},
          {"labels", Value::Map(Type::String(), {{"a", Value::String("x")}})},
          {"tags", Value::Set(Type::String(), {Value::String("t1"), Value::String("t2")})},
          {"inner", Value::Unknown(InnerType())},
      }),
      OuterType());
  Plan plan(OuterType(), v);
  Outer m;
  Diagnostics d = plan.Get(&m);
  // Stops the test here on failure, because the checks below index into the converted model.
  ASSERT_FALSE(d.HasError()) << d.ToError().Message();
  EXPECT_TRUE(m.name.IsUnknown());
  EXPECT_TRUE(m.flag.IsNull());
  EXPECT_EQ(m.small.ValueInt32(), 7);
  EXPECT_FALSE(m.maybe.has_value());
  ASSERT_EQ(m.items.size(), 1u);
  EXPECT_TRUE(m.items[0].label.IsNull());
  EXPECT_EQ(m.items[0].count, 2);
  EXPECT_EQ(m.labels.at("a"), "x");
  std::vector<std::string> tags;
  // The set stayed in wrapper form in the model, so its elements are taken out in a second
  // conversion.
  EXPECT_FALSE(ElementsAs(m.tags, &tags).HasError());
  EXPECT_THAT(tags, ElementsAre("t1", "t2"));
  EXPECT_TRUE(m.inner.IsUnknown());

  // Writing starts from a null state, so nothing of the original value can be left over. Equality
  // then shows that each field was written back, with null and unknown still distinct.
  State state(OuterType(), Value::Null(OuterType()));
  ASSERT_FALSE(state.Set(m).HasError());
  EXPECT_EQ(state.raw(), v);
}

// Each case holds something the target type cannot represent. The message has to lead the user to
// the exact place, down to the list index and the attribute.
TEST(ConvertTest, ErrorsNameThePath) {
  struct Case {
    std::string name;
    Value items;
    // A fragment expected within the detail, not the whole text.
    std::string want;
  };
  std::vector<Case> cases = {
      {"null into int64_t",
       Value::List(InnerType(),
                   {Value::Object({{"label", Value::String("l")}, {"count", Value::Null(Type::Number())}})}),
       "Path: items[0].count"},
      {"unknown into a vector", Value::Unknown(Type::List(InnerType())), "Path: items"},
      {"fraction into int64_t",
       Value::List(InnerType(), {Value::Object({{"label", Value::String("l")}, {"count", Value::Double(1.5)}})}),
       "cannot be represented as a 64-bit integer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A schema with the single attribute `items` is enough, since GetAttribute converts just the
    // value at the given path.
    Config config(Type::Object({{"items", Type::List(InnerType())}}), Value::Object({{"items", c.items}}));
    std::vector<Inner> items;
    Diagnostics d = config.GetAttribute(Root("items"), &items);
    // Fatal on purpose: the next lines read the first diagnostic, which must exist.
    ASSERT_TRUE(d.HasError());
    EXPECT_EQ(d.list()[0].summary, "Value Conversion Error");
    EXPECT_THAT(d.list()[0].detail, HasSubstr(c.want));
  }
}

TEST(ConvertTest, SetAttributeBuildsNullParents) {
  Type t = Type::Object({{"id", Type::String()}, {"inner", InnerType()}});
  // Both the root object and `inner` are absent at the start, so setting inner.label has to create
  // two levels of parents.
  State s(t, Value::Null(t));
  ASSERT_FALSE(s.SetAttribute(Root("inner").Attr("label"), types::StringValue("x")).HasError());
  // The siblings of the written path, `id` and inner.count, come out as typed nulls rather than
  // missing or unknown.
  EXPECT_EQ(s.raw(),
            types::CoerceToType(Value::Object({{"id", Value::Null(Type::String())},
                                               {"inner", Value::Object({{"label", Value::String("x")},
                                                                        {"count", Value::Null(Type::Number())}})}}),
                                t));
  // A name that the type does not have is an error; the object is not extended with it.
  EXPECT_TRUE(s.SetAttribute(Root("nope"), types::StringValue("x")).HasError());
}

TEST(ConvertTest, ObjectAndCollectionBuilders) {
  // The attribute types are passed in explicitly, and the struct fields are converted to fit them.
  auto [obj, d] = ObjectValueFrom(InnerType().Attributes(), Inner{types::StringValue("a"), 3});
  EXPECT_FALSE(d.HasError());
  Inner back;
  EXPECT_FALSE(ObjectAs(obj, &back).HasError());
  EXPECT_EQ(back.label.ValueString(), "a");
  EXPECT_EQ(back.count, 3);
  // A struct has no way to express null, so reading a null object into one fails by default. The
  // option in the next check accepts it instead.
  EXPECT_TRUE(ObjectAs(types::ObjectNull(InnerType().Attributes()), &back).HasError());
  EXPECT_FALSE(
      ObjectAs(types::ObjectNull(InnerType().Attributes()), &back, {.unhandled_null_as_empty = true}).HasError());

  // Three strings go in and two elements come out, because the repeated "b" collapses in a set.
  auto [set, sd] = SetValueFrom(Type::String(), std::vector<std::string>{"b", "a", "b"});
  EXPECT_FALSE(sd.HasError());
  EXPECT_EQ(set.Elements().size(), 2u);
  // Seeded with an entry so that the test can tell a cleared target from one that was never
  // touched.
  std::vector<std::string> none{"stale"};
  EXPECT_FALSE(ElementsAs(types::SetNull(Type::String()), &none).HasError());
  EXPECT_TRUE(none.empty()) << "a null set reads as no elements";
  // Unlike null, unknown is refused: its elements may exist but cannot be listed yet, and an empty
  // result would hide that.
  EXPECT_TRUE(ElementsAs(types::SetUnknown(Type::String()), &none).HasError());
}

// ---- paths ----

TEST(PathTest, TerraformNotation) {
  struct Case {
    // Built from typed steps; the expected text shows how each sort of step is written: names
    // joined by dots, map keys quoted, list indexes bare, and set elements given by value.
    Path p;
    std::string want;
  };
  std::vector<Case> cases = {
      {Root("id"), "id"},
      {Root("group_sync").Attr("mapping").Key("x").Index(0), "group_sync.mapping[\"x\"][0]"},
      {Root("roles").Element(Value::String("owner")), "roles[Value(\"owner\")]"},
      {Path(), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(PathString(c.p), c.want);
  EXPECT_EQ(PathsString({Root("id"), Root("name")}), "[id,name]");
}

// ---- private state ----

TEST(PrivateDataTest, KeysAndReservedPrefix) {
  // The odd spacing in the input matters: it lets the next check tell the original text from a
  // re-encoded one.
  auto [p, d] = PrivateData::Decode(R"({ ".framework" : 1, "a" : {"x":1} })");
  ASSERT_FALSE(d.HasError());
  EXPECT_EQ(p.Encode(), R"({ ".framework" : 1, "a" : {"x":1} })") << "unchanged: verbatim";
  // Values come back as raw JSON text, not as parsed data, and an absent key gives no value rather
  // than an error.
  EXPECT_EQ(p.GetKey(Ctx(), "a").first, std::optional<std::string>(R"({"x":1})"));
  EXPECT_EQ(p.GetKey(Ctx(), "missing").first, std::nullopt);
  // Keys with a leading dot are reserved: a provider may neither write them, as here, nor read
  // them, as in the next check.
  EXPECT_THAT(p.SetKey(Ctx(), ".mine", "1").list()[0].summary, "Restricted Resource Private State Key");
  EXPECT_TRUE(p.GetKey(Ctx(), ".framework").second.HasError());
  // A value has to be valid JSON. The next call shows that the same key can still be set after the
  // refusal.
  EXPECT_TRUE(p.SetKey(Ctx(), "b", "{not json").HasError());
  EXPECT_FALSE(p.SetKey(Ctx(), "b", "[1, 2]").HasError());
  EXPECT_FALSE(p.SetKey(Ctx(), "a", "").HasError());  // removes
  // Once something has changed, the text is rebuilt in compact form, so [1, 2] becomes [1,2]. The
  // reserved key is still there although the provider cannot reach it.
  EXPECT_EQ(p.Encode(), R"({".framework":1,"b":[1,2]})") << "reserved keys are carried along";

  // An array is valid JSON but holds no keys, so it is refused as private state.
  EXPECT_TRUE(PrivateData::Decode("[1]").second.HasError());
  EXPECT_EQ(PrivateData::Decode("").first.Encode(), "");
}

// ---- validators ----

struct ValidatorCase {
  std::string name;
  std::shared_ptr<const validator::String> v;
  types::String value;
  std::string summary;  // empty: no diagnostic
  // Compared exactly where given; a case that expects a summary may leave it out.
  std::string detail;
};

TEST(StringValidatorTest, Table) {
  // The accented case tells characters from bytes: its two letters take four bytes in UTF-8, yet
  // they pass a limit of 2. Null and unknown values pass even where a known one would fail.
  std::vector<ValidatorCase> cases = {
      {"length ok", stringvalidator::LengthBetween(1, 3), types::StringValue("abc"), "", ""},
      {"length counts characters", stringvalidator::LengthAtMost(2), types::StringValue("éé"), "", ""},
      {"too short", stringvalidator::LengthAtLeast(1), types::StringValue(""), "Invalid Attribute Value Length",
       "Attribute a.b string length must be at least 1, got: 0"},
      {"too long", stringvalidator::LengthBetween(1, 2), types::StringValue("abc"), "Invalid Attribute Value Length",
       "Attribute a.b string length must be between 1 and 2, got: 3"},
      {"one of", stringvalidator::OneOf({"x", "y"}), types::StringValue("X"), "Invalid Attribute Value Match",
       "Attribute a.b value must be one of: [\"x\" \"y\"], got: \"X\""},
      {"one of, any case", stringvalidator::OneOfCaseInsensitive({"owner"}), types::StringValue("OWNER"), "", ""},
      {"regex", stringvalidator::RegexMatches("^[a-z]+$"), types::StringValue("a1"), "Invalid Attribute Value Match",
       "Attribute a.b value must match regular expression '^[a-z]+$', got: a1"},
      {"regex with message", stringvalidator::RegexMatches("^a", "must start with a"), types::StringValue("b"),
       "Invalid Attribute Value Match", "Attribute a.b must start with a, got: b"},
      {"bad expression", stringvalidator::RegexMatches("[a"), types::StringValue("a"), "Invalid Validator", ""},
      {"null skipped", stringvalidator::LengthAtLeast(5), types::StringNull(), "", ""},
      {"unknown skipped", stringvalidator::OneOf({"x"}), types::StringUnknown(), "", ""},
  };
  for (const ValidatorCase& c : cases) {
    SCOPED_TRACE(c.name);
    validator::Response resp;
    // The path a.b is made up; it is there so that the expected messages and the reported
    // attribute can be checked against it.
    c.v->Validate(Ctx(), {Root("a").Attr("b"), c.value, Config()}, &resp);
    if (c.summary.empty()) {
      EXPECT_TRUE(resp.diagnostics.empty()) << resp.diagnostics.ToError().Message();
      continue;
    }
    // Exactly one diagnostic is wanted, and the assertion also guards the access to the first
    // entry below.
    ASSERT_EQ(resp.diagnostics.size(), 1u);
    const Diagnostic& d = resp.diagnostics.list()[0];
    EXPECT_EQ(d.summary, c.summary);
    if (!c.detail.empty()) {
      EXPECT_EQ(d.detail, c.detail);
    }
    // The path must also be attached as data, not just be named in the text, so that Terraform can
    // point at the attribute.
    EXPECT_EQ(d.attribute, std::optional<Path>(Root("a").Attr("b")));
  }
}

TEST(CollectionValidatorTest, SizesAndElements) {
  // "owner" is allowed, while "Admin" differs from "admin" in case alone, so exactly one of the
  // two elements fails.
  types::Set roles = types::SetValue(Type::String(), {Value::String("owner"), Value::String("Admin")});
  validator::Response resp;
  setvalidator::ValueStringsAre({stringvalidator::OneOf({"owner", "admin"})})
      ->Validate(Ctx(), {Root("roles"), roles, Config()}, &resp);
  ASSERT_EQ(resp.diagnostics.size(), 1u);
  // A set element has no index or key, so the path names it by its value.
  EXPECT_EQ(resp.diagnostics.list()[0].detail,
            "Attribute roles[Value(\"Admin\")] value must be one of: [\"owner\" \"admin\"], got: "
            "\"Admin\"");

  validator::Response size;
  // An empty list is known to have 0 elements, which is below the minimum of 1, so it is an error
  // rather than something to skip.
  listvalidator::SizeAtLeast(1)->Validate(Ctx(), {Root("versions"), types::ListValue(Type::String(), {}), Config()},
                                          &size);
  ASSERT_EQ(size.diagnostics.size(), 1u);
  EXPECT_EQ(size.diagnostics.list()[0].summary, "Invalid Attribute Value");
  EXPECT_EQ(size.diagnostics.list()[0].detail, "Attribute versions list must contain at least 1 elements, got: 0");

  // An unknown list may still turn out long enough, so the size check has to stay silent until the
  // value is known.
  validator::Response unknown;
  listvalidator::SizeAtLeast(1)->Validate(Ctx(), {Root("versions"), types::ListUnknown(Type::String()), Config()},
                                          &unknown);
  EXPECT_TRUE(unknown.diagnostics.empty());
}

// ---- plan modifiers ----

template <class V>
planmodifier::Response<V> Modify(const planmodifier::Modifier<V>& m, V config, V state, V plan, bool exists = true) {
  // Builds the request for a resource whose single attribute is `a`. With `exists` false the whole
  // prior state is null, which is how a modifier recognizes a create.
  Type t = Type::Object({{"a", Type::String()}});
  planmodifier::Request<V> req{Root("a"),
                               config,
                               state,
                               plan,
                               Config(t, Value::Object({})),
                               Plan(t, Value::Object({{"a", plan.ToTerraformValue()}})),
                               State(t, exists ? Value::Object({{"a", state.ToTerraformValue()}}) : Value::Null(t)),
                               PrivateData()};
  // Preset with the planned value, as the engine does, so a modifier that does nothing leaves the
  // plan as it was.
  planmodifier::Response<V> resp{plan, false, Diagnostics(), PrivateData()};
  m.PlanModify(Ctx(), req, &resp);
  return resp;
}

TEST(PlanModifierTest, StandardModifiers) {
  using S = types::String;
  S a = types::StringValue("a"), b = types::StringValue("b"), null = types::StringNull(), unk = types::StringUnknown();
  auto keep = planmodifiers::UseStateForUnknown<S>();
  // The case the modifier is for: nothing is configured, the plan is unknown and the state has a
  // value, so that value is kept.
  EXPECT_EQ(Modify(*keep, null, a, unk).plan_value, a);
  EXPECT_EQ(Modify(*keep, null, null, unk).plan_value, unk) << "nothing to keep";
  // The configuration refers to something not known yet, which may differ from the state. Keeping
  // the old value would promise a result that could turn out wrong.
  EXPECT_EQ(Modify(*keep, unk, a, unk).plan_value, unk) << "configured unknown stays";
  // A plan that is already known wins over the state.
  EXPECT_EQ(Modify(*keep, b, a, b).plan_value, b);
  EXPECT_EQ(keep->Description(Ctx()), "Once set, the value of this attribute in state will not change.");

  auto replace = planmodifiers::RequiresReplace<S>();
  auto configured = planmodifiers::RequiresReplaceIfConfigured<S>();
  struct Case {
    std::string name;
    S config, state, plan;
    bool exists;
    // Expected results for the two modifiers: the plain one, then the one that acts on configured
    // values only.
    bool want_replace, want_configured;
  };
  // "create" goes from null to "b" but must not ask for replacement, as there is nothing to
  // replace. "unconfigured change" separates the two modifiers: the plan differs from the state,
  // but the configuration is null.
  std::vector<Case> cases = {
      {"change", b, a, b, true, true, true},
      {"same", a, a, a, true, false, false},
      {"create", b, null, b, false, false, false},
      {"unconfigured change", null, a, unk, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both modifiers get identical input, so a difference in outcome comes from their own
    // conditions.
    EXPECT_EQ(Modify(*replace, c.config, c.state, c.plan, c.exists).requires_replace, c.want_replace);
    EXPECT_EQ(Modify(*configured, c.config, c.state, c.plan, c.exists).requires_replace, c.want_configured);
  }
  EXPECT_EQ(configured->MarkdownDescription(Ctx()),
            "If the value of this attribute is configured and changes, Terraform will destroy and "
            "recreate the resource.");
  EXPECT_EQ(replace->Description(Ctx()),
            "If the value of this attribute changes, Terraform will destroy and recreate the resource.");
}

// A modifier of a provider's own: fills the plan from the private state.
class FromPrivate : public planmodifier::List {
 public:
  std::string Description(const Context&) const override { return "from private state"; }
  void PlanModify(const Context& ctx, const planmodifier::Request<types::List>& req,
                  planmodifier::Response<types::List>* resp) const override {
    // Reads from the prior private state in the request, whereas the write further down goes to
    // the planned one in the response.
    auto [bytes, d] = req.private_state.GetKey(ctx, "seen");
    resp->diagnostics.Append(d);
    // The stored bytes are JSON text, so a saved string keeps its quotes: "s" arrives as three
    // characters.
    resp->plan_value = types::ListValue(Type::String(), {Value::String(bytes.value_or("none"))});
    resp->diagnostics.Append(resp->private_state.SetKey(ctx, "touched", "true"));
  }
};

TEST(EngineTest, SetNestedDefaultsCustomModifiersAndBlocks) {
  // `items` combines a required, a defaulted and a purely computed attribute within a set;
  // `history` is filled by a custom modifier; `opt` checks that defaults also work inside a block.
  Schema schema{
      .attributes =
          {
              {"items",
               SetNestedAttribute{
                   .optional = true,
                   .nested_object = {.attributes =
                                         {
                                             {"name", StringAttribute{.required = true}},
                                             {"mode", StringAttribute{.optional = true,
                                                                      .computed = true,
                                                                      .default_value = defaults::StaticString("auto")}},
                                             {"uid", StringAttribute{.computed = true}},
                                         }}}},
              {"history", ListAttribute{.computed = true,
                                        .element_type = Type::String(),
                                        .plan_modifiers = {std::make_shared<FromPrivate>()}}},
          },
      .blocks = {{"opt", SingleNestedBlock{.attributes = {{"x", StringAttribute{.optional = true,
                                                                                .computed = true,
                                                                                .default_value = defaults::StaticString(
                                                                                    "dx")}}}}}},
  };
  Type t = schema.ImpliedType();
  // The element type is taken from the implied type, so the values built here cannot drift from
  // the schema.
  Type item = t.Attributes().at("items").Element();
  auto Item = [&](Value name, Value mode, Value uid) {
    return Value::Object({{"name", name}, {"mode", mode}, {"uid", uid}});
  };
  Value null = Value::Null(Type::String());
  // One item leaves `mode` unset and the other sets it, so the test shows both that the default is
  // applied and that a configured value is left alone.
  Value config = types::CoerceToType(
      Value::Object({{"items", Value::Set(item, {Item(Value::String("a"), null, null),
                                                 Item(Value::String("b"), Value::String("manual"), null)})},
                     {"history", Value::Null(Type::List(Type::String()))},
                     {"opt", Value::Object({{"x", null}})}}),
      t);
  Diagnostics d;
  // The configuration doubles as the proposed plan, as on a create with no prior values. Defaults
  // come first; the next pass then marks what is still unset and has no default.
  Value planned = engine::ApplyDefaults(Ctx(), schema, config, config, &d);
  planned = engine::MarkComputedUnknown(schema, config, planned);
  auto [prior_private, pd] = PrivateData::Decode(R"({"seen":"s"})");
  // Starts as a copy of the prior state, which is why "seen" is still present at the end beside
  // the key the modifier adds.
  PrivateData planned_private = prior_private;
  std::vector<Path> replace;
  planned = engine::RunPlanModifiers(Ctx(), schema, Config(t, config), State(t, Value::Null(t)), Plan(t, planned),
                                     prior_private, &planned_private, &replace, &d);
  ASSERT_FALSE(d.HasError()) << d.ToError().Message();
  Value unk = Value::Unknown(Type::String());
  // The first item gets "auto" and the second keeps "manual", while `uid` is unknown in both
  // because nothing can supply it before apply.
  EXPECT_EQ(*planned.Attr("items"), Value::Set(item, {Item(Value::String("a"), Value::String("auto"), unk),
                                                      Item(Value::String("b"), Value::String("manual"), unk)}));
  // The inner quotes are part of the value, since the modifier used the stored JSON text as it
  // was.
  EXPECT_EQ(*planned.Attr("history"), Value::List(Type::String(), {Value::String("\"s\"")}));
  EXPECT_EQ(*planned.Attr("opt"), Value::Object({{"x", Value::String("dx")}}));
  // Shows that a modifier's private write reaches the caller's object.
  EXPECT_EQ(planned_private.Encode(), R"({"seen":"s","touched":true})");
}

TEST(EngineTest, ValidationReachesNestedValuesAndCustomTypes) {
  class Upper : public CustomType {
   public:
    std::string String() const override { return "Upper"; }
    void ValidateAttribute(const Context&, const Path& p, const Value& v, Diagnostics* d) const override {
      for (char c : v.AsString()) {
        // Returns at the first bad character, so a value yields one diagnostic however many
        // letters are wrong. The tally at the end of the test depends on this.
        if (c < 'A' || c > 'Z') return d->AddAttributeError(p, "Not Upper", PathString(p));
      }
    }
  };
  auto upper = std::make_shared<Upper>();
  Schema schema{
      .attributes = {
          {"code", StringAttribute{.optional = true, .custom_type = upper}},
          {"codes",
           MapAttribute{.optional = true, .element_type = Type::List(Type::String()), .element_custom_type = upper}},
          {"n", Int32Attribute{.optional = true}},
          {"list",
           ListNestedAttribute{
               .optional = true,
               .nested_object = {.attributes = {{"v",
                                                 StringAttribute{.optional = true,
                                                                 .validators = {stringvalidator::LengthAtMost(1)}}}}}}},
      }};
  Type t = schema.ImpliedType();
  Type lt = t.Attributes().at("list").Element();
  // Each attribute holds one fault. "ok" is lower case, as is "no" in the list under "m"; 2^40 is
  // above the Int32 maximum of 2147483647; and "yy" has two characters where one is allowed. The
  // unknown third list element must add nothing.
  Value config = types::CoerceToType(
      Value::Object(
          {{"code", Value::String("ok")},
           {"codes", Value::Map(Type::List(Type::String()),
                                {{"k", Value::List(Type::String(), {Value::String("OK")})},
                                 {"m", Value::List(Type::String(), {Value::String("A"), Value::String("no")})}})},
           {"n", Value::Int(int64_t{1} << 40)},
           {"list",
            Value::List(lt, {Value::Object({{"v", Value::String("x")}}), Value::Object({{"v", Value::String("yy")}}),
                             Value::Object({{"v", Value::Unknown(Type::String())}})})}}),
      t);
  Diagnostics d;
  engine::ValidateConfig(Ctx(), schema, Config(t, config), &d);
  std::vector<std::string> got;
  // Summary and path are joined so that one comparison covers both what was found and where.
  for (const Diagnostic& x : d) got.push_back(x.summary + " @ " + PathString(*x.attribute));
  // The order of the findings is not part of the contract tested here, but their number is: an
  // extra or repeated diagnostic fails the match.
  EXPECT_THAT(
      got, ::testing::UnorderedElementsAre("Not Upper @ code", "Not Upper @ codes[\"m\"][1]",
                                           "Value Conversion Error @ n", "Invalid Attribute Value Length @ list[1].v"));
}

TEST(EngineTest, CheckSchemaRefusesImpossibleFlags) {
  // `ok` is a valid combination and must stay silent; the other three entries each break a
  // different rule. The last sits inside a nested attribute, to show that the check goes down.
  Schema schema{
      .attributes = {
          {"ok", StringAttribute{.optional = true, .computed = true, .default_value = defaults::StaticString("x")}},
          {"no_flags", StringAttribute{}},
          {"both", StringAttribute{.required = true, .computed = true}},
          {"nested",
           SingleNestedAttribute{
               .optional = true,
               .attributes = {{"d", StringAttribute{.optional = true, .default_value = defaults::StaticString("x")}}}}},
      }};
  Diagnostics d;
  engine::CheckSchema(schema, "unit_x", &d);
  std::vector<std::string> got;
  // Schema errors carry the path in their text, so the detail is what gets compared. The expected
  // "nested.d" confirms the full path is given.
  for (const Diagnostic& x : d) got.push_back(x.detail);
  EXPECT_THAT(got, ::testing::UnorderedElementsAre(
                       HasSubstr("unit_x: attribute no_flags: the attribute must be"),
                       HasSubstr("attribute both: a required attribute cannot"),
                       HasSubstr("attribute nested.d: an attribute with a default must be computed")));
}

// ---- schema on the wire ----

TEST(SchemaTest, ToWire) {
  // Mixes plain and Markdown descriptions, a nested attribute and a block, which take different
  // routes on the wire.
  Schema schema{
      .markdown_description = "A **thing**.",
      .attributes =
          {
              {"id", StringAttribute{.description = "plain", .computed = true}},
              {"secret", StringAttribute{.markdown_description = "`s`", .optional = true, .sensitive = true}},
              {"members",
               SetNestedAttribute{.computed = true,
                                  .nested_object = {.attributes = {{"id", StringAttribute{.computed = true}}}}}},
          },
      .blocks = {{"rule",
                  ListNestedBlock{.description = "rules",
                                  .nested_object = {.attributes = {{"a", StringAttribute{.required = true}}}}}}},
      .version = 2,
  };
  tfplugin::Schema w = schema.ToWire();
  EXPECT_EQ(w.version, 2);
  EXPECT_EQ(w.block.description, "A **thing**.");
  // The kind follows from which description was given: the schema set the Markdown one, while `id`
  // below has a plain one.
  EXPECT_EQ(w.block.description_kind, tfplugin::DescriptionKind::kMarkdown);
  ASSERT_EQ(w.block.attributes.size(), 3u);
  const tfplugin::Attribute* id = w.block.FindAttribute("id");
  // Fatal, because the pointer is dereferenced right after.
  ASSERT_NE(id, nullptr);
  EXPECT_EQ(id->description_kind, tfplugin::DescriptionKind::kPlain);
  EXPECT_TRUE(id->computed);
  const tfplugin::Attribute* secret = w.block.FindAttribute("secret");
  EXPECT_TRUE(secret->sensitive && secret->optional);
  EXPECT_EQ(secret->description_kind, tfplugin::DescriptionKind::kMarkdown);
  // A nested attribute stays among the attributes and carries its own nesting mode, whereas the
  // block is listed separately under block_types.
  const tfplugin::Attribute* members = w.block.FindAttribute("members");
  ASSERT_TRUE(members->nested);
  EXPECT_EQ(members->nested->nesting, tfplugin::NestingMode::kSet);
  ASSERT_EQ(w.block.block_types.size(), 1u);
  EXPECT_EQ(w.block.block_types[0].type_name, "rule");
  EXPECT_EQ(w.block.block_types[0].nesting, tfplugin::NestingMode::kList);
  // The type is derived once from the wire form and once from the schema. They must agree, or
  // values built for one would not fit the other.
  EXPECT_EQ(w.ImpliedType(), schema.ImpliedType());
}

}  // namespace
}  // namespace platform::tfframework

// The framework's rules as Terraform sees them, through the plugin-protocol
// interface: planning, apply, import, read, validation and state upgrades.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "platform/tfframework/planmodifiers.h"
#include "platform/tfframework/provider.h"
#include "platform/tfframework/schemavalidator.h"
#include "platform/tfframework/testdata/fwprovider/provider.h"

namespace platform::tfframework {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using tfplugin::ProviderServer;

Context Ctx() { return Context::Background(); }

std::vector<std::string> Summaries(const Diagnostics& d) {
  std::vector<std::string> out;
  for (const Diagnostic& x : d) out.push_back(x.summary);
  return out;
}

// ---- planning, on the test provider's thing ----

class ThingPlanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = NewProviderServer(fwtest::NewProvider());
    auto schema = server_->GetProviderSchema(Ctx());
    ASSERT_FALSE(schema.diagnostics.HasError());
    // Schemas are fixed: Terraform need not ask every process for them.
    EXPECT_TRUE(schema.server_capabilities.get_provider_schema_optional);
    type_ = schema.resource_schemas.at("fwtest_thing").ImpliedType();
  }

  // A configuration with every attribute null but those given.
  Value Config(std::map<std::string, Value> set) {
    std::map<std::string, Value> attrs;
    for (const auto& [name, t] : type_.Attributes()) {
      attrs[name] = set.count(name) ? set[name] : Value::Null(t);
    }
    if (!set.count("rule")) attrs["rule"] = Value::List(type_.Attributes().at("rule").Element(), {});
    return types::CoerceToType(Value::Object(attrs), type_);
  }
  const Type& AttrType(const std::string& name) { return type_.Attributes().at(name); }

  tfplugin::PlanResourceChangeResponse Plan(const Value& prior, const Value& proposed, const Value& config,
                                            std::string priv = "") {
    tfplugin::PlanResourceChangeRequest req;
    req.type_name = "fwtest_thing";
    req.prior_state = prior;
    req.proposed_new_state = proposed;
    req.config = config;
    req.prior_private = std::move(priv);
    return server_->PlanResourceChange(Ctx(), req);
  }

  Value Settings(Value label, Value revision, Value color) {
    return Value::Object({{"label", label}, {"revision", revision}, {"color", color}});
  }

  std::unique_ptr<ProviderServer> server_;
  Type type_;
};

TEST_F(ThingPlanTest, CreateAppliesDefaultsAndMarksComputedUnknownAtEveryDepth) {
  Value port = Value::Object(
      {{"number", Value::Int(80)}, {"protocol", Value::Null(Type::String())}, {"handle", Value::Null(Type::String())}});
  Value rule = Value::Object({{"action", Value::String("allow")}, {"note", Value::Null(Type::String())}});
  Value config = Config({
      {"name", Value::String("alpha")},
      {"settings", Settings(Value::Null(Type::String()), Value::Null(Type::Number()), Value::String("red"))},
      {"ports", Value::List(AttrType("ports").Element(), {port})},
      {"rule", Value::List(AttrType("rule").Element(), {rule})},
  });
  // On create Terraform proposes the configuration itself.
  auto resp = Plan(Value::Null(type_), config, config, R"({"token":{"updates":3}})");
  ASSERT_FALSE(resp.diagnostics.HasError()) << resp.diagnostics.ToError().Message();
  const Value& p = resp.planned_state;
  EXPECT_EQ(*p.Attr("kind"), Value::String("basic"));
  EXPECT_EQ(*p.Attr("size"), Value::Int(1));
  EXPECT_TRUE(p.Attr("id")->IsUnknown());
  EXPECT_TRUE(p.Attr("zone")->IsUnknown());
  EXPECT_TRUE(p.Attr("revision")->IsUnknown());
  EXPECT_TRUE(p.Attr("owner_id")->IsNull()) << "optional, not computed: stays null";
  EXPECT_TRUE(p.Attr("fail_update")->IsNull());
  const Value& s = *p.Attr("settings");
  EXPECT_EQ(*s.Attr("label"), Value::String("none"));
  EXPECT_TRUE(s.Attr("revision")->IsUnknown());
  EXPECT_EQ(*s.Attr("color"), Value::String("red"));
  const Value& pe = p.Attr("ports")->Elements().at(0);
  EXPECT_EQ(*pe.Attr("protocol"), Value::String("tcp"));
  EXPECT_TRUE(pe.Attr("handle")->IsUnknown());
  EXPECT_TRUE(p.Attr("rule")->Elements().at(0).Attr("note")->IsUnknown());
  // A new object starts without private state, even in a replacement.
  EXPECT_EQ(resp.planned_private, "");
  EXPECT_TRUE(resp.requires_replace.empty());
}

TEST_F(ThingPlanTest, UpdatePlans) {
  Value prior = Config({{"id", Value::String("thing-1")},
                        {"name", Value::String("alpha")},
                        {"zone", Value::String("zone-a")},
                        {"kind", Value::String("basic")},
                        {"size", Value::Int(1)},
                        {"revision", Value::Int(1)},
                        {"settings", Settings(Value::String("none"), Value::Int(1), Value::Null(Type::String()))}});
  const std::string priv = R"({"token":{"updates":0}})";
  struct Case {
    std::string name;
    std::map<std::string, Value> config;
    bool changed;
    std::vector<Path> replace;
  };
  std::vector<Case> cases = {
      {"no change", {{"name", Value::String("alpha")}}, false, {}},
      {"name change", {{"name", Value::String("beta")}}, true, {}},
      {"configured zone change",
       {{"name", Value::String("alpha")}, {"zone", Value::String("zone-b")}},
       true,
       {Root("zone")}},
      {"configured zone unchanged", {{"name", Value::String("alpha")}, {"zone", Value::String("zone-a")}}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Value config = Config(c.config);
    // Terraform's proposal: the configuration, with the prior state's values
    // for computed attributes the configuration leaves null.
    std::map<std::string, Value> proposed = config.Attributes();
    for (const char* computed : {"id", "zone", "kind", "size", "revision", "settings"}) {
      if (proposed[computed].IsNull()) proposed[computed] = *prior.Attr(computed);
    }
    auto resp = Plan(prior, Value::Object(proposed), config, priv);
    ASSERT_FALSE(resp.diagnostics.HasError()) << resp.diagnostics.ToError().Message();
    const Value& p = resp.planned_state;
    EXPECT_EQ(*p.Attr("id"), Value::String("thing-1")) << "UseStateForUnknown keeps the ID";
    if (c.changed) {
      EXPECT_TRUE(p.Attr("revision")->IsUnknown());
      EXPECT_TRUE(p.Attr("settings")->IsUnknown()) << "computed and not configured";
    } else {
      EXPECT_EQ(p, prior);
    }
    EXPECT_EQ(resp.requires_replace, c.replace);
    EXPECT_EQ(resp.planned_private, priv) << "private state carried verbatim";
  }
}

TEST_F(ThingPlanTest, DestroyPlanIsLeftAlone) {
  Value prior = Config({{"id", Value::String("thing-1")}, {"name", Value::String("alpha")}});
  auto resp = Plan(prior, Value::Null(type_), Value::Null(type_), R"({"k":1})");
  EXPECT_FALSE(resp.diagnostics.HasError());
  EXPECT_TRUE(resp.planned_state.IsNull());
  EXPECT_EQ(resp.planned_private, R"({"k":1})");
}

// ---- apply, read, import and upgrade rules, on a scripted resource ----

struct Script {
  std::function<void(const CreateRequest&, CreateResponse*)> create;
  std::function<void(const ReadRequest&, ReadResponse*)> read;
  std::function<void(const UpdateRequest&, UpdateResponse*)> update;
  std::function<void(const DeleteRequest&, DeleteResponse*)> del;
  std::function<void(const ImportStateRequest&, ImportStateResponse*)> import;
  std::function<void(const ModifyPlanRequest&, ModifyPlanResponse*)> modify_plan;
  std::vector<std::shared_ptr<const ConfigValidator>> config_validators;
  std::any seen_provider_data;
};
Script* g_script = nullptr;

struct WidgetModel {
  types::String id;
  types::String name;
  types::String note;
  static const FieldTable<WidgetModel>& Fields() {
    static const FieldTable<WidgetModel> t{{"id", &WidgetModel::id},
                                           {"name", &WidgetModel::name},
                                           {"note", &WidgetModel::note}};
    return t;
  }
};

class Widget : public Resource,
               public ResourceWithConfigure,
               public ResourceWithImportState,
               public ResourceWithModifyPlan,
               public ResourceWithConfigValidators {
 public:
  void Metadata(const Context&, const MetadataRequest& req, MetadataResponse* resp) override {
    resp->type_name = req.provider_type_name + "_widget";
  }
  void Schema(const Context&, const SchemaRequest&, SchemaResponse* resp) override {
    resp->schema = tfframework::Schema{
        .attributes = {
            {"id", StringAttribute{.computed = true}},
            {"name", StringAttribute{.optional = true,
                                     .validators = {schemavalidator::AtLeastOneOf<types::String>({Root("note")})}}},
            {"note", StringAttribute{.optional = true}},
        }};
  }
  void Configure(const Context&, const ConfigureRequest& req, ConfigureResponse*) override {
    g_script->seen_provider_data = req.provider_data;
  }
  void Create(const Context&, const CreateRequest& req, CreateResponse* resp) override { g_script->create(req, resp); }
  void Read(const Context&, const ReadRequest& req, ReadResponse* resp) override { g_script->read(req, resp); }
  void Update(const Context&, const UpdateRequest& req, UpdateResponse* resp) override { g_script->update(req, resp); }
  void Delete(const Context&, const DeleteRequest& req, DeleteResponse* resp) override { g_script->del(req, resp); }
  void ImportState(const Context&, const ImportStateRequest& req, ImportStateResponse* resp) override {
    g_script->import(req, resp);
  }
  void ModifyPlan(const Context&, const ModifyPlanRequest& req, ModifyPlanResponse* resp) override {
    if (g_script->modify_plan) g_script->modify_plan(req, resp);
  }
  std::vector<std::shared_ptr<const ConfigValidator>> ConfigValidators(const Context&) override {
    return g_script->config_validators;
  }
};

// A data source with a configuration check, and a resource without import.
class Lookup : public DataSource, public DataSourceWithConfigValidators {
 public:
  void Metadata(const Context&, const MetadataRequest& req, MetadataResponse* resp) override {
    resp->type_name = req.provider_type_name + "_lookup";
  }
  void Schema(const Context&, const SchemaRequest&, SchemaResponse* resp) override {
    resp->schema = tfframework::Schema{.attributes = {
                                           {"id", StringAttribute{.optional = true, .computed = true}},
                                           {"name", StringAttribute{.optional = true, .computed = true}},
                                       }};
  }
  void Read(const Context&, const DataSourceReadRequest& req, DataSourceReadResponse* resp) override {
    resp->diagnostics.Append(resp->state.SetValue(req.config.raw()));
    resp->diagnostics.Append(resp->state.SetAttribute(Root("id"), std::string("found")));
  }
  std::vector<std::shared_ptr<const ConfigValidator>> ConfigValidators(const Context&) override {
    return {configvalidator::AtLeastOneOf({Root("id"), Root("name")})};
  }
};

class Plain : public Resource {
 public:
  void Metadata(const Context&, const MetadataRequest& req, MetadataResponse* resp) override {
    resp->type_name = req.provider_type_name + "_plain";
  }
  void Schema(const Context&, const SchemaRequest&, SchemaResponse* resp) override {
    resp->schema = tfframework::Schema{.attributes = {{"id", StringAttribute{.computed = true}}}};
  }
  void Create(const Context&, const CreateRequest&, CreateResponse*) override {}
  void Read(const Context&, const ReadRequest&, ReadResponse*) override {}
  void Update(const Context&, const UpdateRequest&, UpdateResponse*) override {}
  void Delete(const Context&, const DeleteRequest&, DeleteResponse*) override {}
};

class UnitProvider : public Provider {
 public:
  void Metadata(const Context&, ProviderMetadataResponse* resp) override { resp->type_name = "unit"; }
  void Schema(const Context&, const SchemaRequest&, SchemaResponse*) override {}
  void Configure(const Context&, const ProviderConfigureRequest&, ProviderConfigureResponse* resp) override {
    resp->resource_data = std::string("shared");
  }
  std::vector<ResourceFactory> Resources(const Context&) override {
    return {[] { return std::make_unique<Widget>(); }, [] { return std::make_unique<Plain>(); }};
  }
  std::vector<DataSourceFactory> DataSources(const Context&) override {
    return {[] { return std::make_unique<Lookup>(); }};
  }
};

class WidgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_script = &script_;
    server_ = NewProviderServer(std::make_unique<UnitProvider>());
    type_ = server_->GetProviderSchema(Ctx()).resource_schemas.at("unit_widget").ImpliedType();
  }
  void TearDown() override { g_script = nullptr; }

  Value Obj(Value id, Value name, Value note = Value::Null(Type::String())) {
    return Value::Object({{"id", id}, {"name", name}, {"note", note}});
  }
  tfplugin::ApplyResourceChangeResponse Apply(Value prior, Value planned, std::string priv = "") {
    tfplugin::ApplyResourceChangeRequest req;
    req.type_name = "unit_widget";
    req.prior_state = prior.IsNull() ? Value::Null(type_) : prior;
    req.planned_state = planned.IsNull() ? Value::Null(type_) : planned;
    req.config = req.planned_state;
    req.planned_private = std::move(priv);
    return server_->ApplyResourceChange(Ctx(), req);
  }

  Script script_;
  std::unique_ptr<ProviderServer> server_;
  Type type_;
};

TEST_F(WidgetTest, CreateStartsNullAndMustSetState) {
  Value planned = Obj(Value::Unknown(Type::String()), Value::String("a"));
  script_.create = [](const CreateRequest&, CreateResponse* resp) { EXPECT_TRUE(resp->state.IsNull()); };
  auto resp = Apply(Value(), planned);
  EXPECT_THAT(Summaries(resp.diagnostics), ElementsAre("Missing Resource State After Create"));

  // An error with no state is the resource's own failure: reported as it is.
  script_.create = [](const CreateRequest&, CreateResponse* resp) {
    resp->diagnostics.AddError("Client Error", "boom");
  };
  resp = Apply(Value(), planned);
  EXPECT_THAT(Summaries(resp.diagnostics), ElementsAre("Client Error"));
  EXPECT_TRUE(resp.new_state.IsNull());

  // A state written together with an error is kept (Terraform taints it).
  script_.create = [](const CreateRequest& req, CreateResponse* resp) {
    WidgetModel m;
    resp->diagnostics.Append(req.plan.Get(&m));
    m.id = types::StringValue("w-1");
    resp->diagnostics.Append(resp->state.Set(m));
    resp->diagnostics.Append(resp->private_state.SetKey(Ctx(), "k", R"("v")"));
    resp->diagnostics.AddError("Client Error", "half done");
  };
  resp = Apply(Value(), planned);
  EXPECT_EQ(resp.new_state, Obj(Value::String("w-1"), Value::String("a")));
  EXPECT_EQ(resp.private_state, R"({"k":"v"})");
}

TEST_F(WidgetTest, UpdateStartsFromPriorState) {
  Value prior = Obj(Value::String("w-1"), Value::String("old"));
  Value planned = Obj(Value::String("w-1"), Value::String("new"));
  script_.update = [](const UpdateRequest& req, UpdateResponse* resp) {
    EXPECT_EQ(resp->state.raw(), req.state.raw());
    resp->diagnostics.AddError("Client Error", "refused");
  };
  auto resp = Apply(prior, planned, R"({"k":1})");
  EXPECT_TRUE(resp.diagnostics.HasError());
  EXPECT_EQ(resp.new_state, prior) << "a failed update must not record the plan";
  EXPECT_EQ(resp.private_state, R"({"k":1})");

  script_.update = [](const UpdateRequest& req, UpdateResponse* resp) {
    resp->diagnostics.Append(resp->state.SetValue(req.plan.raw()));
  };
  resp = Apply(prior, planned);
  EXPECT_FALSE(resp.diagnostics.HasError());
  EXPECT_EQ(resp.new_state, planned);

  script_.update = [](const UpdateRequest&, UpdateResponse* resp) { resp->state.RemoveResource(); };
  resp = Apply(prior, planned);
  EXPECT_THAT(Summaries(resp.diagnostics), ElementsAre("Missing Resource State After Update"));
  EXPECT_EQ(resp.new_state, prior);
}

TEST_F(WidgetTest, DeleteEmptiesStateOnlyOnSuccess) {
  Value prior = Obj(Value::String("w-1"), Value::String("a"));
  script_.del = [](const DeleteRequest&, DeleteResponse*) {};
  auto resp = Apply(prior, Value());
  EXPECT_FALSE(resp.diagnostics.HasError());
  EXPECT_TRUE(resp.new_state.IsNull());

  script_.del = [](const DeleteRequest&, DeleteResponse* resp) {
    resp->diagnostics.AddError("Client Error", "in use");
  };
  resp = Apply(prior, Value());
  EXPECT_TRUE(resp.diagnostics.HasError());
  EXPECT_EQ(resp.new_state, prior);
}

TEST_F(WidgetTest, ReadStartsFromPriorStateAndMayRemoveTheResource) {
  Value prior = Obj(Value::String("w-1"), Value::String("a"));
  tfplugin::ReadResourceRequest req{"unit_widget", prior, R"({"k":true})", Value(), {}};
  script_.read = [&](const ReadRequest& r, ReadResponse* resp) {
    EXPECT_EQ(resp->state.raw(), prior);
    auto [bytes, d] = r.private_state.GetKey(Ctx(), "k");
    EXPECT_EQ(bytes, std::optional<std::string>("true"));
  };
  auto resp = server_->ReadResource(Ctx(), req);
  EXPECT_EQ(resp.new_state, prior);
  EXPECT_EQ(resp.private_state, R"({"k":true})");

  script_.read = [](const ReadRequest&, ReadResponse* resp) { resp->state.RemoveResource(); };
  resp = server_->ReadResource(Ctx(), req);
  EXPECT_TRUE(resp.new_state.IsNull());
}

TEST_F(WidgetTest, ImportRules) {
  tfplugin::ImportResourceStateRequest req{"unit_widget", "w-9", {}};
  script_.import = [](const ImportStateRequest& r, ImportStateResponse* resp) {
    ImportStatePassthroughID(Ctx(), Root("id"), r, resp);
  };
  auto resp = server_->ImportResourceState(Ctx(), req);
  ASSERT_EQ(resp.imported_resources.size(), 1u);
  EXPECT_EQ(resp.imported_resources[0].state, Obj(Value::String("w-9"), Value::Null(Type::String())));

  script_.import = [](const ImportStateRequest&, ImportStateResponse*) {};
  resp = server_->ImportResourceState(Ctx(), req);
  EXPECT_THAT(Summaries(resp.diagnostics), ElementsAre("Missing Resource Import State"));
  EXPECT_TRUE(resp.imported_resources.empty());
}

TEST_F(WidgetTest, ModifyPlanSeesPriorPrivateOnlyForExistingObjects) {
  Value prior = Obj(Value::String("w-1"), Value::String("a"));
  Value next = Obj(Value::String("w-1"), Value::String("b"));
  std::vector<std::optional<std::string>> seen;
  script_.modify_plan = [&](const ModifyPlanRequest& req, ModifyPlanResponse* resp) {
    seen.push_back(req.private_state.GetKey(Ctx(), "k").first);
    resp->requires_replace.push_back(Root("name"));
    resp->diagnostics.Append(resp->private_state.SetKey(Ctx(), "planned", "1"));
  };
  tfplugin::PlanResourceChangeRequest req{"unit_widget", prior, next, next, R"({"k":2})", Value(), {}};
  auto update = server_->PlanResourceChange(Ctx(), req);
  EXPECT_THAT(update.requires_replace, ElementsAre(Root("name")));
  EXPECT_EQ(update.planned_private, R"({"k":2,"planned":1})");

  req.prior_state = Value::Null(type_);  // the create half of the replacement
  auto create = server_->PlanResourceChange(Ctx(), req);
  EXPECT_TRUE(create.requires_replace.empty());
  EXPECT_EQ(create.planned_private, R"({"planned":1})");
  EXPECT_THAT(seen, ElementsAre(std::optional<std::string>("2"), std::nullopt));
}

TEST_F(WidgetTest, ConfigureReceivesProviderDataOnceConfigured) {
  script_.read = [](const ReadRequest&, ReadResponse*) {};
  tfplugin::ReadResourceRequest req{"unit_widget", Obj(Value::String("w"), Value::String("a")), "", Value(), {}};
  server_->ReadResource(Ctx(), req);
  EXPECT_FALSE(script_.seen_provider_data.has_value());
  server_->ConfigureProvider(Ctx(), {"1.11.4", Value::Object({}), {}});
  server_->ReadResource(Ctx(), req);
  ASSERT_TRUE(script_.seen_provider_data.has_value());
  EXPECT_EQ(std::any_cast<std::string>(script_.seen_provider_data), "shared");
}

TEST_F(WidgetTest, ValidationRunsAttributeAndConfigValidators) {
  script_.config_validators = {configvalidator::ExactlyOneOf({Root("name"), Root("note")})};
  struct Case {
    std::string name;
    Value config;
    std::vector<std::pair<std::string, std::string>> want;
  };
  Value null = Value::Null(Type::String());
  std::vector<Case> cases = {
      {"one set", Obj(null, Value::String("a")), {}},
      {"neither",
       Obj(null, null),
       {{"Invalid Attribute Combination", "At least one attribute out of [name,note] must be specified"},
        {"Missing Attribute Configuration", "Exactly one of these attributes must be configured: [name,note]"}}},
      {"both",
       Obj(null, Value::String("a"), Value::String("b")),
       {{"Invalid Attribute Combination", "These attributes cannot be configured together: [name,note]"}}},
      {"unknown decides nothing", Obj(null, null, Value::Unknown(Type::String())), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto resp = server_->ValidateResourceConfig(Ctx(), {"unit_widget", c.config, {}});
    std::vector<std::pair<std::string, std::string>> got;
    for (const Diagnostic& d : resp.diagnostics) got.emplace_back(d.summary, d.detail);
    EXPECT_EQ(got, c.want);
  }
}

TEST_F(WidgetTest, UpgradeResourceStateReadsTheSameVersion) {
  tfplugin::UpgradeResourceStateRequest req;
  req.type_name = "unit_widget";
  req.raw_state.json = R"({"id":"w-1","name":"a"})";
  auto resp = server_->UpgradeResourceState(Ctx(), req);
  ASSERT_FALSE(resp.diagnostics.HasError()) << resp.diagnostics.ToError().Message();
  EXPECT_EQ(resp.upgraded_state, Obj(Value::String("w-1"), Value::String("a")));

  req.version = 3;
  resp = server_->UpgradeResourceState(Ctx(), req);
  EXPECT_THAT(Summaries(resp.diagnostics), ElementsAre("Unable to Upgrade Resource State"));
}

TEST_F(WidgetTest, DataSourceValidationAndRead) {
  Value null = Value::Null(Type::String());
  auto v = server_->ValidateDataResourceConfig(Ctx(), {"unit_lookup", Value::Object({{"id", null}, {"name", null}})});
  ASSERT_EQ(v.diagnostics.size(), 1u);
  EXPECT_EQ(v.diagnostics.list()[0].summary, "Missing Attribute Configuration");
  EXPECT_EQ(v.diagnostics.list()[0].detail, "At least one of these attributes must be configured: [id,name]");
  EXPECT_FALSE(v.diagnostics.list()[0].attribute.has_value());

  auto r = server_->ReadDataSource(
      Ctx(), {"unit_lookup", Value::Object({{"id", null}, {"name", Value::String("n")}}), Value(), {}});
  EXPECT_FALSE(r.diagnostics.HasError());
  EXPECT_EQ(r.state, Value::Object({{"id", Value::String("found")}, {"name", Value::String("n")}}));
}

TEST_F(WidgetTest, ImportNeedsTheOptionalInterface) {
  auto resp = server_->ImportResourceState(Ctx(), {"unit_plain", "x", {}});
  EXPECT_THAT(Summaries(resp.diagnostics), ElementsAre("Resource Import Not Implemented"));
}

TEST_F(WidgetTest, UnknownTypeNames) {
  auto resp = server_->ValidateResourceConfig(Ctx(), {"unit_nothing", Value(), {}});
  EXPECT_THAT(Summaries(resp.diagnostics), ElementsAre("Resource Type Not Found"));
  auto ds = server_->ReadDataSource(Ctx(), {"unit_nothing", Value(), Value(), {}});
  EXPECT_THAT(Summaries(ds.diagnostics), ElementsAre("Data Source Type Not Found"));
}

}  // namespace
}  // namespace platform::tfframework

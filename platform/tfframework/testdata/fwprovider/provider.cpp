/*
 * Implements a small Terraform provider whose remote system is a JSON file. The provider's
 * Configure makes one Store and passes it through std::any to the resource and the data source. On
 * create and update a plan is read into ThingModel, Fill settles its unknown values, the result
 * becomes the response state, and Save writes that state to the store, from which Read decodes it
 * again. A counter in the private state travels with each object, and plans and reads log what
 * they saw of it for the tests to inspect.
 */
#include "platform/tfframework/testdata/fwprovider/provider.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/base/format.h"
#include "platform/base/uuid.h"
#include "platform/tfframework/collectionvalidator.h"
#include "platform/tfframework/planmodifiers.h"
#include "platform/tfframework/stringvalidator.h"
#include "platform/tfplugin/codec.h"

namespace fwtest {

using namespace platform::tfframework;  // NOLINT: a test provider reads best this way
using nlohmann::json;
using platform::Context;
using platform::Sprintf;

namespace {

// The remote system: one JSON file, read and written whole under a lock.
class Store {
 public:
  // The file is not touched until the first With call and need not exist.
  explicit Store(std::string path) : path_(std::move(path)) {}

  // Loads the document, runs fn on it, writes it back and returns fn's result. The lock spans all
  // of this, so a read followed by a change, such as taking the next ID, is one step for the
  // threads sharing this Store. fn must return a value, which is why some callers return 0, and
  // must not call With again, because the mutex is not recursive.
  template <class Fn>
  auto With(Fn fn) {
    std::lock_guard<std::mutex> l(mu_);
    json doc = Load();
    auto out = fn(doc);
    // The file is rewritten even when fn only read. The temporary stream closes at the end of this
    // statement, while the lock is still held.
    std::ofstream(path_) << doc.dump(2);
    return out;
  }

 private:
  // A missing, empty or broken file counts as an empty document, and absent keys get defaults, so
  // callers can index "objects", "log" and "next_id" without checking.
  json Load() {
    std::ifstream in(path_);
    json doc = json::parse(in, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) doc = json::object();
    for (const char* k : {"objects", "log"}) {
      // The log is an array because entries are appended to it; objects are keyed by ID. The name
      // is compared as a std::string because == on two char pointers would compare addresses.
      if (!doc.contains(k)) doc[k] = std::string(k) == "log" ? json::array() : json::object();
    }
    // The first object in a new store is therefore "thing-1".
    if (!doc.contains("next_id")) doc["next_id"] = 1;
    return doc;
  }

  std::string path_;
  std::mutex mu_;
};

// Adds UUID validation to a string attribute; owner_id in the schema below uses it through
// UUIDType.
class UUIDCustomType : public CustomType {
 public:
  std::string String() const override { return "UUID"; }
  void ValidateAttribute(const Context&, const Path& p, const Value& v, Diagnostics* diags) const override {
    auto parsed = platform::UUID::Parse(v.AsString());
    if (parsed) return;
    // The path is given twice: as the diagnostic's attribute, which lets Terraform point at the
    // configuration, and inside the text. For "not-a-uuid" the parser's part reads "invalid UUID
    // length: 10".
    diags->AddAttributeError(p, "Invalid UUID",
                             "The provided value cannot be parsed as a UUID\n\nPath: " + PathString(p) +
                                 "\nError: " + parsed.error().Message());
  }
};

// Mirrors the nested `settings` attribute. The names in Fields have to agree with both the schema
// and SettingsTypes, so a new attribute must be added in all three places.
struct SettingsModel {
  types::String label;
  types::Int64 revision;
  types::String color;
  // The table is built on first use and lives until the program ends, so handing out a reference
  // is fine. The other models do the same.
  static const FieldTable<SettingsModel>& Fields() {
    static const FieldTable<SettingsModel> t{{"label", &SettingsModel::label},
                                             {"revision", &SettingsModel::revision},
                                             {"color", &SettingsModel::color}};
    return t;
  }
};
// The attribute types that Fill needs to turn a SettingsModel back into an object value. An Int64
// has the type Number because Terraform has a single number type.
const std::map<std::string, Type>& SettingsTypes() {
  static const std::map<std::string, Type> t{{"label", Type::String()},
                                             {"revision", Type::Number()},
                                             {"color", Type::String()}};
  return t;
}

// number comes from the configuration, protocol may come from its default, and Fill derives handle
// from number.
struct PortModel {
  types::Int64 number;
  types::String protocol;
  types::String handle;
  static const FieldTable<PortModel>& Fields() {
    static const FieldTable<PortModel> t{{"number", &PortModel::number},
                                         {"protocol", &PortModel::protocol},
                                         {"handle", &PortModel::handle}};
    return t;
  }
};

// note is computed from action exactly as written: "ALLOW" passes the validator and gives
// "noted-ALLOW".
struct RuleModel {
  types::String action;
  types::String note;
  static const FieldTable<RuleModel>& Fields() {
    static const FieldTable<RuleModel> t{{"action", &RuleModel::action}, {"note", &RuleModel::note}};
    return t;
  }
};

// The whole resource as typed fields. The types chosen for the nested parts decide which of null,
// unknown and empty they can hold.
struct ThingModel {
  types::String id;
  types::String name;
  types::String zone;
  types::String kind;
  types::Int64 size;
  types::String owner_id;
  types::Set tags;
  // Kept as an object value rather than a SettingsModel because it is computed: when the
  // configuration leaves it out, the plan may hold it as null or wholly unknown.
  types::Object settings;
  // An empty optional stands for null, which differs from a configured empty list.
  std::optional<std::vector<PortModel>> ports;
  // A block list with no blocks is empty, not null, so a plain vector is enough.
  std::vector<RuleModel> rule;
  types::Bool fail_update;
  types::Int64 revision;
  static const FieldTable<ThingModel>& Fields() {
    static const FieldTable<ThingModel> t{{"id", &ThingModel::id},
                                          {"name", &ThingModel::name},
                                          {"zone", &ThingModel::zone},
                                          {"kind", &ThingModel::kind},
                                          {"size", &ThingModel::size},
                                          {"owner_id", &ThingModel::owner_id},
                                          {"tags", &ThingModel::tags},
                                          {"settings", &ThingModel::settings},
                                          {"ports", &ThingModel::ports},
                                          {"rule", &ThingModel::rule},
                                          {"fail_update", &ThingModel::fail_update},
                                          {"revision", &ThingModel::revision}};
    return t;
  }
};

// Returns true only when *out was set. Empty data returns false without a diagnostic, because the
// framework may configure a resource before the provider itself is configured, for example during
// validation. Data of another type is an error that names the type found.
template <class T>
bool TakeStore(const std::any& data, std::shared_ptr<Store>* out, Diagnostics* d, const char* summary) {
  if (!data.has_value()) return false;
  // The pointer form of any_cast gives null on a mismatch instead of throwing. The match is exact,
  // so the provider must store a std::shared_ptr<Store> and nothing merely convertible to it.
  if (auto* s = std::any_cast<std::shared_ptr<Store>>(&data)) {
    *out = *s;
    return true;
  }
  d->AddError(summary, Sprintf("Expected std::shared_ptr<Store>, got: %s. Please report this "
                               "issue to the provider developers.",
                               platform::TypeNameOf(data.type())));
  return false;
}

// Returns the record kept under "token", or JSON null when there is none. Callers log that null or
// treat it as lost private state. The bytes were written as JSON by Create or Update below.
json PrivateJSON(const Context& ctx, const PrivateData& p, Diagnostics* d) {
  auto [bytes, diags] = p.GetKey(ctx, "token");
  d->Append(diags);
  if (!bytes) return nullptr;
  return json::parse(*bytes);
}

// Besides managing objects, this resource watches the framework: it reports an error when private
// state turns up on a new object or is missing on an update, and it logs the private state that
// each plan and read of an existing object received.
class ThingResource : public Resource,
                      public ResourceWithConfigure,
                      public ResourceWithImportState,
                      public ResourceWithModifyPlan {
 public:
  void Metadata(const Context&, const MetadataRequest& req, MetadataResponse* resp) override {
    resp->type_name = req.provider_type_name + "_thing";
  }

  // clang-format off
  void Schema(const Context&, const SchemaRequest&, SchemaResponse* resp) override {
    // The plan modifiers and defaults decide what a plan shows. id keeps its prior value during an
    // update, while revision has no modifier and becomes unknown again. zone forces replacement
    // only when it is configured with a different value. Attributes with a default are also
    // computed, since the provider supplies their value when the configuration does not.
    resp->schema = platform::tfframework::Schema{
        .markdown_description = "A thing kept in the test store.",
        .attributes = {
            {"id", StringAttribute{
                .markdown_description = "Thing ID.", .computed = true,
                .plan_modifiers = {planmodifiers::UseStateForUnknown<types::String>()}}},
            {"name", StringAttribute{
                .required = true, .validators = {stringvalidator::LengthBetween(3, 20)}}},
            {"zone", StringAttribute{
                .optional = true, .computed = true,
                .plan_modifiers = {planmodifiers::RequiresReplaceIfConfigured<types::String>()}}},
            {"kind", StringAttribute{
                .optional = true, .computed = true,
                .validators = {stringvalidator::OneOf({"basic", "premium"})},
                .default_value = defaults::StaticString("basic")}},
            {"size", Int64Attribute{
                .optional = true, .computed = true, .default_value = defaults::StaticInt64(1)}},
            {"owner_id", StringAttribute{.optional = true, .custom_type = UUIDType()}},
            {"tags", SetAttribute{
                .optional = true, .element_type = Type::String(),
                .validators = {setvalidator::ValueStringsAre({stringvalidator::LengthAtMost(8)})}}},
            {"settings", SingleNestedAttribute{
                .optional = true, .computed = true,
                .attributes = {
                    {"label", StringAttribute{
                        .optional = true, .computed = true,
                        .default_value = defaults::StaticString("none")}},
                    {"revision", Int64Attribute{.computed = true}},
                    {"color", StringAttribute{.optional = true}},
                }}},
            {"ports", ListNestedAttribute{
                .optional = true,
                .nested_object = {.attributes = {
                    {"number", Int64Attribute{.required = true}},
                    {"protocol", StringAttribute{
                        .optional = true, .computed = true,
                        .default_value = defaults::StaticString("tcp")}},
                    {"handle", StringAttribute{.computed = true}},
                }}}},
            {"fail_update", BoolAttribute{.optional = true}},
            {"revision", Int64Attribute{.computed = true}},
        },
        .blocks = {
            {"rule", ListNestedBlock{
                .nested_object = {.attributes = {
                    {"action", StringAttribute{
                        .required = true,
                        .validators = {stringvalidator::OneOfCaseInsensitive({"allow", "deny"})}}},
                    {"note", StringAttribute{.computed = true}},
                }}}},
        }};
  }
  // clang-format on

  void Configure(const Context&, const ConfigureRequest& req, ConfigureResponse* resp) override {
    // The result can be ignored: a wrong type is already in the diagnostics, and without data
    // store_ stays null, which Ready reports when an operation needs it.
    TakeStore<ThingResource>(req.provider_data, &store_, &resp->diagnostics, "Unexpected Resource Configure Type");
  }

  // Observes the plan without changing it. A null prior state means creation, which includes the
  // create half of a replacement; that must carry no private state and is not logged.
  void ModifyPlan(const Context& ctx, const ModifyPlanRequest& req, ModifyPlanResponse* resp) override {
    if (req.state.IsNull()) {
      if (!req.private_state.empty()) {
        resp->diagnostics.AddError("Unexpected Private State", "A new object was planned with a prior private state.");
      }
      return;
    }
    if (!store_) return;
    ThingModel m;
    // Reads the prior state, not the plan, because the plan is null when the object is being
    // destroyed.
    resp->diagnostics.Append(req.state.Get(&m));
    json seen = PrivateJSON(ctx, req.private_state, &resp->diagnostics);
    store_->With([&](json& doc) {
      // The tests read these entries back and compare the private part of each one.
      doc["log"].push_back({{"call", "plan"}, {"id", m.id.ValueString()}, {"private", seen}});
      return 0;
    });
  }

  void Create(const Context& ctx, const CreateRequest& req, CreateResponse* resp) override {
    if (!Ready(&resp->diagnostics)) return;
    ThingModel m;
    resp->diagnostics.Append(req.plan.Get(&m));
    if (resp->diagnostics.HasError()) return;
    if (!resp->private_state.empty()) {
      resp->diagnostics.AddError("Unexpected Private State", "A new object was applied with a prior private state.");
      return;
    }
    // The ID is taken and the counter advanced in one With call, so two creations running at once
    // cannot get the same number. A creation that fails later leaves a gap.
    int64_t n = store_->With([](json& doc) {
      int64_t id = doc["next_id"].get<int64_t>();
      doc["next_id"] = id + 1;
      return id;
    });
    // The ID must be set before the state is, since it is the key in the store and the value every
    // later call looks the object up by.
    m.id = types::StringValue("thing-" + std::to_string(n));
    Fill(&m, 1, &resp->diagnostics);
    if (resp->diagnostics.HasError()) return;
    // The state must be set before Save, which encodes resp->state rather than the model.
    resp->diagnostics.Append(resp->state.Set(m));
    // Starts the update counter at 0; Update adds one each time and refuses to run if this record
    // is missing.
    resp->diagnostics.Append(resp->private_state.SetKey(ctx, "token", R"({"updates":0})"));
    Save(m.id.ValueString(), resp->state, &resp->diagnostics);
    // State, private state and store are all written by now, so the error returns with the object
    // and Terraform marks it tainted. The literals below are split after \xe9 because a hex escape
    // takes in every hex digit that follows, including the "e" of "es".
    if (m.name.ValueString() == "half-made") {
      // The object exists, then a later step fails with a remote system's
      // text that is not UTF-8: Latin-1 bytes, and a cut inside a character.
      resp->diagnostics.AddAttributeError(Root("settings").Key("l\xe9gende"), "Setup failed: r\xe9ponse du serveur",
                                          "The server said: donn\xe9"
                                          "es refus\xe9"
                                          "es (co\xc3\xbbt 5 \xe2\x82");
    }
  }

  void Read(const Context& ctx, const ReadRequest& req, ReadResponse* resp) override {
    if (!Ready(&resp->diagnostics)) return;
    // After an import the state holds nothing but the ID.
    ThingModel m;
    resp->diagnostics.Append(req.state.GetAttribute(Root("id"), &m.id));
    if (resp->diagnostics.HasError()) return;
    // Null after an import, because an imported object has no private record yet.
    json seen = PrivateJSON(ctx, req.private_state, &resp->diagnostics);
    json stored = store_->With([&](json& doc) {
      doc["log"].push_back({{"call", "read"}, {"id", m.id.ValueString()}, {"private", seen}});
      // An unknown ID gives JSON null rather than an exception.
      return doc["objects"].value(m.id.ValueString(), json());
    });
    // A missing object is a warning, not an error: removing it from the state lets Terraform plan
    // to create it again. During an import Terraform itself turns the removal into a failure.
    if (stored.is_null()) {
      resp->diagnostics.AddWarning("Client Warning",
                                   Sprintf("Thing with ID %q not found. Marking as deleted.", m.id.ValueString()));
      resp->state.RemoveResource();
      return;
    }
    // Decodes against the schema's type, since the JSON alone does not tell a set from a list.
    // Save wrote the text from a state of that same type.
    auto v = platform::tfplugin::DecodeJSONState(stored.dump(), resp->state.type());
    if (!v) {
      resp->diagnostics.AddError("Store Error", v.error().Message());
      return;
    }
    // Replaces the whole state, so after an import every attribute is filled in from the store.
    resp->diagnostics.Append(resp->state.SetValue(*v));
  }

  void Update(const Context& ctx, const UpdateRequest& req, UpdateResponse* resp) override {
    if (!Ready(&resp->diagnostics)) return;
    ThingModel plan, prior;
    resp->diagnostics.Append(req.plan.Get(&plan));
    // The prior state supplies the revision to count from; the plan's own revision is unknown.
    resp->diagnostics.Append(req.state.Get(&prior));
    if (resp->diagnostics.HasError()) return;
    // Refuses before anything is written, so that the state and the store both stay as they were.
    if (plan.fail_update.ValueBool()) {
      resp->diagnostics.AddError("Update refused", "fail_update is set: nothing was changed.");
      return;
    }
    json token = PrivateJSON(ctx, req.private_state, &resp->diagnostics);
    if (token.is_null()) {
      resp->diagnostics.AddError("Private State Lost", "The update received no private state.");
      return;
    }
    // An object at revision 1 is stored with revision 2.
    Fill(&plan, prior.revision.ValueInt64() + 1, &resp->diagnostics);
    if (resp->diagnostics.HasError()) return;
    resp->diagnostics.Append(resp->state.Set(plan));
    // {"updates":0} from the creation becomes {"updates":1} after the first update.
    token["updates"] = token.value("updates", 0) + 1;
    resp->diagnostics.Append(resp->private_state.SetKey(ctx, "token", token.dump()));
    // The plan's ID is known because UseStateForUnknown copied it from the prior state. Without
    // that modifier the object would not be saved under its existing key.
    Save(plan.id.ValueString(), resp->state, &resp->diagnostics);
  }

  void Delete(const Context&, const DeleteRequest& req, DeleteResponse* resp) override {
    if (!Ready(&resp->diagnostics)) return;
    ThingModel m;
    resp->diagnostics.Append(req.state.Get(&m));
    if (resp->diagnostics.HasError()) return;
    // Erasing an absent key does nothing, so deleting an object that is already gone succeeds. The
    // returned count is there only because With needs a value.
    store_->With([&](json& doc) { return doc["objects"].erase(m.id.ValueString()); });
  }

  void ImportState(const Context& ctx, const ImportStateRequest& req, ImportStateResponse* resp) override {
    // Only places the given ID in the state; Terraform then calls Read, which loads the rest.
    ImportStatePassthroughID(ctx, Root("id"), req, resp);
  }

 private:
  // Each operation that needs the store calls this first and returns at once on false, as store_
  // is null until Configure receives the provider's data.
  bool Ready(Diagnostics* d) {
    if (store_) return true;
    d->AddError("Unconfigured", "The provider has not been configured.");
    return false;
  }

  // Fills in every computed value the plan left unknown.
  static void Fill(ThingModel* m, int64_t revision, Diagnostics* d) {
    // A configured zone is known and stays. An unknown one becomes "zone-a" whatever the object
    // had before.
    if (m->zone.IsUnknown()) m->zone = types::StringValue("zone-a");
    // Set without checking for unknown, because every create and update gives the object a new
    // revision.
    m->revision = types::Int64Value(revision);
    SettingsModel s;
    // With no settings object there is nothing for the nested default to fill, so the label's
    // "none" is repeated here. It has to match the schema's default.
    if (m->settings.IsUnknown() || m->settings.IsNull()) {
      s = SettingsModel{types::StringValue("none"), types::Int64Value(revision), types::StringNull()};
    } else {
      // A configured object already has its label from the plan; only its revision is still open.
      // An unset color stays null.
      d->Append(ObjectAs(m->settings, &s));
      if (s.revision.IsUnknown()) s.revision = types::Int64Value(revision);
    }
    auto [obj, diags] = ObjectValueFrom(SettingsTypes(), s);
    d->Append(diags);
    m->settings = obj;
    // Null ports stay null: Terraform rejects an apply whose result differs from a value known in
    // the plan.
    if (m->ports) {
      for (PortModel& p : *m->ports) {
        // Port 443 gets the handle "h-443".
        if (p.handle.IsUnknown()) p.handle = types::StringValue(Sprintf("h-%d", p.number.ValueInt64()));
      }
    }
    for (RuleModel& r : m->rule) {
      // Action "deny" gets the note "noted-deny".
      if (r.note.IsUnknown()) r.note = types::StringValue("noted-" + r.action.ValueString());
    }
  }

  // Stores the state in Terraform's JSON form, the same form Read decodes. Encoding comes before
  // the store is opened, so a failure leaves the file as it was.
  void Save(const std::string& id, const State& state, Diagnostics* d) {
    auto text = platform::tfplugin::EncodeJSON(state.raw(), state.type());
    if (!text) {
      d->AddError("Store Error", text.error().Message());
      return;
    }
    store_->With([&](json& doc) {
      // Parsed first so that the object nests in the document instead of being stored as one long
      // string. An earlier version under the same ID is replaced.
      doc["objects"][id] = json::parse(*text);
      return 0;
    });
  }

  // Shared with the other resources and data sources of the same provider configuration; null
  // until Configure.
  std::shared_ptr<Store> store_;
};

struct EchoModel {
  types::String input;
  types::String output;
  static const FieldTable<EchoModel>& Fields() {
    static const FieldTable<EchoModel> t{{"input", &EchoModel::input}, {"output", &EchoModel::output}};
    return t;
  }
};

class EchoDataSource : public DataSource, public DataSourceWithConfigure {
 public:
  void Metadata(const Context&, const MetadataRequest& req, MetadataResponse* resp) override {
    resp->type_name = req.provider_type_name + "_echo";
  }
  void Schema(const Context&, const SchemaRequest&, SchemaResponse* resp) override {
    resp->schema = platform::tfframework::Schema{
        .description = "Echoes its input.",
        .attributes = {{"input", StringAttribute{.required = true}}, {"output", StringAttribute{.computed = true}}}};
  }
  void Configure(const Context&, const ConfigureRequest& req, ConfigureResponse* resp) override {
    TakeStore<EchoDataSource>(req.provider_data, &store_, &resp->diagnostics, "Unexpected Data Source Configure Type");
  }
  // Works from the configuration, since a data source has no plan. The model carries input along
  // with output because the state is set as a whole.
  void Read(const Context&, const DataSourceReadRequest& req, DataSourceReadResponse* resp) override {
    EchoModel m;
    resp->diagnostics.Append(req.config.Get(&m));
    if (resp->diagnostics.HasError()) return;
    m.output = m.input;
    resp->diagnostics.Append(resp->state.Set(m));
  }

 private:
  std::shared_ptr<Store> store_;
};

class FwtestProvider : public Provider {
 public:
  void Metadata(const Context&, ProviderMetadataResponse* resp) override {
    // The resource and the data source put this before their own suffix, giving fwtest_thing and
    // fwtest_echo.
    resp->type_name = "fwtest";
    resp->version = "0.0.1";
  }
  void Schema(const Context&, const SchemaRequest&, SchemaResponse* resp) override {
    resp->schema = platform::tfframework::Schema{
        .markdown_description = "The framework's test provider.",
        .attributes = {{"store", StringAttribute{.markdown_description = "Store file. Defaults to `$FWTEST_STORE`.",
                                                 .optional = true}}}};
  }
  // The `store` attribute wins over $FWTEST_STORE. An unset attribute and an empty string both
  // read as an empty path and so fall back to the variable; with neither, configuring fails.
  void Configure(const Context&, const ProviderConfigureRequest& req, ProviderConfigureResponse* resp) override {
    types::String store;
    resp->diagnostics.Append(req.config.GetAttribute(Root("store"), &store));
    if (resp->diagnostics.HasError()) return;
    std::string path = store.ValueString();
    if (path.empty()) {
      const char* env = std::getenv("FWTEST_STORE");
      if (!env) {
        resp->diagnostics.AddError("store", "store or $FWTEST_STORE is required");
        return;
      }
      path = env;
    }
    // One Store serves both, so they share its mutex and cannot overwrite each other's changes.
    // The pointer's type is exactly the one TakeStore casts to.
    auto s = std::make_shared<Store>(path);
    resp->resource_data = s;
    resp->data_source_data = s;
  }
  std::vector<ResourceFactory> Resources(const Context&) override {
    // A factory rather than an object: every call makes a new, unconfigured resource that gets its
    // store through Configure.
    return {[] { return std::make_unique<ThingResource>(); }};
  }
  std::vector<DataSourceFactory> DataSources(const Context&) override {
    return {[] { return std::make_unique<EchoDataSource>(); }};
  }
};

}  // namespace

// The provider class is local to this source file, so callers get it only as a Provider.
std::unique_ptr<Provider> NewProvider() { return std::make_unique<FwtestProvider>(); }

// All users share one instance, created on first use; it holds no data of its own and is handed
// out as const.
std::shared_ptr<const CustomType> UUIDType() {
  static const auto t = std::make_shared<UUIDCustomType>();
  return t;
}

}  // namespace fwtest

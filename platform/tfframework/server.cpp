// The plugin-protocol server on top of a framework provider: schemas and
// factories gathered once, a fresh configured resource or data source per
// call, and the framework's rules for validation, planning, apply, import
// and state upgrades.
#include <mutex>

#include "platform/base/format.h"
#include "platform/tfframework/engine.h"
#include "platform/tfframework/provider.h"
#include "platform/tfplugin/codec.h"

namespace platform::tfframework {
namespace {

using namespace tfplugin;  // NOLINT: the records of the protocol layer

struct ResourceEntry {
  ResourceFactory factory;
  tfframework::Schema schema;
  Type type;
};
struct DataSourceEntry {
  DataSourceFactory factory;
  tfframework::Schema schema;
  Type type;
};

class FrameworkServer : public ProviderServer {
 public:
  // The schemas are gathered on first use: a launch gets its handshake out
  // before that work, which the plugin server then does while Terraform
  // connects.
  explicit FrameworkServer(std::unique_ptr<Provider> p) : provider_(std::move(p)) {}

  GetProviderSchemaResponse GetProviderSchema(const Context&) override {
    Loaded();
    GetProviderSchemaResponse resp;
    resp.provider = provider_schema_.ToWire();
    for (const auto& [name, e] : resources_) resp.resource_schemas[name] = e.schema.ToWire();
    for (const auto& [name, e] : data_sources_) resp.data_source_schemas[name] = e.schema.ToWire();
    resp.diagnostics = load_diags_;
    // The schemas never change while the provider runs: Terraform may keep
    // them from one launch to the next instead of asking each new process.
    resp.server_capabilities.get_provider_schema_optional = true;
    return resp;
  }

  ValidateProviderConfigResponse ValidateProviderConfig(const Context& ctx,
                                                        const ValidateProviderConfigRequest& req) override {
    Loaded();
    ValidateProviderConfigResponse resp;
    Config config(provider_type_, req.config);
    engine::ValidateConfig(ctx, provider_schema_, config, &resp.diagnostics);
    if (auto* v = dynamic_cast<ProviderWithConfigValidators*>(provider_.get())) {
      RunConfigValidators(ctx, v->ConfigValidators(ctx), config, &resp.diagnostics);
    }
    return resp;
  }

  ValidateResourceConfigResponse ValidateResourceConfig(const Context& ctx,
                                                        const ValidateResourceConfigRequest& req) override {
    Loaded();
    ValidateResourceConfigResponse resp;
    const ResourceEntry* e = FindResource(req.type_name, &resp.diagnostics);
    if (!e) return resp;
    std::unique_ptr<Resource> r = NewResource(ctx, *e, &resp.diagnostics);
    if (!r) return resp;
    Config config(e->type, req.config);
    engine::ValidateConfig(ctx, e->schema, config, &resp.diagnostics);
    if (auto* v = dynamic_cast<ResourceWithConfigValidators*>(r.get())) {
      RunConfigValidators(ctx, v->ConfigValidators(ctx), config, &resp.diagnostics);
    }
    if (auto* v = dynamic_cast<ResourceWithValidateConfig*>(r.get())) {
      ValidateConfigResponse vr;
      v->ValidateConfig(ctx, ValidateConfigRequest{config}, &vr);
      resp.diagnostics.Append(vr.diagnostics);
    }
    return resp;
  }

  ValidateDataResourceConfigResponse ValidateDataResourceConfig(const Context& ctx,
                                                                const ValidateDataResourceConfigRequest& req) override {
    Loaded();
    ValidateDataResourceConfigResponse resp;
    const DataSourceEntry* e = FindDataSource(req.type_name, &resp.diagnostics);
    if (!e) return resp;
    std::unique_ptr<DataSource> d = NewDataSource(ctx, *e, &resp.diagnostics);
    if (!d) return resp;
    Config config(e->type, req.config);
    engine::ValidateConfig(ctx, e->schema, config, &resp.diagnostics);
    if (auto* v = dynamic_cast<DataSourceWithConfigValidators*>(d.get())) {
      RunConfigValidators(ctx, v->ConfigValidators(ctx), config, &resp.diagnostics);
    }
    if (auto* v = dynamic_cast<DataSourceWithValidateConfig*>(d.get())) {
      ValidateConfigResponse vr;
      v->ValidateConfig(ctx, ValidateConfigRequest{config}, &vr);
      resp.diagnostics.Append(vr.diagnostics);
    }
    return resp;
  }

  UpgradeResourceStateResponse UpgradeResourceState(const Context&, const UpgradeResourceStateRequest& req) override {
    Loaded();
    UpgradeResourceStateResponse resp;
    const ResourceEntry* e = FindResource(req.type_name, &resp.diagnostics);
    if (!e) return resp;
    if (req.version != e->schema.version) {
      resp.diagnostics.AddError("Unable to Upgrade Resource State",
                                Sprintf("This resource was implemented without a state upgrade, however Terraform was "
                                        "expecting an implementation for version %d upgrade.\n\nThis is always an "
                                        "issue with the Terraform Provider and should be reported to the provider "
                                        "developer.",
                                        req.version));
      return resp;
    }
    if (req.raw_state.json.empty()) {
      resp.diagnostics.AddError("Unable to Read Previously Saved State for UpgradeResourceState",
                                "There was an error reading the saved resource state: the state "
                                "holds no JSON (only the legacy flat form, which this provider "
                                "does not read).");
      return resp;
    }
    Result<Value> v = DecodeJSONState(req.raw_state.json, e->type);
    if (!v) {
      resp.diagnostics.AddError("Unable to Read Previously Saved State for UpgradeResourceState",
                                "There was an error reading the saved resource state using the "
                                "current resource schema: " +
                                    v.error().Message());
      return resp;
    }
    resp.upgraded_state = std::move(*v);
    return resp;
  }

  ConfigureProviderResponse ConfigureProvider(const Context& ctx, const ConfigureProviderRequest& req) override {
    Loaded();
    ConfigureProviderResponse resp;
    ProviderConfigureRequest r{req.terraform_version, Config(provider_type_, req.config)};
    ProviderConfigureResponse out;
    provider_->Configure(ctx, r, &out);
    resp.diagnostics = std::move(out.diagnostics);
    std::lock_guard<std::mutex> l(mu_);
    resource_data_ = std::move(out.resource_data);
    data_source_data_ = std::move(out.data_source_data);
    return resp;
  }

  ReadResourceResponse ReadResource(const Context& ctx, const ReadResourceRequest& req) override {
    Loaded();
    ReadResourceResponse resp;
    resp.new_state = req.current_state;
    resp.private_state = req.private_state;
    const ResourceEntry* e = FindResource(req.type_name, &resp.diagnostics);
    if (!e) return resp;
    auto [priv, pdiags] = PrivateData::Decode(req.private_state);
    resp.diagnostics.Append(pdiags);
    if (resp.diagnostics.HasError()) return resp;
    std::unique_ptr<Resource> r = NewResource(ctx, *e, &resp.diagnostics);
    if (!r) return resp;
    State state(e->type, req.current_state);
    ReadRequest rr{state, priv, req.provider_meta};
    ReadResponse out{state, priv, Diagnostics()};
    r->Read(ctx, rr, &out);
    resp.diagnostics.Append(out.diagnostics);
    resp.new_state = out.state.raw();
    resp.private_state = out.private_state.Encode();
    return resp;
  }

  PlanResourceChangeResponse PlanResourceChange(const Context& ctx, const PlanResourceChangeRequest& req) override {
    Loaded();
    PlanResourceChangeResponse resp;
    resp.planned_state = req.proposed_new_state;
    resp.planned_private = req.prior_private;
    const ResourceEntry* e = FindResource(req.type_name, &resp.diagnostics);
    if (!e) return resp;
    // A destroy plan is Terraform's own: nothing to plan.
    if (req.proposed_new_state.IsNull()) return resp;

    // The create half of a replacement arrives with the old object's private
    // state; the new object starts without one.
    const bool create = req.prior_state.IsNull();
    PrivateData prior_private;
    if (!create) {
      auto [priv, pdiags] = PrivateData::Decode(req.prior_private);
      resp.diagnostics.Append(pdiags);
      if (resp.diagnostics.HasError()) return resp;
      prior_private = std::move(priv);
    }
    std::unique_ptr<Resource> r = NewResource(ctx, *e, &resp.diagnostics);
    if (!r) return resp;

    Config config(e->type, req.config);
    State state(e->type, req.prior_state);
    Value planned = engine::ApplyDefaults(ctx, e->schema, req.config, req.proposed_new_state, &resp.diagnostics);
    if (resp.diagnostics.HasError()) return resp;
    if (create || planned != req.prior_state) {
      planned = engine::MarkComputedUnknown(e->schema, req.config, planned);
    }

    PrivateData planned_private = prior_private;
    std::vector<Path> requires_replace;
    planned = engine::RunPlanModifiers(ctx, e->schema, config, state, Plan(e->type, planned), prior_private,
                                       &planned_private, &requires_replace, &resp.diagnostics);
    if (resp.diagnostics.HasError()) return resp;

    if (auto* m = dynamic_cast<ResourceWithModifyPlan*>(r.get())) {
      ModifyPlanRequest mr{config, Plan(e->type, planned), state, prior_private, req.provider_meta};
      ModifyPlanResponse out{Plan(e->type, planned), requires_replace, planned_private, Diagnostics()};
      m->ModifyPlan(ctx, mr, &out);
      resp.diagnostics.Append(out.diagnostics);
      if (resp.diagnostics.HasError()) return resp;
      planned = out.plan.raw();
      requires_replace = std::move(out.requires_replace);
      planned_private = std::move(out.private_state);
    }

    resp.planned_state = planned;
    // Replacement only means something for an object that exists.
    if (!create) resp.requires_replace = Dedup(std::move(requires_replace));
    resp.planned_private = planned_private.Encode();
    return resp;
  }

  ApplyResourceChangeResponse ApplyResourceChange(const Context& ctx, const ApplyResourceChangeRequest& req) override {
    Loaded();
    ApplyResourceChangeResponse resp;
    resp.new_state = req.prior_state;
    resp.private_state = req.planned_private;
    const ResourceEntry* e = FindResource(req.type_name, &resp.diagnostics);
    if (!e) return resp;
    auto [priv, pdiags] = PrivateData::Decode(req.planned_private);
    resp.diagnostics.Append(pdiags);
    if (resp.diagnostics.HasError()) return resp;
    std::unique_ptr<Resource> r = NewResource(ctx, *e, &resp.diagnostics);
    if (!r) return resp;
    Config config(e->type, req.config);
    Plan plan(e->type, req.planned_state);
    State prior(e->type, req.prior_state);

    if (req.planned_state.IsNull()) {
      DeleteResponse out{prior, Diagnostics()};
      r->Delete(ctx, DeleteRequest{prior, priv, req.provider_meta}, &out);
      resp.diagnostics.Append(out.diagnostics);
      if (!out.diagnostics.HasError()) {
        resp.new_state = Value::Null(e->type);
        resp.private_state.clear();
      } else {
        resp.new_state = out.state.raw();
      }
      return resp;
    }

    if (req.prior_state.IsNull()) {
      CreateResponse out{State(e->type, Value::Null(e->type)), priv, Diagnostics()};
      r->Create(ctx, CreateRequest{config, plan, req.provider_meta}, &out);
      resp.diagnostics.Append(out.diagnostics);
      if (!out.diagnostics.HasError() && out.state.IsNull()) {
        resp.diagnostics.AddError("Missing Resource State After Create",
                                  "The Terraform Provider unexpectedly returned no resource state after having no "
                                  "errors in the resource creation. This is always an issue in the Terraform Provider "
                                  "and should be reported to the provider developers.\n\nThe resource may have been "
                                  "successfully created, but Terraform is not tracking it. Applying the configuration "
                                  "again with no other action may result in duplicate resource errors. Import the "
                                  "resource if the resource was actually created and Terraform should be tracking it.");
      }
      resp.new_state = out.state.raw();
      resp.private_state = out.private_state.Encode();
      return resp;
    }

    UpdateResponse out{prior, priv, Diagnostics()};
    r->Update(ctx, UpdateRequest{config, plan, prior, priv, req.provider_meta}, &out);
    resp.diagnostics.Append(out.diagnostics);
    if (!out.diagnostics.HasError() && out.state.IsNull()) {
      resp.diagnostics.AddError("Missing Resource State After Update",
                                "The Terraform Provider unexpectedly returned no resource state after having no errors "
                                "in the resource update. This is always an issue in the Terraform Provider and should "
                                "be reported to the provider developers.");
      resp.new_state = req.prior_state;
      return resp;
    }
    resp.new_state = out.state.raw();
    resp.private_state = out.private_state.Encode();
    return resp;
  }

  ImportResourceStateResponse ImportResourceState(const Context& ctx, const ImportResourceStateRequest& req) override {
    Loaded();
    ImportResourceStateResponse resp;
    const ResourceEntry* e = FindResource(req.type_name, &resp.diagnostics);
    if (!e) return resp;
    std::unique_ptr<Resource> r = NewResource(ctx, *e, &resp.diagnostics);
    if (!r) return resp;
    auto* imp = dynamic_cast<ResourceWithImportState*>(r.get());
    if (!imp) {
      resp.diagnostics.AddError("Resource Import Not Implemented",
                                "This resource does not support import. Please contact the "
                                "provider developer for additional information.");
      return resp;
    }
    ImportStateResponse out{State(e->type, Value::Null(e->type)), PrivateData(), Diagnostics()};
    imp->ImportState(ctx, ImportStateRequest{req.id}, &out);
    resp.diagnostics.Append(out.diagnostics);
    if (resp.diagnostics.HasError()) return resp;
    if (out.state.IsNull()) {
      resp.diagnostics.AddError("Missing Resource Import State",
                                "An unexpected error was encountered when importing the resource. This is always a "
                                "problem with the provider. Please give the following information to the provider "
                                "developer:\n\nResource ImportState method returned no State in response. If import "
                                "is intentionally not supported, remove the Resource type ImportState method or "
                                "return an error.");
      return resp;
    }
    resp.imported_resources.push_back(ImportedResource{req.type_name, out.state.raw(), out.private_state.Encode()});
    return resp;
  }

  ReadDataSourceResponse ReadDataSource(const Context& ctx, const ReadDataSourceRequest& req) override {
    Loaded();
    ReadDataSourceResponse resp;
    const DataSourceEntry* e = FindDataSource(req.type_name, &resp.diagnostics);
    if (!e) return resp;
    resp.state = Value::Null(e->type);
    std::unique_ptr<DataSource> d = NewDataSource(ctx, *e, &resp.diagnostics);
    if (!d) return resp;
    DataSourceReadResponse out{State(e->type, Value::Null(e->type)), Diagnostics()};
    d->Read(ctx, DataSourceReadRequest{Config(e->type, req.config), req.provider_meta}, &out);
    resp.diagnostics.Append(out.diagnostics);
    resp.state = out.state.raw();
    return resp;
  }

 private:
  void Loaded() {
    std::call_once(load_once_, [this] { Load(); });
  }
  void Load() {
    Context ctx = Context::Background();
    ProviderMetadataResponse md;
    provider_->Metadata(ctx, &md);
    type_name_ = md.type_name;
    SchemaResponse ps;
    provider_->Schema(ctx, SchemaRequest{}, &ps);
    load_diags_.Append(ps.diagnostics);
    provider_schema_ = std::move(ps.schema);
    engine::CheckSchema(provider_schema_, "provider", &load_diags_);
    provider_type_ = provider_schema_.ImpliedType();
    for (const ResourceFactory& f : provider_->Resources(ctx)) {
      std::unique_ptr<Resource> r = f();
      MetadataResponse m;
      r->Metadata(ctx, MetadataRequest{type_name_}, &m);
      SchemaResponse s;
      r->Schema(ctx, SchemaRequest{}, &s);
      load_diags_.Append(s.diagnostics);
      if (m.type_name.empty() || resources_.count(m.type_name)) {
        load_diags_.AddError("Duplicate Resource Type Defined",
                             Sprintf("The %q resource type name was returned for multiple "
                                     "resources or is empty. Resource type names must be unique. "
                                     "This is always an issue with the provider and should be "
                                     "reported to the provider developers.",
                                     m.type_name));
        continue;
      }
      engine::CheckSchema(s.schema, m.type_name, &load_diags_);
      Type t = s.schema.ImpliedType();
      resources_.emplace(m.type_name, ResourceEntry{f, std::move(s.schema), std::move(t)});
    }
    for (const DataSourceFactory& f : provider_->DataSources(ctx)) {
      std::unique_ptr<DataSource> d = f();
      MetadataResponse m;
      d->Metadata(ctx, MetadataRequest{type_name_}, &m);
      SchemaResponse s;
      d->Schema(ctx, SchemaRequest{}, &s);
      load_diags_.Append(s.diagnostics);
      if (m.type_name.empty() || data_sources_.count(m.type_name)) {
        load_diags_.AddError("Duplicate Data Source Type Defined",
                             Sprintf("The %q data source type name was returned for multiple "
                                     "data sources or is empty. Data source type names must be "
                                     "unique. This is always an issue with the provider and "
                                     "should be reported to the provider developers.",
                                     m.type_name));
        continue;
      }
      engine::CheckSchema(s.schema, m.type_name, &load_diags_);
      Type t = s.schema.ImpliedType();
      data_sources_.emplace(m.type_name, DataSourceEntry{f, std::move(s.schema), std::move(t)});
    }
  }

  const ResourceEntry* FindResource(const std::string& name, Diagnostics* d) const {
    auto it = resources_.find(name);
    if (it != resources_.end()) return &it->second;
    d->AddError("Resource Type Not Found", Sprintf("The %q resource type is not supported by this provider.", name));
    return nullptr;
  }
  const DataSourceEntry* FindDataSource(const std::string& name, Diagnostics* d) const {
    auto it = data_sources_.find(name);
    if (it != data_sources_.end()) return &it->second;
    d->AddError("Data Source Type Not Found",
                Sprintf("The %q data source type is not supported by this provider.", name));
    return nullptr;
  }

  std::unique_ptr<Resource> NewResource(const Context& ctx, const ResourceEntry& e, Diagnostics* d) {
    std::unique_ptr<Resource> r = e.factory();
    if (auto* c = dynamic_cast<ResourceWithConfigure*>(r.get())) {
      ConfigureRequest req;
      {
        std::lock_guard<std::mutex> l(mu_);
        req.provider_data = resource_data_;
      }
      ConfigureResponse resp;
      c->Configure(ctx, req, &resp);
      d->Append(resp.diagnostics);
      if (resp.diagnostics.HasError()) return nullptr;
    }
    return r;
  }
  std::unique_ptr<DataSource> NewDataSource(const Context& ctx, const DataSourceEntry& e, Diagnostics* d) {
    std::unique_ptr<DataSource> ds = e.factory();
    if (auto* c = dynamic_cast<DataSourceWithConfigure*>(ds.get())) {
      ConfigureRequest req;
      {
        std::lock_guard<std::mutex> l(mu_);
        req.provider_data = data_source_data_;
      }
      ConfigureResponse resp;
      c->Configure(ctx, req, &resp);
      d->Append(resp.diagnostics);
      if (resp.diagnostics.HasError()) return nullptr;
    }
    return ds;
  }

  static void RunConfigValidators(const Context& ctx, const std::vector<std::shared_ptr<const ConfigValidator>>& vs,
                                  const Config& config, Diagnostics* d) {
    for (const auto& v : vs) {
      if (!v) continue;
      ConfigValidatorResponse out;
      v->Validate(ctx, ConfigValidatorRequest{config}, &out);
      d->Append(out.diagnostics);
    }
  }

  static std::vector<Path> Dedup(std::vector<Path> in) {
    std::vector<Path> out;
    for (Path& p : in) {
      bool seen = false;
      for (const Path& q : out) seen = seen || q == p;
      if (!seen) out.push_back(std::move(p));
    }
    return out;
  }

  std::unique_ptr<Provider> provider_;
  std::once_flag load_once_;
  // Written once, by Load.
  std::string type_name_;
  tfframework::Schema provider_schema_;
  Type provider_type_;
  std::map<std::string, ResourceEntry> resources_;
  std::map<std::string, DataSourceEntry> data_sources_;
  Diagnostics load_diags_;

  std::mutex mu_;
  std::any resource_data_;
  std::any data_source_data_;
};

}  // namespace

std::unique_ptr<tfplugin::ProviderServer> NewProviderServer(std::unique_ptr<Provider> provider) {
  return std::make_unique<FrameworkServer>(std::move(provider));
}

Error Serve(const ProviderFactory& factory, const tfplugin::ServeOpts& opts) {
  return tfplugin::Serve([factory] { return NewProviderServer(factory()); }, opts);
}

void ImportStatePassthroughID(const Context&, const Path& p, const ImportStateRequest& req, ImportStateResponse* resp) {
  if (p.empty()) {
    resp->diagnostics.AddError("Resource Import Passthrough Missing Attribute Path",
                               "This is always an error in the provider. Please report the "
                               "following to the provider developer:\n\nResource ImportState "
                               "path must be set to a valid attribute path.");
    return;
  }
  resp->diagnostics.Append(resp->state.SetAttribute(p, types::StringValue(req.id)));
}

}  // namespace platform::tfframework

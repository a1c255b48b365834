// The vorlad_organization_sync_settings resource: the deployment's one set of
// organization sync settings (the claim field, whether every user joins the
// default organization, and optionally the whole claim mapping).
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/provider/claim_mapping.h"
#include "internal/provider/provider_data.h"
#include "internal/provider/resources.h"
#include "internal/provider/uuid.h"
#include "platform/base/format.h"
#include "platform/tfframework/stringvalidator.h"
#include "platform/tfplugin/log.h"

namespace provider {

namespace {

// Carries the plan or state values between the framework and the methods below. There is no ID,
// because a deployment has a single set of these settings and requests need nothing to pick one
// out.
struct OrganizationSyncSettingsResourceModel {
  fw::types::String Field;
  fw::types::Bool AssignDefault;
  // Null and empty differ: null leaves the server's mapping unmanaged, while an empty map is a
  // configured mapping and replaces the server's with nothing.
  fw::types::Map Mapping;  // claim value -> list of UUID
  static const fw::FieldTable<OrganizationSyncSettingsResourceModel>& Fields();
};

// Create and Update share patch(), since both write the same settings and differ only in logging.
// Delete sends a reset of its own, and Read folds the server's answer into the previous state. The
// class keeps no settings between calls; the client comes from the base class through data().
class OrganizationSyncSettingsResource : public VorladResource {
 public:
  OrganizationSyncSettingsResource() : VorladResource(kProviderDataConfigureSummary) {}
  void Metadata(const platform::Context& ctx, const fw::MetadataRequest& req, fw::MetadataResponse* resp) override;
  void Schema(const platform::Context& ctx, const fw::SchemaRequest& req, fw::SchemaResponse* resp) override;
  void Create(const platform::Context& ctx, const fw::CreateRequest& req, fw::CreateResponse* resp) override;
  void Read(const platform::Context& ctx, const fw::ReadRequest& req, fw::ReadResponse* resp) override;
  void Update(const platform::Context& ctx, const fw::UpdateRequest& req, fw::UpdateResponse* resp) override;
  void Delete(const platform::Context& ctx, const fw::DeleteRequest& req, fw::DeleteResponse* resp) override;

 private:
  // The whole settings when a mapping is configured, else only the field and
  // the switch.
  fw::Diagnostics patch(const platform::Context& ctx, const OrganizationSyncSettingsResourceModel& m) const;
};

}  // namespace

namespace tf = platform::tfplugin;

namespace {

// The elements are declared as plain lists of strings; UUID handling is attached separately in the
// schema through element_custom_type.
tf::Type UUIDListType() { return tf::Type::List(tf::Type::String()); }

}  // namespace

// Binds attribute names to members, so the names must match the keys in Schema(). The table is a
// function-local static: it is built on the first call, once even with concurrent callers, and the
// returned reference stays valid afterwards.
const fw::FieldTable<OrganizationSyncSettingsResourceModel>& OrganizationSyncSettingsResourceModel::Fields() {
  static const fw::FieldTable<OrganizationSyncSettingsResourceModel> t{
      {"field", &OrganizationSyncSettingsResourceModel::Field},
      {"assign_default", &OrganizationSyncSettingsResourceModel::AssignDefault},
      {"mapping", &OrganizationSyncSettingsResourceModel::Mapping},
  };
  return t;
}

// The class has internal linkage, so code outside this source file obtains the resource through
// this function and owns the result.
std::unique_ptr<fw::Resource> NewOrganizationSyncSettingsResource() {
  return std::make_unique<OrganizationSyncSettingsResource>();
}

void OrganizationSyncSettingsResource::Metadata(const platform::Context&, const fw::MetadataRequest& req,
                                                fw::MetadataResponse* resp) {
  // With the provider type name "vorlad" this gives "vorlad_organization_sync_settings", the name
  // used in configurations.
  resp->type_name = req.provider_type_name + "_organization_sync_settings";
}

void OrganizationSyncSettingsResource::Schema(const platform::Context&, const fw::SchemaRequest&,
                                              fw::SchemaResponse* resp) {
  // The field must have at least one character, which leaves the empty text to Delete as its reset
  // value. The mapping is optional but not computed, so when it is left out it has to stay null in
  // the state; Read follows that rule.
  resp->schema = fw::Schema{
      .markdown_description =
          "IdP sync settings for organizations.\n\n"
          "This resource can only be created once. Attempts to create multiple will fail.\n\n"
          "~> **Warning**\n"
          "This resource is only compatible with Vorla version "
          "[2.19.0](https://github.com/vorla/vorla/releases/tag/v2.19.0) and later.",
      .attributes = {
          {"field",
           fw::StringAttribute{
               .markdown_description = "The claim field that specifies what organizations a user should be in.",
               .required = true,
               .validators = {fw::stringvalidator::LengthAtLeast(1)}}},
          {"assign_default",
           fw::BoolAttribute{.markdown_description = "When true, every user will be added to the default "
                                                     "organization, regardless of claims.",
                             .required = true}},
          {"mapping", fw::MapAttribute{.markdown_description = "A map from OIDC group name to Vorla organization ID.",
                                       .optional = true,
                                       .element_type = UUIDListType(),
                                       .element_custom_type = UUIDType()}},
      }};
}

// Chooses the request by whether a mapping is configured and returns the problems as diagnostics
// instead of touching any state. Callers must check for errors before they save the plan.
fw::Diagnostics OrganizationSyncSettingsResource::patch(const platform::Context& ctx,
                                                        const OrganizationSyncSettingsResourceModel& m) const {
  fw::Diagnostics diags;
  const vorlasdk::Client& client = *data()->Client;
  // The two requests return different result types, so each branch copies its error here and one
  // check after them reports it.
  platform::Error err;
  if (!m.Mapping.IsNull()) {
    std::map<std::string, std::vector<platform::UUID>> mapping;
    // Claim values with empty lists are dropped here: {eng = [id], none = []} is sent as {eng =
    // [id]}. A conversion error returns before any request, so the server is left as it was.
    diags.Append(claimMappingToServer(m.Mapping, &mapping));
    if (diags.HasError()) return diags;
    // This replaces the whole mapping, including entries on the server that the configuration does
    // not name.
    auto r = client.PatchOrganizationIDPSyncSettings(
        ctx, vorlasdk::OrganizationSyncSettings{.Field = m.Field.ValueString(),
                                                .Mapping = std::move(mapping),
                                                .AssignDefault = m.AssignDefault.ValueBool()});
    if (!r) err = r.error();
  } else {
    // The narrower request carries no mapping, so entries already on the server survive when the
    // configuration does not manage them.
    auto r = client.PatchOrganizationIDPSyncConfig(
        ctx, vorlasdk::PatchOrganizationIDPSyncConfigRequest{.Field = m.Field.ValueString(),
                                                             .AssignDefault = m.AssignDefault.ValueBool()});
    if (!r) err = r.error();
  }
  if (err) diags.AddError("failed to create organization sync", err.Message());
  return diags;
}

void OrganizationSyncSettingsResource::Create(const platform::Context& ctx, const fw::CreateRequest& req,
                                              fw::CreateResponse* resp) {
  OrganizationSyncSettingsResourceModel plan;
  resp->diagnostics.Append(req.plan.Get(&plan));
  if (resp->diagnostics.HasError()) return;
  // Built once and used for both trace lines, so they can be matched with each other.
  const tf::LogFields fields{{"field", plan.Field.ValueString()}, {"assign_default", plan.AssignDefault.ValueBool()}};
  tf::LogTrace(ctx, "creating organization sync", fields);
  resp->diagnostics.Append(patch(ctx, plan));
  // Returning before the state is set means that a rejected request leaves no record of a created
  // resource.
  if (resp->diagnostics.HasError()) return;
  tf::LogTrace(ctx, "successfully created organization sync", fields);
  // Saves the plan as written, with its empty lists and UUID spelling, although the server holds
  // neither. Read relies on finding them in the state.
  resp->diagnostics.Append(resp->state.Set(plan));
}

void OrganizationSyncSettingsResource::Update(const platform::Context& ctx, const fw::UpdateRequest& req,
                                              fw::UpdateResponse* resp) {
  OrganizationSyncSettingsResourceModel plan;
  resp->diagnostics.Append(req.plan.Get(&plan));
  if (resp->diagnostics.HasError()) return;
  const tf::LogFields fields{{"field", plan.Field.ValueString()}, {"assign_default", plan.AssignDefault.ValueBool()}};
  tf::LogTrace(ctx, "updating organization", fields);
  // If the mapping has been removed from the configuration, plan.Mapping is null and only the
  // field and the switch are sent; the entries applied earlier stay on the server and are no
  // longer managed.
  resp->diagnostics.Append(patch(ctx, plan));
  if (resp->diagnostics.HasError()) return;
  tf::LogTrace(ctx, "successfully updated organization", fields);
  resp->diagnostics.Append(resp->state.Set(plan));
}

void OrganizationSyncSettingsResource::Read(const platform::Context& ctx, const fw::ReadRequest& req,
                                            fw::ReadResponse* resp) {
  OrganizationSyncSettingsResourceModel state;
  resp->diagnostics.Append(req.state.Get(&state));
  if (resp->diagnostics.HasError()) return;
  // The request returns all settings even when the mapping is unmanaged; what goes into the state
  // is decided below.
  platform::Result<vorlasdk::OrganizationSyncSettings> settings = data()->Client->OrganizationIDPSyncSettings(ctx);
  if (!settings) {
    resp->diagnostics.AddError("Client Error",
                               "unable to get organization sync settings, got error: " + settings.error().Message());
    return;
  }
  // The server's values are taken over as they are. After a reset elsewhere the field becomes
  // empty here, which differs from any valid configuration and so leads to an update.
  state.Field = fw::types::StringValue(settings->Field);
  state.AssignDefault = fw::types::BoolValue(settings->AssignDefault);
  // A null mapping stays null, or entries made elsewhere would show as a change the configuration
  // never asked for. Otherwise the prior value guides the result: with {eng = [id], none = []} in
  // the state and {eng = [id]} on the server, "none" is kept and the plan stays empty.
  if (!state.Mapping.IsNull()) state.Mapping = claimMappingFromServer(settings->Mapping, state.Mapping);
  resp->diagnostics.Append(resp->state.Set(state));
}

// The settings cannot be removed, so deleting writes an empty field and turns the switch off. The
// mapping is not part of that request and stays on the server.
void OrganizationSyncSettingsResource::Delete(const platform::Context& ctx, const fw::DeleteRequest& req,
                                              fw::DeleteResponse* resp) {
  OrganizationSyncSettingsResourceModel state;
  resp->diagnostics.Append(req.state.Get(&state));
  if (resp->diagnostics.HasError()) return;
  tf::LogTrace(ctx, "deleting organization sync");
  auto r = data()->Client->PatchOrganizationIDPSyncConfig(
      ctx, vorlasdk::PatchOrganizationIDPSyncConfigRequest{.Field = "", .AssignDefault = false});
  if (!r) {
    resp->diagnostics.AddError("Client Error", "unable to delete organization sync, got error: " + r.error().Message());
    // The error keeps the resource in the state, so the reset can be tried again. On success
    // nothing here clears the state; that is left to the framework.
    return;
  }
  tf::LogTrace(ctx, "successfully deleted organization sync");
}

}  // namespace provider

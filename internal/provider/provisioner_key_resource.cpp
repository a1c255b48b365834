// The vorlad_provisioner_key resource: a provisioner key of an organization.
// Its secret is handed out once, by the create call, and kept in the state;
// every change replaces the key.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "internal/provider/not_found.h"
#include "internal/provider/provider_data.h"
#include "internal/provider/resources.h"
#include "internal/provider/uuid.h"
#include "platform/tfframework/planmodifiers.h"

namespace provider {

namespace {

struct ProvisionerKeyResourceModel {
  UUID OrganizationID;
  fw::types::String Name;
  fw::types::Map Tags;  // of text
  fw::types::String Key;
  static const fw::FieldTable<ProvisionerKeyResourceModel>& Fields();
};

class ProvisionerKeyResource : public VorladResource {
 public:
  void Metadata(const platform::Context& ctx, const fw::MetadataRequest& req, fw::MetadataResponse* resp) override;
  void Schema(const platform::Context& ctx, const fw::SchemaRequest& req, fw::SchemaResponse* resp) override;
  void Create(const platform::Context& ctx, const fw::CreateRequest& req, fw::CreateResponse* resp) override;
  // The state as it is: the server is not asked.
  void Read(const platform::Context& ctx, const fw::ReadRequest& req, fw::ReadResponse* resp) override;
  // Always an error: every change replaces the key.
  void Update(const platform::Context& ctx, const fw::UpdateRequest& req, fw::UpdateResponse* resp) override;
  void Delete(const platform::Context& ctx, const fw::DeleteRequest& req, fw::DeleteResponse* resp) override;
};

}  // namespace

namespace tf = platform::tfplugin;

const fw::FieldTable<ProvisionerKeyResourceModel>& ProvisionerKeyResourceModel::Fields() {
  static const fw::FieldTable<ProvisionerKeyResourceModel> t{
      {"organization_id", &ProvisionerKeyResourceModel::OrganizationID},
      {"name", &ProvisionerKeyResourceModel::Name},
      {"tags", &ProvisionerKeyResourceModel::Tags},
      {"key", &ProvisionerKeyResourceModel::Key},
  };
  return t;
}

std::unique_ptr<fw::Resource> NewProvisionerKeyResource() { return std::make_unique<ProvisionerKeyResource>(); }

void ProvisionerKeyResource::Metadata(const platform::Context&, const fw::MetadataRequest& req,
                                      fw::MetadataResponse* resp) {
  resp->type_name = req.provider_type_name + "_provisioner_key";
}

void ProvisionerKeyResource::Schema(const platform::Context&, const fw::SchemaRequest&, fw::SchemaResponse* resp) {
  resp->schema = fw::Schema{
      .markdown_description = "A provisioner key for a Vorla deployment.",
      .attributes = {
          {"organization_id",
           fw::StringAttribute{
               .markdown_description = "The organization that provisioners connected with this key will be "
                                       "connected to.",
               .required = true,
               .custom_type = UUIDType(),
               .plan_modifiers = {RequiresReplaceIfUUIDChanged()}}},
          {"name", fw::StringAttribute{.markdown_description = "The name of the key.",
                                       .required = true,
                                       .plan_modifiers = {fw::planmodifiers::RequiresReplace<fw::types::String>()}}},
          {"tags",
           fw::MapAttribute{.markdown_description = "The tags that provisioners connected with this key will accept "
                                                    "jobs for.",
                            .optional = true,
                            .element_type = tf::Type::String(),
                            .plan_modifiers = {fw::planmodifiers::RequiresReplace<fw::types::Map>()}}},
          {"key", fw::StringAttribute{.markdown_description = "The acquired provisioner key",
                                      .computed = true,
                                      .sensitive = true}},
      }};
}

void ProvisionerKeyResource::Create(const platform::Context& ctx, const fw::CreateRequest& req,
                                    fw::CreateResponse* resp) {
  ProvisionerKeyResourceModel plan;
  resp->diagnostics.Append(req.plan.Get(&plan));
  if (resp->diagnostics.HasError()) return;

  std::optional<std::map<std::string, std::string>> tags;
  if (!plan.Tags.IsNull()) {
    tags.emplace();
    resp->diagnostics.Append(fw::ElementsAs(plan.Tags, &*tags));
    // A key made with other tags than configured would be a different key.
    if (resp->diagnostics.HasError()) return;
  }
  platform::Result<vorlasdk::CreateProvisionerKeyResponse> created = data()->Client->CreateProvisionerKey(
      ctx, plan.OrganizationID.ValueUUID(),
      vorlasdk::CreateProvisionerKeyRequest{.Name = plan.Name.ValueString(), .Tags = std::move(tags)});
  if (!created) {
    resp->diagnostics.AddError("Client Error",
                               "Unable to create provisioner_key, got error: " + created.error().Message());
    return;
  }
  plan.Key = fw::types::StringValue(created->Key);
  resp->diagnostics.Append(resp->state.Set(plan));
}

void ProvisionerKeyResource::Read(const platform::Context&, const fw::ReadRequest& req, fw::ReadResponse* resp) {
  ProvisionerKeyResourceModel state;
  resp->diagnostics.Append(req.state.Get(&state));
  if (resp->diagnostics.HasError()) return;
  resp->diagnostics.Append(resp->state.Set(state));
}

void ProvisionerKeyResource::Update(const platform::Context&, const fw::UpdateRequest& req, fw::UpdateResponse* resp) {
  ProvisionerKeyResourceModel plan, prior;
  resp->diagnostics.Append(req.plan.Get(&plan));
  resp->diagnostics.Append(req.state.Get(&prior));
  if (resp->diagnostics.HasError()) return;
  // Every change but another spelling of the same organization ID replaces
  // the key; that one only changes the text in the state.
  if (plan.Name != prior.Name || plan.Tags != prior.Tags ||
      plan.OrganizationID.ValueUUID() != prior.OrganizationID.ValueUUID()) {
    resp->diagnostics.AddError("Invalid Update", "Terraform is attempting to update a resource which must be replaced");
    return;
  }
  plan.Key = prior.Key;
  resp->diagnostics.Append(resp->state.Set(plan));
}

void ProvisionerKeyResource::Delete(const platform::Context& ctx, const fw::DeleteRequest& req,
                                    fw::DeleteResponse* resp) {
  ProvisionerKeyResourceModel state;
  resp->diagnostics.Append(req.state.Get(&state));
  if (resp->diagnostics.HasError()) return;
  platform::Error err = data()->Client->DeleteProvisionerKey(ctx, state.OrganizationID.ValueUUID(),
                                                             state.Name.ValueString());
  // Already gone: deleted outside Terraform, or with its organization.
  if (err && !isNotFound(err)) {
    resp->diagnostics.AddError("Client Error", "Unable to delete provisionerkey, got error: " + err.Message());
  }
}

}  // namespace provider

// The vorlad_workspace_proxy resource: a workspace proxy registered on the
// server, with the session token it was issued when it was created.
#include <memory>
#include <string>

#include "internal/provider/not_found.h"
#include "internal/provider/provider_data.h"
#include "internal/provider/resources.h"
#include "internal/provider/uuid.h"
#include "internal/provider/values.h"
#include "platform/base/format.h"
#include "platform/tfframework/planmodifiers.h"

namespace provider {

namespace {

// One model serves both plan and state. Get fills it and Set writes it back whole, so a method
// carries over any attribute it does not assign; Update relies on this for the ID and the session
// token.
struct WorkspaceProxyResourceModel {
  UUID ID;
  fw::types::String Name;
  fw::types::String DisplayName;
  fw::types::String Icon;
  // Assigned in Create alone, from the create answer. Read and Update hand on the value they
  // loaded, so overwriting it there would lose the token the state holds.
  fw::types::String SessionToken;
  static const fw::FieldTable<WorkspaceProxyResourceModel>& Fields();
};

// Keeps no data of its own between calls: Create, Read, Update and Delete each load a model from
// their request and reach the server through data()->Client.
class WorkspaceProxyResource : public VorladResource {
 public:
  void Metadata(const platform::Context& ctx, const fw::MetadataRequest& req, fw::MetadataResponse* resp) override;
  void Schema(const platform::Context& ctx, const fw::SchemaRequest& req, fw::SchemaResponse* resp) override;
  void Create(const platform::Context& ctx, const fw::CreateRequest& req, fw::CreateResponse* resp) override;
  void Read(const platform::Context& ctx, const fw::ReadRequest& req, fw::ReadResponse* resp) override;
  void Update(const platform::Context& ctx, const fw::UpdateRequest& req, fw::UpdateResponse* resp) override;
  void Delete(const platform::Context& ctx, const fw::DeleteRequest& req, fw::DeleteResponse* resp) override;
};

}  // namespace

using fw::types::String;

namespace {

// The server's text where the plan left the value open; a planned value
// stands, as Terraform holds the result to it.
String Settle(const String& planned, const std::string& server) {
  // With display_name left out at creation the plan is unknown, so a server answer of "eu" goes
  // into the state. A planned "Europe" stays "Europe" whatever the answer says.
  return planned.IsKnown() ? planned : fw::types::StringValue(server);
}

// The state from the server's record; the ID is the one asked for.
void FromProxy(const vorlasdk::WorkspaceProxy& p, WorkspaceProxyResourceModel* m) {
  // The name is overwritten outright, so a rename made outside Terraform shows in the next plan.
  // The display name and icon also pass in the value held so far, so the model must already be
  // loaded from the state when this is called.
  m->Name = fw::types::StringValue(p.Region.Name);
  // Given "", the server stores the name as the display name.
  m->DisplayName = ServerChosenText(m->DisplayName, p.Region.DisplayName);
  // Given "", the server stores its default icon.
  m->Icon = ServerChosenText(m->Icon, p.Region.IconURL);
}

}  // namespace

const fw::FieldTable<WorkspaceProxyResourceModel>& WorkspaceProxyResourceModel::Fields() {
  // Built once, on the first call, and returned by reference for the life of the program. The
  // names must match the attribute names in Schema: a new attribute needs a member, a row here and
  // an entry there.
  static const fw::FieldTable<WorkspaceProxyResourceModel> t{
      {"id", &WorkspaceProxyResourceModel::ID},
      {"name", &WorkspaceProxyResourceModel::Name},
      {"display_name", &WorkspaceProxyResourceModel::DisplayName},
      {"icon", &WorkspaceProxyResourceModel::Icon},
      {"session_token", &WorkspaceProxyResourceModel::SessionToken},
  };
  return t;
}

std::unique_ptr<fw::Resource> NewWorkspaceProxyResource() { return std::make_unique<WorkspaceProxyResource>(); }

void WorkspaceProxyResource::Metadata(const platform::Context&, const fw::MetadataRequest& req,
                                      fw::MetadataResponse* resp) {
  // A provider type name of "vorlad" gives "vorlad_workspace_proxy", the name configurations use.
  resp->type_name = req.provider_type_name + "_workspace_proxy";
}

void WorkspaceProxyResource::Schema(const platform::Context&, const fw::SchemaRequest&, fw::SchemaResponse* resp) {
  // UseStateForUnknown on the ID and token copies their state values into an update's plan.
  // Without it both would be unknown there, and Update, which takes the ID from the plan, could
  // not address the proxy. No attribute asks for replacement, so a change of name, display name or
  // icon is made in place.
  resp->schema = fw::Schema{
      .markdown_description = "A Workspace Proxy for the Vorla deployment.",
      .attributes = {
          {"id", fw::StringAttribute{.markdown_description = "Workspace Proxy ID",
                                     .computed = true,
                                     .custom_type = UUIDType(),
                                     .plan_modifiers = {fw::planmodifiers::UseStateForUnknown<String>()}}},
          {"name", fw::StringAttribute{.markdown_description = "Name of the workspace proxy.", .required = true}},
          // Left out of the configuration, the display name the proxy has
          // is kept: an unknown one would be sent as the empty text and
          // clear it on every unrelated change.
          {"display_name", fw::StringAttribute{.markdown_description = "Display name of the workspace proxy.",
                                               .optional = true,
                                               .computed = true,
                                               .plan_modifiers = {fw::planmodifiers::UseStateForUnknown<String>()}}},
          {"icon", fw::StringAttribute{.markdown_description = "Relative path or external URL that specifies an "
                                                               "icon to be displayed in the dashboard.",
                                       .required = true}},
          {"session_token", fw::StringAttribute{.markdown_description = "Session token for the workspace proxy.",
                                                .computed = true,
                                                .sensitive = true,
                                                .plan_modifiers = {fw::planmodifiers::UseStateForUnknown<String>()}}},
      }};
}

// Registers the proxy and completes the plan with the server's answer to form the first state. A
// failure before the final Set leaves no state, so Terraform does not record the proxy.
void WorkspaceProxyResource::Create(const platform::Context& ctx, const fw::CreateRequest& req,
                                    fw::CreateResponse* resp) {
  WorkspaceProxyResourceModel plan;
  resp->diagnostics.Append(req.plan.Get(&plan));
  if (resp->diagnostics.HasError()) return;
  // A display name left out of the configuration is unknown here and goes out as "", which leaves
  // the choice to the server: for the name "eu" it is sent as "" and settled below.
  platform::Result<vorlasdk::UpdateWorkspaceProxyResponse> created = data()->Client->CreateWorkspaceProxy(
      ctx, vorlasdk::CreateWorkspaceProxyRequest{.Name = plan.Name.ValueString(),
                                                 .DisplayName = plan.DisplayName.ValueString(),
                                                 .Icon = plan.Icon.ValueString()});
  if (!created) {
    resp->diagnostics.AddError("Client Error", "Failed to create workspace proxy: " + created.error().Message());
    return;
  }
  const vorlasdk::Region& r = created->Proxy.Region;
  // The planned ID is unknown on creation, so it must come from the answer. Read, Update and
  // Delete address the proxy by it from then on.
  plan.ID = UUIDValue(r.ID);
  plan.Name = Settle(plan.Name, r.Name);
  plan.DisplayName = Settle(plan.DisplayName, r.DisplayName);
  plan.Icon = Settle(plan.Icon, r.IconURL);
  // The token comes beside the proxy record in this answer, not from the Region the other values
  // are taken from. Read does not ask for it again, so the value stored here is the one later runs
  // carry on.
  plan.SessionToken = fw::types::StringValue(created->ProxyToken);
  resp->diagnostics.Append(resp->state.Set(plan));
}

// Refreshes the state by the stored ID, with three outcomes: a missing proxy is dropped from the
// state, any other failure leaves the state as it was, and a matching answer updates the name,
// display name and icon.
void WorkspaceProxyResource::Read(const platform::Context& ctx, const fw::ReadRequest& req, fw::ReadResponse* resp) {
  WorkspaceProxyResourceModel state;
  resp->diagnostics.Append(req.state.Get(&state));
  if (resp->diagnostics.HasError()) return;
  platform::Result<vorlasdk::WorkspaceProxy> proxy = data()->Client->WorkspaceProxyByID(ctx, state.ID.ValueUUID());
  if (!proxy) {
    // Not found must be told apart from other failures. Dropping the proxy on a passing server
    // error, such as a 500, would make the next apply create a second one beside it.
    if (isNotFound(proxy.error())) {
      resp->diagnostics.AddWarning(
          "Client Warning",
          platform::Sprintf("Workspace proxy with ID %s not found. Marking as deleted.", state.ID.ValueString()));
      // With the resource gone from the state, the next plan proposes to create it. The return
      // keeps the old values from being written back.
      resp->state.RemoveResource();
      return;
    }
    resp->diagnostics.AddError("Client Error", "Failed to read workspace proxy: " + proxy.error().Message());
    return;
  }
  // The ID is compared before any value is copied. An empty object or another proxy's record adds
  // an error here, and the state stays untouched.
  if (!checkAnswerID("workspace proxy", state.ID.ValueUUID(), proxy->Region.ID, &resp->diagnostics)) return;
  FromProxy(*proxy, &state);
  resp->diagnostics.Append(resp->state.Set(state));
}

// Works from the plan alone; the earlier state is not loaded, because the plan modifiers have
// already put the ID and token into the plan.
void WorkspaceProxyResource::Update(const platform::Context& ctx, const fw::UpdateRequest& req,
                                    fw::UpdateResponse* resp) {
  WorkspaceProxyResourceModel plan;
  resp->diagnostics.Append(req.plan.Get(&plan));
  if (resp->diagnostics.HasError()) return;
  // All three editable values are sent, changed or not: a new icon for "eu" also sends the name
  // and display name again. RegenerateToken stays false because the token in the answer is not
  // read below, so a new one would never reach the state.
  platform::Result<vorlasdk::UpdateWorkspaceProxyResponse> updated = data()->Client->PatchWorkspaceProxy(
      ctx, vorlasdk::PatchWorkspaceProxy{.ID = plan.ID.ValueUUID(),
                                         .Name = plan.Name.ValueString(),
                                         .DisplayName = plan.DisplayName.ValueString(),
                                         .Icon = plan.Icon.ValueString(),
                                         .RegenerateToken = false});
  if (!updated) {
    resp->diagnostics.AddError("Client Error", "Failed to update workspace proxy: " + updated.error().Message());
    return;
  }
  // Only the editable values are settled from the answer. The ID and session token stay as
  // planned, which is what they were in the state.
  const vorlasdk::Region& r = updated->Proxy.Region;
  plan.Name = Settle(plan.Name, r.Name);
  plan.DisplayName = Settle(plan.DisplayName, r.DisplayName);
  plan.Icon = Settle(plan.Icon, r.IconURL);
  resp->diagnostics.Append(resp->state.Set(plan));
}

void WorkspaceProxyResource::Delete(const platform::Context& ctx, const fw::DeleteRequest& req,
                                    fw::DeleteResponse* resp) {
  WorkspaceProxyResourceModel state;
  resp->diagnostics.Append(req.state.Get(&state));
  if (resp->diagnostics.HasError()) return;
  platform::Error err = data()->Client->DeleteWorkspaceProxyByID(ctx, state.ID.ValueUUID());
  // A proxy that is already gone counts as deleted, so a destroy can finish after someone removed
  // it by hand. Any other error is reported, and Terraform then keeps the proxy in its state for
  // another try.
  if (err && !isNotFound(err))
    resp->diagnostics.AddError("Client Error", "Failed to delete workspace proxy: " + err.Message());
}

}  // namespace provider

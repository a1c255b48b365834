// The vorlad_organization resource: one organization, with its group sync
// and role sync settings and its own entries in the deployment's
// organization sync mapping.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/provider/claim_mapping.h"
#include "internal/provider/members.h"
#include "internal/provider/not_found.h"
#include "internal/provider/provider_data.h"
#include "internal/provider/resources.h"
#include "internal/provider/schema_parts.h"
#include "internal/provider/uuid.h"
#include "internal/provider/values.h"
#include "internal/vorlasdkvalidator/validator.h"
#include "platform/base/format.h"
#include "platform/tfframework/planmodifiers.h"
#include "platform/tfframework/stringvalidator.h"
#include "platform/tfplugin/log.h"

namespace provider {

namespace {

// Manages an organization through the deployment's client and keeps Terraform's state in step with
// it. Each CRUD method loads the plan or state into a model, calls the server, and reports
// failures through the response's diagnostics. Create and Update send the organization first, then
// the claim mapping, group sync and role sync, skipping those that are null in the plan. Delete
// runs the other way, removing the mapping entries before the organization. Import stores just a
// name, which the following Read resolves to an ID. After a failure, Create still saves its state,
// whereas Update returns without writing one.
struct OrganizationResourceModel {
  UUID ID;
  fw::types::String Name;
  fw::types::String DisplayName;
  fw::types::String Description;
  fw::types::String Icon;
  fw::types::Set OrgSyncIdpGroups;  // of text
  fw::types::Object GroupSync;      // groupSyncObjectTypes
  fw::types::Object RoleSync;       // roleSyncObjectTypes
  static const fw::FieldTable<OrganizationResourceModel>& Fields();
};

// The group_sync block in typed form. A null member means the attribute was left out of the
// configuration; Read keeps such members null, while patchGroupSync has to send some value in
// their place.
struct GroupSyncModel {
  fw::types::String Field;
  fw::types::String RegexFilter;
  fw::types::Bool AutoCreateMissing;
  fw::types::Map Mapping;  // claim value -> list of UUID
  static const fw::FieldTable<GroupSyncModel>& Fields();
  fw::types::Object ValueObject() const;
};

// The role_sync block in typed form. Its mapping holds role names as plain text, so it is
// converted here directly, without the claim mapping helpers that the UUID lists of group sync go
// through.
struct RoleSyncModel {
  fw::types::String Field;
  fw::types::Map Mapping;  // claim value -> list of role names
  static const fw::FieldTable<RoleSyncModel>& Fields();
  fw::types::Object ValueObject() const;
};

// Adds no data members of its own: the methods that reach the server get the client through the
// base's data(), and plan and state travel in the requests and responses.
class OrganizationResource : public VorladResource,
                             public fw::ResourceWithImportState,
                             public fw::ResourceWithModifyPlan {
 public:
  OrganizationResource() : VorladResource(kProviderDataConfigureSummary) {}
  void Metadata(const platform::Context& ctx, const fw::MetadataRequest& req, fw::MetadataResponse* resp) override;
  void Schema(const platform::Context& ctx, const fw::SchemaRequest& req, fw::SchemaResponse* resp) override;
  void Create(const platform::Context& ctx, const fw::CreateRequest& req, fw::CreateResponse* resp) override;
  void Read(const platform::Context& ctx, const fw::ReadRequest& req, fw::ReadResponse* resp) override;
  void Update(const platform::Context& ctx, const fw::UpdateRequest& req, fw::UpdateResponse* resp) override;
  void Delete(const platform::Context& ctx, const fw::DeleteRequest& req, fw::DeleteResponse* resp) override;
  // Refuses a configured empty display name, which the update cannot send.
  void ModifyPlan(const platform::Context& ctx, const fw::ModifyPlanRequest& req,
                  fw::ModifyPlanResponse* resp) override;
  // The import ID is the organization's name.
  void ImportState(const platform::Context& ctx, const fw::ImportStateRequest& req,
                   fw::ImportStateResponse* resp) override;

 private:
  // Returns its own diagnostics instead of adding to a response, so that Create can judge this
  // step apart from errors reported earlier.
  fw::Diagnostics patchGroupSync(const platform::Context& ctx, const platform::UUID& org,
                                 const fw::types::Object& obj) const;
  fw::Diagnostics patchRoleSync(const platform::Context& ctx, const platform::UUID& org,
                                const fw::types::Object& obj) const;
  // Adds the planned claims that are not current and removes the current
  // ones that are not planned, all with this organization as target.
  fw::Diagnostics patchOrgSyncMapping(const platform::Context& ctx, const platform::UUID& org,
                                      const std::vector<std::string>& current,
                                      const std::vector<std::string>& planned) const;
};

}  // namespace

namespace tf = platform::tfplugin;
using fw::types::String;

namespace {

// Log fields taken from the server's answer rather than from the plan, so the trace after a create
// or update shows what the deployment stored, including a display name it filled in.
tf::LogFields OrgFields(const vorlasdk::Organization& o) {
  return {{"id", o.Minimal.ID.String()},
          {"name", o.Minimal.Name},
          {"display_name", o.Minimal.DisplayName},
          {"description", o.Description},
          {"icon", o.Minimal.Icon}};
}

}  // namespace

// Ties attribute names to model members for the conversions between model and plan or state. The
// names must match those in Schema. The table is a function-local static, built on the first call
// and then shared, so the returned reference stays valid.
const fw::FieldTable<OrganizationResourceModel>& OrganizationResourceModel::Fields() {
  static const fw::FieldTable<OrganizationResourceModel> t{
      {"id", &OrganizationResourceModel::ID},
      {"name", &OrganizationResourceModel::Name},
      {"display_name", &OrganizationResourceModel::DisplayName},
      {"description", &OrganizationResourceModel::Description},
      {"icon", &OrganizationResourceModel::Icon},
      {"org_sync_idp_groups", &OrganizationResourceModel::OrgSyncIdpGroups},
      {"group_sync", &OrganizationResourceModel::GroupSync},
      {"role_sync", &OrganizationResourceModel::RoleSync},
  };
  return t;
}

// These names have to agree with the group_sync block in Schema and with groupSyncObjectTypes(),
// because ValueObject combines this table with those types.
const fw::FieldTable<GroupSyncModel>& GroupSyncModel::Fields() {
  static const fw::FieldTable<GroupSyncModel> t{
      {"field", &GroupSyncModel::Field},
      {"regex_filter", &GroupSyncModel::RegexFilter},
      {"auto_create_missing", &GroupSyncModel::AutoCreateMissing},
      {"mapping", &GroupSyncModel::Mapping},
  };
  return t;
}

// The way back from ObjectAs: Read unpacks the stored block into a model, refreshes its members,
// and uses this to put the block back into the state.
fw::types::Object GroupSyncModel::ValueObject() const {
  return fw::ObjectValueFrom(groupSyncObjectTypes(), *this).first;
}

// As with group sync, the names have to agree with the role_sync block in Schema and with
// roleSyncObjectTypes().
const fw::FieldTable<RoleSyncModel>& RoleSyncModel::Fields() {
  static const fw::FieldTable<RoleSyncModel> t{
      {"field", &RoleSyncModel::Field},
      {"mapping", &RoleSyncModel::Mapping},
  };
  return t;
}

fw::types::Object RoleSyncModel::ValueObject() const { return fw::ObjectValueFrom(roleSyncObjectTypes(), *this).first; }

std::unique_ptr<fw::Resource> NewOrganizationResource() { return std::make_unique<OrganizationResource>(); }

void OrganizationResource::Metadata(const platform::Context&, const fw::MetadataRequest& req,
                                    fw::MetadataResponse* resp) {
  // With the provider type name "vorlad" this gives "vorlad_organization".
  resp->type_name = req.provider_type_name + "_organization";
}

void OrganizationResource::Schema(const platform::Context&, const fw::SchemaRequest&, fw::SchemaResponse* resp) {
  // The flags here decide what the other methods can meet in a plan. The id keeps its state value,
  // so Update can rely on it. Description and icon default to empty text, so leaving them out
  // means empty. The display name is computed without a default, so a plan may hold it as unknown,
  // and Create and Update then fill it from the answer. The claim set and the attributes inside
  // the two blocks are optional but not computed, so leaving them out gives null.
  resp->schema =
      fw::Schema{
          .markdown_description =
              "An organization on the Vorla deployment.\n\n"
              "~> **Warning**\n"
              "This resource is only compatible with Vorla version "
              "[2.16.0](https://github.com/vorla/vorla/releases/tag/v2.16.0) and later.",
          .attributes =
              {
                  {"id", fw::StringAttribute{.markdown_description = "Organization ID",
                                             .computed = true,
                                             .custom_type = UUIDType(),
                                             .plan_modifiers = {fw::planmodifiers::UseStateForUnknown<String>()}}},
                  {"name", fw::StringAttribute{.markdown_description = "Name of the organization.",
                                               .required = true,
                                               .validators = {vorlasdkvalidator::Name()}}},
                  {"display_name",
                   fw::StringAttribute{.markdown_description = "Display name of the organization. Defaults "
                                                               "to name.",
                                       .optional = true,
                                       .computed = true,
                                       .validators = {vorlasdkvalidator::DisplayName()}}},
                  {"description", fw::StringAttribute{.optional = true,
                                                      .computed = true,
                                                      .default_value = fw::defaults::StaticString("")}},
                  {"icon", fw::StringAttribute{.optional = true,
                                               .computed = true,
                                               .default_value = fw::defaults::StaticString("")}},
                  {"org_sync_idp_groups",
                   fw::SetAttribute{
                       .markdown_description =
                           "Claims from the IdP provider that will give users access to this organization.",
                       .optional = true,
                       .element_type = tf::Type::String()}},
              },
          .blocks = {
              {"group_sync",
               fw::SingleNestedBlock{
                   .markdown_description = "Group sync settings to sync groups from an IdP.",
                   .attributes =
                       {
                           {"field", fw::StringAttribute{.markdown_description = "The claim field that specifies what "
                                                                                 "groups a user should be in.",
                                                         .optional = true,
                                                         .validators = {fw::stringvalidator::LengthAtLeast(1)}}},
                           {"regex_filter",
                            fw::StringAttribute{
                                .markdown_description = "A regular expression that will be used to filter the groups "
                                                        "returned by the OIDC provider. Any group not matched will be "
                                                        "ignored.",
                                .optional = true,
                                .validators = {fw::stringvalidator::LengthAtLeast(1), vorlasdkvalidator::Regexp()}}},
                           {"auto_create_missing",
                            fw::BoolAttribute{.markdown_description = "Controls whether groups will be created if they "
                                                                      "are missing.",
                                              .optional = true}},
                           {"mapping", fw::MapAttribute{.markdown_description = "A map from OIDC group name to Vorla "
                                                                                "group ID.",
                                                        .optional = true,
                                                        .element_type = tf::Type::List(tf::Type::String()),
                                                        .element_custom_type = UUIDType()}},
                       }}},
              {"role_sync",
               fw::SingleNestedBlock{
                   .markdown_description = "Role sync settings to sync organization roles from an IdP.",
                   .attributes =
                       {
                           {"field",
                            fw::StringAttribute{.markdown_description = "The claim field that specifies what "
                                                                        "organization roles a user should be "
                                                                        "given.",
                                                .optional = true,
                                                .validators = {fw::stringvalidator::LengthAtLeast(1)}}},
                           {"mapping", fw::MapAttribute{.markdown_description = "A map from OIDC group name to Vorla "
                                                                                "organization role.",
                                                        .optional = true,
                                                        .element_type = tf::Type::List(tf::Type::String())}},
                       }}},
          }};
}

// Works in two phases. Until the organization exists, an error returns with no state written.
// After that, each way out goes through the save lambda, so the new ID is recorded even if a later
// sync step fails.
void OrganizationResource::Create(const platform::Context& ctx, const fw::CreateRequest& req,
                                  fw::CreateResponse* resp) {
  OrganizationResourceModel plan;
  resp->diagnostics.Append(req.plan.Get(&plan));
  if (resp->diagnostics.HasError()) return;
  const vorlasdk::Client& client = *data()->Client;

  tf::LogTrace(ctx, "creating organization",
               {{"id", plan.ID.ValueUUID().String()},
                {"name", plan.Name.ValueString()},
                {"display_name", plan.DisplayName.ValueString()},
                {"description", plan.Description.ValueString()},
                {"icon", plan.Icon.ValueString()}});
  // This comes before the sync steps because they address the organization by the ID that the
  // answer carries.
  platform::Result<vorlasdk::Organization> org = client.CreateOrganization(
      ctx, vorlasdk::CreateOrganizationRequest{.Name = plan.Name.ValueString(),
                                               .DisplayName = plan.DisplayName.ValueString(),
                                               .Description = plan.Description.ValueString(),
                                               .Icon = plan.Icon.ValueString()});
  if (!org) {
    resp->diagnostics.AddError("Failed to create organization", org.error().Message());
    return;
  }
  tf::LogTrace(ctx, "successfully created organization", OrgFields(*org));
  // The ID comes from the answer, since the plan cannot know it before the organization exists. It
  // goes into the plan model before any save, as the state would otherwise lack it.
  const platform::UUID id = org->Minimal.ID;
  plan.ID = UUIDValue(id);
  // A configured display name is what the plan promised; only an unknown one
  // is the server's to fill.
  if (plan.DisplayName.IsUnknown()) plan.DisplayName = fw::types::StringValue(org->Minimal.DisplayName);

  // The organization exists from here on: whatever fails next, the state is
  // written with the error, so Terraform keeps (and taints) it.
  auto save = [&] {
    // Conversion errors are collected apart from resp->diagnostics, which may already hold the
    // failure that led here; testing the shared list would then skip the write. Unknown values
    // become null because Terraform does not accept unknowns in a state after apply.
    fw::Diagnostics d;
    tf::Value v = fw::ToValue(plan, req.plan.type(), fw::Path(), &d);
    if (!d.HasError()) d.Append(resp->state.SetValue(UnknownAsNull(v)));
    resp->diagnostics.Append(d);
  };

  // A null set means the configuration does not manage the claims, so no mapping request is sent.
  if (!plan.OrgSyncIdpGroups.IsNull()) {
    tf::LogTrace(ctx, "updating org sync", {{"orgID", id.String()}});
    std::vector<std::string> claims;
    resp->diagnostics.Append(fw::ElementsAs(plan.OrgSyncIdpGroups, &claims));
    // The shared diagnostics can be tested here because an earlier error would already have
    // returned; an error at this point comes from converting the claims.
    if (resp->diagnostics.HasError()) return save();
    // A failed mapping patch is reported but stops neither sync patch.
    resp->diagnostics.Append(patchOrgSyncMapping(ctx, id, {}, claims));
  }
  if (!plan.GroupSync.IsNull()) {
    tf::LogTrace(ctx, "updating group sync", {{"orgID", id.String()}});
    // Checked through its own diagnostics: resp->diagnostics may already hold an error from the
    // mapping patch, and testing that list would stop here although this patch succeeded. A
    // failure of this patch does end Create, before role sync is tried.
    fw::Diagnostics d = patchGroupSync(ctx, id, plan.GroupSync);
    resp->diagnostics.Append(d);
    if (d.HasError()) return save();
  }
  if (!plan.RoleSync.IsNull()) {
    tf::LogTrace(ctx, "updating role sync", {{"orgID", id.String()}});
    // Separate diagnostics again, for the same reason as with group sync.
    fw::Diagnostics d = patchRoleSync(ctx, id, plan.RoleSync);
    resp->diagnostics.Append(d);
    if (d.HasError()) return save();
  }
  // The normal end, also reached when just the mapping patch failed; the state is then written
  // along with that error.
  save();
}

// Refreshes the state from the server. The organization itself is fetched first, by ID or by name,
// then the settings of those sync blocks that the state holds. The new state is written at the
// very end, so an error on the way leaves resp->state unwritten.
void OrganizationResource::Read(const platform::Context& ctx, const fw::ReadRequest& req, fw::ReadResponse* resp) {
  OrganizationResourceModel state;
  resp->diagnostics.Append(req.state.Get(&state));
  if (resp->diagnostics.HasError()) return;
  const vorlasdk::Client& client = *data()->Client;

  // A placeholder value, as both branches below assign the real answer. Declaring it here lets the
  // code after the branches use the organization whichever lookup was made.
  platform::Result<vorlasdk::Organization> org = vorlasdk::Organization{};
  // The ID is preferred because it survives a rename: an organization renamed on the server is
  // still found, and its new name then shows up as a difference in the plan.
  if (!state.ID.IsNull()) {
    org = client.Organization(ctx, state.ID.ValueUUID());
    if (!org) {
      // Deleted outside Terraform: the next apply creates it anew rather
      // than every plan failing.
      if (isNotFound(org.error())) {
        resp->diagnostics.AddWarning(
            "Client Warning",
            platform::Sprintf("Organization with ID %s not found. Marking as deleted.", state.ID.ValueUUID().String()));
        resp->state.RemoveResource();
        return;
      }
      resp->diagnostics.AddError("Client Error",
                                 "Unable to get organization by ID, got error: " + org.error().Message());
      return;
    }
    // Guards against an answer about some other organization, whose values would otherwise be
    // written under this ID.
    if (!checkAnswerID("organization", state.ID.ValueUUID(), org->Minimal.ID, &resp->diagnostics)) return;
  } else {
    // The path after an import, when the state has a name but no ID yet. A lookup that finds
    // nothing is an error here, not a removal, since there is no earlier record of the
    // organization to drop.
    org = client.OrganizationByName(ctx, state.Name.ValueString());
    if (!org) {
      resp->diagnostics.AddError("Client Error",
                                 "Unable to get organization by name, got error: " + org.error().Message());
      return;
    }
    // The answer must carry the requested name and a real ID. If "renamed" is asked for and
    // "vorla" comes back, Read stops here, because the ID stored next would make later updates and
    // deletes act on the wrong organization.
    if (org->Minimal.Name != state.Name.ValueString() || org->Minimal.ID.IsNil()) {
      resp->diagnostics.AddError(
          "Client Error", platform::Sprintf("Unable to read organization %q: the server answered with organization "
                                            "%q (%s). The state is kept as it was.",
                                            state.Name.ValueString(), org->Minimal.Name, org->Minimal.ID.String()));
      return;
    }
    // From now on the state has an ID, so later reads take the first branch.
    state.ID = UUIDValue(org->Minimal.ID);
  }
  // Taken after the branches, so that it also covers an ID found by name just now.
  const std::string orgText = state.ID.ValueUUID().String();

  // Settings are fetched only if the state holds the block. Filling in a block that the
  // configuration lacks would make the next plan show a difference nobody asked for.
  if (!state.GroupSync.IsNull()) {
    platform::Result<vorlasdk::GroupSyncSettings> gs = client.GroupIDPSyncSettings(ctx, orgText);
    if (!gs) {
      resp->diagnostics.AddError("Client Error",
                                 "unable to get organization group sync settings, got error: " + gs.error().Message());
      return;
    }
    // Starts from the stored block rather than an empty model, because the null checks below need
    // to know which attributes were set.
    GroupSyncModel m;
    resp->diagnostics.Append(fw::ObjectAs(state.GroupSync, &m));
    if (resp->diagnostics.HasError()) return;
    // A null attribute stays null, whatever the server reports. With a block that sets just the
    // field, for example, auto_create_missing is sent as false but remains null in the state,
    // matching the configuration.
    if (!m.Field.IsNull()) m.Field = fw::types::StringValue(gs->Field);
    // A filter the server no longer reports keeps the configured text.
    if (!m.RegexFilter.IsNull() && gs->RegexFilter) m.RegexFilter = fw::types::StringValue(gs->RegexFilter->String());
    if (!m.AutoCreateMissing.IsNull()) m.AutoCreateMissing = fw::types::BoolValue(gs->AutoCreateMissing);
    if (!m.Mapping.IsNull()) m.Mapping = claimMappingFromServer(gs->Mapping, m.Mapping);
    state.GroupSync = m.ValueObject();
  }
  // Follows the same rule as group sync: no block in the state, no request, and null attributes
  // stay null.
  if (!state.RoleSync.IsNull()) {
    platform::Result<vorlasdk::RoleSyncSettings> rs = client.RoleIDPSyncSettings(ctx, orgText);
    if (!rs) {
      resp->diagnostics.AddError("Client Error",
                                 "unable to get organization role sync settings, got error: " + rs.error().Message());
      return;
    }
    RoleSyncModel m;
    resp->diagnostics.Append(fw::ObjectAs(state.RoleSync, &m));
    if (resp->diagnostics.HasError()) return;
    if (!m.Field.IsNull()) m.Field = fw::types::StringValue(rs->Field);
    if (!m.Mapping.IsNull()) {
      std::map<std::string, tf::Value> out;
      // A mapping the server does not report counts as an empty one. If the state had one claim
      // and the server reports no mapping, the state becomes an empty map and the next plan shows
      // the claim as missing. The temporary map from value_or lives until the loop ends.
      for (const auto& [claim, roles] : rs->Mapping.value_or(std::map<std::string, std::vector<std::string>>{})) {
        std::vector<tf::Value> list;
        for (const std::string& r : roles) list.push_back(tf::Value::String(r));
        out.emplace(claim, tf::Value::List(tf::Type::String(), std::move(list)));
      }
      // The element type is stated explicitly, since an empty map has no elements to take it from.
      m.Mapping = fw::types::MapValue(tf::Type::List(tf::Type::String()), std::move(out));
    }
    state.RoleSync = m.ValueObject();
  }

  // These four are overwritten without a null check, so a change made outside Terraform shows in
  // the next plan. After an import they get their first values here.
  state.Name = fw::types::StringValue(org->Minimal.Name);
  state.DisplayName = fw::types::StringValue(org->Minimal.DisplayName);
  state.Description = fw::types::StringValue(org->Description);
  state.Icon = fw::types::StringValue(org->Minimal.Icon);
  // Reached once all the requests have succeeded, so the state does not mix fresh organization
  // data with sync settings that failed to load.
  resp->diagnostics.Append(resp->state.Set(state));
}

// Sends the planned values whole rather than just the changed ones; the claim mapping is the
// exception and goes out as a difference from the prior state. Unlike in Create, the first error
// ends the method.
void OrganizationResource::Update(const platform::Context& ctx, const fw::UpdateRequest& req,
                                  fw::UpdateResponse* resp) {
  OrganizationResourceModel plan;
  resp->diagnostics.Append(req.plan.Get(&plan));
  if (resp->diagnostics.HasError()) return;
  const vorlasdk::Client& client = *data()->Client;
  // Known in an update, because the schema's UseStateForUnknown modifier carries the ID over from
  // the prior state.
  const platform::UUID id = plan.ID.ValueUUID();

  tf::LogTrace(ctx, "updating organization",
               {{"id", id.String()},
                {"new_name", plan.Name.ValueString()},
                {"new_display_name", plan.DisplayName.ValueString()},
                {"new_description", plan.Description.ValueString()},
                {"new_icon", plan.Icon.ValueString()}});
  // Description and icon are passed as pointers, which keeps empty text distinct from no value, so
  // clearing either of them reaches the server. The display name is a plain string, where empty
  // means it is not sent.
  platform::Result<vorlasdk::Organization> org = client.UpdateOrganization(
      ctx, id.String(),
      vorlasdk::UpdateOrganizationRequest{.Name = plan.Name.ValueString(),
                                          .DisplayName = plan.DisplayName.ValueString(),
                                          .Description = plan.Description.ValueStringPointer(),
                                          .Icon = plan.Icon.ValueStringPointer()});
  if (!org) {
    resp->diagnostics.AddError("Client Error", platform::Sprintf("Unable to update organization %s, got error: %s",
                                                                 id.String(), org.error().Message()));
    return;
  }
  tf::LogTrace(ctx, "successfully updated organization", OrgFields(*org));
  // An unconfigured display name was not sent: the state shows the one the
  // organization kept.
  if (plan.DisplayName.IsUnknown()) plan.DisplayName = fw::types::StringValue(org->Minimal.DisplayName);

  if (!plan.OrgSyncIdpGroups.IsNull()) {
    tf::LogTrace(ctx, "updating org sync mappings", {{"orgID", id.String()}});
    // The prior state is needed for the claims that this resource set earlier.
    OrganizationResourceModel prior;
    resp->diagnostics.Append(req.state.Get(&prior));
    if (resp->diagnostics.HasError()) return;
    // The current claims come from the state and not from the server. Entries that others added
    // for this organization are therefore not in the list and are not removed.
    std::vector<std::string> current, planned;
    resp->diagnostics.Append(fw::ElementsAs(prior.OrgSyncIdpGroups, &current));
    resp->diagnostics.Append(fw::ElementsAs(plan.OrgSyncIdpGroups, &planned));
    if (resp->diagnostics.HasError()) return;
    resp->diagnostics.Append(patchOrgSyncMapping(ctx, id, current, planned));
    // The shared diagnostics are enough here, as an error from any step is meant to end the
    // update.
    if (resp->diagnostics.HasError()) return;
  }
  // A block that is null in the plan sends nothing, so the server's group sync settings stay as
  // they are.
  if (!plan.GroupSync.IsNull()) {
    tf::LogTrace(ctx, "updating group sync", {{"orgID", id.String()}});
    resp->diagnostics.Append(patchGroupSync(ctx, id, plan.GroupSync));
    if (resp->diagnostics.HasError()) return;
  }
  if (!plan.RoleSync.IsNull()) {
    tf::LogTrace(ctx, "updating role sync", {{"orgID", id.String()}});
    resp->diagnostics.Append(patchRoleSync(ctx, id, plan.RoleSync));
    if (resp->diagnostics.HasError()) return;
  }
  // Written after the last step. An error before this point returns with resp->state unset by this
  // method, even though the organization itself may already have been changed.
  resp->diagnostics.Append(resp->state.Set(plan));
}

// Works from the state alone, since a destroy has no plan values. Group and role sync settings get
// no request of their own.
void OrganizationResource::Delete(const platform::Context& ctx, const fw::DeleteRequest& req,
                                  fw::DeleteResponse* resp) {
  OrganizationResourceModel state;
  resp->diagnostics.Append(req.state.Get(&state));
  if (resp->diagnostics.HasError()) return;
  const platform::UUID id = state.ID.ValueUUID();

  // The mapping entries go first: should that fail, the organization and
  // its state stay, and the next destroy does both steps again (removing
  // entries that are already gone changes nothing).
  if (!state.OrgSyncIdpGroups.IsNull()) {
    tf::LogTrace(ctx, "deleting org sync mappings", {{"orgID", id.String()}});
    std::vector<std::string> claims;
    resp->diagnostics.Append(fw::ElementsAs(state.OrgSyncIdpGroups, &claims));
    if (resp->diagnostics.HasError()) return;
    // An empty planned list turns every stored claim into a removal: claims {a, b} give no
    // additions and the removals a and b.
    resp->diagnostics.Append(patchOrgSyncMapping(ctx, id, claims, {}));
    if (resp->diagnostics.HasError()) return;
  }
  const tf::LogFields fields{{"id", id.String()}, {"name", state.Name.ValueString()}};
  tf::LogTrace(ctx, "deleting organization", fields);
  // The organization goes last, once its mapping entries are gone or there were none in the state.
  platform::Error err = data()->Client->DeleteOrganization(ctx, id.String());
  // A 404: deleted outside Terraform, or by an earlier run whose answer was
  // lost.
  if (err && !isNotFound(err)) {
    resp->diagnostics.AddError("Client Error", platform::Sprintf("Unable to delete organization %s, got error: %s",
                                                                 id.String(), err.Message()));
    return;
  }
  // Also reached after a 404, so a destroy of an organization that no longer exists counts as a
  // success.
  tf::LogTrace(ctx, "successfully deleted organization", fields);
}

// Runs at plan time, so the refusal comes before any request that would change the organization.
void OrganizationResource::ModifyPlan(const platform::Context&, const fw::ModifyPlanRequest& req,
                                      fw::ModifyPlanResponse* resp) {
  // A null plan means the resource is being destroyed, and then the display name no longer
  // matters.
  if (req.plan.IsNull()) return;
  String configured;
  // Read from the configuration, not the plan: for a computed attribute the plan can hold a value
  // the user did not write, and the check is about what was written.
  resp->diagnostics.Append(req.config.GetAttribute(fw::Root("display_name"), &configured));
  if (resp->diagnostics.HasError()) return;
  // A value that is still unknown, such as one taken from another resource's output, is let
  // through here because its text cannot be judged yet.
  if (configured.IsKnown() && configured.ValueString().empty()) {
    resp->diagnostics.AddAttributeError(
        fw::Root("display_name"), "Invalid Attribute Value",
        "An empty display name is never sent to the deployment, which keeps or fills in its own, so the "
        "organization could not take it. Leave display_name out to use the deployment's choice (the name).");
  }
}

void OrganizationResource::ImportState(const platform::Context& ctx, const fw::ImportStateRequest& req,
                                       fw::ImportStateResponse* resp) {
  // Puts the import ID into name and leaves id null, which is what sends the following Read down
  // its lookup by name.
  fw::ImportStatePassthroughID(ctx, fw::Root("name"), req, resp);
}

// Converts the block and sends all four settings in one request. Conversion, filter and mapping
// are checked first, so an error in any of them returns before anything reaches the server.
fw::Diagnostics OrganizationResource::patchGroupSync(const platform::Context& ctx, const platform::UUID& org,
                                                     const fw::types::Object& obj) const {
  fw::Diagnostics diags;
  GroupSyncModel m;
  diags.Append(fw::ObjectAs(obj, &m));
  if (diags.HasError()) return diags;
  // Always compiled, so that a null filter is sent as the empty expression.
  platform::Result<vorlasdk::Regexp> filter = vorlasdk::Regexp::Compile(m.RegexFilter.ValueString());
  // An expression that does not compile is reported under the attribute's name, and no setting is
  // changed.
  if (!filter) {
    diags.AddError("Group Sync Update error", "invalid regex_filter: " + filter.error().Message());
    return diags;
  }
  std::map<std::string, std::vector<platform::UUID>> mapping;
  // The mapping starts empty and is passed on whether or not the attribute was set. Role sync
  // differs: there a null mapping is left out of the settings.
  diags.Append(claimMappingToServer(m.Mapping, &mapping));
  if (diags.HasError()) return diags;
  // Null attributes go out as plain defaults: the field as empty text and auto_create_missing as
  // false. Leaving one of them out of a configured block therefore does not preserve the server's
  // value.
  auto r = data()->Client->PatchGroupIDPSyncSettings(
      ctx, org.String(),
      vorlasdk::GroupSyncSettings{.Field = m.Field.ValueString(),
                                  .Mapping = std::move(mapping),
                                  .RegexFilter = std::move(*filter),
                                  .AutoCreateMissing = m.AutoCreateMissing.ValueBool()});
  if (!r) diags.AddError("Group Sync Update error", r.error().Message());
  return diags;
}

// Differs from patchGroupSync in how it treats a missing mapping: it keeps null apart from empty.
fw::Diagnostics OrganizationResource::patchRoleSync(const platform::Context& ctx, const platform::UUID& org,
                                                    const fw::types::Object& obj) const {
  fw::Diagnostics diags;
  RoleSyncModel m;
  diags.Append(fw::ObjectAs(obj, &m));
  if (diags.HasError()) return diags;
  // Stays without a value when the attribute is null, while a configured empty map is sent as an
  // empty map.
  std::optional<std::map<std::string, std::vector<std::string>>> mapping;
  if (!m.Mapping.IsNull()) {
    // The optional must hold a map before the next line dereferences it for ElementsAs to fill.
    mapping.emplace();
    diags.Append(fw::ElementsAs(m.Mapping, &*mapping));
    if (diags.HasError()) return diags;
  }
  auto r = data()->Client->PatchRoleIDPSyncSettings(
      ctx, org.String(), vorlasdk::RoleSyncSettings{.Field = m.Field.ValueString(), .Mapping = std::move(mapping)});
  if (!r) diags.AddError("Role Sync Update error", r.error().Message());
  return diags;
}

// Serves three callers: Create passes no current claims, so all are added; Delete passes no
// planned ones, so all are removed; Update passes both lists and changes what differs.
fw::Diagnostics OrganizationResource::patchOrgSyncMapping(const platform::Context& ctx, const platform::UUID& org,
                                                          const std::vector<std::string>& current,
                                                          const std::vector<std::string>& planned) const {
  fw::Diagnostics diags;
  // With current {a, b} and planned {b, c}, add is {c} and remove is {a}; b is in both lists and
  // is not sent.
  auto [add, remove] = SymmetricDifference(current, planned);
  // Turns claims into mapping entries that pair a claim with this organization's ID.
  auto entries = [&](const std::vector<std::string>& claims) {
    std::optional<std::vector<vorlasdk::IDPSyncMapping<platform::UUID>>> out;
    for (const std::string& c : claims) {
      // The list is created with the first claim, so an empty input returns no value at all
      // instead of an empty list. In Create, for instance, Remove is left unset.
      if (!out) out.emplace();
      out->push_back({.Given = c, .Gets = org});
    }
    return out;
  };
  // Additions and removals travel in one request. It is sent even when the two lists are the same,
  // in which case both members are unset.
  auto r = data()->Client->PatchOrganizationIDPSyncMapping(
      ctx, vorlasdk::PatchOrganizationIDPSyncMappingRequest{.Add = entries(add), .Remove = entries(remove)});
  if (!r) diags.AddError("Org Sync Update error", r.error().Message());
  return diags;
}

}  // namespace provider

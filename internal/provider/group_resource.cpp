// The vorlad_group resource: one user group of an organization, with its
// name, display name, avatar, quota allowance and, when configured, its
// members.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/provider/members.h"
#include "internal/provider/not_found.h"
#include "internal/provider/provider_data.h"
#include "internal/provider/resources.h"
#include "internal/provider/uuid.h"
#include "internal/provider/values.h"
#include "internal/vorlasdkvalidator/validator.h"
#include "platform/base/format.h"
#include "platform/tfframework/planmodifiers.h"
#include "platform/tfplugin/log.h"

namespace provider {

namespace {

// Holds the plan in Create and Update and the state in Read and Delete. A null `Members` and an
// empty one differ: null leaves membership alone, while an empty set says that the group is to
// have no members.
struct GroupResourceModel {
  UUID ID;
  fw::types::String Name;
  fw::types::String DisplayName;
  fw::types::String AvatarURL;
  fw::types::Int32 QuotaAllowance;
  UUID OrganizationID;
  fw::types::Set Members;  // of UUID text; null: unmanaged
  static const fw::FieldTable<GroupResourceModel>& Fields();
};

// Terraform calls ModifyPlan while planning, then Create, Update or Delete to carry the plan out,
// and Read to refresh the state. ImportState records only an ID and leaves the rest to Read. The
// object holds no group data of its own; all of it travels in the requests and responses.
class GroupResource : public VorladResource, public fw::ResourceWithImportState, public fw::ResourceWithModifyPlan {
 public:
  void Metadata(const platform::Context& ctx, const fw::MetadataRequest& req, fw::MetadataResponse* resp) override;
  void Schema(const platform::Context& ctx, const fw::SchemaRequest& req, fw::SchemaResponse* resp) override;
  void Create(const platform::Context& ctx, const fw::CreateRequest& req, fw::CreateResponse* resp) override;
  void Read(const platform::Context& ctx, const fw::ReadRequest& req, fw::ReadResponse* resp) override;
  void Update(const platform::Context& ctx, const fw::UpdateRequest& req, fw::UpdateResponse* resp) override;
  void Delete(const platform::Context& ctx, const fw::DeleteRequest& req, fw::DeleteResponse* resp) override;
  // A UUID, or "<organization-name>/<group-name>".
  void ImportState(const platform::Context& ctx, const fw::ImportStateRequest& req,
                   fw::ImportStateResponse* resp) override;
  // An unconfigured display name is the server's to choose: unknown on
  // create, the prior value afterwards, so a server that fills one in never
  // makes the result differ from the plan.
  void ModifyPlan(const platform::Context& ctx, const fw::ModifyPlanRequest& req,
                  fw::ModifyPlanResponse* resp) override;
};

}  // namespace

namespace tf = platform::tfplugin;
using fw::types::String;

namespace {

// Keeps a list that is not there apart from an empty one in the log: null against [].
nlohmann::json ListOrNull(const std::optional<std::vector<std::string>>& l) {
  return l ? nlohmann::json(*l) : nlohmann::json(nullptr);
}

// Keeps empty parts, so n separators always give n + 1 parts: "a/b" gives two, "a/" gives "a" and
// "", and an empty text gives one empty part. ImportState tells its two forms apart by this count.
std::vector<std::string> SplitAll(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t at = s.find(sep, start);
    out.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return out;
    start = at + 1;
  }
}

// The server's member IDs as a set. A member that the state already names in
// another spelling of the same UUID keeps that spelling, so that a member
// written in capitals does not read back as a change.
fw::types::Set MemberSet(const vorlasdk::Group& g, const fw::types::Set& prior) {
  // The outcome of the decoding is dropped on purpose: these values only serve to choose a
  // spelling, and a member that matches none of them takes the server's form.
  std::vector<UUID> known;
  (void)fw::ElementsAs(prior, &known, /*allow_unknown=*/true);
  std::vector<tf::Value> out;
  for (const vorlasdk::ReducedUser& m : g.Members) {
    UUID v = UUIDValue(m.Minimal.ID);
    for (const UUID& k : known) {
      // Compares by UUID value and not by text, so "ABCD..." in the state matches the server's
      // "abcd...". Null and unknown elements are passed over before their value is asked for, and
      // the last test lets a spelling be kept only if that text itself parses as a UUID.
      if (!k.IsNull() && !k.IsUnknown() && k.ValueUUID() == m.Minimal.ID && platform::UUID::Parse(k.ValueString())) {
        v = k;
        break;
      }
    }
    // One element for each member the server reports, in its order. Prior members that the server
    // no longer has are left out, which is how a removal made elsewhere shows up.
    out.push_back(v.ToTerraformValue());
  }
  return fw::types::SetValue(tf::Type::String(), std::move(out));
}

}  // namespace

// Ties attribute names to struct members for reading and writing plans and states. The names have
// to agree with those in Schema, so an attribute is added or renamed in both places.
const fw::FieldTable<GroupResourceModel>& GroupResourceModel::Fields() {
  static const fw::FieldTable<GroupResourceModel> t{
      {"id", &GroupResourceModel::ID},
      {"name", &GroupResourceModel::Name},
      {"display_name", &GroupResourceModel::DisplayName},
      {"avatar_url", &GroupResourceModel::AvatarURL},
      {"quota_allowance", &GroupResourceModel::QuotaAllowance},
      {"organization_id", &GroupResourceModel::OrganizationID},
      {"members", &GroupResourceModel::Members},
  };
  return t;
}

// The way for other source files to obtain the resource, as its class is local to this one.
std::unique_ptr<fw::Resource> NewGroupResource() { return std::make_unique<GroupResource>(); }

void GroupResource::Metadata(const platform::Context&, const fw::MetadataRequest& req, fw::MetadataResponse* resp) {
  // The same type name as the data source has; Terraform keeps resources and data sources apart.
  resp->type_name = req.provider_type_name + "_group";
}

// Three kinds of optional attribute meet here. `avatar_url` and `quota_allowance` fall back to
// fixed defaults, `organization_id` has no default and is settled by ModifyPlan, Create or Update,
// and `members` is not computed, so leaving it out keeps it null. The empty default of
// `display_name` does not last when the attribute is unconfigured: ModifyPlan puts an unknown or
// the prior value in its place.
void GroupResource::Schema(const platform::Context&, const fw::SchemaRequest&, fw::SchemaResponse* resp) {
  resp->schema = fw::Schema{
      .markdown_description = "A group on the Vorla deployment.",
      .attributes = {
          {"id", fw::StringAttribute{.markdown_description = "Group ID.",
                                     .computed = true,
                                     .custom_type = UUIDType(),
                                     .plan_modifiers = {fw::planmodifiers::UseStateForUnknown<String>()}}},
          {"name", fw::StringAttribute{.markdown_description = "The unique name of the group.",
                                       .required = true,
                                       .validators = {vorlasdkvalidator::GroupName()}}},
          {"display_name",
           fw::StringAttribute{.markdown_description = "The display name of the group. Defaults to the group name.",
                               .optional = true,
                               .computed = true,
                               .validators = {vorlasdkvalidator::DisplayName()},
                               .default_value = fw::defaults::StaticString("")}},
          {"avatar_url", fw::StringAttribute{.markdown_description = "The URL of the group's avatar.",
                                             .optional = true,
                                             .computed = true,
                                             .default_value = fw::defaults::StaticString("")}},
          {"quota_allowance",
           fw::Int32Attribute{
               .markdown_description = "The number of quota credits to allocate to each user in the group.",
               .optional = true,
               .computed = true,
               .default_value = fw::defaults::StaticInt32(0)}},
          {"organization_id",
           fw::StringAttribute{.markdown_description = "The organization ID that the group belongs to. Defaults to the "
                                                       "provider default organization ID.",
                               .optional = true,
                               .computed = true,
                               .custom_type = UUIDType(),
                               .plan_modifiers = {RequiresReplaceIfUUIDChanged(/*only_configured=*/true)}}},
          {"members",
           fw::SetAttribute{.markdown_description =
                                "Members of the group, by ID. If `null`, members will not be added or removed by "
                                "Terraform. To have a group resource with unmanaged members, but be able to read the "
                                "members in Terraform, use `data.vorlad_group`",
                            .optional = true,
                            .element_type = tf::Type::String(),
                            .element_custom_type = UUIDType()}},
      }};
}

// Corrects the plan for the two attributes that may be left out of the configuration without the
// fixed default being right. It makes no call to the server, so it works from the configuration
// and the prior state alone.
void GroupResource::ModifyPlan(const platform::Context&, const fw::ModifyPlanRequest& req,
                               fw::ModifyPlanResponse* resp) {
  // A null plan means that the resource is to be destroyed, so there is nothing to adjust.
  if (req.plan.IsNull()) return;
  // Read from the configuration and not from the plan, because the plan already carries the
  // default: there, `display_name = ""` and a missing `display_name` look the same.
  String configured;
  resp->diagnostics.Append(req.config.GetAttribute(fw::Root("display_name"), &configured));
  UUID configuredOrg;
  resp->diagnostics.Append(req.config.GetAttribute(fw::Root("organization_id"), &configuredOrg));
  if (resp->diagnostics.HasError()) return;
  // No prior state means a create. A missing organization is not handled here; Create fills it in
  // if it is still unknown.
  if (req.state.IsNull()) {
    if (configured.IsNull()) {
      resp->diagnostics.Append(resp->plan.SetAttribute(fw::Root("display_name"), String::Unknown()));
    }
    return;
  }
  // Without this the default "" would be planned over a name the server filled in. With "Readers"
  // in the state and nothing configured, the plan goes back to "Readers" and shows no change.
  if (configured.IsNull()) {
    String prior;
    resp->diagnostics.Append(req.state.GetAttribute(fw::Root("display_name"), &prior));
    if (!prior.IsNull()) resp->diagnostics.Append(resp->plan.SetAttribute(fw::Root("display_name"), prior));
  }
  // Keeps a group in the organization it is in when the configuration names none, so that updating
  // another attribute does not leave the organization open in the plan. If the state has no value
  // either, the plan stays as it is and Update settles it.
  if (configuredOrg.IsNull()) {
    UUID prior;
    resp->diagnostics.Append(req.state.GetAttribute(fw::Root("organization_id"), &prior));
    if (!prior.IsNull()) resp->diagnostics.Append(resp->plan.SetAttribute(fw::Root("organization_id"), prior));
  }
}

// Works in two calls: one makes the group, a second adds its members. Before the first succeeds,
// an error returns with no state set; after it, each failure goes through `fail`, which records
// the group.
void GroupResource::Create(const platform::Context& ctx, const fw::CreateRequest& req, fw::CreateResponse* resp) {
  GroupResourceModel plan;
  resp->diagnostics.Append(req.plan.Get(&plan));
  if (resp->diagnostics.HasError()) return;
  const vorlasdk::Client& client = *data()->Client;

  // Unknown here means that the configuration named no organization, and the provider's default is
  // used. This has to come before the request, which needs a definite ID, and the value then ends
  // up in the state.
  if (plan.OrganizationID.IsUnknown()) plan.OrganizationID = UUIDValue(data()->DefaultOrganizationID);

  tf::LogInfo(ctx, "creating group");
  platform::Result<vorlasdk::Group> group = client.CreateGroup(
      ctx, plan.OrganizationID.ValueUUID(),
      vorlasdk::CreateGroupRequest{.Name = plan.Name.ValueString(),
                                   .DisplayName = plan.DisplayName.ValueString(),
                                   .AvatarURL = plan.AvatarURL.ValueString(),
                                   .QuotaAllowance = plan.QuotaAllowance.ValueInt32()});
  if (!group) {
    resp->diagnostics.AddError("Client Error", "Unable to create group, got error: " + group.error().Message());
    return;
  }
  tf::LogInfo(ctx, "successfully created group", {{"id", group->ID.String()}});
  // Set before anything else can fail, because `fail` copies `plan` into the state and a group
  // without its ID could not be found again.
  plan.ID = UUIDValue(group->ID);
  // A planned display name is what Terraform holds the result to; only an
  // open one is the server's to fill.
  if (plan.DisplayName.IsUnknown()) plan.DisplayName = fw::types::StringValue(group->DisplayName);

  // The group exists from here on: a failure still records it, with the
  // members it really has (none), so that Terraform tracks it.
  auto fail = [&](fw::Diagnostics extra) {
    // The error is added first and the state written after it, so Terraform gets both the failure
    // and the record of the group.
    resp->diagnostics.Append(extra);
    GroupResourceModel partial = plan;
    // A null set stays null, since membership is then unmanaged. A configured set is emptied, so
    // the next plan shows its members as still to be added.
    if (!partial.Members.IsNull()) partial.Members = fw::types::SetValue(tf::Type::String(), {});
    fw::Diagnostics d = resp->state.Set(partial);
    if (d.HasError()) resp->diagnostics.Append(d);
  };

  tf::LogInfo(ctx, "setting group members");
  // Stays without a value when the members are unmanaged, which differs from an empty list. The
  // patch below is sent in both cases.
  std::optional<std::vector<std::string>> members;
  if (!plan.Members.IsNull()) {
    std::vector<std::string> texts;
    // The IDs are taken as text, so they go to the server just as the configuration spells them.
    fw::Diagnostics d = fw::ElementsAs(plan.Members, &texts);
    if (d.HasError()) return fail(d);
    members = std::move(texts);
  }
  // Names only the users to add: everything else was already set by the create request.
  platform::Result<vorlasdk::Group> patched = client.PatchGroup(ctx, group->ID,
                                                                vorlasdk::PatchGroupRequest{.AddUsers = members});
  if (!patched) {
    fw::Diagnostics d;
    d.AddError("Client Error", "Unable to add members to group, got error: " + patched.error().Message());
    return fail(d);
  }
  tf::LogInfo(ctx, "successfully set group members");
  // The state is the plan with its open values filled in, not a copy of the server's answer. The
  // configured spelling of the member IDs is thereby kept.
  resp->diagnostics.Append(resp->state.Set(plan));
}

// Refreshes the state from the server. The old state is decoded first because it supplies the ID
// to look up, tells whether members are managed, and holds the spellings to be kept.
void GroupResource::Read(const platform::Context& ctx, const fw::ReadRequest& req, fw::ReadResponse* resp) {
  GroupResourceModel state;
  resp->diagnostics.Append(req.state.Get(&state));
  if (resp->diagnostics.HasError()) return;

  platform::Result<vorlasdk::Group> group = data()->Client->Group(ctx, state.ID.ValueUUID());
  if (!group) {
    // A group deleted elsewhere is dropped from the state with a warning, so that the next plan
    // creates it anew. Other errors leave the state as it was: a server that cannot be reached
    // must not make Terraform forget the group.
    if (isNotFound(group.error())) {
      resp->diagnostics.AddWarning(
          "Client Warning",
          platform::Sprintf("Group with ID %s not found. Marking as deleted.", state.ID.ValueUUID().String()));
      resp->state.RemoveResource();
      return;
    }
    resp->diagnostics.AddError("Client Error", "Unable to get group, got error: " + group.error().Message());
    return;
  }
  // Stops before any field is replaced if the answer does not pass the comparison of its ID with
  // the one asked for.
  if (!checkAnswerID("group", state.ID.ValueUUID(), group->ID, &resp->diagnostics)) return;
  state.Name = fw::types::StringValue(group->Name);
  state.DisplayName = ServerChosenText(state.DisplayName, group->DisplayName);
  state.AvatarURL = fw::types::StringValue(group->AvatarURL);
  state.QuotaAllowance = fw::types::Int32Value(static_cast<int32_t>(group->QuotaAllowance));
  state.OrganizationID = UUIDValueKeeping(state.OrganizationID, group->OrganizationID);
  // A null set is left null even if the group has members. Filling it would show a difference from
  // a configuration that has no `members`, and the next apply would try to undo it.
  if (!state.Members.IsNull()) state.Members = MemberSet(*group, state.Members);
  resp->diagnostics.Append(resp->state.Set(state));
}

// Fetches the group before changing it, since both the organization and the present members may be
// needed. A group that is missing here is an error, unlike in Read, because there is nothing to
// apply the plan to.
void GroupResource::Update(const platform::Context& ctx, const fw::UpdateRequest& req, fw::UpdateResponse* resp) {
  GroupResourceModel plan;
  resp->diagnostics.Append(req.plan.Get(&plan));
  if (resp->diagnostics.HasError()) return;
  const vorlasdk::Client& client = *data()->Client;

  platform::Result<vorlasdk::Group> group = client.Group(ctx, plan.ID.ValueUUID());
  if (!group) {
    resp->diagnostics.AddError("Client Error", "Unable to get group, got error: " + group.error().Message());
    return;
  }
  // Left out of the configuration, the organization is the one the group is
  // in: the default organization would be a claim the next read refutes.
  if (plan.OrganizationID.IsUnknown()) plan.OrganizationID = UUIDValue(group->OrganizationID);

  // Keeps its initial value when `members` is null, so no difference is worked out for a group
  // whose membership is unmanaged.
  MemberDiff diff;
  if (!plan.Members.IsNull()) {
    // Decoded as UUIDs and not as text, so that the comparison with the server's IDs does not
    // depend on how the configuration spells them.
    std::vector<UUID> planned;
    resp->diagnostics.Append(fw::ElementsAs(plan.Members, &planned));
    if (resp->diagnostics.HasError()) return;
    std::vector<platform::UUID> current;
    // Taken from the group just fetched and not from the prior state, so that members who joined
    // or left outside Terraform since the last refresh are taken into account.
    for (const vorlasdk::ReducedUser& m : group->Members) current.push_back(m.Minimal.ID);
    diff = memberDiff(current, planned);
  }
  tf::LogInfo(ctx, "updating group",
              {{"id", plan.ID.ValueString()},
               {"new_members", ListOrNull(diff.add)},
               {"removed_members", ListOrNull(diff.remove)},
               {"new_name", plan.Name.ValueString()},
               {"new_displayname", plan.DisplayName.ValueString()},
               {"new_avatarurl", plan.AvatarURL.ValueString()},
               {"new_quota", plan.QuotaAllowance.ValueInt32()}});
  // One patch carries the membership changes and the other attributes together. The display name
  // and avatar go as pointers, which unlike plain text can also stand for no value.
  platform::Result<vorlasdk::Group> patched = client.PatchGroup(
      ctx, group->ID,
      vorlasdk::PatchGroupRequest{.AddUsers = diff.add,
                                  .RemoveUsers = diff.remove,
                                  .Name = plan.Name.ValueString(),
                                  .DisplayName = plan.DisplayName.ValueStringPointer(),
                                  .AvatarURL = plan.AvatarURL.ValueStringPointer(),
                                  .QuotaAllowance = plan.QuotaAllowance.ValueInt32()});
  if (!patched) {
    resp->diagnostics.AddError("Client Error", "Unable to update group, got error: " + patched.error().Message());
    return;
  }
  tf::LogInfo(ctx, "successfully updated group");
  // Unknown only when the server was left to choose it.
  if (plan.DisplayName.IsUnknown()) plan.DisplayName = fw::types::StringValue(patched->DisplayName);
  // As in Create, the state is the plan with its open values filled in, so the configured
  // spellings of the IDs are kept.
  resp->diagnostics.Append(resp->state.Set(plan));
}

// Needs only the ID from the state; members are not removed first.
void GroupResource::Delete(const platform::Context& ctx, const fw::DeleteRequest& req, fw::DeleteResponse* resp) {
  GroupResourceModel state;
  resp->diagnostics.Append(req.state.Get(&state));
  if (resp->diagnostics.HasError()) return;
  tf::LogInfo(ctx, "deleting group", {{"id", state.ID.ValueString()}});
  platform::Error err = data()->Client->DeleteGroup(ctx, state.ID.ValueUUID());
  // A group that is already gone counts as deleted, since the outcome is the one wanted. This also
  // lets a delete be repeated after an earlier attempt whose answer was lost.
  if (err && !isNotFound(err)) {
    resp->diagnostics.AddError("Client Error", "Unable to delete group, got error: " + err.Message());
    return;
  }
  tf::LogInfo(ctx, "successfully deleted group");
}

// Turns either form of import ID into a group UUID, checks that group on the server and records
// nothing but the ID. Terraform follows an import with a Read, which fills in the other attributes
// from there.
void GroupResource::ImportState(const platform::Context& ctx, const fw::ImportStateRequest& req,
                                fw::ImportStateResponse* resp) {
  const vorlasdk::Client& client = *data()->Client;
  const std::vector<std::string> parts = SplitAll(req.id, '/');
  platform::UUID id;
  // The number of parts chooses the form: no slash means a UUID, one slash means organization and
  // group, and "a/b/c" with its three parts is refused. An empty import ID also comes here, as one
  // empty part, and is then judged by the UUID parser.
  if (parts.size() == 1) {
    platform::Result<platform::UUID> parsed = platform::UUID::Parse(parts[0]);
    if (!parsed) {
      resp->diagnostics.AddError("Client Error",
                                 "Unable to parse import group ID as UUID, got error: " + parsed.error().Message());
      return;
    }
    id = *parsed;
  } else if (parts.size() == 2) {
    // The organization has to be resolved first, because groups are looked up by name within an
    // organization's ID.
    platform::Result<vorlasdk::Organization> org = client.OrganizationByName(ctx, parts[0]);
    if (!org) {
      resp->diagnostics.AddError("Client Error", platform::Sprintf("Failed to get organization with name %s: %s",
                                                                   parts[0], org.error().Message()));
      return;
    }
    platform::Result<vorlasdk::Group> byName = client.GroupByOrgAndName(ctx, org->Minimal.ID, parts[1]);
    if (!byName) {
      resp->diagnostics.AddError("Client Error", platform::Sprintf("Failed to get group with name %s: %s", parts[1],
                                                                   byName.error().Message()));
      return;
    }
    id = byName->ID;
  } else {
    resp->diagnostics.AddError(
        "Client Error", "Invalid import ID format, expected a single UUID or `<organization-name>/<group-name>`");
    return;
  }
  // Both forms meet here. For a plain UUID this is the first contact with the server, so a
  // well-formed ID of a group that does not exist is reported now and not by the later Read.
  platform::Result<vorlasdk::Group> group = client.Group(ctx, id);
  if (!group) {
    resp->diagnostics.AddError("Client Error", "Unable to get imported group, got error: " + group.error().Message());
    return;
  }
  // Checked before the state is touched, so a refused import leaves nothing behind.
  if (group->Source == vorlasdk::kGroupSourceOIDC) {
    resp->diagnostics.AddError("Client Error", "Cannot import groups created via OIDC");
    return;
  }
  // `members` stays null, so the Read that follows treats the membership as unmanaged. Members
  // given in the configuration therefore show up as a change in the first plan after the import.
  resp->diagnostics.Append(resp->state.SetAttribute(fw::Root("id"), UUIDValue(id)));
}

}  // namespace provider

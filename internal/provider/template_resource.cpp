// The vorlad_template resource: a template's settings, its access list and
// its ordered list of versions, each built by the server from a local
// directory.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/provider/not_found.h"
#include "internal/provider/provider_data.h"
#include "internal/provider/resources.h"
#include "internal/provider/schema_parts.h"
#include "internal/provider/template_model.h"
#include "internal/provider/template_versions.h"
#include "internal/provider/uuid.h"
#include "internal/provider/values.h"
#include "internal/vorlasdkvalidator/validator.h"
#include "platform/base/format.h"
#include "platform/base/strings.h"
#include "platform/tfframework/collectionvalidator.h"
#include "platform/tfframework/planmodifiers.h"
#include "platform/tfframework/stringvalidator.h"
#include "platform/tfplugin/log.h"

namespace provider {

namespace tf = platform::tfplugin;
using fw::types::String;

namespace {

// Carries a template through its whole life cycle: Schema and the plan steps shape the values, and
// the other methods turn them into calls to the server's client. TemplateResourceModel is the
// common currency: Create and Update decode the plan into it, fill in what is still unknown, call
// the server and store the result, while Read starts from the old state and lays the server's
// answer over it. The version list is decoded from the model, worked through in list order and put
// back, and Create and Update also record it in private state. The class holds no fields of its
// own, so state passes between calls through Terraform.
class TemplateResource : public VorladResource,
                         public fw::ResourceWithImportState,
                         public fw::ResourceWithModifyPlan,
                         public fw::ResourceWithConfigValidators {
 public:
  // The type name is the provider's own name with a suffix, so a provider named `vorlad` yields
  // `vorlad_template`.
  void Metadata(const platform::Context&, const fw::MetadataRequest& req, fw::MetadataResponse* resp) override {
    resp->type_name = req.provider_type_name + "_template";
  }
  void Schema(const platform::Context& ctx, const fw::SchemaRequest& req, fw::SchemaResponse* resp) override;
  void Create(const platform::Context& ctx, const fw::CreateRequest& req, fw::CreateResponse* resp) override;
  void Read(const platform::Context& ctx, const fw::ReadRequest& req, fw::ReadResponse* resp) override;
  void Update(const platform::Context& ctx, const fw::UpdateRequest& req, fw::UpdateResponse* resp) override;
  void Delete(const platform::Context& ctx, const fw::DeleteRequest& req, fw::DeleteResponse* resp) override;
  void ImportState(const platform::Context& ctx, const fw::ImportStateRequest& req,
                   fw::ImportStateResponse* resp) override;
  void ModifyPlan(const platform::Context& ctx, const fw::ModifyPlanRequest& req,
                  fw::ModifyPlanResponse* resp) override;
  // Nothing is checked across attributes at this level; the rules on the version list as a whole
  // are attached to `versions` in Schema.
  std::vector<std::shared_ptr<const fw::ConfigValidator>> ConfigValidators(const platform::Context&) override {
    return {};
  }
};

// Weeks is set to 1 although the struct itself starts at 0, so that leaving out the whole block
// gives the same value as writing an empty one: no days and weeks 1, the defaults of the two
// nested attributes in Schema. Change both places together.
fw::types::Object autostopDefault() {
  auto [o, d] = fw::ObjectValueFrom(autostopRequirementObjectTypes(), AutostopRequirement{{}, 1});
  return o;
}

// An omitted set becomes these seven days, which is different from an empty set: that one is a
// configured value and allows autostart on no day.
fw::types::Set allWeekdays() {
  std::vector<tf::Value> days;
  for (const char* d : {"monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"}) {
    days.push_back(tf::Value::String(d));
  }
  return fw::types::SetValue(tf::Type::String(), std::move(days));
}

// Replacement when the configured organization names another UUID; a
// different spelling of the same UUID, or an attribute left out, never asks
// for it.
class OrganizationReplace : public fw::planmodifier::String {
 public:
  std::string Description(const platform::Context&) const override {
    return "If the value of this attribute is configured and names another organization, Terraform will destroy "
           "and recreate the resource.";
  }
  void PlanModify(const platform::Context&, const fw::planmodifier::Request<String>& req,
                  fw::planmodifier::Response<String>* resp) const override {
    // A null state is a creation and a null plan a deletion, so neither has anything to replace. A
    // null configuration value means the attribute was left out, and ModifyPlan then carries the
    // prior organization into the plan.
    if (req.state.IsNull() || req.plan.IsNull() || req.config_value.IsNull()) return;
    // A configured value can still be unknown while planning, for example when it comes from
    // another resource created in the same apply. It cannot be compared yet, so the plan announces
    // a replacement.
    if (req.plan_value.IsUnknown()) {
      resp->requires_replace = true;
      return;
    }
    // Text on either side that does not parse as a UUID counts as a different organization, so a
    // doubtful case asks for replacement instead of passing as equal.
    auto a = platform::UUID::Parse(req.plan_value.ValueString());
    auto b = platform::UUID::Parse(req.state_value.ValueString());
    if (!a || !b || *a != *b) resp->requires_replace = true;
  }
};

}  // namespace

// The class sits in an unnamed namespace, so other files can obtain the resource only through this
// factory.
std::unique_ptr<fw::Resource> NewTemplateResource() { return std::make_unique<TemplateResource>(); }

// How an attribute behaves when left out decides what the other methods must handle. One with a
// default arrives known; a computed one without a default, such as `display_name` or
// `max_port_share_level`, can arrive unknown and is filled in by Create and Update; `acl` is not
// computed, so it stays null and access is left alone.
void TemplateResource::Schema(const platform::Context&, const fw::SchemaRequest&, fw::SchemaResponse* resp) {
  // One validator serves the weekday sets of both the auto-stop and the autostart attribute, so
  // the two accept the same names.
  const auto weekdays = weekdaysSetValidator();
  // The plan modifier for versions is attached to the list, not to single fields, and so works on
  // the versions together. Its result matters to Update, which takes an unknown `id` as the order
  // to build a new version and a known one as a version that already exists.
  fw::NestedAttributeObject version{
      .attributes = {
          {"id", fw::StringAttribute{.markdown_description = "The ID of the template version.",
                                     .computed = true,
                                     .custom_type = UUIDType()}},
          {"name", fw::StringAttribute{.markdown_description =
                                           "The name of the template version. Automatically generated if not "
                                           "provided. If provided, the name *must* change each time the directory "
                                           "contents, or the `tf_vars` attribute are updated.",
                                       .optional = true,
                                       .computed = true,
                                       .validators = {vorlasdkvalidator::TemplateVersionName()}}},
          {"message", fw::StringAttribute{.markdown_description = "A message describing the changes in this version "
                                                                  "of the template. Messages longer than 72 "
                                                                  "characters will be truncated.",
                                          .optional = true,
                                          .computed = true,
                                          .default_value = fw::defaults::StaticString("")}},
          {"directory", fw::StringAttribute{.markdown_description = "A path to the directory to create the template "
                                                                    "version from. Changes in the directory contents "
                                                                    "will trigger the creation of a new template "
                                                                    "version.",
                                            .required = true}},
          {"directory_hash",
           fw::StringAttribute{.markdown_description = "The hash of the directory's contents.", .computed = true}},
          {"active", fw::BoolAttribute{.markdown_description = "Whether this version is the active version of the "
                                                               "template. Only one version can be active at a time.",
                                       .optional = true,
                                       .computed = true,
                                       .default_value = fw::defaults::StaticBool(false)}},
          {"tf_vars", fw::SetNestedAttribute{.markdown_description = "Terraform variables for the template version.",
                                             .optional = true,
                                             .nested_object = nameValueNestedObject()}},
          {"provisioner_tags",
           fw::SetNestedAttribute{.markdown_description = "Provisioner tags for the template version.",
                                  .optional = true,
                                  .nested_object = nameValueNestedObject()}},
      }};
  // `id` keeps its state value while an update is planned, because Update takes the template's ID
  // from the plan. The share level is accepted in any letter case, so code that sends or compares
  // it has to go through canonicalLevel or settledLevel. Durations are in milliseconds: the
  // activity bump's 3600000 is 60 times 60 times 1000, one hour.
  resp->schema = fw::Schema{
      .markdown_description =
          "A Vorla template.\n\nLogs from building template versions can be streamed from the server by setting the "
          "`TF_LOG` environment variable to `INFO` or higher.",
      .attributes = {
          {"id", fw::StringAttribute{.markdown_description = "The ID of the template.",
                                     .computed = true,
                                     .custom_type = UUIDType(),
                                     .plan_modifiers = {fw::planmodifiers::UseStateForUnknown<String>()}}},
          {"name", fw::StringAttribute{.markdown_description = "The name of the template.",
                                       .required = true,
                                       .validators = {vorlasdkvalidator::Name()}}},
          {"display_name",
           fw::StringAttribute{
               .markdown_description = "The display name of the template. Defaults to the template name.",
               .optional = true,
               .computed = true,
               .validators = {vorlasdkvalidator::DisplayName()}}},
          {"description", fw::StringAttribute{.markdown_description = "A description of the template.",
                                              .optional = true,
                                              .computed = true,
                                              .default_value = fw::defaults::StaticString("")}},
          {"organization_id",
           fw::StringAttribute{.markdown_description = "The ID of the organization. Defaults to the provider's default "
                                                       "organization",
                               .optional = true,
                               .computed = true,
                               .custom_type = UUIDType(),
                               .plan_modifiers = {std::make_shared<OrganizationReplace>()}}},
          {"icon", fw::StringAttribute{.markdown_description =
                                           "Relative path or external URL that specifies an icon to be displayed in "
                                           "the dashboard.",
                                       .optional = true,
                                       .computed = true,
                                       .default_value = fw::defaults::StaticString("")}},
          {"default_ttl_ms", fw::Int64Attribute{.markdown_description = "The default time-to-live for all workspaces "
                                                                        "created from this template, in "
                                                                        "milliseconds.",
                                                .optional = true,
                                                .computed = true,
                                                .default_value = fw::defaults::StaticInt64(0)}},
          {"activity_bump_ms",
           fw::Int64Attribute{.markdown_description = "The activity bump duration for all workspaces created from "
                                                      "this template, in milliseconds. Defaults to one hour.",
                              .optional = true,
                              .computed = true,
                              .default_value = fw::defaults::StaticInt64(3600000)}},
          {"auto_stop_requirement",
           fw::SingleNestedAttribute{
               .markdown_description = "The auto-stop requirement for all workspaces created from this template.",
               .optional = true,
               .computed = true,
               .attributes = {{"days_of_week",
                               fw::SetAttribute{
                                   .markdown_description =
                                       "List of days of the week on which restarts are required. Restarts happen "
                                       "within the user's quiet hours (in their configured timezone). If no "
                                       "days are specified, restarts are not required.",
                                   .optional = true,
                                   .computed = true,
                                   .element_type = tf::Type::String(),
                                   .validators = {weekdays},
                                   .default_value = fw::defaults::StaticValue(tf::Value::Set(tf::Type::String(), {}))}},
                              {"weeks",
                               fw::Int64Attribute{.markdown_description =
                                                      "Weeks is the number of weeks between required restarts. Weeks "
                                                      "are synced across all workspaces using modulo math on the "
                                                      "epoch week of January 2nd, 2023 (the first Monday of 2023). "
                                                      "Values of 0 or 1 indicate weekly restarts. Values of 2 "
                                                      "indicate fortnightly restarts, etc.",
                                                  .optional = true,
                                                  .computed = true,
                                                  .default_value = fw::defaults::StaticInt64(1)}}},
               .default_value = fw::defaults::StaticValue(autostopDefault().raw())}},
          {"auto_start_permitted_days_of_week",
           fw::SetAttribute{
               .markdown_description = "List of days of the week in which autostart is allowed to happen, for all "
                                       "workspaces created from this template. Defaults to all days. If no days are "
                                       "specified, autostart is not allowed.",
               .optional = true,
               .computed = true,
               .element_type = tf::Type::String(),
               .validators = {weekdays},
               .default_value = fw::defaults::StaticValue(allWeekdays().raw())}},
          {"allow_user_cancel_workspace_jobs",
           fw::BoolAttribute{.markdown_description = "Whether users can cancel in-progress workspace jobs using this "
                                                     "template. Defaults to true.",
                             .optional = true,
                             .computed = true,
                             .default_value = fw::defaults::StaticBool(true)}},
          {"allow_user_auto_start",
           fw::BoolAttribute{.markdown_description = "Whether users can auto-start workspaces created from this "
                                                     "template. Defaults to true.",
                             .optional = true,
                             .computed = true,
                             .default_value = fw::defaults::StaticBool(true)}},
          {"allow_user_auto_stop",
           fw::BoolAttribute{.markdown_description = "Whether users can auto-stop workspaces created from this "
                                                     "template. Defaults to true.",
                             .optional = true,
                             .computed = true,
                             .default_value = fw::defaults::StaticBool(true)}},
          {"failure_ttl_ms",
           fw::Int64Attribute{.markdown_description = "The max lifetime before Vorla stops all resources for failed "
                                                      "workspaces created from this template, in milliseconds.",
                              .optional = true,
                              .computed = true,
                              .default_value = fw::defaults::StaticInt64(0)}},
          {"time_til_dormant_ms",
           fw::Int64Attribute{.markdown_description = "The max lifetime before Vorla locks inactive workspaces "
                                                      "created from this template, in milliseconds.",
                              .optional = true,
                              .computed = true,
                              .default_value = fw::defaults::StaticInt64(0)}},
          {"time_til_dormant_autodelete_ms",
           fw::Int64Attribute{.markdown_description = "The max lifetime before Vorla permanently deletes dormant "
                                                      "workspaces created from this template.",
                              .optional = true,
                              .computed = true,
                              .default_value = fw::defaults::StaticInt64(0)}},
          {"require_active_version",
           fw::BoolAttribute{.markdown_description = "Whether workspaces must be created from the active version of "
                                                     "this template. Defaults to false.",
                             .optional = true,
                             .computed = true,
                             .default_value = fw::defaults::StaticBool(false)}},
          {"deprecation_message",
           fw::StringAttribute{.markdown_description =
                                   "If set, the template will be marked as deprecated with the provided message and "
                                   "users will be blocked from creating new workspaces from it.",
                               .optional = true,
                               .computed = true,
                               .default_value = fw::defaults::StaticString("")}},
          {"max_port_share_level",
           fw::StringAttribute{
               .markdown_description = "The maximum port share level for workspaces created from this "
                                       "template. Defaults to `owner`.",
               .optional = true,
               .computed = true,
               .validators = {fw::stringvalidator::OneOfCaseInsensitive({"authenticated", "owner", "public"})}}},
          {"acl",
           fw::SingleNestedAttribute{
               .markdown_description = "Access control list for the template. If null, ACL policies will "
                                       "not be added or removed by Terraform.",
               .optional = true,
               .attributes = {{"users", permissionsRequiredAttribute()}, {"groups", permissionsRequiredAttribute()}}}},
          {"versions", fw::ListNestedAttribute{.required = true,
                                               .nested_object = version,
                                               .validators = {fw::listvalidator::SizeAtLeast(1), versionsValidator()},
                                               .plan_modifiers = {versionsPlanModifier()}}},
      }};
}

void TemplateResource::ModifyPlan(const platform::Context&, const fw::ModifyPlanRequest& req,
                                  fw::ModifyPlanResponse* resp) {
  // Carrying over a prior organization needs both a plan and a state. On creation, an organization
  // left out stays unknown here and Create fills it from the provider's default.
  if (req.plan.IsNull() || req.state.IsNull()) return;
  // Left out of the configuration, the organization is the one the
  // template is in, not the provider's default.
  UUID configuredOrg;
  // The configuration is read, not the plan: in the plan, a computed attribute that was left out
  // may be unknown or already filled in, and just the configuration tells whether the user wrote
  // it.
  resp->diagnostics.Append(req.config.GetAttribute(fw::Root("organization_id"), &configuredOrg));
  if (resp->diagnostics.HasError()) return;
  if (configuredOrg.IsNull()) {
    UUID prior;
    resp->diagnostics.Append(req.state.GetAttribute(fw::Root("organization_id"), &prior));
    // Without this the organization could stay unknown in the plan and show as known only after
    // apply. A null prior value is not copied, and Update then falls back to the provider's
    // default.
    if (!prior.IsNull()) resp->diagnostics.Append(resp->plan.SetAttribute(fw::Root("organization_id"), prior));
  }
}

namespace {

// The state to keep next to an error once the template exists: what is
// known so far, every open value made null.
void keepPartial(const TemplateResourceModel& m, fw::State* state, fw::Diagnostics* diags) {
  // Terraform does not accept unknown values in the state after an apply. The model is therefore
  // stored as it stands, and its raw value is then rewritten with nulls; a version not yet built,
  // for instance, is recorded with a null ID. If the first step fails, its diagnostics are passed
  // on and the rewrite is skipped.
  fw::Diagnostics d = state->Set(m);
  if (d.HasError()) {
    diags->Append(d);
    return;
  }
  diags->Append(state->SetValue(UnknownAsNull(state->raw())));
}

// The form of a level used in requests and comparisons: `Public` becomes `public`.
std::string canonicalLevel(const std::string& s) { return platform::AsciiLower(s); }

// The server's level, in the configured spelling when that names the same
// level.
String settledLevel(const String& planned, const std::string& server) {
  // Only the planned side is lowered, so a match relies on the server answering in lower case.
  // Planned `Owner` against `owner` returns `Owner`, which agrees with the configuration; planned
  // `Public` against `owner` returns `owner`, which shows up as a difference in the next plan. A
  // planned value that is null or unknown gives the server's.
  if (planned.IsKnown() && canonicalLevel(planned.ValueString()) == server) return planned;
  return fw::types::StringValue(server);
}

}  // namespace

// The order follows from what each step needs: the first version is built without a template, the
// template is created from it, its access list is set, and later versions are built against the
// new template's ID. Settings that the creation request cannot carry come after that, then private
// state and state. Up to the creation of the template an error simply returns; from then on `fail`
// keeps the template in the state.
void TemplateResource::Create(const platform::Context& ctx, const fw::CreateRequest& req, fw::CreateResponse* resp) {
  TemplateResourceModel m;
  resp->diagnostics.Append(req.plan.Get(&m));
  if (resp->diagnostics.HasError()) return;
  const vorlasdk::Client& client = *data()->Client;
  // Both fallbacks must come before the loop: `org` is read from the model just below, and the
  // creation request is built from the filled model. The display name set here is provisional,
  // since the server's answer replaces it later.
  if (m.OrganizationID.IsUnknown()) m.OrganizationID = UUIDValue(data()->DefaultOrganizationID);
  if (m.DisplayName.IsUnknown()) m.DisplayName = m.Name;
  const platform::UUID org = m.OrganizationID.ValueUUID();

  Versions versions;
  resp->diagnostics.Append(fw::ElementsAs(m.Versions, &versions));
  if (resp->diagnostics.HasError()) return;

  std::optional<platform::UUID> templateID;
  std::optional<vorlasdk::Template> created;
  // Once the template exists, a failure still records it.
  auto fail = [&](const std::string& summary, const std::string& detail) {
    // Everything is captured by reference, so the model and the versions are recorded as they
    // stand at the moment of failure. Without a template ID there is no template to track, and the
    // state is not written. With three versions of which the second fails to build, the first
    // keeps its ID and name, and the other two get null IDs.
    resp->diagnostics.AddError(summary, detail);
    if (!templateID) return;
    m.ID = UUIDValue(*templateID);
    // readResponse does not fill the level, so it can still be unknown here; the value the server
    // returned at creation is recorded in place of a null.
    if (m.MaxPortShareLevel.IsUnknown() && created)
      m.MaxPortShareLevel = fw::types::StringValue(created->MaxPortShareLevel);
    auto [list, d] = fw::ListValueFrom(versionObjectType(), versions);
    if (!d.HasError()) m.Versions = list;
    keepPartial(m, &resp->state, &resp->diagnostics);
  };

  for (size_t k = 0; k < versions.size(); ++k) {
    const TemplateVersion copy = versions[k];
    // `templateID` is empty in the first round, so that version is built knowing just its
    // organization. From the second round on it names the template created in the first.
    NewVersionResult built = newVersion(ctx, client, org, copy, templateID);
    if (built.err) return fail("Provisioner Error", formatLogs(built.err, built.logs));
    if (k == 0) {
      tf::LogInfo(ctx, "creating template");
      std::optional<vorlasdk::CreateTemplateRequest> creq = toCreateRequest(m, built.version->ID, &resp->diagnostics);
      // The reasons are already in the response's diagnostics and no template exists yet, so there
      // is no state to keep.
      if (!creq) return;
      platform::Result<vorlasdk::Template> t = client.CreateTemplate(ctx, org, *creq);
      if (!t) {
        resp->diagnostics.AddError("Client Error", "Failed to create template: " + t.error().Message());
        return;
      }
      tf::LogInfo(ctx, "successfully created template", {{"id", t->ID.String()}});
      templateID = t->ID;
      created = *t;
      // Replaces the planned settings in the model with the server's, among them the deprecation
      // message, which the creation request did not carry. That is why the plan is decoded again
      // after the loop to get at the configured values.
      fw::Diagnostics rd = readResponse(*t, &m);
      if (rd.HasError()) {
        resp->diagnostics.Append(rd);
        return fail("Client Error", "Failed to read the created template.");
      }
      // With a null list the access the server gave the new template is left as it is.
      if (!m.ACL.IsNull()) {
        tf::LogInfo(ctx, "updating template ACL");
        ACL acl;
        fw::Diagnostics ad = fw::ObjectAs(m.ACL, &acl);
        if (ad.HasError()) {
          resp->diagnostics.Append(ad);
          return fail("Client Error", "Failed to read the configured template ACL.");
        }
        // An empty current list means that the request holds the configured entries alone, with no
        // empty roles to take others away.
        platform::Error err = client.UpdateTemplateACL(ctx, t->ID, convertACLToRequest({}, acl));
        if (err) return fail("Client Error", "Failed to create template ACL: " + err.Message());
        tf::LogInfo(ctx, "successfully updated template ACL");
      }
    }
    if (copy.Active.ValueBool()) {
      if (platform::Error err = markActive(ctx, client, *templateID, built.version->ID)) {
        // The ID and name are stored before `fail` because the same assignments below are not
        // reached on this path. Otherwise a version that was built, but could not be made active,
        // would be recorded without its ID.
        versions[k].ID = UUIDValue(built.version->ID);
        versions[k].Name = fw::types::StringValue(built.version->Name);
        return fail("Client Error", err.Message());
      }
    }
    versions[k].ID = UUIDValue(built.version->ID);
    versions[k].Name = fw::types::StringValue(built.version->Name);
  }
  // The schema demands at least one version, so the first round has run and both `templateID` and
  // `created` hold a value here.
  m.ID = UUIDValue(*templateID);
  m.DisplayName = fw::types::StringValue(created->DisplayName);

  // The port-sharing level and a deprecation message are settings the
  // creation request cannot carry: one settings update applies both.
  fw::Diagnostics pd;
  TemplateResourceModel planned;
  pd.Append(req.plan.Get(&planned));
  // Planned `Public` differs from a created level of `owner`; planned `OWNER` does not and needs
  // no request. A level left out of the configuration is unknown and so does not count as
  // differing.
  const bool levelDiffers = planned.MaxPortShareLevel.IsKnown() &&
                            canonicalLevel(planned.MaxPortShareLevel.ValueString()) != created->MaxPortShareLevel;
  const bool deprecate = planned.DeprecationMessage.IsKnown() && !planned.DeprecationMessage.ValueString().empty();
  if (planned.MaxPortShareLevel.IsKnown() && !levelDiffers) {
    tf::LogInfo(ctx, "max port share level set to default, not updating");
  }
  // The configured spelling goes into the state, since Terraform rejects an apply whose result
  // departs from a known planned value. A level that was left out takes what the server chose.
  m.MaxPortShareLevel = planned.MaxPortShareLevel.IsKnown() ? planned.MaxPortShareLevel
                                                            : fw::types::StringValue(created->MaxPortShareLevel);
  if (levelDiffers || deprecate) {
    // The request is built from a copy, so the lowered level goes to the server while `m` keeps
    // the configured spelling. Both fields are set whichever of them caused the update: with just
    // a deprecation message to apply, the level is sent with the value it already has.
    TemplateResourceModel u = m;
    u.DeprecationMessage = planned.DeprecationMessage;
    u.MaxPortShareLevel = levelDiffers ? fw::types::StringValue(canonicalLevel(planned.MaxPortShareLevel.ValueString()))
                                       : fw::types::StringValue(created->MaxPortShareLevel);
    fw::Diagnostics ud;
    std::optional<vorlasdk::UpdateTemplateMeta> ureq = toUpdateRequest(u, &ud);
    if (!ureq) {
      resp->diagnostics.Append(ud);
      return fail("Client Error", "Failed to build the template settings update.");
    }
    platform::Result<vorlasdk::Template> t = client.UpdateTemplateMeta(ctx, *templateID, *ureq);
    if (!t) return fail("Client Error", "Failed to set max port share level via update: " + t.error().Message());
    // The server's answer to the update now decides both fields, with the configured spelling kept
    // where it names the same level.
    m.MaxPortShareLevel = settledLevel(planned.MaxPortShareLevel, t->MaxPortShareLevel);
    m.DeprecationMessage = fw::types::StringValue(t->DeprecationMessage);
  }

  auto [list, ld] = fw::ListValueFrom(versionObjectType(), versions);
  if (ld.HasError()) return fail("Client Error", "Failed to record the template versions.");
  // The rebuilt list is brought to the type of the planned one before it goes into the state; Read
  // and Update do the same.
  m.Versions = fw::types::List(fw::types::CoerceToType(list.raw(), m.Versions.type()));
  // Private state is written before the public one. A failure here still goes through `fail`,
  // because the template exists by now and would otherwise drop out of Terraform's sight.
  fw::Diagnostics sd = setPrivateState(ctx, versions, &resp->private_state);
  if (sd.HasError()) {
    resp->diagnostics.Append(sd);
    return fail("Client Error", "Failed to record the built versions.");
  }
  resp->diagnostics.Append(resp->state.Set(m));
}

// Starts from the recorded model and overwrites what the server reports. What is not fetched, such
// as a version's directory, its hash and its `tf_vars`, stays as it was recorded.
void TemplateResource::Read(const platform::Context& ctx, const fw::ReadRequest& req, fw::ReadResponse* resp) {
  TemplateResourceModel m;
  resp->diagnostics.Append(req.state.Get(&m));
  if (resp->diagnostics.HasError()) return;
  const vorlasdk::Client& client = *data()->Client;
  const platform::UUID id = m.ID.ValueUUID();
  platform::Result<vorlasdk::Template> t = client.Template(ctx, id);
  if (!t) {
    // A template deleted outside Terraform leaves the state, so the next plan creates it again.
    // Other errors must not do that: dropping the resource after a mere network failure would lead
    // Terraform to create a second template.
    if (isNotFound(t.error())) {
      resp->diagnostics.AddWarning(
          "Client Warning", platform::Sprintf("Template with ID %s not found. Marking as deleted.", id.String()));
      resp->state.RemoveResource();
      return;
    }
    resp->diagnostics.AddError("Client Error", "Failed to get template: " + t.error().Message());
    return;
  }
  // Saved first because readResponse replaces the model's organization. The old value returns when
  // it names the same UUID, which preserves its spelling; otherwise the server's stands.
  const UUID priorOrg = m.OrganizationID;
  resp->diagnostics.Append(readResponse(*t, &m));
  if (resp->diagnostics.HasError()) return;
  if (priorOrg.IsKnown() && priorOrg.ValueUUID() == t->OrganizationID) m.OrganizationID = priorOrg;
  // An imported template holds its ID as the user wrote it; the state keeps
  // the canonical form only when the spelling names another object.
  if (!(m.ID.IsKnown() && m.ID.ValueUUID() == t->ID && platform::UUID::Parse(m.ID.ValueString()))) {
    m.ID = UUIDValue(t->ID);
  }
  // The recorded level plays the part of the planned one. After an import it is null, and the
  // server's value is taken.
  m.MaxPortShareLevel = settledLevel(m.MaxPortShareLevel, t->MaxPortShareLevel);
  // A null list means that access is not managed here, so it is neither fetched nor recorded. The
  // first read after an import falls under this, because ImportState sets nothing but the ID.
  if (!m.ACL.IsNull()) {
    tf::LogInfo(ctx, "reading template ACL");
    platform::Result<vorlasdk::TemplateACL> acl = client.TemplateACL(ctx, t->ID);
    if (!acl) {
      resp->diagnostics.AddError("Client Error", "Failed to get template ACL: " + acl.error().Message());
      return;
    }
    // The old list is just a source of ID spellings. Nulls and unknowns in it are therefore read
    // as empty, and the outcome of the decoding is not checked; the entries and their order come
    // from the server.
    ACL prior;
    (void)fw::ObjectAs(m.ACL, &prior, {.unhandled_null_as_empty = true, .unhandled_unknown_as_empty = true});
    ACL now = convertResponseToACL(*acl);
    keepSpelling(prior, &now);
    auto [o, d] = fw::ObjectValueFrom(aclObjectTypes(), now);
    if (d.HasError()) {
      resp->diagnostics.Append(d);
      return;
    }
    m.ACL = o;
    tf::LogInfo(ctx, "read template ACL");
  }
  Versions versions;
  resp->diagnostics.Append(fw::ElementsAs(m.Versions, &versions, /*allow_unknown=*/true));
  if (resp->diagnostics.HasError()) return;
  // Versions are looked up one by one by their recorded ID. One that cannot be fetched fails the
  // read; unlike a missing template, it does not remove the resource.
  for (TemplateVersion& v : versions) {
    platform::Result<vorlasdk::TemplateVersion> tv = client.TemplateVersion(ctx, v.ID.ValueUUID());
    if (!tv) {
      resp->diagnostics.AddError("Client Error", "Failed to get template version: " + tv.error().Message());
      return;
    }
    v.Name = fw::types::StringValue(tv->Name);
    v.Message = fw::types::StringValue(tv->Message);
    // Derived by comparing IDs with the template fetched above. If another version was made active
    // outside Terraform, the recorded one turns false here and the next plan shows the difference.
    v.Active = fw::types::BoolValue(tv->ID == t->ActiveVersionID);
  }
  // An import leaves the list null, and it has to stay null instead of turning into an empty list.
  if (!m.Versions.IsNull()) {
    auto [list, ld] = fw::ListValueFrom(versionObjectType(), versions);
    resp->diagnostics.Append(ld);
    if (ld.HasError()) return;
    m.Versions = fw::types::List(fw::types::CoerceToType(list.raw(), m.Versions.type()));
  }
  resp->diagnostics.Append(resp->state.Set(m));
}

// Works in the order settings, access list, versions, and finally a fresh read of the template for
// its share level. An error ends the update where it occurs, and the state is set as the last
// step.
void TemplateResource::Update(const platform::Context& ctx, const fw::UpdateRequest& req, fw::UpdateResponse* resp) {
  TemplateResourceModel p, s;
  resp->diagnostics.Append(req.plan.Get(&p));
  if (resp->diagnostics.HasError()) return;
  resp->diagnostics.Append(req.state.Get(&s));
  if (resp->diagnostics.HasError()) return;
  const vorlasdk::Client& client = *data()->Client;
  // ModifyPlan has already carried over the prior organization where the configuration leaves it
  // out. This covers a value still open at this point: the state's organization first, and the
  // provider's default if the state has none.
  if (p.OrganizationID.IsUnknown())
    p.OrganizationID = s.OrganizationID.IsNull() ? UUIDValue(data()->DefaultOrganizationID) : s.OrganizationID;
  if (p.DisplayName.IsUnknown()) p.DisplayName = p.Name;
  const platform::UUID id = p.ID.ValueUUID();
  const platform::UUID org = p.OrganizationID.ValueUUID();
  // The planned level is kept aside because the next line may replace an unknown with the state's
  // value. That replacement stops an omitted level from counting as a change in the comparison
  // below, which would send a settings update on its account alone.
  const String plannedLevel = p.MaxPortShareLevel;
  if (p.MaxPortShareLevel.IsUnknown()) p.MaxPortShareLevel = s.MaxPortShareLevel;

  const bool changed = !p.EqualTemplateMetadata(s);
  if (changed) {
    tf::LogInfo(ctx, "change in template metadata detected, updating.");
    // The level is lowered in this copy, not in `p`, which goes into the state later.
    TemplateResourceModel u = p;
    if (u.MaxPortShareLevel.IsKnown())
      u.MaxPortShareLevel = fw::types::StringValue(canonicalLevel(u.MaxPortShareLevel.ValueString()));
    std::optional<vorlasdk::UpdateTemplateMeta> ureq = toUpdateRequest(u, &resp->diagnostics);
    if (!ureq) return;
    platform::Result<vorlasdk::Template> t = client.UpdateTemplateMeta(ctx, id, *ureq);
    if (!t) {
      resp->diagnostics.AddError("Client Error", "Failed to update template metadata: " + t.error().Message());
      return;
    }
    tf::LogInfo(ctx, "successfully updated template metadata");
  }
  // The list is sent when it differs from the state, and again after any settings update, so this
  // block has to follow that one. A null planned list sends nothing even if the state holds one:
  // taking `acl` out of the configuration ends its management and does not clear it.
  if (!p.ACL.IsNull() && (!p.ACL.Equal(s.ACL) || changed)) {
    ACL desired;
    resp->diagnostics.Append(fw::ObjectAs(p.ACL, &desired));
    if (resp->diagnostics.HasError()) return;
    // The server's present list is the base, not the one in the state, so entries added outside
    // Terraform are removed as well. If the server lists users A and B and just A is desired, the
    // request holds A with its role and B with an empty one.
    platform::Result<vorlasdk::TemplateACL> current = client.TemplateACL(ctx, id);
    if (!current) {
      resp->diagnostics.AddError("Client Error", "Failed to get template ACL: " + current.error().Message());
      return;
    }
    platform::Error err = client.UpdateTemplateACL(ctx, id, convertACLToRequest(*current, desired));
    if (err) {
      resp->diagnostics.AddError("Client Error", "Failed to update template ACL: " + err.Message());
      return;
    }
    tf::LogInfo(ctx, "successfully updated template ACL");
  }

  Versions planned, prior;
  resp->diagnostics.Append(fw::ElementsAs(p.Versions, &planned));
  resp->diagnostics.Append(fw::ElementsAs(s.Versions, &prior, /*allow_unknown=*/true));
  if (resp->diagnostics.HasError()) return;
  // Entries of `planned` are changed in place, so the IDs and names gained here reach the state
  // when the list is rebuilt after the loop.
  for (TemplateVersion& v : planned) {
    // An unknown ID is the whole test for a new version. Directory contents are not compared at
    // this point, since that was settled while planning.
    if (v.ID.IsUnknown()) {
      tf::LogInfo(ctx, "discovered a new or modified template version");
      NewVersionResult built = newVersion(ctx, client, org, v, id);
      if (built.err) {
        resp->diagnostics.AddError("Provisioner Error", formatLogs(built.err, built.logs));
        return;
      }
      // The version is read back so that the state holds the name the server gave it, which
      // matters when the configuration left the name out.
      platform::Result<vorlasdk::TemplateVersion> tv = client.TemplateVersion(ctx, built.version->ID);
      if (!tv) {
        resp->diagnostics.AddError("Client Error", "Failed to get template version: " + tv.error().Message());
        return;
      }
      v.ID = UUIDValue(tv->ID);
      v.Name = fw::types::StringValue(tv->Name);
      if (v.Active.ValueBool()) {
        if (platform::Error err = markActive(ctx, client, id, v.ID.ValueUUID())) {
          resp->diagnostics.AddError("Client Error", err.Message());
          return;
        }
      }
      // A version built just now has no counterpart in `prior`, so the lookup below would end in
      // the mismatch error.
      continue;
    }
    // Matching goes by ID and not by position, so an entry that merely moved within the list sends
    // no request. A known ID that the state lacks means plan and state disagree, and the update
    // stops.
    std::optional<TemplateVersion> found = ByID(prior, v.ID);
    if (!found) {
      resp->diagnostics.AddError(
          "Client Error", platform::Sprintf("Public/Private State Mismatch: failed to find template version with ID %q",
                                            v.ID.ValueString()));
      return;
    }
    // A new message alone is applied as well: it is a setting of the version.
    if (!found->Name.Equal(v.Name) || !found->Message.Equal(v.Message)) {
      // The name goes along even if the message alone changed. A null message is left out of the
      // request instead of being sent as empty text.
      vorlasdk::PatchTemplateVersionRequest preq{.Name = v.Name.ValueString(), .Message = std::nullopt};
      if (!v.Message.IsNull()) preq.Message = v.Message.ValueString();
      platform::Result<vorlasdk::TemplateVersion> tv = client.UpdateTemplateVersion(ctx, v.ID.ValueUUID(), preq);
      if (!tv) {
        resp->diagnostics.AddError("Client Error",
                                   "Failed to update template version metadata: " + tv.error().Message());
        return;
      }
    }
    // Just the step from inactive to active makes a call. Moving the mark from version A to
    // version B sends one request, for B; A needs none, because a template has a single active
    // version ID.
    if (v.Active.ValueBool() && !found->Active.ValueBool()) {
      if (platform::Error err = markActive(ctx, client, id, v.ID.ValueUUID())) {
        resp->diagnostics.AddError("Client Error", err.Message());
        return;
      }
    }
  }
  platform::Result<vorlasdk::Template> t = client.Template(ctx, id);
  if (!t) {
    resp->diagnostics.AddError("Client Error", "Failed to get template: " + t.error().Message());
    return;
  }
  // A level that was left out is represented by the state's value, put into `p` at the start, so
  // its recorded spelling survives as long as the server still agrees. A configured level is
  // settled against the server in its own spelling.
  p.MaxPortShareLevel = settledLevel(plannedLevel.IsUnknown() ? p.MaxPortShareLevel : plannedLevel,
                                     t->MaxPortShareLevel);
  auto [list, ld] = fw::ListValueFrom(versionObjectType(), planned);
  resp->diagnostics.Append(ld);
  if (ld.HasError()) return;
  p.Versions = fw::types::List(fw::types::CoerceToType(list.raw(), p.Versions.type()));
  // As in Create, private state comes first, and an error there returns before the public state is
  // written.
  resp->diagnostics.Append(setPrivateState(ctx, planned, &resp->private_state));
  if (resp->diagnostics.HasError()) return;
  resp->diagnostics.Append(resp->state.Set(p));
}

void TemplateResource::Delete(const platform::Context& ctx, const fw::DeleteRequest& req, fw::DeleteResponse* resp) {
  TemplateResourceModel m;
  resp->diagnostics.Append(req.state.Get(&m));
  if (resp->diagnostics.HasError()) return;
  tf::LogInfo(ctx, "deleting template");
  // The recorded ID is all the request needs; no separate calls are made for the versions or the
  // access list.
  platform::Error err = data()->Client->DeleteTemplate(ctx, m.ID.ValueUUID());
  if (err) resp->diagnostics.AddError("Client Error", "Failed to delete template: " + err.Message());
}

void TemplateResource::ImportState(const platform::Context& ctx, const fw::ImportStateRequest& req,
                                   fw::ImportStateResponse* resp) {
  // The number of parts selects the form: `acme/web` is looked up by organization and template
  // name, a text without a slash is passed on as the ID, and `a/b/c` is refused. Both accepted
  // forms set nothing but `id`, and Read fills in the settings from there.
  const std::vector<std::string> parts = platform::Split(req.id, "/");
  if (parts.size() == 1) {
    fw::ImportStatePassthroughID(ctx, fw::Root("id"), req, resp);
    return;
  }
  if (parts.size() != 2) {
    resp->diagnostics.AddError("Client Error",
                               "Invalid import ID format, expected a single UUID or "
                               "`<organization-name>/<template-name>`");
    return;
  }
  const vorlasdk::Client& client = *data()->Client;
  platform::Result<vorlasdk::Organization> org = client.OrganizationByName(ctx, parts[0]);
  if (!org) {
    resp->diagnostics.AddError("Client Error", platform::Sprintf("Failed to get organization with name %s: %s",
                                                                 parts[0], org.error().Message()));
    return;
  }
  // Template names are looked up within an organization, so the organization has to be resolved
  // first to supply its ID.
  platform::Result<vorlasdk::Template> t = client.TemplateByName(ctx, org->Minimal.ID, parts[1]);
  if (!t) {
    resp->diagnostics.AddError(
        "Client Error", platform::Sprintf("Failed to get template with name %s: %s", parts[1], t.error().Message()));
    return;
  }
  // Stores the canonical UUID, so an import by name ends in the same kind of state as an import by
  // ID.
  resp->diagnostics.Append(resp->state.SetAttribute(fw::Root("id"), UUIDValue(t->ID)));
}

}  // namespace provider

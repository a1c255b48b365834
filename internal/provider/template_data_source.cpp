// The vorlad_template data source: one existing template, found by its ID or
// by its name within an organization, with its settings and access list.
#include <memory>
#include <string>
#include <vector>

#include "internal/provider/not_found.h"
#include "internal/provider/provider_data.h"
#include "internal/provider/resources.h"
#include "internal/provider/schema_parts.h"
#include "internal/provider/template_model.h"
#include "internal/provider/uuid.h"
#include "platform/base/format.h"
#include "platform/tfframework/schemavalidator.h"

namespace provider {

namespace tf = platform::tfplugin;
using fw::types::String;

namespace {

// Holds the configuration when Read starts and the resulting state when it ends. The members are
// framework values rather than plain C++ ones because a null, meaning not configured, has to stay
// distinct from a value such as an empty string.
struct TemplateDataSourceModel {
  // This, ID and Name are the three inputs a user may set; Read overwrites or fills every other
  // member from the server's replies.
  UUID OrganizationID;
  UUID ID;
  String Name;
  String DisplayName;
  String Description;
  UUID ActiveVersionID;
  fw::types::Int64 ActiveUserCount;
  fw::types::Bool Deprecated;
  String DeprecationMessage;
  String Icon;
  fw::types::Int64 DefaultTTLMillis;
  fw::types::Int64 ActivityBumpMillis;
  // Nested attributes stay generic objects here; Read builds this one and ACL from typed structs
  // with ObjectValueFrom.
  fw::types::Object AutostopRequirement;
  fw::types::Set AutostartPermittedDaysOfWeek;
  fw::types::Bool AllowUserAutostart;
  fw::types::Bool AllowUserAutostop;
  fw::types::Bool AllowUserCancelWorkspaceJobs;
  fw::types::Int64 FailureTTLMillis;
  fw::types::Int64 TimeTilDormantMillis;
  fw::types::Int64 TimeTilDormantAutoDeleteMillis;
  fw::types::Bool RequireActiveVersion;
  String MaxPortShareLevel;
  UUID CreatedByUserID;
  fw::types::Int64 CreatedAt;
  fw::types::Int64 UpdatedAt;
  fw::types::Object ACL;
  // Binds attribute names to members for both reading the configuration and writing the state. The
  // keys match those in Schema one for one, so an attribute added, renamed or removed there needs
  // the same change here.
  static const fw::FieldTable<TemplateDataSourceModel>& Fields() {
    using M = TemplateDataSourceModel;
    // The autostart and autostop keys are spelled allow_user_autostart and allow_user_autostop
    // here, while TemplateResourceModel uses allow_user_auto_start and allow_user_auto_stop. The
    // tables cannot be copied from one another.
    static const fw::FieldTable<M> t{
        {"organization_id", &M::OrganizationID},
        {"id", &M::ID},
        {"name", &M::Name},
        {"display_name", &M::DisplayName},
        {"description", &M::Description},
        {"active_version_id", &M::ActiveVersionID},
        {"active_user_count", &M::ActiveUserCount},
        {"deprecated", &M::Deprecated},
        {"deprecation_message", &M::DeprecationMessage},
        {"icon", &M::Icon},
        {"default_ttl_ms", &M::DefaultTTLMillis},
        {"activity_bump_ms", &M::ActivityBumpMillis},
        {"auto_stop_requirement", &M::AutostopRequirement},
        {"auto_start_permitted_days_of_week", &M::AutostartPermittedDaysOfWeek},
        {"allow_user_autostart", &M::AllowUserAutostart},
        {"allow_user_autostop", &M::AllowUserAutostop},
        {"allow_user_cancel_workspace_jobs", &M::AllowUserCancelWorkspaceJobs},
        {"failure_ttl_ms", &M::FailureTTLMillis},
        {"time_til_dormant_ms", &M::TimeTilDormantMillis},
        {"time_til_dormant_autodelete_ms", &M::TimeTilDormantAutoDeleteMillis},
        {"require_active_version", &M::RequireActiveVersion},
        {"max_port_share_level", &M::MaxPortShareLevel},
        {"created_by_user_id", &M::CreatedByUserID},
        {"created_at", &M::CreatedAt},
        {"updated_at", &M::UpdatedAt},
        {"acl", &M::ACL},
    };
    return t;
  }
};

// Keeps no state of its own between calls. The client and the default organization come from
// data(), which the base class supplies.
class TemplateDataSource : public VorladDataSource {
 public:
  void Metadata(const platform::Context&, const fw::MetadataRequest& req, fw::MetadataResponse* resp) override {
    // With the provider type name "vorlad" this gives "vorlad_template".
    resp->type_name = req.provider_type_name + "_template";
  }
  void Schema(const platform::Context& ctx, const fw::SchemaRequest& req, fw::SchemaResponse* resp) override;
  void Read(const platform::Context& ctx, const fw::DataSourceReadRequest& req,
            fw::DataSourceReadResponse* resp) override;
};

// These three helpers describe attributes that are computed and neither optional nor required, so
// a configuration cannot set them and Read has to supply the value.
fw::StringAttribute computedString(const char* d) {
  return fw::StringAttribute{.markdown_description = d, .computed = true};
}
fw::Int64Attribute computedInt(const char* d) {
  return fw::Int64Attribute{.markdown_description = d, .computed = true};
}
fw::BoolAttribute computedBool(const char* d) { return fw::BoolAttribute{.markdown_description = d, .computed = true}; }

// Two spellings of one UUID name the same object.
bool sameID(const UUID& configured, const platform::UUID& actual) {
  // Text that parses is compared by value, so a configured ID in upper-case hex still matches the
  // lower-case form. Text that does not parse is compared as written with the canonical string.
  auto parsed = platform::UUID::Parse(configured.ValueString());
  return parsed ? *parsed == actual : configured.ValueString() == actual.String();
}

}  // namespace

// The class sits in an unnamed namespace, so other files can create it only through this function.
std::unique_ptr<fw::DataSource> NewTemplateDataSource() { return std::make_unique<TemplateDataSource>(); }

// The attributes organization_id, id and name are both optional and computed: a user may set them,
// and Read fills in whichever were left out. The AtLeastOneOf validator on id points at name, so a
// configuration with neither is rejected, while one with both is allowed and Read checks that they
// agree. The organization is not part of that rule because Read can fall back on the provider's
// default.
void TemplateDataSource::Schema(const platform::Context&, const fw::SchemaRequest&, fw::SchemaResponse* resp) {
  resp->schema = fw::Schema{
      .markdown_description = "An existing template on the Vorla deployment.",
      .attributes = {
          {"organization_id",
           fw::StringAttribute{
               .markdown_description = "ID of the organization the template is associated with. This field will be "
                                       "populated if an ID is supplied. Defaults to the provider default organization "
                                       "ID.",
               .optional = true,
               .computed = true,
               .custom_type = UUIDType()}},
          {"id", fw::StringAttribute{.markdown_description = "The ID of the template to retrieve. This field will be "
                                                             "populated if a template name is supplied.",
                                     .optional = true,
                                     .computed = true,
                                     .custom_type = UUIDType(),
                                     .validators = {fw::schemavalidator::AtLeastOneOf<String>({fw::Root("name")})}}},
          {"name", fw::StringAttribute{.markdown_description = "The name of the template to retrieve. This field will "
                                                               "be populated if an ID is supplied.",
                                       .optional = true,
                                       .computed = true}},
          {"display_name", computedString("Display name of the template.")},
          {"description", computedString("Description of the template.")},
          {"active_version_id", fw::StringAttribute{.markdown_description = "ID of the active version of the template.",
                                                    .computed = true,
                                                    .custom_type = UUIDType()}},
          {"active_user_count", computedInt("Number of active users using the template.")},
          {"deprecated", computedBool("Whether the template is deprecated.")},
          {"deprecation_message", computedString("Message to display when the template is deprecated.")},
          {"icon", computedString("URL of the template's icon.")},
          {"default_ttl_ms", computedInt("Default time-to-live for workspaces created from the template.")},
          {"activity_bump_ms", computedInt("Duration to bump the deadline of a workspace when it receives activity.")},
          {"auto_stop_requirement",
           fw::SingleNestedAttribute{
               .markdown_description = "The auto-stop requirement for all workspaces created from this template.",
               .computed = true,
               .attributes = {{"days_of_week",
                               fw::SetAttribute{.markdown_description =
                                                    "List of days of the week on which restarts are required. "
                                                    "Restarts happen within the user's quiet hours (in their "
                                                    "configured timezone). If no days are specified, restarts are "
                                                    "not required.",
                                                .computed = true,
                                                .element_type = tf::Type::String()}},
                              {"weeks",
                               fw::Int64Attribute{
                                   .markdown_description = "Weeks is the number of weeks between required "
                                                           "restarts. Values of 0 or 1 indicate weekly restarts. "
                                                           "Values of 2 indicate fortnightly restarts, etc.",
                                   .optional = true,
                                   .computed = true}}}}},
          {"auto_start_permitted_days_of_week",
           fw::SetAttribute{
               .markdown_description = "List of days of the week in which autostart is allowed to happen, for all "
                                       "workspaces created from this template. Defaults to all days. If no days are "
                                       "specified, autostart is not allowed.",
               .computed = true,
               .element_type = tf::Type::String()}},
          {"allow_user_autostart", computedBool("Whether users can autostart workspaces created from the template.")},
          {"allow_user_autostop", computedBool("Whether users can customize autostop behavior for workspaces created "
                                               "from the template.")},
          {"allow_user_cancel_workspace_jobs",
           computedBool("Whether users can cancel jobs in workspaces created from the template.")},
          {"failure_ttl_ms", computedInt("Automatic cleanup TTL for failed workspace builds.")},
          {"time_til_dormant_ms", computedInt("Duration of inactivity before a workspace is considered dormant.")},
          {"time_til_dormant_autodelete_ms",
           computedInt("Duration of inactivity after the workspace becomes dormant before a workspace is "
                       "automatically deleted.")},
          {"require_active_version", computedBool("Whether workspaces created from the template must be up-to-date "
                                                  "on the latest active version.")},
          {"max_port_share_level",
           computedString("The maximum port share level for workspaces created from the template.")},
          {"created_by_user_id", fw::StringAttribute{.markdown_description = "ID of the user who created the template.",
                                                     .computed = true,
                                                     .custom_type = UUIDType()}},
          {"created_at", computedInt("Unix timestamp of when the template was created.")},
          {"updated_at", computedInt("Unix timestamp of when the template was last updated.")},
          {"acl", fw::SingleNestedAttribute{.markdown_description = "Access control list for the template.",
                                            .computed = true,
                                            .attributes = {{"users", permissionsComputedAttribute()},
                                                           {"groups", permissionsComputedAttribute()}}}},
      }};
}

// Looks the template up by ID or by name, checks the answer against what was configured, fetches
// the access list, and only then overwrites the model and stores it. The checks need the
// configured values, so they have to stay ahead of the assignments. Each failure adds an error and
// returns before the state is set.
void TemplateDataSource::Read(const platform::Context& ctx, const fw::DataSourceReadRequest& req,
                              fw::DataSourceReadResponse* resp) {
  TemplateDataSourceModel m;
  resp->diagnostics.Append(req.config.Get(&m));
  // Warnings alone do not stop the read; only errors do.
  if (resp->diagnostics.HasError()) return;
  const vorlasdk::Client& client = *data()->Client;

  // The result needs some initial content, and this placeholder error is replaced in both branches
  // below.
  platform::Result<vorlasdk::Template> t = platform::Errorf("no lookup");
  // Describes the lookup for the not-found message, so each branch sets it before making its
  // request.
  std::string what;
  // A usable ID takes precedence: with both id and name set, the lookup goes by ID and the name is
  // only compared afterwards. An ID made up entirely of zeros counts as nil too and leads to the
  // name lookup.
  if (m.ID.ValueUUID().IsNil()) {
    // A name is looked up within an organization, so the configured one is used first and the
    // provider default second. The default is written into the model, which means the organization
    // check further down also applies to it. A lookup by ID skips this step, leaving an unset
    // organization null.
    if (m.OrganizationID.ValueUUID().IsNil()) m.OrganizationID = UUIDValue(data()->DefaultOrganizationID);
    // Still nil means that neither the configuration nor the provider named an organization, so
    // the request is not sent.
    if (m.OrganizationID.ValueUUID().IsNil()) {
      resp->diagnostics.AddError("Client Error", "name requires organization_id to be set");
      return;
    }
    // For a template named web, the final message begins: Template with name "web" in
    // organization, then the organization's ID.
    what = platform::Sprintf("with name %q in organization %s", m.Name.ValueString(),
                             m.OrganizationID.ValueUUID().String());
    t = client.TemplateByName(ctx, m.OrganizationID.ValueUUID(), m.Name.ValueString());
  } else {
    what = "with ID " + m.ID.ValueUUID().String();
    t = client.Template(ctx, m.ID.ValueUUID());
  }
  if (!t) {
    // Terraform refuses a data source without a value: a template that is
    // not there is an error naming what was looked for.
    if (isNotFound(t.error())) {
      resp->diagnostics.AddError("Client Error", "Template " + what + " not found.");
      return;
    }
    resp->diagnostics.AddError("Client Error", "Unable to get template, got error: " + t.error().Message());
    return;
  }
  // The three checks compare only inputs that are not null. Without them, a configured value that
  // contradicts the found template would be silently replaced in the state.
  if (!m.ID.IsNull() && !sameID(m.ID, t->ID)) {
    resp->diagnostics.AddError("Client Error", "Retrieved Template's ID does not match the provided ID");
    return;
  }
  // Names are compared exactly, including case. An ID that belongs to template "web" together with
  // the name "api" ends here.
  if (!m.Name.IsNull() && m.Name.ValueString() != t->Name) {
    resp->diagnostics.AddError("Client Error", "Retrieved Template's name does not match the provided name");
    return;
  }
  // After a lookup by name this value is never null, since it was either configured or taken from
  // the provider default. After a lookup by ID it may be null, and then a template from any
  // organization is accepted.
  if (!m.OrganizationID.IsNull() && !sameID(m.OrganizationID, t->OrganizationID)) {
    resp->diagnostics.AddError("Client Error",
                               "Retrieved Template's organization ID does not match the provided organization ID");
    return;
  }
  // The access list takes a second request. It uses the ID from the reply rather than the model's,
  // because m.ID is still unset after a lookup by name.
  platform::Result<vorlasdk::TemplateACL> acl = client.TemplateACL(ctx, t->ID);
  if (!acl) {
    resp->diagnostics.AddError("Client Error", "Failed to get template ACL: " + acl.error().Message());
    return;
  }
  // The typed ACL becomes a generic object here: ACL::Fields() names its members and
  // aclObjectTypes() gives their types, so the two must agree on "users" and "groups".
  auto [aclObj, ad] = fw::ObjectValueFrom(aclObjectTypes(), convertResponseToACL(*acl));
  if (ad.HasError()) {
    resp->diagnostics.Append(ad);
    return;
  }
  // A day list missing from the reply is treated as an empty one. The member order matters in this
  // initializer: days first, then weeks.
  AutostopRequirement ar{t->AutostopRequirement.DaysOfWeek.value_or(std::vector<std::string>{}),
                         t->AutostopRequirement.Weeks};
  auto [stop, sd] = fw::ObjectValueFrom(autostopRequirementObjectTypes(), ar);
  // Appended before the check, so that warnings are kept even when the conversion succeeds.
  resp->diagnostics.Append(sd);
  if (sd.HasError()) return;
  std::vector<tf::Value> days;
  // value_or returns a temporary vector, which the range-based loop keeps alive until it finishes.
  for (const std::string& d : t->AutostartRequirement.DaysOfWeek.value_or(std::vector<std::string>{})) {
    days.push_back(tf::Value::String(d));
  }
  // A configured ID or organization keeps its spelling when it names the
  // found object.
  if (!(m.OrganizationID.IsKnown() && sameID(m.OrganizationID, t->OrganizationID))) {
    m.OrganizationID = UUIDValue(t->OrganizationID);
  }
  // After a lookup by name the ID was not configured, so it takes the canonical form from the
  // reply.
  if (!(m.ID.IsKnown() && sameID(m.ID, t->ID))) m.ID = UUIDValue(t->ID);
  m.ActiveVersionID = UUIDValue(t->ActiveVersionID);
  m.CreatedByUserID = UUIDValue(t->CreatedByID);
  // A configured name already passed the exact comparison above, so this changes nothing for it;
  // after a lookup by ID alone it supplies the name.
  m.Name = fw::types::StringValue(t->Name);
  m.DisplayName = fw::types::StringValue(t->DisplayName);
  m.Description = fw::types::StringValue(t->Description);
  m.DeprecationMessage = fw::types::StringValue(t->DeprecationMessage);
  m.Icon = fw::types::StringValue(t->Icon);
  m.MaxPortShareLevel = fw::types::StringValue(t->MaxPortShareLevel);
  m.ActiveUserCount = fw::types::Int64Value(t->ActiveUserCount);
  // Durations pass through without scaling: 3600000 in the reply is 3600000 in default_ttl_ms.
  m.DefaultTTLMillis = fw::types::Int64Value(t->DefaultTTLMillis);
  m.ActivityBumpMillis = fw::types::Int64Value(t->ActivityBumpMillis);
  m.FailureTTLMillis = fw::types::Int64Value(t->FailureTTLMillis);
  m.TimeTilDormantMillis = fw::types::Int64Value(t->TimeTilDormantMillis);
  m.TimeTilDormantAutoDeleteMillis = fw::types::Int64Value(t->TimeTilDormantAutoDeleteMillis);
  m.Deprecated = fw::types::BoolValue(t->Deprecated);
  m.AllowUserAutostart = fw::types::BoolValue(t->AllowUserAutostart);
  m.AllowUserAutostop = fw::types::BoolValue(t->AllowUserAutostop);
  m.AllowUserCancelWorkspaceJobs = fw::types::BoolValue(t->AllowUserCancelWorkspaceJobs);
  m.RequireActiveVersion = fw::types::BoolValue(t->RequireActiveVersion);
  // Times are stored as whole Unix seconds, so midnight UTC on 2 January 1970 becomes 86400.
  m.CreatedAt = fw::types::Int64Value(t->CreatedAt.Unix());
  m.UpdatedAt = fw::types::Int64Value(t->UpdatedAt.Unix());
  m.ACL = aclObj;
  m.AutostopRequirement = stop;
  // The element type is given explicitly because an empty list of days has no element to take it
  // from.
  m.AutostartPermittedDaysOfWeek = fw::types::SetValue(tf::Type::String(), std::move(days));
  // The only place where the state is written, so a failed read never stores a half-filled model.
  resp->diagnostics.Append(resp->state.Set(m));
}

}  // namespace provider

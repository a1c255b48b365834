/*
 * Converts templates between the Terraform model, the typed ACL and autostop structs, and the
 * server's request and reply types. The field tables tie attribute names to struct members for the
 * framework's conversions. Outgoing data goes from the model through readSchedules into a create
 * or update request, while replies come back through readResponse and convertResponseToACL. Access
 * lists travel apart from the other settings. IDs are compared in canonical form throughout, and
 * keepSpelling can then restore the way the user wrote them.
 */
#include "internal/provider/template_model.h"

#include "internal/provider/schema_parts.h"

namespace provider {

namespace tf = platform::tfplugin;

// The keys equal those of the entry type in aclObjectTypes(); change them together.
const fw::FieldTable<Permission>& Permission::Fields() {
  static const fw::FieldTable<Permission> t{{"id", &Permission::ID}, {"role", &Permission::Role}};
  return t;
}

const fw::FieldTable<ACL>& ACL::Fields() {
  static const fw::FieldTable<ACL> t{{"users", &ACL::UserPermissions}, {"groups", &ACL::GroupPermissions}};
  return t;
}

// Paired with autostopRequirementObjectTypes() in ObjectValueFrom, so keys and member types have
// to fit that type.
const fw::FieldTable<AutostopRequirement>& AutostopRequirement::Fields() {
  static const fw::FieldTable<AutostopRequirement> t{{"days_of_week", &AutostopRequirement::DaysOfWeek},
                                                     {"weeks", &AutostopRequirement::Weeks}};
  return t;
}

// Every attribute of the resource model needs its entry here, since the framework reaches the
// members through this table.
const fw::FieldTable<TemplateResourceModel>& TemplateResourceModel::Fields() {
  using M = TemplateResourceModel;
  static const fw::FieldTable<M> t{
      {"id", &M::ID},
      {"name", &M::Name},
      {"display_name", &M::DisplayName},
      {"description", &M::Description},
      {"organization_id", &M::OrganizationID},
      {"icon", &M::Icon},
      {"default_ttl_ms", &M::DefaultTTLMillis},
      {"activity_bump_ms", &M::ActivityBumpMillis},
      {"auto_stop_requirement", &M::AutostopRequirement},
      {"auto_start_permitted_days_of_week", &M::AutostartPermittedDaysOfWeek},
      {"allow_user_cancel_workspace_jobs", &M::AllowUserCancelWorkspaceJobs},
      {"allow_user_auto_start", &M::AllowUserAutostart},
      {"allow_user_auto_stop", &M::AllowUserAutostop},
      {"failure_ttl_ms", &M::FailureTTLMillis},
      {"time_til_dormant_ms", &M::TimeTilDormantMillis},
      {"time_til_dormant_autodelete_ms", &M::TimeTilDormantAutoDeleteMillis},
      {"require_active_version", &M::RequireActiveVersion},
      {"deprecation_message", &M::DeprecationMessage},
      {"max_port_share_level", &M::MaxPortShareLevel},
      {"acl", &M::ACL},
      {"versions", &M::Versions},
  };
  return t;
}

namespace {

bool sameOrganization(const UUID& a, const UUID& b) {
  // Two IDs that both parse are compared by value, so a different spelling is not a change. In all
  // other cases, such as a null, an unknown or text that does not parse, the framework's own
  // equality decides.
  if (a.IsKnown() && b.IsKnown() && platform::UUID::Parse(a.ValueString()) && platform::UUID::Parse(b.ValueString())) {
    return a.ValueUUID() == b.ValueUUID();
  }
  return a.Equal(b);
}

// The canonical text of an ID that parses; the text itself otherwise.
std::string idKey(const std::string& s) {
  // Server IDs are turned into text with String(), so keys in this form can be matched against
  // them as plain strings.
  auto id = platform::UUID::Parse(s);
  return id ? id->String() : s;
}

}  // namespace

// Tells whether two models agree on the template's own settings. ID, ACL and Versions are left
// out, so a difference in those alone still yields true. A new setting has to be added to this
// chain, or a change to it goes unnoticed here.
bool TemplateResourceModel::EqualTemplateMetadata(const TemplateResourceModel& o) const {
  return Name.Equal(o.Name) && DisplayName.Equal(o.DisplayName) && Description.Equal(o.Description) &&
         sameOrganization(OrganizationID, o.OrganizationID) && Icon.Equal(o.Icon) &&
         DefaultTTLMillis.Equal(o.DefaultTTLMillis) && ActivityBumpMillis.Equal(o.ActivityBumpMillis) &&
         AutostopRequirement.Equal(o.AutostopRequirement) &&
         AutostartPermittedDaysOfWeek.Equal(o.AutostartPermittedDaysOfWeek) &&
         AllowUserCancelWorkspaceJobs.Equal(o.AllowUserCancelWorkspaceJobs) &&
         AllowUserAutostart.Equal(o.AllowUserAutostart) && AllowUserAutostop.Equal(o.AllowUserAutostop) &&
         FailureTTLMillis.Equal(o.FailureTTLMillis) && TimeTilDormantMillis.Equal(o.TimeTilDormantMillis) &&
         TimeTilDormantAutoDeleteMillis.Equal(o.TimeTilDormantAutoDeleteMillis) &&
         RequireActiveVersion.Equal(o.RequireActiveVersion) && DeprecationMessage.Equal(o.DeprecationMessage) &&
         MaxPortShareLevel.Equal(o.MaxPortShareLevel);
}

// Copies a reply into the model but leaves ID, MaxPortShareLevel, ACL and Versions as they were.
// If the autostop conversion fails, the members assigned before it have already been overwritten.
fw::Diagnostics readResponse(const vorlasdk::Template& t, TemplateResourceModel* m) {
  using fw::types::BoolValue;
  using fw::types::Int64Value;
  using fw::types::StringValue;
  m->Name = StringValue(t.Name);
  m->DisplayName = StringValue(t.DisplayName);
  m->Description = StringValue(t.Description);
  m->OrganizationID = UUIDValue(t.OrganizationID);
  m->Icon = StringValue(t.Icon);
  m->DefaultTTLMillis = Int64Value(t.DefaultTTLMillis);
  m->ActivityBumpMillis = Int64Value(t.ActivityBumpMillis);
  // A missing day list becomes an empty one, as it does for the autostart days below.
  AutostopRequirement ar{t.AutostopRequirement.DaysOfWeek.value_or(std::vector<std::string>{}),
                         t.AutostopRequirement.Weeks};
  auto [o, d] = fw::ObjectValueFrom(autostopRequirementObjectTypes(), ar);
  if (d.HasError()) return d;
  m->AutostopRequirement = o;
  std::vector<tf::Value> days;
  for (const std::string& day : t.AutostartRequirement.DaysOfWeek.value_or(std::vector<std::string>{})) {
    days.push_back(tf::Value::String(day));
  }
  m->AutostartPermittedDaysOfWeek = fw::types::SetValue(tf::Type::String(), std::move(days));
  m->AllowUserCancelWorkspaceJobs = BoolValue(t.AllowUserCancelWorkspaceJobs);
  m->AllowUserAutostart = BoolValue(t.AllowUserAutostart);
  m->AllowUserAutostop = BoolValue(t.AllowUserAutostop);
  m->FailureTTLMillis = Int64Value(t.FailureTTLMillis);
  m->TimeTilDormantMillis = Int64Value(t.TimeTilDormantMillis);
  m->TimeTilDormantAutoDeleteMillis = Int64Value(t.TimeTilDormantAutoDeleteMillis);
  m->RequireActiveVersion = BoolValue(t.RequireActiveVersion);
  m->DeprecationMessage = StringValue(t.DeprecationMessage);
  return {};
}

namespace {

// Unpacks both schedules for the create and update requests. The result reflects everything in
// diags, so an error the caller had already put there also makes it return false.
bool readSchedules(const TemplateResourceModel& m, std::vector<std::string>* days, AutostopRequirement* ar,
                   fw::Diagnostics* diags) {
  diags->Append(fw::ElementsAs(m.AutostartPermittedDaysOfWeek, days));
  if (diags->HasError()) return false;
  diags->Append(fw::ObjectAs(m.AutostopRequirement, ar));
  return !diags->HasError();
}

// Keeps "not set" apart from zero or false: a null default_ttl_ms gives nullopt, a configured 0
// gives 0. The value argument is evaluated even when v is null and is then dropped.
template <class T, class V>
std::optional<T> unlessNull(const V& v, T value) {
  if (v.IsNull()) return std::nullopt;
  return value;
}

}  // namespace

// Returns nullopt, with the reason in diags, when a schedule cannot be read. The version comes in
// as its own argument and is not looked up in m.
std::optional<vorlasdk::CreateTemplateRequest> toCreateRequest(const TemplateResourceModel& m,
                                                               const platform::UUID& version_id,
                                                               fw::Diagnostics* diags) {
  std::vector<std::string> days;
  AutostopRequirement ar;
  if (!readSchedules(m, &days, &ar, diags)) return std::nullopt;
  vorlasdk::CreateTemplateRequest r;
  r.Name = m.Name.ValueString();
  r.DisplayName = m.DisplayName.ValueString();
  r.Description = m.Description.ValueString();
  r.Icon = m.Icon.ValueString();
  r.VersionID = version_id;
  r.DefaultTTLMillis = unlessNull(m.DefaultTTLMillis, m.DefaultTTLMillis.ValueInt64());
  r.ActivityBumpMillis = unlessNull(m.ActivityBumpMillis, m.ActivityBumpMillis.ValueInt64());
  r.FailureTTLMillis = unlessNull(m.FailureTTLMillis, m.FailureTTLMillis.ValueInt64());
  r.TimeTilDormantMillis = unlessNull(m.TimeTilDormantMillis, m.TimeTilDormantMillis.ValueInt64());
  r.TimeTilDormantAutoDeleteMillis = unlessNull(m.TimeTilDormantAutoDeleteMillis,
                                                m.TimeTilDormantAutoDeleteMillis.ValueInt64());
  r.AllowUserCancelWorkspaceJobs = unlessNull(m.AllowUserCancelWorkspaceJobs,
                                              m.AllowUserCancelWorkspaceJobs.ValueBool());
  r.AllowUserAutostart = unlessNull(m.AllowUserAutostart, m.AllowUserAutostart.ValueBool());
  r.AllowUserAutostop = unlessNull(m.AllowUserAutostop, m.AllowUserAutostop.ValueBool());
  r.AutostopRequirement = vorlasdk::TemplateAutostopRequirement{ar.DaysOfWeek, ar.Weeks};
  r.AutostartRequirement = vorlasdk::TemplateAutostartRequirement{days};
  r.RequireActiveVersion = m.RequireActiveVersion.ValueBool();
  // True as soon as an ACL is configured, even one with no entries; only a null ACL leaves the
  // flag false.
  r.DisableEveryoneGroupAccess = !m.ACL.IsNull();
  // The port share level is not sent on creation; toUpdateRequest is the one that carries it.
  r.MaxPortShareLevel = std::nullopt;
  return r;
}

// Unlike the create request, this does not turn nulls into nullopt: each setting takes what its
// value accessor returns. DeprecationMessage is the exception.
std::optional<vorlasdk::UpdateTemplateMeta> toUpdateRequest(const TemplateResourceModel& m, fw::Diagnostics* diags) {
  std::vector<std::string> days;
  AutostopRequirement ar;
  if (!readSchedules(m, &days, &ar, diags)) return std::nullopt;
  vorlasdk::UpdateTemplateMeta r;
  r.Name = m.Name.ValueString();
  r.DisplayName = m.DisplayName.ValueString();
  r.Description = m.Description.ValueString();
  r.Icon = m.Icon.ValueString();
  r.DefaultTTLMillis = m.DefaultTTLMillis.ValueInt64();
  r.ActivityBumpMillis = m.ActivityBumpMillis.ValueInt64();
  r.FailureTTLMillis = m.FailureTTLMillis.ValueInt64();
  r.TimeTilDormantMillis = m.TimeTilDormantMillis.ValueInt64();
  r.TimeTilDormantAutoDeleteMillis = m.TimeTilDormantAutoDeleteMillis.ValueInt64();
  r.AutostopRequirement = vorlasdk::TemplateAutostopRequirement{ar.DaysOfWeek, ar.Weeks};
  r.AutostartRequirement = vorlasdk::TemplateAutostartRequirement{days};
  r.AllowUserAutostart = m.AllowUserAutostart.ValueBool();
  r.AllowUserAutostop = m.AllowUserAutostop.ValueBool();
  r.AllowUserCancelWorkspaceJobs = m.AllowUserCancelWorkspaceJobs.ValueBool();
  r.RequireActiveVersion = m.RequireActiveVersion.ValueBool();
  // An empty message is not null, so it is sent, while a null one leaves the field unset.
  if (!m.DeprecationMessage.IsNull()) r.DeprecationMessage = m.DeprecationMessage.ValueString();
  r.MaxPortShareLevel = m.MaxPortShareLevel.ValueString();
  r.DisableEveryoneGroupAccess = !m.ACL.IsNull();
  r.UpdateWorkspaceLastUsedAt = false;
  r.UpdateWorkspaceDormantAt = false;
  return r;
}

// Builds the change that turns the current access list into the desired one. Anyone listed now but
// absent from the desired list is given the deleted role explicitly. With A and B current and only
// A desired, the result holds A with its desired role and B marked as deleted.
vorlasdk::UpdateTemplateACL convertACLToRequest(const vorlasdk::TemplateACL& current, const ACL& desired) {
  vorlasdk::UpdateTemplateACL r;
  // Keys are canonical, so two spellings of one ID fall on the same entry and the later role wins.
  for (const Permission& p : desired.UserPermissions) r.UserPerms[idKey(p.ID.ValueString())] = p.Role.ValueString();
  for (const Permission& p : desired.GroupPermissions) r.GroupPerms[idKey(p.ID.ValueString())] = p.Role.ValueString();
  for (const vorlasdk::TemplateUser& u : current.Users.value_or(std::vector<vorlasdk::TemplateUser>{})) {
    const std::string id = u.User.Reduced.Minimal.ID.String();
    // The desired entries must already be in the map: this test is what keeps them from being
    // marked as deleted.
    if (!r.UserPerms.count(id)) r.UserPerms[id] = std::string(vorlasdk::kTemplateRoleDeleted);
  }
  for (const vorlasdk::TemplateGroup& g : current.Groups.value_or(std::vector<vorlasdk::TemplateGroup>{})) {
    const std::string id = g.Group.ID.String();
    if (!r.GroupPerms.count(id)) r.GroupPerms[id] = std::string(vorlasdk::kTemplateRoleDeleted);
  }
  return r;
}

// Keeps the order of the reply and writes IDs in canonical form, which keepSpelling relies on. A
// missing list gives an empty one.
ACL convertResponseToACL(const vorlasdk::TemplateACL& acl) {
  ACL out;
  for (const vorlasdk::TemplateUser& u : acl.Users.value_or(std::vector<vorlasdk::TemplateUser>{})) {
    out.UserPermissions.push_back(
        {fw::types::StringValue(u.User.Reduced.Minimal.ID.String()), fw::types::StringValue(u.Role)});
  }
  for (const vorlasdk::TemplateGroup& g : acl.Groups.value_or(std::vector<vorlasdk::TemplateGroup>{})) {
    out.GroupPermissions.push_back({fw::types::StringValue(g.Group.ID.String()), fw::types::StringValue(g.Role)});
  }
  return out;
}

// Puts the earlier spelling of each ID back into a freshly read list. If prior holds an ID in
// upper case and now holds it in canonical lower case, the upper-case text returns. Entries
// without a counterpart in prior stay as they are.
void keepSpelling(const ACL& prior, ACL* now) {
  auto fix = [](const std::vector<Permission>& before, std::vector<Permission>* after) {
    for (Permission& p : *after) {
      for (const Permission& b : before) {
        // Only the prior side is normalized, so the IDs in now must already be canonical.
        if (b.ID.IsKnown() && idKey(b.ID.ValueString()) == p.ID.ValueString()) {
          // Only the ID is taken over; the role stays as it was in now. The first match wins.
          p.ID = b.ID;
          break;
        }
      }
    }
  };
  fix(prior.UserPermissions, &now->UserPermissions);
  fix(prior.GroupPermissions, &now->GroupPermissions);
}

}  // namespace provider

// The vorlad_user data source: one existing user, found by ID or user name.
#include <memory>

#include "internal/provider/not_found.h"
#include "internal/provider/provider_data.h"
#include "internal/provider/resources.h"
#include "internal/provider/uuid.h"
#include "platform/base/format.h"
#include "platform/tfframework/configvalidator.h"

namespace provider {

namespace {

// Looks up one existing user and copies its record into Terraform state. The schema takes an ID, a
// user name or both, and a config validator refuses a block that gives neither, so Read can count
// on having one of them. Read sends a single lookup through the client held by data(), checks the
// answer against what was configured, and overwrites the model with the server's values. State is
// written only at the very end, so a failed check leaves nothing but diagnostics. Fields links the
// model's members to the attribute names that Schema declares.
struct UserDataSourceModel {
  UUID ID;
  fw::types::String Username;
  fw::types::String Name;
  fw::types::String Email;
  fw::types::Set Roles;  // of text
  fw::types::String LoginType;
  fw::types::Bool Suspended;
  fw::types::String AvatarURL;
  fw::types::Set OrganizationIDs;  // of UUID text
  fw::types::Int64 CreatedAt;
  fw::types::Int64 LastSeenAt;
  fw::types::String ThemePreference;
  static const fw::FieldTable<UserDataSourceModel>& Fields();
};

// Holds no members of its own; the client comes from data() at the time of Read. The second base
// brings in ConfigValidators, which the framework runs on the configuration ahead of any lookup.
class UserDataSource : public VorladDataSource, public fw::DataSourceWithConfigValidators {
 public:
  void Metadata(const platform::Context& ctx, const fw::MetadataRequest& req, fw::MetadataResponse* resp) override;
  void Schema(const platform::Context& ctx, const fw::SchemaRequest& req, fw::SchemaResponse* resp) override;
  std::vector<std::shared_ptr<const fw::ConfigValidator>> ConfigValidators(const platform::Context& ctx) override;
  void Read(const platform::Context& ctx, const fw::DataSourceReadRequest& req,
            fw::DataSourceReadResponse* resp) override;
};

}  // namespace

namespace tf = platform::tfplugin;

// The keys are the same twelve names that Schema declares. An attribute added, renamed or removed
// there needs the same change here and in the struct, since this table is what pairs a name with
// its member.
const fw::FieldTable<UserDataSourceModel>& UserDataSourceModel::Fields() {
  // A function-local static is built once, on the first call, so the reference returned below
  // stays valid for the life of the process.
  static const fw::FieldTable<UserDataSourceModel> t{
      {"id", &UserDataSourceModel::ID},
      {"username", &UserDataSourceModel::Username},
      {"name", &UserDataSourceModel::Name},
      {"email", &UserDataSourceModel::Email},
      {"roles", &UserDataSourceModel::Roles},
      {"login_type", &UserDataSourceModel::LoginType},
      {"suspended", &UserDataSourceModel::Suspended},
      {"avatar_url", &UserDataSourceModel::AvatarURL},
      {"organization_ids", &UserDataSourceModel::OrganizationIDs},
      {"created_at", &UserDataSourceModel::CreatedAt},
      {"last_seen_at", &UserDataSourceModel::LastSeenAt},
      {"theme_preference", &UserDataSourceModel::ThemePreference},
  };
  return t;
}

// The class has internal linkage, so other code obtains it only through this factory, as an owned
// pointer to the framework's interface.
std::unique_ptr<fw::DataSource> NewUserDataSource() { return std::make_unique<UserDataSource>(); }

// The type name is the provider's own name plus a suffix: a provider called "vorlad" gives
// "vorlad_user".
void UserDataSource::Metadata(const platform::Context&, const fw::MetadataRequest& req, fw::MetadataResponse* resp) {
  resp->type_name = req.provider_type_name + "_user";
}

// Only id and username can be configured; the other ten attributes are computed and come from the
// server's answer. The custom type on id is what turns text such as "not-a-uuid" into an "Invalid
// UUID" error instead of a lookup.
void UserDataSource::Schema(const platform::Context&, const fw::SchemaRequest&, fw::SchemaResponse* resp) {
  // Shared shape for the plain text attributes that are only ever read back.
  auto computedString = [](const char* d) { return fw::StringAttribute{.markdown_description = d, .computed = true}; };
  resp->schema = fw::Schema{
      .markdown_description = "An existing user on the Vorla deployment",
      .attributes = {
          {"id", fw::StringAttribute{.markdown_description = "The ID of the user to retrieve. This field will "
                                                             "be populated if a username is supplied.",
                                     .optional = true,
                                     .custom_type = UUIDType()}},
          {"username",
           fw::StringAttribute{.markdown_description = "The username of the user to retrieve. This field will be "
                                                       "populated if an ID is supplied.",
                               .optional = true}},
          {"name", computedString("Display name of the user.")},
          {"email", computedString("Email of the user.")},
          {"roles", fw::SetAttribute{.markdown_description = "Roles assigned to the user. Valid roles are "
                                                             "`owner`, `template-admin`, `user-admin`, and `auditor`.",
                                     .computed = true,
                                     .element_type = tf::Type::String()}},
          {"login_type", computedString("Type of login for the user. Valid types are `none`, `password', "
                                        "`github`, and `oidc`.")},
          {"suspended", fw::BoolAttribute{.markdown_description = "Whether the user is suspended.", .computed = true}},
          {"avatar_url", computedString("URL of the user's avatar.")},
          {"organization_ids",
           fw::SetAttribute{.markdown_description = "IDs of organizations the user is associated with.",
                            .computed = true,
                            .element_type = UUIDType()->TerraformType(),
                            .element_custom_type = UUIDType()}},
          {"created_at", fw::Int64Attribute{.markdown_description = "Unix timestamp of when the user was created.",
                                            .computed = true}},
          {"last_seen_at", fw::Int64Attribute{.markdown_description = "Unix timestamp of when the user was last seen.",
                                              .computed = true}},
          {"theme_preference", computedString("The user's preferred theme.")},
      }};
}

// Giving both attributes is allowed: the ID then drives the lookup and Read checks the user name
// against the result. Giving neither fails here, before Read would have to search for a user with
// no identifier.
std::vector<std::shared_ptr<const fw::ConfigValidator>> UserDataSource::ConfigValidators(const platform::Context&) {
  return {fw::configvalidator::AtLeastOneOf({fw::Root("id"), fw::Root("username")})};
}

// Runs the lookup first, then the checks on the answer, then the copy into the model. Each failure
// adds a diagnostic and returns before the state is touched.
void UserDataSource::Read(const platform::Context& ctx, const fw::DataSourceReadRequest& req,
                          fw::DataSourceReadResponse* resp) {
  UserDataSourceModel m;
  resp->diagnostics.Append(req.config.Get(&m));
  if (resp->diagnostics.HasError()) return;

  // The ID wins when both are set. This text also names the user in the not-found message, so a
  // lookup of "nobody" reports exactly that name.
  const std::string ident = !m.ID.IsNull() ? m.ID.ValueString() : m.Username.ValueString();
  // An ID goes to the server through LookupText rather than as the text kept in ident, while a
  // user name is sent as configured.
  platform::Result<vorlasdk::User> user = data()->Client->User(ctx, !m.ID.IsNull() ? LookupText(m.ID) : ident);
  if (!user) {
    if (isNotFound(user.error())) {
      // A data source cannot be absent: Terraform needs an error here.
      resp->diagnostics.AddError("Client Error", platform::Sprintf("User with identifier %q not found.", ident));
      return;
    }
    resp->diagnostics.AddError("Client Error", "Unable to get current user, got error: " + user.error().Message());
    return;
  }
  const vorlasdk::User& u = *user;
  // The list is optional in the answer, so both an absent and an empty one are refused. The loop
  // over organizations further down dereferences it without another test and depends on this
  // check.
  if (!u.OrganizationIDs || u.OrganizationIDs->empty()) {
    resp->diagnostics.AddError("Client Error", "User is not associated with any organizations");
    return;
  }
  // Compares UUID values, not text, so an ID configured in upper case still matches the same user.
  if (!m.ID.IsNull() && u.Reduced.Minimal.ID != m.ID.ValueUUID()) {
    resp->diagnostics.AddError("Client Error", "Retrieved User's ID does not match the provided ID");
    return;
  }
  // Matters mainly when both attributes are set, because the lookup then used the ID alone. The ID
  // of "admin" together with the user name "other" finds a user and is refused here.
  if (!m.Username.IsNull() && u.Reduced.Minimal.Username != m.Username.ValueString()) {
    resp->diagnostics.AddError("Client Error", "Retrieved User's username does not match the provided username");
    return;
  }

  // From here the configured values are replaced by the server's, so whichever of the two
  // identifiers was left out gets filled in and the ID takes the form UUIDValue gives it.
  m.ID = UUIDValue(u.Reduced.Minimal.ID);
  m.Username = fw::types::StringValue(u.Reduced.Minimal.Username);
  m.Name = fw::types::StringValue(u.Reduced.Name);
  m.Email = fw::types::StringValue(u.Reduced.Email);
  // An absent role list ends up as an empty set, not a null one, so expressions over roles work
  // for a user without any.
  std::vector<tf::Value> roles;
  if (u.Roles) {
    for (const vorlasdk::SlimRole& r : *u.Roles) roles.push_back(tf::Value::String(r.Name));
  }
  m.Roles = fw::types::SetValue(tf::Type::String(), std::move(roles));
  m.LoginType = fw::types::StringValue(u.Reduced.LoginType);
  // Only the suspended status counts as true; every other status the server may report reads as
  // false.
  m.Suspended = fw::types::BoolValue(u.Reduced.Status == vorlasdk::kUserStatusSuspended);
  m.AvatarURL = fw::types::StringValue(u.Reduced.Minimal.AvatarURL);
  std::vector<tf::Value> orgs;
  // Each ID is lowered to a plain Terraform value first, which is why the set below is built with
  // the string element type.
  for (const platform::UUID& o : *u.OrganizationIDs) orgs.push_back(UUIDValue(o).ToTerraformValue());
  m.OrganizationIDs = fw::types::SetValue(tf::Type::String(), std::move(orgs));
  // Times are stored as whole seconds since the Unix epoch: 2024-01-02T03:04:05Z becomes
  // 1704164645.
  m.CreatedAt = fw::types::Int64Value(u.Reduced.CreatedAt.Unix());
  m.LastSeenAt = fw::types::Int64Value(u.Reduced.LastSeenAt.Unix());
  m.ThemePreference = fw::types::StringValue(u.Reduced.ThemePreference);
  // The one place that writes state, reached only when the lookup and all checks have succeeded.
  resp->diagnostics.Append(resp->state.Set(m));
}

}  // namespace provider

// The vorlad_group data source: one existing group, found by its ID or by
// its name within an organization, with all its members.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/provider/not_found.h"
#include "internal/provider/provider_data.h"
#include "internal/provider/resources.h"
#include "internal/provider/uuid.h"
#include "platform/base/format.h"
#include "platform/tfframework/configvalidator.h"

namespace provider {

namespace {

// One element of the `members` set. Read fills it from a user entry of the group; both times are
// held as whole Unix seconds.
struct GroupMemberModel {
  UUID ID;
  fw::types::String Username;
  fw::types::String Email;
  fw::types::Int64 CreatedAt;
  fw::types::Int64 LastSeenAt;
  fw::types::String Status;
  fw::types::String LoginType;
  fw::types::String ThemePreference;
  static const fw::FieldTable<GroupMemberModel>& Fields();
};

// Serves as both input and output of Read: the configuration is decoded into it, the gaps are
// filled from the server's group, and the same object is then written as the state.
struct GroupDataSourceModel {
  UUID ID;
  fw::types::String Name;
  UUID OrganizationID;
  fw::types::String DisplayName;
  fw::types::String AvatarURL;
  fw::types::Int32 QuotaAllowance;
  fw::types::String Source;
  std::optional<std::vector<GroupMemberModel>> Members;  // null only in the configuration
  static const fw::FieldTable<GroupDataSourceModel>& Fields();
};

// Looks a group up during Read and keeps nothing between calls: the client and the default
// organization come from data(). ConfigValidators guards the precondition that Read relies on,
// namely that a null ID comes with a name.
class GroupDataSource : public VorladDataSource, public fw::DataSourceWithConfigValidators {
 public:
  void Metadata(const platform::Context& ctx, const fw::MetadataRequest& req, fw::MetadataResponse* resp) override;
  void Schema(const platform::Context& ctx, const fw::SchemaRequest& req, fw::SchemaResponse* resp) override;
  // At least one of id and name.
  std::vector<std::shared_ptr<const fw::ConfigValidator>> ConfigValidators(const platform::Context& ctx) override;
  void Read(const platform::Context& ctx, const fw::DataSourceReadRequest& req,
            fw::DataSourceReadResponse* resp) override;
};

}  // namespace

namespace tf = platform::tfplugin;

// Ties attribute names to struct members for decoding and encoding. The names have to agree with
// those of the nested object in Schema, so an attribute is added or renamed in both places. The
// table is built on the first call and lives until the program ends, which keeps the returned
// reference valid.
const fw::FieldTable<GroupMemberModel>& GroupMemberModel::Fields() {
  static const fw::FieldTable<GroupMemberModel> t{
      {"id", &GroupMemberModel::ID},
      {"username", &GroupMemberModel::Username},
      {"email", &GroupMemberModel::Email},
      {"created_at", &GroupMemberModel::CreatedAt},
      {"last_seen_at", &GroupMemberModel::LastSeenAt},
      {"status", &GroupMemberModel::Status},
      {"login_type", &GroupMemberModel::LoginType},
      {"theme_preference", &GroupMemberModel::ThemePreference},
  };
  return t;
}

// The same kind of table for the top level. `members` maps to an optional vector, whose elements
// are converted through GroupMemberModel's own table.
const fw::FieldTable<GroupDataSourceModel>& GroupDataSourceModel::Fields() {
  static const fw::FieldTable<GroupDataSourceModel> t{
      {"id", &GroupDataSourceModel::ID},
      {"name", &GroupDataSourceModel::Name},
      {"organization_id", &GroupDataSourceModel::OrganizationID},
      {"display_name", &GroupDataSourceModel::DisplayName},
      {"avatar_url", &GroupDataSourceModel::AvatarURL},
      {"quota_allowance", &GroupDataSourceModel::QuotaAllowance},
      {"source", &GroupDataSourceModel::Source},
      {"members", &GroupDataSourceModel::Members},
  };
  return t;
}

// The class sits in an unnamed namespace, so other source files can obtain it only through this
// factory.
std::unique_ptr<fw::DataSource> NewGroupDataSource() { return std::make_unique<GroupDataSource>(); }

void GroupDataSource::Metadata(const platform::Context&, const fw::MetadataRequest& req, fw::MetadataResponse* resp) {
  // The provider's type name is the prefix: "vorlad" gives "vorlad_group".
  resp->type_name = req.provider_type_name + "_group";
}

// `id`, `name` and `organization_id` are both optional and computed, because each may be given as
// a lookup key or filled in by Read. The remaining attributes are computed only, so a
// configuration cannot set them.
void GroupDataSource::Schema(const platform::Context&, const fw::SchemaRequest&, fw::SchemaResponse* resp) {
  // Shorthand for a text attribute that is read-only and has nothing but a description.
  auto computed = [](const char* d) { return fw::StringAttribute{.markdown_description = d, .computed = true}; };
  resp->schema =
      fw::Schema{
          .markdown_description = "An existing group on the Vorla deployment.",
          .attributes = {
              {"id", fw::StringAttribute{.markdown_description = "The ID of the group to retrieve. This field will be "
                                                                 "populated if a name and organization ID is supplied.",
                                         .optional = true,
                                         .computed = true,
                                         .custom_type = UUIDType()}},
              {"name", fw::StringAttribute{.markdown_description = "The name of the group to retrieve. This field will "
                                                                   "be populated if an ID is supplied.",
                                           .optional = true,
                                           .computed = true}},
              {"organization_id",
               fw::StringAttribute{.markdown_description =
                                       "The organization ID that the group belongs to. This field will be populated "
                                       "if an ID is supplied. Defaults to the provider default organization ID.",
                                   .optional = true,
                                   .computed = true,
                                   .custom_type = UUIDType()}},
              {"display_name", fw::StringAttribute{.computed = true}},
              {"avatar_url", fw::StringAttribute{.computed = true}},
              {"quota_allowance",
               fw::Int32Attribute{
                   .markdown_description = "The number of quota credits to allocate to each user in the group.",
                   .computed = true}},
              {"source", computed("The source of the group. Either `oidc` or `user`.")},
              {"members", fw::SetNestedAttribute{.markdown_description = "Members of the group.",
                                                 .computed = true,
                                                 .nested_object =
                                                     {.attributes =
                                                          {
                                                              {"id", fw::StringAttribute{.computed = true,
                                                                                         .custom_type = UUIDType()}},
                                                              {"username", fw::StringAttribute{.computed = true}},
                                                              {"email", fw::StringAttribute{.computed = true}},
                                                              {"created_at", fw::Int64Attribute{.markdown_description = "Unix timestamp of when the member "
                                                                                                                        "was created.",
                                                                                                .computed = true}},
                                                              {"last_seen_at", fw::Int64Attribute{.markdown_description = "Unix timestamp of when the member "
                                                                                                                          "was last seen.",
                                                                                                  .computed = true}},
                                                              {"status", computed("The status of the member. Can be "
                                                                                  "`active`, `dormant` "
                                                                                  "or `suspended`.")},
                                                              {"login_type",
                                                               computed(
                                                                   "The login type of the member. Can be `oidc`, "
                                                                   "`token`, `password`, `github` or `none`.")},
                                                              {"theme_preference", fw::StringAttribute{.computed =
                                                                                                           true}},
                                                          }}}},
          }};
}

// Giving both passes, and Read then goes by the ID. An `organization_id` alone is refused, which
// matters because Read takes a null ID to mean that a name is there and looks it up without a
// further check.
std::vector<std::shared_ptr<const fw::ConfigValidator>> GroupDataSource::ConfigValidators(const platform::Context&) {
  return {fw::configvalidator::AtLeastOneOf({fw::Root("id"), fw::Root("name")})};
}

// Decodes the configuration, settles the organization, fetches the group by one of two keys and
// copies it into the model. Each failure returns before the state is set, so an error never leaves
// a half-filled result.
void GroupDataSource::Read(const platform::Context& ctx, const fw::DataSourceReadRequest& req,
                           fw::DataSourceReadResponse* resp) {
  GroupDataSourceModel m;
  resp->diagnostics.Append(req.config.Get(&m));
  if (resp->diagnostics.HasError()) return;
  const vorlasdk::Client& client = *data()->Client;

  // Done before the lookup because a lookup by name needs an organization. On the ID path the
  // value is only provisional: the group's own organization replaces it below.
  if (m.OrganizationID.IsNull()) m.OrganizationID = UUIDValue(data()->DefaultOrganizationID);

  // A data source has no state to drop: a group that is not there is an
  // error that names it.
  vorlasdk::Group group;
  // The ID is tested first and so wins when both keys are given. A configured name takes no part
  // in this lookup.
  if (!m.ID.IsNull()) {
    platform::Result<vorlasdk::Group> g = client.Group(ctx, m.ID.ValueUUID());
    if (!g) {
      // A missing group gets a message that names the ID asked for, while other failures, such as
      // a refused request, pass on the server's own text.
      if (isNotFound(g.error())) {
        resp->diagnostics.AddError("Client Error",
                                   platform::Sprintf("Group with ID %s not found.", m.ID.ValueUUID().String()));
      } else {
        resp->diagnostics.AddError("Client Error", "Unable to get group by ID, got error: " + g.error().Message());
      }
      return;
    }
    group = std::move(*g);
    // Overwrites what the configuration said with what the group really has: with an ID and `name
    // = "ignored"`, the result shows the group's own name. The organization is likewise the
    // group's and not the default put in above.
    m.Name = fw::types::StringValue(group.Name);
    m.OrganizationID = UUIDValue(group.OrganizationID);
  } else {
    // Names are looked up within one organization, so the key is the pair of organization and
    // name.
    platform::Result<vorlasdk::Group> g = client.GroupByOrgAndName(ctx, m.OrganizationID.ValueUUID(),
                                                                   m.Name.ValueString());
    if (!g) {
      if (isNotFound(g.error())) {
        // Names both halves of the key, since the organization may be the provider's default,
        // which the configuration does not show.
        resp->diagnostics.AddError("Client Error",
                                   platform::Sprintf("Group with name %s not found in organization with ID %s.",
                                                     m.Name.ValueString(), m.OrganizationID.ValueString()));
      } else {
        resp->diagnostics.AddError("Failed to get group by name and org ID", g.error().Message());
      }
      return;
    }
    group = std::move(*g);
    // Only the ID is missing on this path. The name and the organization stay as they were used
    // for the lookup, so the spelling of a configured organization ID is not changed.
    m.ID = UUIDValue(group.ID);
  }
  // From here on both lookups share one path: `group` is filled, and the ID, name and organization
  // of the model are settled.
  m.DisplayName = fw::types::StringValue(group.DisplayName);
  m.AvatarURL = fw::types::StringValue(group.AvatarURL);
  m.QuotaAllowance = fw::types::Int32Value(static_cast<int32_t>(group.QuotaAllowance));
  m.Source = fw::types::StringValue(group.Source);
  // Makes the list present before the loop, so a group without members reads as an empty set and
  // not as null.
  m.Members.emplace();
  for (const vorlasdk::ReducedUser& u : group.Members) {
    // Builds the element in the order in which the struct declares its members, as designated
    // initializers require. Unix() gives whole seconds, so a fraction in the server's time is
    // lost.
    m.Members->push_back(GroupMemberModel{
        .ID = UUIDValue(u.Minimal.ID),
        .Username = fw::types::StringValue(u.Minimal.Username),
        .Email = fw::types::StringValue(u.Email),
        .CreatedAt = fw::types::Int64Value(u.CreatedAt.Unix()),
        .LastSeenAt = fw::types::Int64Value(u.LastSeenAt.Unix()),
        .Status = fw::types::StringValue(u.Status),
        .LoginType = fw::types::StringValue(u.LoginType),
        .ThemePreference = fw::types::StringValue(u.ThemePreference),
    });
  }
  // The only write to the state, reached once every attribute has its value. Problems in
  // converting the model are reported through the same diagnostics.
  resp->diagnostics.Append(resp->state.Set(m));
}

}  // namespace provider

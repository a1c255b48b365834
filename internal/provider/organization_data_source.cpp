// The vorlad_organization data source: one existing organization, chosen by
// its ID, by its name or as the deployment's default, with its members.
#include <memory>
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

// One struct serves both directions: Read fills it from the configuration, where at first only the
// chosen selector is expected to be set, then completes it and writes it out as the state.
struct OrganizationDataSourceModel {
  UUID ID;
  fw::types::Bool IsDefault;
  fw::types::String Name;
  fw::types::Int64 CreatedAt;
  fw::types::Int64 UpdatedAt;
  fw::types::Set Members;  // of UUID text
  static const fw::FieldTable<OrganizationDataSourceModel>& Fields();
};

// The validators and Read depend on each other: Read tests the selectors one after another and
// does not itself report a configuration that sets several.
class OrganizationDataSource : public VorladDataSource, public fw::DataSourceWithConfigValidators {
 public:
  void Metadata(const platform::Context& ctx, const fw::MetadataRequest& req, fw::MetadataResponse* resp) override;
  void Schema(const platform::Context& ctx, const fw::SchemaRequest& req, fw::SchemaResponse* resp) override;
  // Exactly one of id, is_default and name.
  std::vector<std::shared_ptr<const fw::ConfigValidator>> ConfigValidators(const platform::Context& ctx) override;
  void Read(const platform::Context& ctx, const fw::DataSourceReadRequest& req,
            fw::DataSourceReadResponse* resp) override;
};

}  // namespace

namespace tf = platform::tfplugin;

// Ties attribute names to struct members for both config.Get and state.Set. The names must agree
// with those in Schema, so a new attribute needs a member, a row here, a schema entry and an
// assignment in Read. The table is built on the first call and shared afterwards.
const fw::FieldTable<OrganizationDataSourceModel>& OrganizationDataSourceModel::Fields() {
  static const fw::FieldTable<OrganizationDataSourceModel> t{
      {"id", &OrganizationDataSourceModel::ID},
      {"is_default", &OrganizationDataSourceModel::IsDefault},
      {"name", &OrganizationDataSourceModel::Name},
      {"created_at", &OrganizationDataSourceModel::CreatedAt},
      {"updated_at", &OrganizationDataSourceModel::UpdatedAt},
      {"members", &OrganizationDataSourceModel::Members},
  };
  return t;
}

std::unique_ptr<fw::DataSource> NewOrganizationDataSource() { return std::make_unique<OrganizationDataSource>(); }

void OrganizationDataSource::Metadata(const platform::Context&, const fw::MetadataRequest& req,
                                      fw::MetadataResponse* resp) {
  // The prefix comes from the provider: "vorlad" gives "vorlad_organization".
  resp->type_name = req.provider_type_name + "_organization";
}

// The three selectors are both optional and computed, because the user sets one and Read fills in
// the others; timestamps and members are computed only. That the selectors exclude each other is
// not expressed here but in ConfigValidators.
void OrganizationDataSource::Schema(const platform::Context&, const fw::SchemaRequest&, fw::SchemaResponse* resp) {
  resp->schema = fw::Schema{
      .markdown_description =
          "An existing organization on the Vorla deployment.\n\n"
          "~> **Warning**\n"
          "This data source is only compatible with Vorla version "
          "[2.13.0](https://github.com/vorla/vorla/releases/tag/v2.13.0) and later.",
      .attributes = {
          {"id", fw::StringAttribute{.markdown_description =
                                         "The ID of the organization to retrieve. This field will be populated if "
                                         "the organization is found by name, or if the default organization is "
                                         "requested.",
                                     .optional = true,
                                     .computed = true,
                                     .custom_type = UUIDType()}},
          {"is_default",
           fw::BoolAttribute{.markdown_description = "Whether the organization is the default organization of the "
                                                     "deployment. This field will be populated if the organization is "
                                                     "found by ID or name.",
                             .optional = true,
                             .computed = true}},
          {"name", fw::StringAttribute{.markdown_description =
                                           "The name of the organization to retrieve. This field will be populated "
                                           "if the organization is found by ID, or if the default organization is "
                                           "requested.",
                                       .optional = true,
                                       .computed = true}},
          {"created_at", fw::Int64Attribute{.markdown_description = "Unix timestamp when the organization was created.",
                                            .computed = true}},
          {"updated_at",
           fw::Int64Attribute{.markdown_description = "Unix timestamp when the organization was last updated.",
                              .computed = true}},
          {"members", fw::SetAttribute{.markdown_description = "Members of the organization, by ID",
                                       .computed = true,
                                       .element_type = tf::Type::String(),
                                       .element_custom_type = UUIDType()}},
      }};
}

std::vector<std::shared_ptr<const fw::ConfigValidator>> OrganizationDataSource::ConfigValidators(
    const platform::Context&) {
  // Without this rule a configuration with both id and name would be looked up by id alone, and
  // the name would be overwritten by the server's without any message.
  return {fw::configvalidator::ExactlyOneOf({fw::Root("id"), fw::Root("is_default"), fw::Root("name")})};
}

// Takes the selector from the configuration, fetches the organization, checks that the answer is
// the one asked for, then fetches the members and sets the state once at the end. Each failure
// adds a diagnostic and returns before that, so a half-filled model is never stored.
void OrganizationDataSource::Read(const platform::Context& ctx, const fw::DataSourceReadRequest& req,
                                  fw::DataSourceReadResponse* resp) {
  OrganizationDataSourceModel m;
  resp->diagnostics.Append(req.config.Get(&m));
  if (resp->diagnostics.HasError()) return;
  const vorlasdk::Client& client = *data()->Client;

  // A data source has no state to drop: an organization that is not there
  // is an error that names it.
  platform::Result<vorlasdk::Organization> org = vorlasdk::Organization{};
  // The ID is tested first, then the default flag, and the name is what remains. All three
  // branches leave their result in org, so the code after them need not know which selector was
  // used.
  if (!m.ID.IsNull()) {
    org = client.Organization(ctx, m.ID.ValueUUID());
    if (!org) {
      // A missing organization gets a short message naming the ID; other failures, such as a
      // refused request, keep the server's own error text.
      if (isNotFound(org.error())) {
        resp->diagnostics.AddError("Client Error",
                                   platform::Sprintf("Organization with ID %s not found.", m.ID.ValueString()));
      } else {
        resp->diagnostics.AddError("Client Error",
                                   "Unable to get organization by ID, got error: " + org.error().Message());
      }
      return;
    }
    // Compared as UUID values and not as text, so an ID configured in capitals still matches the
    // server's answer.
    if (org->Minimal.ID != m.ID.ValueUUID()) {
      resp->diagnostics.AddError("Client Error", platform::Sprintf("Organization ID %s does not match requested ID %s",
                                                                   org->Minimal.ID.String(), m.ID.String()));
      return;
    }
  } else if (m.IsDefault.ValueBool()) {
    // The default organization is looked up by the fixed name "default". The name alone proves
    // nothing, which is why the flag in the answer is checked below.
    org = client.OrganizationByName(ctx, "default");
    if (!org) {
      if (isNotFound(org.error())) {
        resp->diagnostics.AddError("Client Error", "Default organization not found.");
      } else {
        resp->diagnostics.AddError("Client Error",
                                   "Unable to get default organization, got error: " + org.error().Message());
      }
      return;
    }
    // An organization that is merely called "default" is refused here; otherwise the state would
    // show is_default as false where the user asked for true.
    if (!org->IsDefault) {
      resp->diagnostics.AddError("Client Error", "Found organization was not the default organization");
      return;
    }
  } else {
    org = client.OrganizationByName(ctx, m.Name.ValueString());
    if (!org) {
      if (isNotFound(org.error())) {
        resp->diagnostics.AddError("Client Error",
                                   platform::Sprintf("Organization with name %s not found.", m.Name.ToString()));
      } else {
        resp->diagnostics.AddError("Client Error",
                                   "Unable to get organization by name, got error: " + org.error().Message());
      }
      return;
    }
    // An exact comparison, letter case included: if "Acme" was requested and the server answers
    // with "acme", the read fails. The server's name is copied into the model below, so letting it
    // pass would change a value the user configured.
    if (org->Minimal.Name != m.Name.ValueString()) {
      resp->diagnostics.AddError(
          "Client Error", platform::Sprintf("Organization name %s does not match requested name %s", org->Minimal.Name,
                                            m.Name.ToString()));
      return;
    }
  }
  // Every field is taken from the answer, whichever selector was given. The checks above ensure
  // that the chosen selector keeps its value, while the other two are filled in for the first
  // time.
  m.ID = UUIDValue(org->Minimal.ID);
  m.Name = fw::types::StringValue(org->Minimal.Name);
  m.IsDefault = fw::types::BoolValue(org->IsDefault);
  m.CreatedAt = fw::types::Int64Value(org->CreatedAt.Unix());
  m.UpdatedAt = fw::types::Int64Value(org->UpdatedAt.Unix());

  // A second request, made with the ID from the answer so that it works the same for a lookup by
  // name or default. If it fails, the organization already fetched is not stored without its
  // members.
  platform::Result<std::vector<vorlasdk::OrganizationMemberWithUserData>> members = client.OrganizationMembers(
      ctx, org->Minimal.ID);
  if (!members) {
    resp->diagnostics.AddError("Client Error",
                               "Unable to get organization members, got error: " + members.error().Message());
    return;
  }
  std::vector<tf::Value> ids;
  // Only the user ID of each member is kept. Going through UUIDValue gives the elements the same
  // form as the id attribute.
  for (const auto& mem : *members) ids.push_back(UUIDValue(mem.OrganizationMember.UserID).ToTerraformValue());
  // The element type must be the one Schema declares for members. As this is a set, the order in
  // which the server lists members does not matter, and no members gives an empty set.
  m.Members = fw::types::SetValue(tf::Type::String(), std::move(ids));
  // Setting the state can itself fail, for instance when the model and the schema disagree, so its
  // diagnostics are passed on too.
  resp->diagnostics.Append(resp->state.Set(m));
}

}  // namespace provider

/*
 * Turns the provider block and two environment variables into one API client plus a default
 * organization ID, and lists the factories for resources and data sources. Schema declares the
 * attributes, Fields ties the same names to the model's members, and Configure reads the block
 * into that model. Configure runs in a fixed order: URL, token, client, then the organization
 * lookup, which needs the finished client. It returns at the first error and leaves the provider
 * data unset. On success, resources and data sources receive the same shared object.
 */
#include "internal/provider/provider.h"

#include <cstdlib>

#include "internal/provider/logging.h"
#include "internal/provider/resources.h"
#include "marl/logger.h"
#include "platform/base/format.h"
#include "platform/http/client.h"
#include "platform/http/url.h"

namespace provider {

namespace fw = platform::tfframework;

// The keys here have to match the attribute names in Schema, so renaming an attribute means
// changing both places.
const fw::FieldTable<VorladProviderModel>& VorladProviderModel::Fields() {
  static const fw::FieldTable<VorladProviderModel> t{
      {"url", &VorladProviderModel::URL},
      {"token", &VorladProviderModel::Token},
      {"default_organization_id", &VorladProviderModel::DefaultOrganizationID},
  };
  return t;
}

void VorladProvider::Metadata(const platform::Context&, fw::ProviderMetadataResponse* resp) {
  resp->type_name = "vorlad";
  resp->version = version;
}

void VorladProvider::Schema(const platform::Context&, const fw::SchemaRequest&, fw::SchemaResponse* resp) {
  resp->schema = fw::Schema{
      .markdown_description =
          "\nThe vorlad provider can be used to manage resources on a Vorla deployment. The "
          "provider exposes resources and data sources for users, groups, templates, and "
          "workspace proxies.\n",
      .attributes = {
          {"url", fw::StringAttribute{.markdown_description = "URL to the Vorla deployment. Defaults to `$VORLA_URL`.",
                                      .optional = true}},
          {"token", fw::StringAttribute{.markdown_description =
                                            "API token for communicating with the deployment. Most resource types "
                                            "require elevated permissions. Defaults to `$VORLA_SESSION_TOKEN`.",
                                        .optional = true,
                                        .sensitive = true}},
          {"default_organization_id",
           fw::StringAttribute{.markdown_description = "Default organization ID to use when creating resources. "
                                                       "Defaults to the first organization the token has access to.",
                               .optional = true,
                               .custom_type = UUIDType()}},
      }};
}

std::optional<std::string> LookupEnv(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  // Copied into a string because a later setenv or unsetenv may invalidate the pointer getenv
  // returned.
  return std::string(v);
}

void VorladProvider::Configure(const platform::Context& ctx, const fw::ProviderConfigureRequest& req,
                               fw::ProviderConfigureResponse* resp) {
  VorladProviderModel data;
  resp->diagnostics.Append(req.config.Get(&data));
  // A default_organization_id that is not a UUID, such as "x", ends here, before any request is
  // sent.
  if (resp->diagnostics.HasError()) return;

  // Only the text decides: null, unknown and "" all fall back to the
  // environment, and a variable set to "" is taken as it is.
  std::string url = data.URL.ValueString();
  if (url.empty()) {
    std::optional<std::string> env = LookupEnv("VORLA_URL");
    if (!env) {
      resp->diagnostics.AddError("url", "url or $VORLA_URL is required");
      return;
    }
    url = *env;
  }
  std::string token = data.Token.ValueString();
  if (token.empty()) {
    std::optional<std::string> env = LookupEnv("VORLA_SESSION_TOKEN");
    if (!env) {
      resp->diagnostics.AddError("token", "token or $VORLA_SESSION_TOKEN is required");
      return;
    }
    token = *env;
  }

  if (!url.starts_with("http://") && !url.starts_with("https://")) {
    const char* scheme = url.starts_with("localhost") ? "http" : "https";
    url = platform::Sprintf("%s://%s", scheme, url);
  }
  platform::Result<platform::http::URL> parsed = platform::http::URL::Parse(url);
  if (!parsed) {
    resp->diagnostics.AddError("url", "url is not a valid URL: " + parsed.error().Message());
    return;
  }
  // Without a host the requests, token and all, would go wherever the
  // resolver takes an empty name.
  if (parsed->host.empty()) {
    resp->diagnostics.AddError("url", platform::Sprintf("url is not a valid URL: %q has no host", parsed->Redacted()));
    return;
  }

  // The URL is moved out of parsed here, so parsed must not be read after this line.
  auto client = std::make_shared<vorlasdk::Client>(std::move(*parsed), std::make_shared<platform::http::Client>());
  client->SetLogger(marl::Make(std::make_shared<tfmarl>()).Leveled(marl::LevelDebug));
  // Has to come before the lookup below, which already sends a request with this token.
  client->SetSessionToken(token);

  // Only null starts the lookup. An unknown value skips it and ends up as the nil UUID in the
  // provider data.
  if (data.DefaultOrganizationID.IsNull()) {
    platform::Result<vorlasdk::User> me = client->User(ctx, "me");
    if (!me) {
      resp->diagnostics.AddError("default_organization_id",
                                 "failed to get default organization ID: " + me.error().Message());
      return;
    }
    // The list can be absent as well as empty, and both must be ruled out before front(), which is
    // undefined on an empty vector.
    if (!me->OrganizationIDs || me->OrganizationIDs->empty()) {
      resp->diagnostics.AddError("Client Error", "User is not associated with any organizations");
      return;
    }
    data.DefaultOrganizationID = UUIDValue(me->OrganizationIDs->front());
  }

  // The const in the element type matters: configureProviderData casts the std::any back to
  // exactly std::shared_ptr<const VorladProviderData>, and a pointer to the non-const type would
  // not match.
  auto providerData = std::make_shared<const VorladProviderData>(
      VorladProviderData{client, data.DefaultOrganizationID.ValueUUID()});
  resp->resource_data = providerData;
  resp->data_source_data = providerData;
}

// MetadataListsAndConfigureStep compares the type names in this order, so a new or moved entry
// needs the same change there.
std::vector<fw::ResourceFactory> VorladProvider::Resources(const platform::Context&) {
  return {
      NewUserResource,
      NewGroupResource,
      NewTemplateResource,
      NewWorkspaceProxyResource,
      NewOrganizationResource,
      NewProvisionerKeyResource,
      NewOrganizationSyncSettingsResource,
  };
}

std::vector<fw::DataSourceFactory> VorladProvider::DataSources(const platform::Context&) {
  return {
      NewGroupDataSource,
      NewUserDataSource,
      NewOrganizationDataSource,
      NewTemplateDataSource,
  };
}

// The lambda keeps its own copy of the version, so the factory stays valid after New returns and
// can be called repeatedly.
fw::ProviderFactory New(std::string version) {
  return [version] { return std::make_unique<VorladProvider>(version); };
}

}  // namespace provider

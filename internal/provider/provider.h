// The vorlad provider: its schema, its configuration step (which makes the
// provider data) and the lists of its resources and data sources.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/provider/provider_data.h"
#include "internal/provider/uuid.h"
#include "platform/tfframework/provider.h"

namespace provider {

// The provider's source address and the version it reports.
inline constexpr const char kRegistryAddress[] = "registry.terraform.io/vorla/vorlad";
inline constexpr const char kVersion[] = "0.0.10";

struct VorladProviderModel {
  platform::tfframework::types::String URL;
  platform::tfframework::types::String Token;
  UUID DefaultOrganizationID;
  static const platform::tfframework::FieldTable<VorladProviderModel>& Fields();
};

class VorladProvider : public platform::tfframework::Provider {
 public:
  explicit VorladProvider(std::string version) : version(std::move(version)) {}

  void Metadata(const platform::Context& ctx, platform::tfframework::ProviderMetadataResponse* resp) override;
  void Schema(const platform::Context& ctx, const platform::tfframework::SchemaRequest& req,
              platform::tfframework::SchemaResponse* resp) override;
  void Configure(const platform::Context& ctx, const platform::tfframework::ProviderConfigureRequest& req,
                 platform::tfframework::ProviderConfigureResponse* resp) override;
  std::vector<platform::tfframework::ResourceFactory> Resources(const platform::Context& ctx) override;
  std::vector<platform::tfframework::DataSourceFactory> DataSources(const platform::Context& ctx) override;
  // The provider defines no functions.
  std::vector<std::string> Functions(const platform::Context&) { return {}; }

 private:
  std::string version;
};

// A factory that makes a new VorladProvider carrying `version` on each call.
platform::tfframework::ProviderFactory New(std::string version);

// What the environment holds for `name`: unset is nullopt, set to the
// empty text is "".
std::optional<std::string> LookupEnv(const char* name);

}  // namespace provider

// The provider interface, and serving a provider to Terraform.
//
//   int main() {
//     Error err = tfframework::Serve([] { return std::make_unique<MyProvider>("1.0"); },
//                                    {.address = "registry.terraform.io/vorla/vorlad"});
//   }
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/tfframework/datasource.h"
#include "platform/tfframework/resource.h"
#include "platform/tfplugin/provider_server.h"
#include "platform/tfplugin/serve.h"

namespace platform::tfframework {

struct ProviderMetadataResponse {
  std::string type_name;  // "vorlad"
  std::string version;
};

struct ProviderConfigureRequest {
  std::string terraform_version;
  Config config;
};
struct ProviderConfigureResponse {
  // Handed to every resource and data source through their Configure.
  std::any resource_data;
  std::any data_source_data;
  Diagnostics diagnostics;
};

using ResourceFactory = std::function<std::unique_ptr<Resource>()>;
using DataSourceFactory = std::function<std::unique_ptr<DataSource>()>;

class Provider {
 public:
  virtual ~Provider() = default;
  // Once per process: the type name prefixes every resource's.
  virtual void Metadata(const Context& ctx, ProviderMetadataResponse* resp) = 0;
  // The provider block's schema.
  virtual void Schema(const Context& ctx, const SchemaRequest& req, SchemaResponse* resp) = 0;
  // Once per process before resources need the remote system; the
  // configuration may hold unknown values during plan.
  virtual void Configure(const Context& ctx, const ProviderConfigureRequest& req, ProviderConfigureResponse* resp) = 0;
  // Once per process; each factory makes a new, unconfigured instance (one
  // per call).
  virtual std::vector<ResourceFactory> Resources(const Context& ctx) = 0;
  virtual std::vector<DataSourceFactory> DataSources(const Context& ctx) = 0;
};

class ProviderWithConfigValidators {
 public:
  virtual ~ProviderWithConfigValidators() = default;
  virtual std::vector<std::shared_ptr<const ConfigValidator>> ConfigValidators(const Context& ctx) = 0;
};

using ProviderFactory = std::function<std::unique_ptr<Provider>()>;

// The plugin-protocol server of a provider: what Serve runs, and what tests
// call directly.
std::unique_ptr<tfplugin::ProviderServer> NewProviderServer(std::unique_ptr<Provider> provider);

// Serves the provider made by `factory` to Terraform (see tfplugin::Serve).
Error Serve(const ProviderFactory& factory, const tfplugin::ServeOpts& opts);

}  // namespace platform::tfframework

// The tfplugin6 Provider service over a ProviderServer: decodes each request
// with the schema of its type, runs the call on a context that StopProvider
// cancels, and encodes the answer. Internal to the plugin server.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/base/context.h"
#include "platform/tfplugin/log.h"
#include "platform/tfplugin/provider_server.h"
#include "platform/tfplugin/tfplugin6.grpc.pb.h"

namespace platform::tfplugin {

class GrpcProvider final : public tfplugin6::Provider::Service {
 public:
  GrpcProvider(std::unique_ptr<ProviderServer> provider, std::shared_ptr<LogSink> sink, std::string module,
               std::string address);
  ~GrpcProvider() override;

  using S = grpc::Status;
  using C = grpc::ServerContext;
  S GetMetadata(C*, const tfplugin6::Metadata::Request*, tfplugin6::Metadata::Response*) override;
  S GetProviderSchema(C*, const tfplugin6::GetProviderSchema::Request*,
                      tfplugin6::GetProviderSchema::Response*) override;
  S ValidateProviderConfig(C*, const tfplugin6::ValidateProviderConfig::Request*,
                           tfplugin6::ValidateProviderConfig::Response*) override;
  S ValidateResourceConfig(C*, const tfplugin6::ValidateResourceConfig::Request*,
                           tfplugin6::ValidateResourceConfig::Response*) override;
  S ValidateDataResourceConfig(C*, const tfplugin6::ValidateDataResourceConfig::Request*,
                               tfplugin6::ValidateDataResourceConfig::Response*) override;
  S UpgradeResourceState(C*, const tfplugin6::UpgradeResourceState::Request*,
                         tfplugin6::UpgradeResourceState::Response*) override;
  S ConfigureProvider(C*, const tfplugin6::ConfigureProvider::Request*,
                      tfplugin6::ConfigureProvider::Response*) override;
  S ReadResource(C*, const tfplugin6::ReadResource::Request*, tfplugin6::ReadResource::Response*) override;
  S PlanResourceChange(C*, const tfplugin6::PlanResourceChange::Request*,
                       tfplugin6::PlanResourceChange::Response*) override;
  S ApplyResourceChange(C*, const tfplugin6::ApplyResourceChange::Request*,
                        tfplugin6::ApplyResourceChange::Response*) override;
  S ImportResourceState(C*, const tfplugin6::ImportResourceState::Request*,
                        tfplugin6::ImportResourceState::Response*) override;
  S ReadDataSource(C*, const tfplugin6::ReadDataSource::Request*, tfplugin6::ReadDataSource::Response*) override;
  S StopProvider(C*, const tfplugin6::StopProvider::Request*, tfplugin6::StopProvider::Response*) override;

  // Ends the context of every running call and of every later one: the
  // server is going away. Unlike StopProvider, there is no coming back.
  void Close();

  // Gathers the schemas and their types now, which the first call would do
  // otherwise (and a call waiting for them meanwhile waits until they are
  // there). Safe from any thread.
  void Prepare();

 private:
  struct Types {
    GetProviderSchemaResponse schema;  // the provider's first answer, served from then on
    Type provider;
    Type provider_meta;
    std::map<std::string, Type> resources;
    std::map<std::string, Type> data_sources;
  };

  // The context of one call: cancelled by StopProvider, logging under the
  // provider's module with the call's fields.
  Context CallContext(std::string_view rpc, LogFields fields);
  const Types& SchemaTypes(const Context& ctx);
  const Type* ResourceType(const Context& ctx, const std::string& name, Diagnostics* diags);
  const Type* DataSourceType(const Context& ctx, const std::string& name, Diagnostics* diags);

  const std::unique_ptr<ProviderServer> provider_;
  const std::shared_ptr<LogSink> sink_;
  const std::string module_;
  const std::string address_;

  std::once_flag types_once_;
  Types types_;

  std::mutex stop_mu_;
  Context stop_ctx_;        // guarded by stop_mu_
  CancelFunc stop_cancel_;  // guarded by stop_mu_
  bool closed_ = false;     // guarded by stop_mu_
};

}  // namespace platform::tfplugin

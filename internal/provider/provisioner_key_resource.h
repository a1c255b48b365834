// The vorlad_provisioner_key resource: a provisioner key of an organization.
// Its secret is handed out once, by the create call, and kept in the state;
// every change replaces the key.
#pragma once

#include <memory>

#include "internal/provider/provider.h"
#include "internal/provider/uuid.h"
#include "platform/tfframework/resource.h"

namespace provider {

struct ProvisionerKeyResourceModel {
  UUID OrganizationID;
  platform::tfframework::types::String Name;
  platform::tfframework::types::Map Tags;  // of text
  platform::tfframework::types::String Key;
  static const platform::tfframework::FieldTable<ProvisionerKeyResourceModel>& Fields();
};

class ProvisionerKeyResource : public platform::tfframework::Resource,
                               public platform::tfframework::ResourceWithConfigure {
 public:
  void Metadata(const platform::Context& ctx, const platform::tfframework::MetadataRequest& req,
                platform::tfframework::MetadataResponse* resp) override;
  void Schema(const platform::Context& ctx, const platform::tfframework::SchemaRequest& req,
              platform::tfframework::SchemaResponse* resp) override;
  void Configure(const platform::Context& ctx, const platform::tfframework::ConfigureRequest& req,
                 platform::tfframework::ConfigureResponse* resp) override;
  void Create(const platform::Context& ctx, const platform::tfframework::CreateRequest& req,
              platform::tfframework::CreateResponse* resp) override;
  // The state as it is: the server is not asked.
  void Read(const platform::Context& ctx, const platform::tfframework::ReadRequest& req,
            platform::tfframework::ReadResponse* resp) override;
  // Always an error: every change replaces the key.
  void Update(const platform::Context& ctx, const platform::tfframework::UpdateRequest& req,
              platform::tfframework::UpdateResponse* resp) override;
  void Delete(const platform::Context& ctx, const platform::tfframework::DeleteRequest& req,
              platform::tfframework::DeleteResponse* resp) override;

 private:
  std::shared_ptr<const VorladProviderData> data;
};

std::unique_ptr<platform::tfframework::Resource> NewProvisionerKeyResource();

}  // namespace provider

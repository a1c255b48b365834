// The vorlad_workspace_proxy resource: a workspace proxy registered on the
// server, with the session token it was issued when it was created.
#pragma once

#include <memory>

#include "internal/provider/provider.h"
#include "internal/provider/uuid.h"
#include "platform/tfframework/resource.h"

namespace provider {

struct WorkspaceProxyResourceModel {
  UUID ID;
  platform::tfframework::types::String Name;
  platform::tfframework::types::String DisplayName;
  platform::tfframework::types::String Icon;
  platform::tfframework::types::String SessionToken;
  static const platform::tfframework::FieldTable<WorkspaceProxyResourceModel>& Fields();
};

class WorkspaceProxyResource : public platform::tfframework::Resource,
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
  void Read(const platform::Context& ctx, const platform::tfframework::ReadRequest& req,
            platform::tfframework::ReadResponse* resp) override;
  void Update(const platform::Context& ctx, const platform::tfframework::UpdateRequest& req,
              platform::tfframework::UpdateResponse* resp) override;
  void Delete(const platform::Context& ctx, const platform::tfframework::DeleteRequest& req,
              platform::tfframework::DeleteResponse* resp) override;

 private:
  std::shared_ptr<const VorladProviderData> data;
};

std::unique_ptr<platform::tfframework::Resource> NewWorkspaceProxyResource();

}  // namespace provider

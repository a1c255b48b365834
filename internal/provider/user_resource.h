// The vorlad_user resource: one user account of the server, with its login
// name, display name, e-mail address, site roles, login type, optional
// password and suspension.
#pragma once

#include <memory>

#include "internal/provider/provider.h"
#include "internal/provider/uuid.h"
#include "platform/tfframework/resource.h"

namespace provider {

struct UserResourceModel {
  UUID ID;
  platform::tfframework::types::String Username;
  platform::tfframework::types::String Name;
  platform::tfframework::types::String Email;
  platform::tfframework::types::Set Roles;  // of text
  platform::tfframework::types::String LoginType;
  platform::tfframework::types::String Password;
  platform::tfframework::types::Bool Suspended;
  static const platform::tfframework::FieldTable<UserResourceModel>& Fields();
};

class UserResource : public platform::tfframework::Resource,
                     public platform::tfframework::ResourceWithConfigure,
                     public platform::tfframework::ResourceWithImportState,
                     public platform::tfframework::ResourceWithModifyPlan {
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
  void ImportState(const platform::Context& ctx, const platform::tfframework::ImportStateRequest& req,
                   platform::tfframework::ImportStateResponse* resp) override;
  // Refuses a change of the e-mail address, which the server offers no call
  // to make.
  void ModifyPlan(const platform::Context& ctx, const platform::tfframework::ModifyPlanRequest& req,
                  platform::tfframework::ModifyPlanResponse* resp) override;

 private:
  std::shared_ptr<const VorladProviderData> data;
};

std::unique_ptr<platform::tfframework::Resource> NewUserResource();

}  // namespace provider

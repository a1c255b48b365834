// The vorlad_group resource: one user group of an organization, with its
// name, display name, avatar, quota allowance and, when configured, its
// members.
#pragma once

#include <memory>

#include "internal/provider/provider.h"
#include "internal/provider/uuid.h"
#include "platform/tfframework/resource.h"

namespace provider {

struct GroupResourceModel {
  UUID ID;
  platform::tfframework::types::String Name;
  platform::tfframework::types::String DisplayName;
  platform::tfframework::types::String AvatarURL;
  platform::tfframework::types::Int32 QuotaAllowance;
  UUID OrganizationID;
  platform::tfframework::types::Set Members;  // of UUID text; null: unmanaged
  static const platform::tfframework::FieldTable<GroupResourceModel>& Fields();
};

class GroupResource : public platform::tfframework::Resource,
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
  // A UUID, or "<organization-name>/<group-name>".
  void ImportState(const platform::Context& ctx, const platform::tfframework::ImportStateRequest& req,
                   platform::tfframework::ImportStateResponse* resp) override;
  // An unconfigured display name is the server's to choose: unknown on
  // create, the prior value afterwards, so a server that fills one in never
  // makes the result differ from the plan.
  void ModifyPlan(const platform::Context& ctx, const platform::tfframework::ModifyPlanRequest& req,
                  platform::tfframework::ModifyPlanResponse* resp) override;

 private:
  std::shared_ptr<const VorladProviderData> data;
};

std::unique_ptr<platform::tfframework::Resource> NewGroupResource();

}  // namespace provider

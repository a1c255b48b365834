// The vorlad_group resource: one user group of an organization, with its
// name, display name, avatar, quota allowance and, when configured, its
// members.
#pragma once

#include <memory>

#include "internal/provider/base.h"
#include "internal/provider/uuid.h"

namespace provider {

struct GroupResourceModel {
  UUID ID;
  fw::types::String Name;
  fw::types::String DisplayName;
  fw::types::String AvatarURL;
  fw::types::Int32 QuotaAllowance;
  UUID OrganizationID;
  fw::types::Set Members;  // of UUID text; null: unmanaged
  static const fw::FieldTable<GroupResourceModel>& Fields();
};

class GroupResource : public VorladResource,
                      public fw::ResourceWithImportState,
                      public fw::ResourceWithModifyPlan {
 public:
  void Metadata(const platform::Context& ctx, const fw::MetadataRequest& req,
                fw::MetadataResponse* resp) override;
  void Schema(const platform::Context& ctx, const fw::SchemaRequest& req,
              fw::SchemaResponse* resp) override;
  void Create(const platform::Context& ctx, const fw::CreateRequest& req,
              fw::CreateResponse* resp) override;
  void Read(const platform::Context& ctx, const fw::ReadRequest& req,
            fw::ReadResponse* resp) override;
  void Update(const platform::Context& ctx, const fw::UpdateRequest& req,
              fw::UpdateResponse* resp) override;
  void Delete(const platform::Context& ctx, const fw::DeleteRequest& req,
              fw::DeleteResponse* resp) override;
  // A UUID, or "<organization-name>/<group-name>".
  void ImportState(const platform::Context& ctx, const fw::ImportStateRequest& req,
                   fw::ImportStateResponse* resp) override;
  // An unconfigured display name is the server's to choose: unknown on
  // create, the prior value afterwards, so a server that fills one in never
  // makes the result differ from the plan.
  void ModifyPlan(const platform::Context& ctx, const fw::ModifyPlanRequest& req,
                  fw::ModifyPlanResponse* resp) override;
};

std::unique_ptr<fw::Resource> NewGroupResource();

}  // namespace provider

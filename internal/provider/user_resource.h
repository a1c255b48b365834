// The vorlad_user resource: one user account of the server, with its login
// name, display name, e-mail address, site roles, login type, optional
// password and suspension.
#pragma once

#include <memory>

#include "internal/provider/base.h"
#include "internal/provider/uuid.h"

namespace provider {

struct UserResourceModel {
  UUID ID;
  fw::types::String Username;
  fw::types::String Name;
  fw::types::String Email;
  fw::types::Set Roles;  // of text
  fw::types::String LoginType;
  fw::types::String Password;
  fw::types::Bool Suspended;
  static const fw::FieldTable<UserResourceModel>& Fields();
};

class UserResource : public VorladResource,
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
  void ImportState(const platform::Context& ctx, const fw::ImportStateRequest& req,
                   fw::ImportStateResponse* resp) override;
  // Refuses a change of the e-mail address, which the server offers no call
  // to make.
  void ModifyPlan(const platform::Context& ctx, const fw::ModifyPlanRequest& req,
                  fw::ModifyPlanResponse* resp) override;
};

std::unique_ptr<fw::Resource> NewUserResource();

}  // namespace provider

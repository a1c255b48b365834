// The vorlad_organization resource: one organization, with its group sync
// and role sync settings and its own entries in the deployment's
// organization sync mapping.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "internal/provider/provider.h"
#include "internal/provider/uuid.h"
#include "platform/tfframework/resource.h"

namespace provider {

struct OrganizationResourceModel {
  UUID ID;
  platform::tfframework::types::String Name;
  platform::tfframework::types::String DisplayName;
  platform::tfframework::types::String Description;
  platform::tfframework::types::String Icon;
  platform::tfframework::types::Set OrgSyncIdpGroups;  // of text
  platform::tfframework::types::Object GroupSync;      // groupSyncObjectTypes
  platform::tfframework::types::Object RoleSync;       // roleSyncObjectTypes
  static const platform::tfframework::FieldTable<OrganizationResourceModel>& Fields();
};

struct GroupSyncModel {
  platform::tfframework::types::String Field;
  platform::tfframework::types::String RegexFilter;
  platform::tfframework::types::Bool AutoCreateMissing;
  platform::tfframework::types::Map Mapping;  // claim value -> list of UUID
  static const platform::tfframework::FieldTable<GroupSyncModel>& Fields();
  platform::tfframework::types::Object ValueObject() const;
};

struct RoleSyncModel {
  platform::tfframework::types::String Field;
  platform::tfframework::types::Map Mapping;  // claim value -> list of role names
  static const platform::tfframework::FieldTable<RoleSyncModel>& Fields();
  platform::tfframework::types::Object ValueObject() const;
};

class OrganizationResource : public platform::tfframework::Resource,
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
  // Refuses a configured empty display name, which the update cannot send.
  void ModifyPlan(const platform::Context& ctx, const platform::tfframework::ModifyPlanRequest& req,
                  platform::tfframework::ModifyPlanResponse* resp) override;
  // The import ID is the organization's name.
  void ImportState(const platform::Context& ctx, const platform::tfframework::ImportStateRequest& req,
                   platform::tfframework::ImportStateResponse* resp) override;

 private:
  platform::tfframework::Diagnostics patchGroupSync(const platform::Context& ctx, const platform::UUID& org,
                                                    const platform::tfframework::types::Object& obj) const;
  platform::tfframework::Diagnostics patchRoleSync(const platform::Context& ctx, const platform::UUID& org,
                                                   const platform::tfframework::types::Object& obj) const;
  // Adds the planned claims that are not current and removes the current
  // ones that are not planned, all with this organization as target.
  platform::tfframework::Diagnostics patchOrgSyncMapping(const platform::Context& ctx, const platform::UUID& org,
                                                         const std::vector<std::string>& current,
                                                         const std::vector<std::string>& planned) const;
  std::shared_ptr<const VorladProviderData> data;
};

std::unique_ptr<platform::tfframework::Resource> NewOrganizationResource();

}  // namespace provider

// The vorlad_organization resource: one organization, with its group sync
// and role sync settings and its own entries in the deployment's
// organization sync mapping.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "internal/provider/base.h"
#include "internal/provider/uuid.h"

namespace provider {

struct OrganizationResourceModel {
  UUID ID;
  fw::types::String Name;
  fw::types::String DisplayName;
  fw::types::String Description;
  fw::types::String Icon;
  fw::types::Set OrgSyncIdpGroups;  // of text
  fw::types::Object GroupSync;      // groupSyncObjectTypes
  fw::types::Object RoleSync;       // roleSyncObjectTypes
  static const fw::FieldTable<OrganizationResourceModel>& Fields();
};

struct GroupSyncModel {
  fw::types::String Field;
  fw::types::String RegexFilter;
  fw::types::Bool AutoCreateMissing;
  fw::types::Map Mapping;  // claim value -> list of UUID
  static const fw::FieldTable<GroupSyncModel>& Fields();
  fw::types::Object ValueObject() const;
};

struct RoleSyncModel {
  fw::types::String Field;
  fw::types::Map Mapping;  // claim value -> list of role names
  static const fw::FieldTable<RoleSyncModel>& Fields();
  fw::types::Object ValueObject() const;
};

class OrganizationResource : public VorladResource,
                             public fw::ResourceWithImportState,
                             public fw::ResourceWithModifyPlan {
 public:
  OrganizationResource() : VorladResource(kProviderDataConfigureSummary) {}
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
  // Refuses a configured empty display name, which the update cannot send.
  void ModifyPlan(const platform::Context& ctx, const fw::ModifyPlanRequest& req,
                  fw::ModifyPlanResponse* resp) override;
  // The import ID is the organization's name.
  void ImportState(const platform::Context& ctx, const fw::ImportStateRequest& req,
                   fw::ImportStateResponse* resp) override;

 private:
  fw::Diagnostics patchGroupSync(const platform::Context& ctx, const platform::UUID& org,
                                 const fw::types::Object& obj) const;
  fw::Diagnostics patchRoleSync(const platform::Context& ctx, const platform::UUID& org,
                                const fw::types::Object& obj) const;
  // Adds the planned claims that are not current and removes the current
  // ones that are not planned, all with this organization as target.
  fw::Diagnostics patchOrgSyncMapping(const platform::Context& ctx, const platform::UUID& org,
                                      const std::vector<std::string>& current,
                                                         const std::vector<std::string>& planned) const;
};

std::unique_ptr<fw::Resource> NewOrganizationResource();

}  // namespace provider

// The vorlad_group data source: one existing group, found by its ID or by
// its name within an organization, with all its members.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "internal/provider/base.h"
#include "internal/provider/uuid.h"

namespace provider {

struct GroupMemberModel {
  UUID ID;
  fw::types::String Username;
  fw::types::String Email;
  fw::types::Int64 CreatedAt;
  fw::types::Int64 LastSeenAt;
  fw::types::String Status;
  fw::types::String LoginType;
  fw::types::String ThemePreference;
  static const fw::FieldTable<GroupMemberModel>& Fields();
};

struct GroupDataSourceModel {
  UUID ID;
  fw::types::String Name;
  UUID OrganizationID;
  fw::types::String DisplayName;
  fw::types::String AvatarURL;
  fw::types::Int32 QuotaAllowance;
  fw::types::String Source;
  std::optional<std::vector<GroupMemberModel>> Members;  // null only in the configuration
  static const fw::FieldTable<GroupDataSourceModel>& Fields();
};

class GroupDataSource : public VorladDataSource,
                        public fw::DataSourceWithConfigValidators {
 public:
  void Metadata(const platform::Context& ctx, const fw::MetadataRequest& req,
                fw::MetadataResponse* resp) override;
  void Schema(const platform::Context& ctx, const fw::SchemaRequest& req,
              fw::SchemaResponse* resp) override;
  // At least one of id and name.
  std::vector<std::shared_ptr<const fw::ConfigValidator>> ConfigValidators(
      const platform::Context& ctx) override;
  void Read(const platform::Context& ctx, const fw::DataSourceReadRequest& req,
            fw::DataSourceReadResponse* resp) override;
};

std::unique_ptr<fw::DataSource> NewGroupDataSource();

}  // namespace provider

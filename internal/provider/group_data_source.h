// The vorlad_group data source: one existing group, found by its ID or by
// its name within an organization, with all its members.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "internal/provider/provider.h"
#include "internal/provider/uuid.h"
#include "platform/tfframework/datasource.h"

namespace provider {

struct GroupMemberModel {
  UUID ID;
  platform::tfframework::types::String Username;
  platform::tfframework::types::String Email;
  platform::tfframework::types::Int64 CreatedAt;
  platform::tfframework::types::Int64 LastSeenAt;
  platform::tfframework::types::String Status;
  platform::tfframework::types::String LoginType;
  platform::tfframework::types::String ThemePreference;
  static const platform::tfframework::FieldTable<GroupMemberModel>& Fields();
};

struct GroupDataSourceModel {
  UUID ID;
  platform::tfframework::types::String Name;
  UUID OrganizationID;
  platform::tfframework::types::String DisplayName;
  platform::tfframework::types::String AvatarURL;
  platform::tfframework::types::Int32 QuotaAllowance;
  platform::tfframework::types::String Source;
  std::optional<std::vector<GroupMemberModel>> Members;  // null only in the configuration
  static const platform::tfframework::FieldTable<GroupDataSourceModel>& Fields();
};

class GroupDataSource : public platform::tfframework::DataSource,
                        public platform::tfframework::DataSourceWithConfigure,
                        public platform::tfframework::DataSourceWithConfigValidators {
 public:
  void Metadata(const platform::Context& ctx, const platform::tfframework::MetadataRequest& req,
                platform::tfframework::MetadataResponse* resp) override;
  void Schema(const platform::Context& ctx, const platform::tfframework::SchemaRequest& req,
              platform::tfframework::SchemaResponse* resp) override;
  void Configure(const platform::Context& ctx, const platform::tfframework::ConfigureRequest& req,
                 platform::tfframework::ConfigureResponse* resp) override;
  // At least one of id and name.
  std::vector<std::shared_ptr<const platform::tfframework::ConfigValidator>> ConfigValidators(
      const platform::Context& ctx) override;
  void Read(const platform::Context& ctx, const platform::tfframework::DataSourceReadRequest& req,
            platform::tfframework::DataSourceReadResponse* resp) override;

 private:
  std::shared_ptr<const VorladProviderData> data;
};

std::unique_ptr<platform::tfframework::DataSource> NewGroupDataSource();

}  // namespace provider

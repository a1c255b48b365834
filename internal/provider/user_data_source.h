// The vorlad_user data source: one existing user, found by ID or user name.
#pragma once

#include <memory>

#include "internal/provider/provider.h"
#include "internal/provider/uuid.h"
#include "platform/tfframework/datasource.h"

namespace provider {

struct UserDataSourceModel {
  UUID ID;
  platform::tfframework::types::String Username;
  platform::tfframework::types::String Name;
  platform::tfframework::types::String Email;
  platform::tfframework::types::Set Roles;  // of text
  platform::tfframework::types::String LoginType;
  platform::tfframework::types::Bool Suspended;
  platform::tfframework::types::String AvatarURL;
  platform::tfframework::types::Set OrganizationIDs;  // of UUID text
  platform::tfframework::types::Int64 CreatedAt;
  platform::tfframework::types::Int64 LastSeenAt;
  platform::tfframework::types::String ThemePreference;
  static const platform::tfframework::FieldTable<UserDataSourceModel>& Fields();
};

class UserDataSource : public platform::tfframework::DataSource,
                       public platform::tfframework::DataSourceWithConfigure,
                       public platform::tfframework::DataSourceWithConfigValidators {
 public:
  void Metadata(const platform::Context& ctx, const platform::tfframework::MetadataRequest& req,
                platform::tfframework::MetadataResponse* resp) override;
  void Schema(const platform::Context& ctx, const platform::tfframework::SchemaRequest& req,
              platform::tfframework::SchemaResponse* resp) override;
  void Configure(const platform::Context& ctx, const platform::tfframework::ConfigureRequest& req,
                 platform::tfframework::ConfigureResponse* resp) override;
  std::vector<std::shared_ptr<const platform::tfframework::ConfigValidator>> ConfigValidators(
      const platform::Context& ctx) override;
  void Read(const platform::Context& ctx, const platform::tfframework::DataSourceReadRequest& req,
            platform::tfframework::DataSourceReadResponse* resp) override;

 private:
  std::shared_ptr<const VorladProviderData> data;
};

std::unique_ptr<platform::tfframework::DataSource> NewUserDataSource();

}  // namespace provider

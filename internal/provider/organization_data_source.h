// The vorlad_organization data source: one existing organization, chosen by
// its ID, by its name or as the deployment's default, with its members.
#pragma once

#include <memory>
#include <vector>

#include "internal/provider/provider.h"
#include "internal/provider/uuid.h"
#include "platform/tfframework/datasource.h"

namespace provider {

struct OrganizationDataSourceModel {
  UUID ID;
  platform::tfframework::types::Bool IsDefault;
  platform::tfframework::types::String Name;
  platform::tfframework::types::Int64 CreatedAt;
  platform::tfframework::types::Int64 UpdatedAt;
  platform::tfframework::types::Set Members;  // of UUID text
  static const platform::tfframework::FieldTable<OrganizationDataSourceModel>& Fields();
};

class OrganizationDataSource : public platform::tfframework::DataSource,
                               public platform::tfframework::DataSourceWithConfigure,
                               public platform::tfframework::DataSourceWithConfigValidators {
 public:
  void Metadata(const platform::Context& ctx, const platform::tfframework::MetadataRequest& req,
                platform::tfframework::MetadataResponse* resp) override;
  void Schema(const platform::Context& ctx, const platform::tfframework::SchemaRequest& req,
              platform::tfframework::SchemaResponse* resp) override;
  void Configure(const platform::Context& ctx, const platform::tfframework::ConfigureRequest& req,
                 platform::tfframework::ConfigureResponse* resp) override;
  // Exactly one of id, is_default and name.
  std::vector<std::shared_ptr<const platform::tfframework::ConfigValidator>> ConfigValidators(
      const platform::Context& ctx) override;
  void Read(const platform::Context& ctx, const platform::tfframework::DataSourceReadRequest& req,
            platform::tfframework::DataSourceReadResponse* resp) override;

 private:
  std::shared_ptr<const VorladProviderData> data;
};

std::unique_ptr<platform::tfframework::DataSource> NewOrganizationDataSource();

}  // namespace provider

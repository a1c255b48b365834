// The vorlad_organization data source: one existing organization, chosen by
// its ID, by its name or as the deployment's default, with its members.
#pragma once

#include <memory>
#include <vector>

#include "internal/provider/base.h"
#include "internal/provider/uuid.h"

namespace provider {

struct OrganizationDataSourceModel {
  UUID ID;
  fw::types::Bool IsDefault;
  fw::types::String Name;
  fw::types::Int64 CreatedAt;
  fw::types::Int64 UpdatedAt;
  fw::types::Set Members;  // of UUID text
  static const fw::FieldTable<OrganizationDataSourceModel>& Fields();
};

class OrganizationDataSource : public VorladDataSource,
                               public fw::DataSourceWithConfigValidators {
 public:
  void Metadata(const platform::Context& ctx, const fw::MetadataRequest& req,
                fw::MetadataResponse* resp) override;
  void Schema(const platform::Context& ctx, const fw::SchemaRequest& req,
              fw::SchemaResponse* resp) override;
  // Exactly one of id, is_default and name.
  std::vector<std::shared_ptr<const fw::ConfigValidator>> ConfigValidators(
      const platform::Context& ctx) override;
  void Read(const platform::Context& ctx, const fw::DataSourceReadRequest& req,
            fw::DataSourceReadResponse* resp) override;
};

std::unique_ptr<fw::DataSource> NewOrganizationDataSource();

}  // namespace provider

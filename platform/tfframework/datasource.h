// The data source interface: read-only objects Terraform reads on every plan.
#pragma once

#include <memory>
#include <vector>

#include "platform/tfframework/resource.h"

namespace platform::tfframework {

struct DataSourceReadRequest {
  Config config;
  Value provider_meta;
};
struct DataSourceReadResponse {
  State state;  // starts null; Terraform refuses a data source left null
  Diagnostics diagnostics;
};

class DataSource {
 public:
  virtual ~DataSource() = default;
  virtual void Metadata(const Context& ctx, const MetadataRequest& req, MetadataResponse* resp) = 0;
  virtual void Schema(const Context& ctx, const SchemaRequest& req, SchemaResponse* resp) = 0;
  // On every plan (or apply, when the configuration is not known before).
  // The state written must be wholly known.
  virtual void Read(const Context& ctx, const DataSourceReadRequest& req, DataSourceReadResponse* resp) = 0;
};

class DataSourceWithConfigure {
 public:
  virtual ~DataSourceWithConfigure() = default;
  virtual void Configure(const Context& ctx, const ConfigureRequest& req, ConfigureResponse* resp) = 0;
};

class DataSourceWithConfigValidators {
 public:
  virtual ~DataSourceWithConfigValidators() = default;
  virtual std::vector<std::shared_ptr<const ConfigValidator>> ConfigValidators(const Context& ctx) = 0;
};

class DataSourceWithValidateConfig {
 public:
  virtual ~DataSourceWithValidateConfig() = default;
  virtual void ValidateConfig(const Context& ctx, const ValidateConfigRequest& req, ValidateConfigResponse* resp) = 0;
};

}  // namespace platform::tfframework

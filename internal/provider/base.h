// What every resource and data source of the provider shares: receiving the
// provider data once the provider is configured, and the short name of the
// framework they are written on.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "internal/provider/provider.h"
#include "platform/tfframework/datasource.h"
#include "platform/tfframework/resource.h"

namespace provider {

namespace fw = platform::tfframework;

// The summary the organization resources give a configure error.
inline constexpr const char kProviderDataConfigureSummary[] = "Unable to configure provider data";

// A resource that keeps the provider data handed to it by Configure. The
// summary names the configure error of the resource type.
class VorladResource : public fw::Resource, public fw::ResourceWithConfigure {
 public:
  void Configure(const platform::Context& ctx, const fw::ConfigureRequest& req,
                 fw::ConfigureResponse* resp) final;

 protected:
  explicit VorladResource(std::string configure_summary = kResourceConfigureSummary)
      : configure_summary_(std::move(configure_summary)) {}

  // Null until the provider is configured; shared, never owned.
  const VorladProviderData* data() const { return data_.get(); }

 private:
  std::string configure_summary_;
  std::shared_ptr<const VorladProviderData> data_;
};

// The data-source counterpart of VorladResource.
class VorladDataSource : public fw::DataSource, public fw::DataSourceWithConfigure {
 public:
  void Configure(const platform::Context& ctx, const fw::ConfigureRequest& req,
                 fw::ConfigureResponse* resp) final;

 protected:
  explicit VorladDataSource(std::string configure_summary = kDataSourceConfigureSummary)
      : configure_summary_(std::move(configure_summary)) {}

  // Null until the provider is configured; shared, never owned.
  const VorladProviderData* data() const { return data_.get(); }

 private:
  std::string configure_summary_;
  std::shared_ptr<const VorladProviderData> data_;
};

}  // namespace provider

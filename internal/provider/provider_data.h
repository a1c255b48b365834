// The provider data and the configure step every resource and data source
// shares: the one API client of the process and the default organization,
// made by the provider's Configure and handed to each resource and data
// source, which keeps it without owning it.
#pragma once

#include <any>
#include <memory>
#include <string>
#include <utility>

#include "platform/base/uuid.h"
#include "platform/tfframework/datasource.h"
#include "platform/tfframework/resource.h"
#include "vorlasdk/client.h"

namespace provider {

namespace fw = platform::tfframework;

// Made once by Configure and never changed afterwards: every resource and
// data source reads it, and none owns it.
struct VorladProviderData {
  std::shared_ptr<vorlasdk::Client> Client;
  platform::UUID DefaultOrganizationID;
};

inline constexpr const char kResourceConfigureSummary[] = "Unexpected Resource Configure Type";
inline constexpr const char kDataSourceConfigureSummary[] = "Unexpected Data Source Configure Type";

// The configure step of every resource and data source: nullptr without a
// diagnostic while the provider is not configured yet; nullptr and an error
// with `summary` when the data is of another type.
std::shared_ptr<const VorladProviderData> configureProviderData(const std::any& provider_data,
                                                                const std::string& summary, fw::Diagnostics* diags);

// The summary the organization resources give a configure error.
inline constexpr const char kProviderDataConfigureSummary[] = "Unable to configure provider data";

// A resource that keeps the provider data handed to it by Configure. The
// summary names the configure error of the resource type.
class VorladResource : public fw::Resource, public fw::ResourceWithConfigure {
 public:
  void Configure(const platform::Context& ctx, const fw::ConfigureRequest& req, fw::ConfigureResponse* resp) final;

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
  void Configure(const platform::Context& ctx, const fw::ConfigureRequest& req, fw::ConfigureResponse* resp) final;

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

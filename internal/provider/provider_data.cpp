/*
 * Turns the type-erased value from the provider's Configure back into typed provider data for
 * resources and data sources. Both Configure methods overwrite data_ with the result, so it is
 * null after a missing value and after a wrong type, but only the wrong type adds an error.
 */
#include "internal/provider/provider_data.h"

#include "platform/base/format.h"

namespace provider {

std::shared_ptr<const VorladProviderData> configureProviderData(const std::any& provider_data,
                                                                const std::string& summary, fw::Diagnostics* diags) {
  if (!provider_data.has_value()) return nullptr;
  // The pointer form of any_cast returns null on a mismatch instead of throwing, which leaves room
  // for the diagnostic below.
  if (const auto* d = std::any_cast<std::shared_ptr<const VorladProviderData>>(&provider_data)) {
    return *d;
  }
  diags->AddError(summary, platform::Sprintf("Expected *VorladProviderData, got: %s. Please report "
                                             "this issue to the provider developers.",
                                             platform::TypeNameOf(provider_data.type())));
  return nullptr;
}

void VorladResource::Configure(const platform::Context&, const fw::ConfigureRequest& req, fw::ConfigureResponse* resp) {
  data_ = configureProviderData(req.provider_data, configure_summary_, &resp->diagnostics);
}

void VorladDataSource::Configure(const platform::Context&, const fw::ConfigureRequest& req,
                                 fw::ConfigureResponse* resp) {
  data_ = configureProviderData(req.provider_data, configure_summary_, &resp->diagnostics);
}

}  // namespace provider

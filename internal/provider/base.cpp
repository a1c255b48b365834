/*
 * Each Configure passes the request's provider data and the object's own summary to
 * configureProviderData, keeps the result in data_ and lets errors collect in the response's
 * diagnostics.
 */
#include "internal/provider/base.h"

namespace provider {

void VorladResource::Configure(const platform::Context&, const fw::ConfigureRequest& req,
                               fw::ConfigureResponse* resp) {
  data_ = configureProviderData(req.provider_data, configure_summary_, &resp->diagnostics);
}

void VorladDataSource::Configure(const platform::Context&, const fw::ConfigureRequest& req,
                                 fw::ConfigureResponse* resp) {
  data_ = configureProviderData(req.provider_data, configure_summary_, &resp->diagnostics);
}

}  // namespace provider

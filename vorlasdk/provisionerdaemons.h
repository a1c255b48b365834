// Listings of an organization's provisioner daemons and provisioner jobs.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/context.h"
#include "platform/base/result.h"
#include "platform/base/uuid.h"
#include "vorlasdk/provisionerkeys.h"
#include "vorlasdk/templateversions.h"

namespace vorlasdk {

class ClientCore;

// The filter of OrganizationProvisionerJobs; never sent as JSON.
struct OrganizationProvisionerJobsOptions {
  int Limit = 0;                             // used when above 0
  std::vector<ProvisionerJobStatus> Status;  // used when not empty, joined by ","
};

// Daemon tags: tag name to tag value.
using ProvisionerDaemonTags = std::map<std::string, std::string>;

// The provisioner listing operations of Client. A failure of the request
// routine reads "execute request: <cause>" for the daemon lists and "make
// request: <cause>" for the job operations.
class ProvisionerDaemonsEndpoints {
 public:
  // The daemons of the default organization (the path segment "default").
  platform::Result<std::vector<ProvisionerDaemon>> ProvisionerDaemons(const platform::Context& ctx) const;
  // "tags" is always sent: the tags as JSON text (sorted keys, <, > and &
  // escaped), null when absent.
  platform::Result<std::vector<ProvisionerDaemon>> OrganizationProvisionerDaemons(
      const platform::Context& ctx, const platform::UUID& org, const std::optional<ProvisionerDaemonTags>& tags) const;
  // The path always ends in "?" and the query that the options give.
  platform::Result<std::vector<ProvisionerJob>> OrganizationProvisionerJobs(
      const platform::Context& ctx, const platform::UUID& org,
      const OrganizationProvisionerJobsOptions* opts = nullptr) const;
  platform::Result<ProvisionerJob> OrganizationProvisionerJob(const platform::Context& ctx, const platform::UUID& org,
                                                              const platform::UUID& job) const;

 protected:
  ~ProvisionerDaemonsEndpoints() = default;
  // The core of the Client this family is a base of.
  virtual const ClientCore& self() const = 0;
};

}  // namespace vorlasdk

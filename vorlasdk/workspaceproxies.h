// Workspace proxies and the deployment's regions, and their endpoints of
// Client.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/context.h"
#include "platform/base/result.h"
#include "platform/base/time.h"
#include "platform/base/uuid.h"
#include "vorlasdk/record.h"

namespace vorlasdk {

class ClientCore;

struct Region {
  platform::UUID ID;  // in a proxy, the proxy's ID
  std::string Name;
  std::string DisplayName;
  std::string IconURL;
  bool Healthy = false;
  std::string PathAppURL;
  std::string WildcardHostname;
  friend bool operator==(const Region&, const Region&) = default;
};
VORLASDK_RECORD(Region, Key("id", &Region::ID), Key("name", &Region::Name), Key("display_name", &Region::DisplayName),
                Key("icon_url", &Region::IconURL), Key("healthy", &Region::Healthy),
                Key("path_app_url", &Region::PathAppURL), Key("wildcard_hostname", &Region::WildcardHostname))

// The server's text for a proxy's health; passed through unchecked.
using ProxyHealthStatus = std::string;

struct ProxyHealthReport {
  std::optional<std::vector<std::string>> Errors;
  std::optional<std::vector<std::string>> Warnings;
  friend bool operator==(const ProxyHealthReport&, const ProxyHealthReport&) = default;
};
VORLASDK_RECORD(ProxyHealthReport, Key("errors", &ProxyHealthReport::Errors),
                Key("warnings", &ProxyHealthReport::Warnings))

struct WorkspaceProxyStatus {
  ProxyHealthStatus Status;
  ProxyHealthReport Report;
  platform::Time CheckedAt;
  friend bool operator==(const WorkspaceProxyStatus&, const WorkspaceProxyStatus&) = default;
};
VORLASDK_RECORD(WorkspaceProxyStatus, Key("status", &WorkspaceProxyStatus::Status),
                Key("report", &WorkspaceProxyStatus::Report), Key("checked_at", &WorkspaceProxyStatus::CheckedAt))

struct WorkspaceProxy {
  vorlasdk::Region Region;  // its keys stand at the top level
  bool DerpEnabled = false;
  bool DerpOnly = false;
  WorkspaceProxyStatus Status;
  platform::Time CreatedAt;
  platform::Time UpdatedAt;
  bool Deleted = false;
  std::string Version;
  friend bool operator==(const WorkspaceProxy&, const WorkspaceProxy&) = default;
};
VORLASDK_RECORD(WorkspaceProxy, Inline(&WorkspaceProxy::Region), Key("derp_enabled", &WorkspaceProxy::DerpEnabled),
                Key("derp_only", &WorkspaceProxy::DerpOnly), Key("status", &WorkspaceProxy::Status),
                Key("created_at", &WorkspaceProxy::CreatedAt), Key("updated_at", &WorkspaceProxy::UpdatedAt),
                Key("deleted", &WorkspaceProxy::Deleted), Key("version", &WorkspaceProxy::Version))

struct CreateWorkspaceProxyRequest {
  std::string Name;
  std::string DisplayName;
  std::string Icon;
  friend bool operator==(const CreateWorkspaceProxyRequest&, const CreateWorkspaceProxyRequest&) = default;
};
VORLASDK_RECORD(CreateWorkspaceProxyRequest, Key("name", &CreateWorkspaceProxyRequest::Name),
                Key("display_name", &CreateWorkspaceProxyRequest::DisplayName),
                Key("icon", &CreateWorkspaceProxyRequest::Icon))

// The body of a change; the proxy is named by ID, in the path as well.
struct PatchWorkspaceProxy {
  platform::UUID ID;
  std::string Name;
  std::string DisplayName;
  std::string Icon;
  bool RegenerateToken = false;  // ask for a new proxy session token
  friend bool operator==(const PatchWorkspaceProxy&, const PatchWorkspaceProxy&) = default;
};
VORLASDK_RECORD(PatchWorkspaceProxy, Key("id", &PatchWorkspaceProxy::ID), Key("name", &PatchWorkspaceProxy::Name),
                Key("display_name", &PatchWorkspaceProxy::DisplayName), Key("icon", &PatchWorkspaceProxy::Icon),
                Key("regenerate_token", &PatchWorkspaceProxy::RegenerateToken))

// The answer of a create or change: the one place the proxy's session token
// appears.
struct UpdateWorkspaceProxyResponse {
  WorkspaceProxy Proxy;
  std::string ProxyToken;
  friend bool operator==(const UpdateWorkspaceProxyResponse&, const UpdateWorkspaceProxyResponse&) = default;
};
VORLASDK_RECORD(UpdateWorkspaceProxyResponse, Key("proxy", &UpdateWorkspaceProxyResponse::Proxy),
                Key("proxy_token", &UpdateWorkspaceProxyResponse::ProxyToken))

template <class T>
struct RegionsResponse {
  std::optional<std::vector<T>> Regions;
  friend bool operator==(const RegionsResponse&, const RegionsResponse&) = default;
};
template <class J, class T>
void to_json(J& j, const RegionsResponse<T>& v) {
  WriteRecord(j, v, Key("regions", &RegionsResponse<T>::Regions));
}
template <class J, class T>
void from_json(const J& j, RegionsResponse<T>& v) {
  ReadRecord(j, v, Key("regions", &RegionsResponse<T>::Regions));
}

// The workspace proxy operations of Client. A proxy text (a name or an ID's
// text) is escaped as one path segment. A failure of the request routine
// reads "make request: <cause>".
class WorkspaceProxiesEndpoints {
 public:
  platform::Result<UpdateWorkspaceProxyResponse> CreateWorkspaceProxy(const platform::Context& ctx,
                                                                      const CreateWorkspaceProxyRequest& req) const;
  platform::Result<RegionsResponse<WorkspaceProxy>> WorkspaceProxies(const platform::Context& ctx) const;
  platform::Result<UpdateWorkspaceProxyResponse> PatchWorkspaceProxy(const platform::Context& ctx,
                                                                     const vorlasdk::PatchWorkspaceProxy& req) const;
  platform::Error DeleteWorkspaceProxyByName(const platform::Context& ctx, std::string_view name) const;
  platform::Error DeleteWorkspaceProxyByID(const platform::Context& ctx, const platform::UUID& id) const;
  platform::Result<WorkspaceProxy> WorkspaceProxyByName(const platform::Context& ctx, std::string_view name) const;
  platform::Result<WorkspaceProxy> WorkspaceProxyByID(const platform::Context& ctx, const platform::UUID& id) const;
  platform::Result<std::vector<Region>> Regions(const platform::Context& ctx) const;

 protected:
  ~WorkspaceProxiesEndpoints() = default;
  // The core of the Client this family is a base of.
  virtual const ClientCore& self() const = 0;
};

}  // namespace vorlasdk

// Client: the handle on one Vorla server, the client core (core.h) with the
// operations of every endpoint family.
//
//   vorlasdk::Client client(*platform::http::URL::Parse("https://vorla.example.com"),
//                           std::make_shared<platform::http::Client>());
//   client.SetSessionToken(token);
//   client.SetLogger(logger);
//   auto me = client.User(ctx, "me");
//
// This header is the aggregate only: each family lives in a base class of
// its own (UsersEndpoints in users.h, ...) written in the declarative style
// of endpoint.h, and a new family adds its header and its base here.
#pragma once

#include <memory>

#include "platform/http/client.h"
#include "platform/http/url.h"
#include "vorlasdk/apikeys.h"
#include "vorlasdk/audit.h"
#include "vorlasdk/auth.h"
#include "vorlasdk/authorization.h"
#include "vorlasdk/core.h"
#include "vorlasdk/deployment.h"
#include "vorlasdk/externalauth.h"
#include "vorlasdk/files.h"
#include "vorlasdk/gitsshkey.h"
#include "vorlasdk/groups.h"
#include "vorlasdk/idpsync.h"
#include "vorlasdk/insights.h"
#include "vorlasdk/jfrog.h"
#include "vorlasdk/joblogs.h"
#include "vorlasdk/notifications.h"
#include "vorlasdk/oauth2.h"
#include "vorlasdk/organizations.h"
#include "vorlasdk/provisionerdaemons.h"
#include "vorlasdk/provisionerkeys.h"
#include "vorlasdk/replicas.h"
#include "vorlasdk/roles.h"
#include "vorlasdk/serversentevents.h"
#include "vorlasdk/templates.h"
#include "vorlasdk/templateversions.h"
#include "vorlasdk/updatecheck.h"
#include "vorlasdk/users.h"
#include "vorlasdk/workspaceagents.h"
#include "vorlasdk/workspacebuilds.h"
#include "vorlasdk/workspaceportshares.h"
#include "vorlasdk/workspaceproxies.h"
#include "vorlasdk/workspaces.h"
#include "vorlasdk/workspaceusage.h"

namespace vorlasdk {

class Client final : public ClientCore,
                     public UsersEndpoints,
                     public RolesEndpoints,
                     public OrganizationsEndpoints,
                     public GroupsEndpoints,
                     public IDPSyncEndpoints,
                     public ProvisionerKeysEndpoints,
                     public WorkspaceProxiesEndpoints,
                     public APIKeysEndpoints,
                     public AuditEndpoints,
                     public AuthEndpoints,
                     public AuthorizationEndpoints,
                     public ExternalAuthEndpoints,
                     public GitSSHKeyEndpoints,
                     public InsightsEndpoints,
                     public JFrogEndpoints,
                     public NotificationsEndpoints,
                     public OAuth2Endpoints,
                     public ReplicasEndpoints,
                     public UpdateCheckEndpoints,
                     public FilesEndpoints,
                     public TemplateVersionsEndpoints,
                     public TemplatesEndpoints,
                     public ProvisionerDaemonsEndpoints,
                     public WorkspacesEndpoints,
                     public WorkspaceBuildsEndpoints,
                     public WorkspaceAgentsEndpoints,
                     public WorkspacePortSharesEndpoints,
                     public WatchEndpoints,
                     public WorkspaceUsageEndpoints,
                     public DeploymentEndpoints {
 public:
  Client(platform::http::URL url, std::shared_ptr<platform::http::Client> http_client)
      : ClientCore(std::move(url), std::move(http_client)) {}

 protected:
  const ClientCore& self() const override { return *this; }
};

}  // namespace vorlasdk

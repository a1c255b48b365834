/*
 * Fetches pages of the audit log, asks the server for a test entry, and turns resource types and
 * actions into readable words. The two server operations go through Call with a constexpr
 * Endpoint: paging and search text travel as query options, the test entry as the request body.
 * The word functions need no client; each looks in its own constant table through Lookup.
 */
#include "vorlasdk/audit.h"

#include <map>

#include "vorlasdk/core.h"
#include "vorlasdk/endpoint.h"

namespace vorlasdk {
namespace {

using platform::Context;
using platform::Error;
using platform::Result;

constexpr Endpoint<AuditLogResponse> kAuditLogs{"GET", "/api/v2/audit", Status::Exact(200), Wrap::kNone};
constexpr Endpoint<void> kCreateTestAuditLog{"POST", "/api/v2/audit/testgenerate", Status::Exact(204), Wrap::kNone};

using WordTable = std::map<std::string_view, std::string_view, std::less<>>;

// The result is a view of the literal in the table, not of key, so it stays valid after the
// caller's text is gone. A miss such as "API_KEY" gives "unknown", not an error.
std::string_view Lookup(const WordTable& table, std::string_view key) {
  auto it = table.find(key);
  return it == table.end() ? std::string_view("unknown") : it->second;
}

}  // namespace

std::string_view FriendlyString(std::string_view resource_type) {
  // Built on the first call and then reused; the language makes that first initialisation
  // thread-safe. Words repeat: "workspace" and "workspace_build" both read "workspace", so a word
  // cannot be turned back into its type. A new resource type needs a row here, or it reads
  // "unknown".
  static const WordTable words{
      {kResourceTypeUser, "user"},
      {kResourceTypeGroup, "group"},
      {kResourceTypeAPIKey, "token"},
      {kResourceTypeTemplate, "template"},
      {kResourceTypeWorkspace, "workspace"},
      {kResourceTypeCustomRole, "custom role"},
      {kResourceTypeGitSSHKey, "git ssh key"},
      {kResourceTypeOrganization, "organization"},
      {kResourceTypeConvertLogin, "login type conversion"},
      {kResourceTypeHealthSettings, "health_settings"},
      {kResourceTypeWorkspaceBuild, "workspace"},
      {kResourceTypeWorkspaceProxy, "workspace proxy"},
      {kResourceTypeTemplateVersion, "template version"},
      {kResourceTypeOAuth2ProviderApp, "oauth2 app"},
      {kResourceTypeOrganizationMember, "organization member"},
      {kResourceTypeNotificationTemplate, "notification template"},
      {kResourceTypeIdpSyncSettingsRole, "settings"},
      {kResourceTypeNotificationsSettings, "notifications_settings"},
      {kResourceTypeIdpSyncSettingsGroup, "settings"},
      {kResourceTypeOAuth2ProviderAppSecret, "oauth2 app secret"},
      {kResourceTypeIdpSyncSettingsOrganization, "settings"},
  };
  return Lookup(words, resource_type);
}

std::string_view Friendly(std::string_view audit_action) {
  // A new action constant needs a row here as well.
  static const WordTable words{
      {kAuditActionCreate, "created"},
      {kAuditActionWrite, "updated"},
      {kAuditActionDelete, "deleted"},
      {kAuditActionStart, "started"},
      {kAuditActionStop, "stopped"},
      {kAuditActionLogin, "logged in"},
      {kAuditActionLogout, "logged out"},
      {kAuditActionRegister, "registered"},
      {kAuditActionRequestPasswordReset, "password reset requested"},
  };
  return Lookup(words, audit_action);
}

Result<AuditLogResponse> AuditEndpoints::AuditLogs(const Context& ctx, const AuditLogsRequest& req) const {
  // "q" is sent even when empty.
  RequestOption search = QueryOption([q = req.SearchQuery](platform::http::Values& v) { v.Set("q", q); });
  // The empty braces match a path without %s, and nullptr means no request record is sent.
  return Call(self(), ctx, kAuditLogs, {}, nullptr, {req.Pagination.asRequestOption(), std::move(search)});
}

platform::Error AuditEndpoints::CreateTestAuditLog(const Context& ctx, const CreateTestAuditLogRequest& req) const {
  auto r = Call(self(), ctx, kCreateTestAuditLog, {}, req);
  return r ? platform::Error() : r.error();
}

}  // namespace vorlasdk

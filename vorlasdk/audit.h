// The audit log: paging through its entries, a generated test entry, and the
// readable words for resource types and actions.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/context.h"
#include "platform/base/result.h"
#include "platform/base/time.h"
#include "platform/base/uuid.h"
#include "vorlasdk/organizations.h"
#include "vorlasdk/pagination.h"
#include "vorlasdk/record.h"
#include "vorlasdk/users.h"

namespace vorlasdk {

class ClientCore;

using ResourceType = std::string;
inline constexpr std::string_view kResourceTypeUser = "user";
inline constexpr std::string_view kResourceTypeGroup = "group";
inline constexpr std::string_view kResourceTypeAPIKey = "api_key";
inline constexpr std::string_view kResourceTypeTemplate = "template";
inline constexpr std::string_view kResourceTypeWorkspace = "workspace";
inline constexpr std::string_view kResourceTypeCustomRole = "custom_role";
inline constexpr std::string_view kResourceTypeGitSSHKey = "git_ssh_key";
inline constexpr std::string_view kResourceTypeOrganization = "organization";
inline constexpr std::string_view kResourceTypeConvertLogin = "convert_login";
inline constexpr std::string_view kResourceTypeHealthSettings = "health_settings";
inline constexpr std::string_view kResourceTypeWorkspaceBuild = "workspace_build";
inline constexpr std::string_view kResourceTypeWorkspaceProxy = "workspace_proxy";
inline constexpr std::string_view kResourceTypeTemplateVersion = "template_version";
inline constexpr std::string_view kResourceTypeOAuth2ProviderApp = "oauth2_provider_app";
inline constexpr std::string_view kResourceTypeOrganizationMember = "organization_member";
inline constexpr std::string_view kResourceTypeNotificationTemplate = "notification_template";
inline constexpr std::string_view kResourceTypeIdpSyncSettingsRole = "idp_sync_settings_role";
inline constexpr std::string_view kResourceTypeNotificationsSettings = "notifications_settings";
inline constexpr std::string_view kResourceTypeIdpSyncSettingsGroup = "idp_sync_settings_group";
inline constexpr std::string_view kResourceTypeOAuth2ProviderAppSecret = "oauth2_provider_app_secret";
inline constexpr std::string_view kResourceTypeIdpSyncSettingsOrganization = "idp_sync_settings_organization";

// The readable form of a resource type ("api_key" reads "token"); "unknown"
// for any text not listed. Exact and case-sensitive.
std::string_view FriendlyString(std::string_view resource_type);

using AuditAction = std::string;
inline constexpr std::string_view kAuditActionCreate = "create";
inline constexpr std::string_view kAuditActionWrite = "write";
inline constexpr std::string_view kAuditActionDelete = "delete";
inline constexpr std::string_view kAuditActionStart = "start";
inline constexpr std::string_view kAuditActionStop = "stop";
inline constexpr std::string_view kAuditActionLogin = "login";
inline constexpr std::string_view kAuditActionLogout = "logout";
inline constexpr std::string_view kAuditActionRegister = "register";
inline constexpr std::string_view kAuditActionRequestPasswordReset = "request_password_reset";

// The readable form of an action ("write" reads "updated"); "unknown" for
// any text not listed. Exact and case-sensitive.
std::string_view Friendly(std::string_view audit_action);

// Why a workspace build ran.
using BuildReason = std::string;
inline constexpr std::string_view kBuildReasonInitiator = "initiator";
inline constexpr std::string_view kBuildReasonAutostart = "autostart";
inline constexpr std::string_view kBuildReasonAutostop = "autostop";

// One changed field of an audited object. Old and New are any JSON value;
// null counts as empty and is left out.
struct AuditDiffField {
  nlohmann::json Old;
  nlohmann::json New;
  bool Secret = false;
};
VORLASDK_RECORD(AuditDiffField, Key("old", &AuditDiffField::Old, kOmitEmpty),
                Key("new", &AuditDiffField::New, kOmitEmpty), Key("secret", &AuditDiffField::Secret))

// Field name to its change. Maps and lists of records without the omit mark
// are std::optional: null when absent, {} or [] when present and empty.
using AuditDiff = std::map<std::string, AuditDiffField>;

struct AuditLog {
  platform::UUID ID;
  platform::UUID RequestID;
  platform::Time Time;
  std::string IP;
  std::string UserAgent;
  ::vorlasdk::ResourceType ResourceType;
  platform::UUID ResourceID;
  std::string ResourceTarget;
  std::string ResourceIcon;
  AuditAction Action;
  std::optional<AuditDiff> Diff;
  int32_t StatusCode = 0;
  nlohmann::json AdditionalFields;  // the server's JSON, passed through
  std::string Description;
  std::string ResourceLink;
  bool IsDeleted = false;
  platform::UUID OrganizationID;
  std::optional<MinimalOrganization> Organization;  // left out when absent
  std::optional<::vorlasdk::User> User;             // null when absent
};
VORLASDK_RECORD(AuditLog, Key("id", &AuditLog::ID), Key("request_id", &AuditLog::RequestID),
                Key("time", &AuditLog::Time), Key("ip", &AuditLog::IP), Key("user_agent", &AuditLog::UserAgent),
                Key("resource_type", &AuditLog::ResourceType), Key("resource_id", &AuditLog::ResourceID),
                Key("resource_target", &AuditLog::ResourceTarget), Key("resource_icon", &AuditLog::ResourceIcon),
                Key("action", &AuditLog::Action), Key("diff", &AuditLog::Diff),
                Key("status_code", &AuditLog::StatusCode), Key("additional_fields", &AuditLog::AdditionalFields),
                Key("description", &AuditLog::Description), Key("resource_link", &AuditLog::ResourceLink),
                Key("is_deleted", &AuditLog::IsDeleted), Key("organization_id", &AuditLog::OrganizationID),
                Key("organization", &AuditLog::Organization, kOmitEmpty), Key("user", &AuditLog::User))

struct AuditLogResponse {
  std::optional<std::vector<AuditLog>> AuditLogs;
  int64_t Count = 0;  // all matching entries, not just this page
};
VORLASDK_RECORD(AuditLogResponse, Key("audit_logs", &AuditLogResponse::AuditLogs),
                Key("count", &AuditLogResponse::Count))

// Travels only as the query: the pagination, then "q" (always set).
struct AuditLogsRequest {
  std::string SearchQuery;
  ::vorlasdk::Pagination Pagination;
};

struct CreateTestAuditLogRequest {
  AuditAction Action;
  ::vorlasdk::ResourceType ResourceType;
  platform::UUID ResourceID;
  nlohmann::json AdditionalFields;  // left out when null
  platform::Time Time;
  ::vorlasdk::BuildReason BuildReason;
  platform::UUID OrganizationID;
};
VORLASDK_RECORD(CreateTestAuditLogRequest, Key("action", &CreateTestAuditLogRequest::Action, kOmitEmpty),
                Key("resource_type", &CreateTestAuditLogRequest::ResourceType, kOmitEmpty),
                Key("resource_id", &CreateTestAuditLogRequest::ResourceID),
                Key("additional_fields", &CreateTestAuditLogRequest::AdditionalFields, kOmitEmpty),
                Key("time", &CreateTestAuditLogRequest::Time),
                Key("build_reason", &CreateTestAuditLogRequest::BuildReason, kOmitEmpty),
                Key("organization_id", &CreateTestAuditLogRequest::OrganizationID))

class AuditEndpoints {
 public:
  // GET /api/v2/audit, exactly 200.
  platform::Result<AuditLogResponse> AuditLogs(const platform::Context& ctx, const AuditLogsRequest& req) const;
  // POST /api/v2/audit/testgenerate, exactly 204.
  platform::Error CreateTestAuditLog(const platform::Context& ctx, const CreateTestAuditLogRequest& req) const;

 protected:
  ~AuditEndpoints() = default;
  // The core of the Client this family is a base of.
  virtual const ClientCore& self() const = 0;
};

}  // namespace vorlasdk

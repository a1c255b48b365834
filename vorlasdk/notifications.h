// Notifications: the deployment's notifier switch, the dispatch method of a
// notification template, the system templates, a user's preferences and the
// dispatch methods on offer.
#pragma once

#include <map>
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

struct NotificationsSettings {
  bool NotifierPaused = false;
};
VORLASDK_RECORD(NotificationsSettings, Key("notifier_paused", &NotificationsSettings::NotifierPaused))

struct UpdateNotificationTemplateMethod {
  std::string Method;  // a dispatch method's name ("webhook"); left out when empty
};
VORLASDK_RECORD(UpdateNotificationTemplateMethod, Key("method", &UpdateNotificationTemplateMethod::Method, kOmitEmpty))

struct UpdateUserNotificationPreferences {
  // Template key to true when the user disabled it; null when absent.
  std::optional<std::map<std::string, bool>> TemplateDisabledMap;
};
VORLASDK_RECORD(UpdateUserNotificationPreferences,
                Key("template_disabled_map", &UpdateUserNotificationPreferences::TemplateDisabledMap))

struct NotificationPreference {
  platform::UUID NotificationTemplateID;
  bool Disabled = false;
  platform::Time UpdatedAt;
};
VORLASDK_RECORD(NotificationPreference, Key("id", &NotificationPreference::NotificationTemplateID),
                Key("disabled", &NotificationPreference::Disabled),
                Key("updated_at", &NotificationPreference::UpdatedAt))

struct NotificationTemplate {
  platform::UUID ID;
  std::string Name;
  std::string TitleTemplate;
  std::string BodyTemplate;
  std::string Actions;
  std::string Group;
  std::string Method;
  std::string Kind;
  bool EnabledByDefault = false;
};
VORLASDK_RECORD(NotificationTemplate, Key("id", &NotificationTemplate::ID), Key("name", &NotificationTemplate::Name),
                Key("title_template", &NotificationTemplate::TitleTemplate),
                Key("body_template", &NotificationTemplate::BodyTemplate),
                Key("actions", &NotificationTemplate::Actions), Key("group", &NotificationTemplate::Group),
                Key("method", &NotificationTemplate::Method), Key("kind", &NotificationTemplate::Kind),
                Key("enabled_by_default", &NotificationTemplate::EnabledByDefault))

struct NotificationMethodsResponse {
  std::optional<std::vector<std::string>> AvailableNotificationMethods;
  std::string DefaultNotificationMethod;
};
VORLASDK_RECORD(NotificationMethodsResponse,
                Key("available", &NotificationMethodsResponse::AvailableNotificationMethods),
                Key("default", &NotificationMethodsResponse::DefaultNotificationMethod))

class NotificationsEndpoints {
 public:
  // GET /api/v2/notifications/settings, exactly 200.
  platform::Result<NotificationsSettings> GetNotificationsSettings(const platform::Context& ctx) const;
  // PUT /api/v2/notifications/settings; 200, or 304 when nothing changed.
  platform::Error PutNotificationsSettings(const platform::Context& ctx, const NotificationsSettings& settings) const;
  // PUT /api/v2/notifications/templates/{id}/method; 200 or 304.
  platform::Error UpdateNotificationTemplateMethod(const platform::Context& ctx, const platform::UUID& template_id,
                                                   std::string_view method) const;
  // The four lists below read the whole answer before decoding it; their
  // failures read "read response body: ..." and "unmarshal response body: ...".
  // GET /api/v2/notifications/templates/system, exactly 200.
  platform::Result<std::vector<NotificationTemplate>> GetSystemNotificationTemplates(
      const platform::Context& ctx) const;
  // GET /api/v2/users/{id}/notifications/preferences, exactly 200.
  platform::Result<std::vector<NotificationPreference>> GetUserNotificationPreferences(
      const platform::Context& ctx, const platform::UUID& user_id) const;
  // PUT /api/v2/users/{id}/notifications/preferences, exactly 200: the
  // user's preferences as the server now has them.
  platform::Result<std::vector<NotificationPreference>> UpdateUserNotificationPreferences(
      const platform::Context& ctx, const platform::UUID& user_id,
      const ::vorlasdk::UpdateUserNotificationPreferences& req) const;
  // GET /api/v2/notifications/dispatch-methods, exactly 200.
  platform::Result<NotificationMethodsResponse> GetNotificationDispatchMethods(const platform::Context& ctx) const;

 protected:
  ~NotificationsEndpoints() = default;
  // The core of the Client this family is a base of.
  virtual const ClientCore& self() const = 0;
};

}  // namespace vorlasdk

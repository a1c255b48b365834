/*
 * Sends each notifications call as one HTTP request described by a constant endpoint, which holds
 * the method, path pattern, accepted statuses and answer type. Reading the settings and the two
 * calls without an answer go through Call, with ErrorOf reducing the latter to a plain error. The
 * other four go through CallReadWhole, which takes in the whole body before decoding it. The
 * methods keep no state and get the client core from self().
 */
#include "vorlasdk/notifications.h"

#include "vorlasdk/core.h"
#include "vorlasdk/endpoint.h"

namespace vorlasdk {
namespace {

using platform::Context;
using platform::Error;
using platform::Result;
using platform::UUID;

constexpr Endpoint<NotificationsSettings> kGetNotificationsSettings{"GET", "/api/v2/notifications/settings",
                                                                    Status::Exact(200), Wrap::kNone};
// Accepting 304 makes saving unchanged settings a success; with 200 alone it would come back as an
// error.
constexpr Endpoint<void> kPutNotificationsSettings{"PUT", "/api/v2/notifications/settings", Status::Either(200, 304),
                                                   Wrap::kNone};
// The %s takes the template id, so the call must pass exactly one path argument.
constexpr Endpoint<void> kUpdateNotificationTemplateMethod{"PUT", "/api/v2/notifications/templates/%s/method",
                                                           Status::Either(200, 304), Wrap::kNone};
// Read whole, then decoded (CallReadWhole).
constexpr Endpoint<std::vector<NotificationTemplate>> kGetSystemNotificationTemplates{
    "GET", "/api/v2/notifications/templates/system", Status::Exact(200), Wrap::kNone};
constexpr Endpoint<std::vector<NotificationPreference>> kGetUserNotificationPreferences{
    "GET", "/api/v2/users/%s/notifications/preferences", Status::Exact(200), Wrap::kNone};
// Unlike the two PUT endpoints above, this one does not accept 304, because the caller is owed the
// list in the body.
constexpr Endpoint<std::vector<NotificationPreference>> kUpdateUserNotificationPreferences{
    "PUT", "/api/v2/users/%s/notifications/preferences", Status::Exact(200), Wrap::kNone};
constexpr Endpoint<NotificationMethodsResponse> kGetNotificationDispatchMethods{
    "GET", "/api/v2/notifications/dispatch-methods", Status::Exact(200), Wrap::kNone};

// An endpoint of void yields a monostate result that carries nothing but success or failure;
// success becomes an empty Error, which tests false.
Error ErrorOf(const Result<std::monostate>& r) { return r ? Error() : r.error(); }

// Call, except that the answer is read to its end first and must hold one
// JSON document and nothing else; the two steps fail with texts of their
// own.
template <class R>
Result<R> CallReadWhole(const ClientCore& c, const Context& ctx, const Endpoint<R>& ep,
                        std::initializer_list<PathArg> args, Body body = {},
                        std::source_location caller = std::source_location::current()) {
  // A path that cannot be built ends the call before anything is sent.
  auto path = BuildPath(ep.path, args);
  if (!path) return path.error();
  // The defaulted source location is taken where CallReadWhole is called, so passing it on gives
  // Request the endpoint method's position instead of this line.
  auto res = c.Request(ctx, ep.method, *path, std::move(body), {}, caller);
  // The endpoint's wrap format applies to a failed request only; the failures below carry their
  // own texts.
  if (!res) return ep.wrap.format ? platform::Errorf(ep.wrap.format, res.error()) : res.error();
  // The status is judged while the body is still unread, so that ReadBodyAsError can build the
  // error from it.
  if (!ep.status.Accepts(res->status_code)) return ReadBodyAsError(&*res);
  bool truncated = false;
  auto data = ReadAtMost(*res->body, kMaxAnswerBytes, &truncated);
  // Closing before the read result is examined covers the failed, oversized and good cases alike.
  // A close error is ignored because the outcome of the read is already known.
  res->body->Close().IgnoreError();
  if (!data) return platform::Errorf("read response body: %w", data.error());
  // This must come before decoding, or an oversized answer would be reported as malformed JSON
  // instead of as too long.
  if (truncated) return platform::Errorf("read response body: body exceeds %d bytes", kMaxAnswerBytes);
  R out{};
  if (Error e = DecodeWholeJSON(*data, out)) return platform::Errorf("unmarshal response body: %w", e);
  return out;
}

}  // namespace

Result<NotificationsSettings> NotificationsEndpoints::GetNotificationsSettings(const Context& ctx) const {
  return Call(self(), ctx, kGetNotificationsSettings, {});
}

platform::Error NotificationsEndpoints::PutNotificationsSettings(const Context& ctx,
                                                                 const NotificationsSettings& settings) const {
  return ErrorOf(Call(self(), ctx, kPutNotificationsSettings, {}, settings));
}

// The request type needs its full qualification because inside this member the bare name finds the
// method itself. An empty method is not refused here; the body then goes out without its "method"
// key.
platform::Error NotificationsEndpoints::UpdateNotificationTemplateMethod(const Context& ctx, const UUID& template_id,
                                                                         std::string_view method) const {
  ::vorlasdk::UpdateNotificationTemplateMethod req{std::string(method)};
  return ErrorOf(Call(self(), ctx, kUpdateNotificationTemplateMethod, {template_id}, req));
}

Result<std::vector<NotificationTemplate>> NotificationsEndpoints::GetSystemNotificationTemplates(
    const Context& ctx) const {
  return CallReadWhole(self(), ctx, kGetSystemNotificationTemplates, {});
}

Result<std::vector<NotificationPreference>> NotificationsEndpoints::GetUserNotificationPreferences(
    const Context& ctx, const UUID& user_id) const {
  return CallReadWhole(self(), ctx, kGetUserNotificationPreferences, {user_id});
}

// The parameter type is qualified because the bare name would find this method.
Result<std::vector<NotificationPreference>> NotificationsEndpoints::UpdateUserNotificationPreferences(
    const Context& ctx, const UUID& user_id, const ::vorlasdk::UpdateUserNotificationPreferences& req) const {
  return CallReadWhole(self(), ctx, kUpdateUserNotificationPreferences, {user_id}, req);
}

Result<NotificationMethodsResponse> NotificationsEndpoints::GetNotificationDispatchMethods(const Context& ctx) const {
  return CallReadWhole(self(), ctx, kGetNotificationDispatchMethods, {});
}

}  // namespace vorlasdk

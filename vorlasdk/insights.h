// Usage reports: connection latency and activity per user, template usage
// (optionally per day or week), and user status changes over time. The
// requests travel as the query only.
#pragma once

#include <cstdint>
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
#include "vorlasdk/users.h"

namespace vorlasdk {

// A forward declaration is enough, as this header only names a reference to the type.
class ClientCore;

using InsightsReportInterval = std::string;
// Days compares against these constants, so a new interval needs a branch there as well as a
// constant here.
inline constexpr std::string_view kInsightsReportIntervalDay = "day";
inline constexpr std::string_view kInsightsReportIntervalWeek = "week";

// The interval's length in days: 1 for "day", 7 for "week" (exact, case
// matters). Any other text is the caller's mistake and fails with
// "developer error: unsupported report interval".
platform::Result<int> Days(std::string_view interval);

// Texts the server defines; passed through unchecked.
using TemplateInsightsSection = std::string;
// The section names go into one comma-separated "sections" parameter, so a name must not contain a
// comma.
inline constexpr std::string_view kTemplateInsightsSectionIntervalReports = "interval_reports";
inline constexpr std::string_view kTemplateInsightsSectionReport = "report";
using TemplateAppsType = std::string;

// The request structs have no record declaration because they are never written as JSON; the
// methods in insights.cpp copy their fields into the query one by one. A new field has no effect
// until it is added there.
struct UserLatencyInsightsRequest {
  platform::Time StartTime;
  platform::Time EndTime;
  // When empty, the "template_ids" parameter is left out of the query.
  std::vector<platform::UUID> TemplateIDs;
};

struct UserActivityInsightsRequest {
  platform::Time StartTime;
  platform::Time EndTime;
  std::vector<platform::UUID> TemplateIDs;
};

// Adds two optional parts to the window and filter of the requests above. Both are left out of the
// query when empty.
struct TemplateInsightsRequest {
  platform::Time StartTime;
  platform::Time EndTime;
  std::vector<platform::UUID> TemplateIDs;
  // Plain text, so a view constant such as kInsightsReportIntervalDay must be converted explicitly
  // when assigned through a constructor call.
  InsightsReportInterval Interval;
  std::vector<TemplateInsightsSection> Sections;
};

// The one request here without a window or a template filter.
struct GetUserStatusCountsRequest {
  // A point in time, not a number of rows or hours: it is sent as a full RFC 3339 timestamp.
  platform::Time Offset;
};

using UUIDList = std::optional<std::vector<platform::UUID>>;

// The two values are floating point, so fractions of a millisecond are kept.
struct ConnectionLatency {
  double P50 = 0;  // milliseconds
  double P95 = 0;
};
VORLASDK_RECORD(ConnectionLatency, Key("p50", &ConnectionLatency::P50), Key("p95", &ConnectionLatency::P95))

struct UserLatency {
  // The optional tells a missing list from an empty one, so test it before reading the elements.
  // The same holds for the other UUIDList fields below.
  UUIDList TemplateIDs;
  platform::UUID UserID;
  std::string Username;
  std::string AvatarURL;
  ConnectionLatency LatencyMS;
};
VORLASDK_RECORD(UserLatency, Key("template_ids", &UserLatency::TemplateIDs), Key("user_id", &UserLatency::UserID),
                Key("username", &UserLatency::Username), Key("avatar_url", &UserLatency::AvatarURL),
                Key("latency_ms", &UserLatency::LatencyMS))

struct UserLatencyInsightsReport {
  // The window and the filter are part of the answer too; read them from here when labelling the
  // report, as they are separate from the request's values.
  platform::Time StartTime;
  platform::Time EndTime;
  UUIDList TemplateIDs;
  // One entry holds a user's latency for the report; no value means the list was null, which
  // differs from an empty list.
  std::optional<std::vector<UserLatency>> Users;
};
VORLASDK_RECORD(UserLatencyInsightsReport, Key("start_time", &UserLatencyInsightsReport::StartTime),
                Key("end_time", &UserLatencyInsightsReport::EndTime),
                Key("template_ids", &UserLatencyInsightsReport::TemplateIDs),
                Key("users", &UserLatencyInsightsReport::Users))

struct UserLatencyInsightsResponse {
  // The answer wraps the report in an object under "report", so this outer struct must stay even
  // though it has one field.
  UserLatencyInsightsReport Report;
};
VORLASDK_RECORD(UserLatencyInsightsResponse, Key("report", &UserLatencyInsightsResponse::Report))

struct UserActivity {
  UUIDList TemplateIDs;
  platform::UUID UserID;
  std::string Username;
  std::string AvatarURL;
  // A whole number of seconds: 5400 stands for an hour and a half.
  int64_t Seconds = 0;
};
VORLASDK_RECORD(UserActivity, Key("template_ids", &UserActivity::TemplateIDs), Key("user_id", &UserActivity::UserID),
                Key("username", &UserActivity::Username), Key("avatar_url", &UserActivity::AvatarURL),
                Key("seconds", &UserActivity::Seconds))

struct UserActivityInsightsReport {
  platform::Time StartTime;
  platform::Time EndTime;
  UUIDList TemplateIDs;
  std::optional<std::vector<UserActivity>> Users;
};
VORLASDK_RECORD(UserActivityInsightsReport, Key("start_time", &UserActivityInsightsReport::StartTime),
                Key("end_time", &UserActivityInsightsReport::EndTime),
                Key("template_ids", &UserActivityInsightsReport::TemplateIDs),
                Key("users", &UserActivityInsightsReport::Users))

struct UserActivityInsightsResponse {
  UserActivityInsightsReport Report;
};
VORLASDK_RECORD(UserActivityInsightsResponse, Key("report", &UserActivityInsightsResponse::Report))

struct TemplateAppUsage {
  // Usage is given per app, with its own list of templates beside the report's list.
  UUIDList TemplateIDs;
  TemplateAppsType Type;
  std::string DisplayName;
  std::string Slug;
  std::string Icon;
  // Time and number of uses are separate measures, and neither can be computed from the other.
  int64_t Seconds = 0;
  int64_t TimesUsed = 0;
};
VORLASDK_RECORD(TemplateAppUsage, Key("template_ids", &TemplateAppUsage::TemplateIDs),
                Key("type", &TemplateAppUsage::Type), Key("display_name", &TemplateAppUsage::DisplayName),
                Key("slug", &TemplateAppUsage::Slug), Key("icon", &TemplateAppUsage::Icon),
                Key("seconds", &TemplateAppUsage::Seconds), Key("times_used", &TemplateAppUsage::TimesUsed))

// One option of a template version's parameter.
struct TemplateVersionParameterOption {
  std::string Name;
  std::string Description;
  std::string Value;
  std::string Icon;
};
VORLASDK_RECORD(TemplateVersionParameterOption, Key("name", &TemplateVersionParameterOption::Name),
                Key("description", &TemplateVersionParameterOption::Description),
                Key("value", &TemplateVersionParameterOption::Value),
                Key("icon", &TemplateVersionParameterOption::Icon))

struct TemplateParameterValue {
  std::string Value;
  // How many times this value was counted; it belongs to the Value beside it, not to the parameter
  // as a whole.
  int64_t Count = 0;
};
VORLASDK_RECORD(TemplateParameterValue, Key("value", &TemplateParameterValue::Value),
                Key("count", &TemplateParameterValue::Count))

struct TemplateParameterUsage {
  // Describes a parameter and how it was filled in: Options holds the choices it offers, Values
  // the values with their counts.
  UUIDList TemplateIDs;
  std::string DisplayName;
  std::string Name;
  std::string Type;
  std::string Description;
  // A plain vector, unlike Values below: a missing list and an empty one look the same here, and
  // with kOmitEmpty an empty one is not written.
  std::vector<TemplateVersionParameterOption> Options;  // may be absent
  // Has no kOmitEmpty, so a missing list stays distinct from an empty one.
  std::optional<std::vector<TemplateParameterValue>> Values;
};
VORLASDK_RECORD(TemplateParameterUsage, Key("template_ids", &TemplateParameterUsage::TemplateIDs),
                Key("display_name", &TemplateParameterUsage::DisplayName), Key("name", &TemplateParameterUsage::Name),
                Key("type", &TemplateParameterUsage::Type), Key("description", &TemplateParameterUsage::Description),
                Key("options", &TemplateParameterUsage::Options, kOmitEmpty),
                Key("values", &TemplateParameterUsage::Values))

struct TemplateInsightsReport {
  platform::Time StartTime;
  platform::Time EndTime;
  UUIDList TemplateIDs;
  // A count for the report's whole window. The counts of the interval reports need not add up to
  // it, since one user can be active in several intervals.
  int64_t ActiveUsers = 0;
  std::optional<std::vector<TemplateAppUsage>> AppsUsage;
  std::optional<std::vector<TemplateParameterUsage>> ParametersUsage;
};
VORLASDK_RECORD(TemplateInsightsReport, Key("start_time", &TemplateInsightsReport::StartTime),
                Key("end_time", &TemplateInsightsReport::EndTime),
                Key("template_ids", &TemplateInsightsReport::TemplateIDs),
                Key("active_users", &TemplateInsightsReport::ActiveUsers),
                Key("apps_usage", &TemplateInsightsReport::AppsUsage),
                Key("parameters_usage", &TemplateInsightsReport::ParametersUsage))

struct TemplateInsightsIntervalReport {
  // The bounds of this one interval, while TemplateInsightsReport carries those of the whole
  // report.
  platform::Time StartTime;
  platform::Time EndTime;
  UUIDList TemplateIDs;
  // The same texts as in the request; Days turns "week" into 7 when a caller needs the length, and
  // fails on a text it does not know.
  InsightsReportInterval Interval;
  int64_t ActiveUsers = 0;
};
VORLASDK_RECORD(TemplateInsightsIntervalReport, Key("start_time", &TemplateInsightsIntervalReport::StartTime),
                Key("end_time", &TemplateInsightsIntervalReport::EndTime),
                Key("template_ids", &TemplateInsightsIntervalReport::TemplateIDs),
                Key("interval", &TemplateInsightsIntervalReport::Interval),
                Key("active_users", &TemplateInsightsIntervalReport::ActiveUsers))

struct TemplateInsightsResponse {
  // Test this before use: an answer may carry interval reports alone, depending on the sections
  // asked for.
  std::optional<TemplateInsightsReport> Report;                 // absent or null: no report
  std::vector<TemplateInsightsIntervalReport> IntervalReports;  // may be absent
};
// Both keys are optional on the wire, so an answer with neither leaves Report without a value and
// IntervalReports empty.
VORLASDK_RECORD(TemplateInsightsResponse, Key("report", &TemplateInsightsResponse::Report, kOmitEmpty),
                Key("interval_reports", &TemplateInsightsResponse::IntervalReports, kOmitEmpty))

struct UserStatusChangeCount {
  // The date this count belongs to; the list in the map below is a series of such points for one
  // status.
  platform::Time Date;
  int64_t Count = 0;
};
VORLASDK_RECORD(UserStatusChangeCount, Key("date", &UserStatusChangeCount::Date),
                Key("count", &UserStatusChangeCount::Count))

struct GetUserStatusCountsResponse {
  // Keyed by user status text.
  std::optional<std::map<UserStatus, std::vector<UserStatusChangeCount>>> StatusCounts;
};
// The map sorts its keys by status, so iteration follows key order and not the order in the JSON
// text. A status without an entry has to be looked up with find, as the map is behind an optional
// and may be missing altogether.
VORLASDK_RECORD(GetUserStatusCountsResponse, Key("status_counts", &GetUserStatusCountsResponse::StatusCounts))

class InsightsEndpoints {
 public:
  // Each sends GET with the request as its query ("start_time" and
  // "end_time", or "offset", always: RFC 3339 at whole seconds in the time's
  // own offset), exactly 200; a failed request reads "make request: ...".
  // GET /api/v2/insights/user-latency
  platform::Result<UserLatencyInsightsResponse> UserLatencyInsights(const platform::Context& ctx,
                                                                    const UserLatencyInsightsRequest& req) const;
  // GET /api/v2/insights/user-activity
  platform::Result<UserActivityInsightsResponse> UserActivityInsights(const platform::Context& ctx,
                                                                      const UserActivityInsightsRequest& req) const;
  // GET /api/v2/insights/templates
  platform::Result<TemplateInsightsResponse> TemplateInsights(const platform::Context& ctx,
                                                              const TemplateInsightsRequest& req) const;
  // GET /api/v2/insights/user-status-counts
  platform::Result<GetUserStatusCountsResponse> GetUserStatusCounts(const platform::Context& ctx,
                                                                    const GetUserStatusCountsRequest& req) const;

 protected:
  // Protected and not virtual: the class has a virtual function, but objects are not to be deleted
  // through a pointer to this base, and outside code that tries does not compile.
  ~InsightsEndpoints() = default;
  // The core of the Client this family is a base of.
  virtual const ClientCore& self() const = 0;
};

}  // namespace vorlasdk

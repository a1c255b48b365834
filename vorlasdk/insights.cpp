/*
 * Fetches the usage reports by turning a request struct into query parameters and sending a GET
 * without a body. A method fills a local Values, the first three through AddWindow, then QueryOf
 * wraps it as the request option that Call receives with the endpoint constant. List filters are
 * joined with commas into one parameter, and optional parts are left out when empty.
 */
#include "vorlasdk/insights.h"

#include "vorlasdk/core.h"
#include "vorlasdk/endpoint.h"

namespace vorlasdk {
namespace {

using platform::Context;
using platform::Result;
using platform::http::Values;

constexpr Endpoint<UserLatencyInsightsResponse> kUserLatencyInsights{"GET", "/api/v2/insights/user-latency",
                                                                     Status::Exact(200), Wrap::kMakeRequest};
constexpr Endpoint<UserActivityInsightsResponse> kUserActivityInsights{"GET", "/api/v2/insights/user-activity",
                                                                       Status::Exact(200), Wrap::kMakeRequest};
constexpr Endpoint<TemplateInsightsResponse> kTemplateInsights{"GET", "/api/v2/insights/templates", Status::Exact(200),
                                                               Wrap::kMakeRequest};
constexpr Endpoint<GetUserStatusCountsResponse> kGetUserStatusCounts{"GET", "/api/v2/insights/user-status-counts",
                                                                     Status::Exact(200), Wrap::kMakeRequest};

// Gives "report,interval_reports" for those two sections and an empty string for an empty list.
template <class T>
std::string Joined(const std::vector<T>& items) {
  std::string out;
  for (const T& item : items) {
    if (!out.empty()) out += ',';
    // Decided at compile time, because only UUIDs have String(); the other branch appends text
    // directly and would not compile for a UUID.
    if constexpr (std::is_same_v<T, platform::UUID>) {
      out += item.String();
    } else {
      out += item;
    }
  }
  return out;
}

// The report window and template filter the first three reports share. The
// times go at whole seconds (a fraction dropped) in their own offset.
void AddWindow(Values& q, const platform::Time& start, const platform::Time& end,
               const std::vector<platform::UUID>& template_ids) {
  q.Add("start_time", start.RFC3339());
  q.Add("end_time", end.RFC3339());
  // An empty filter sends no parameter at all, rather than an empty "template_ids".
  if (!template_ids.empty()) q.Add("template_ids", Joined(template_ids));
}

// The reports build their query whole, as one form-encoded text with the keys
// sorted, which is what a query option writes back.
RequestOption QueryOf(Values q) {
  // The assignment replaces what v held instead of merging into it, so an option that adds
  // parameters must come after this one. The closure owns q, as the method's local Values is moved
  // away, and copies it on each run.
  return QueryOption([q = std::move(q)](Values& v) { v = q; });
}

}  // namespace

Result<int> Days(std::string_view interval) {
  if (interval == kInsightsReportIntervalDay) return 1;
  if (interval == kInsightsReportIntervalWeek) return 7;
  return platform::New("developer error: unsupported report interval");
}

Result<UserLatencyInsightsResponse> InsightsEndpoints::UserLatencyInsights(
    const Context& ctx, const UserLatencyInsightsRequest& req) const {
  Values q;
  AddWindow(q, req.StartTime, req.EndTime, req.TemplateIDs);
  // The empty braces mean no path arguments, and nullptr takes the place of the request body.
  return Call(self(), ctx, kUserLatencyInsights, {}, nullptr, {QueryOf(std::move(q))});
}

Result<UserActivityInsightsResponse> InsightsEndpoints::UserActivityInsights(
    const Context& ctx, const UserActivityInsightsRequest& req) const {
  Values q;
  AddWindow(q, req.StartTime, req.EndTime, req.TemplateIDs);
  return Call(self(), ctx, kUserActivityInsights, {}, nullptr, {QueryOf(std::move(q))});
}

Result<TemplateInsightsResponse> InsightsEndpoints::TemplateInsights(const Context& ctx,
                                                                     const TemplateInsightsRequest& req) const {
  Values q;
  AddWindow(q, req.StartTime, req.EndTime, req.TemplateIDs);
  // The interval is sent as given; Days is not consulted, so an unsupported text is not stopped
  // here.
  if (!req.Interval.empty()) q.Add("interval", req.Interval);
  if (!req.Sections.empty()) q.Add("sections", Joined(req.Sections));
  return Call(self(), ctx, kTemplateInsights, {}, nullptr, {QueryOf(std::move(q))});
}

Result<GetUserStatusCountsResponse> InsightsEndpoints::GetUserStatusCounts(
    const Context& ctx, const GetUserStatusCountsRequest& req) const {
  Values q;
  q.Add("offset", req.Offset.RFC3339());
  return Call(self(), ctx, kGetUserStatusCounts, {}, nullptr, {QueryOf(std::move(q))});
}

}  // namespace vorlasdk

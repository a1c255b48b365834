/*
 * Turns each build operation into an HTTP request. A table of constants fixes the method, path,
 * accepted status and result type of an endpoint, and the member functions pass an entry to Call
 * with the values for its path. Two operations go around the table: the state download, whose body
 * is returned as it is, and the log stream, which joblogs.h provides. The conversions of
 * Base64Bytes are here too and run when a record holding such bytes is written or read as JSON.
 */
#include "vorlasdk/workspacebuilds.h"

#include "platform/base/encoding.h"
#include "platform/base/format.h"
#include "platform/http/io.h"
#include "vorlasdk/core.h"
#include "vorlasdk/endpoint.h"
#include "vorlasdk/error.h"

namespace vorlasdk {
namespace {

// Creation expects 201, while the other entries expect 200. Each %s is filled in order from the
// braced list that the method gives to Call.
constexpr Endpoint<WorkspaceBuild> kCreateWorkspaceBuild{"POST", "/api/v2/workspaces/%s/builds", Status::Exact(201),
                                                         Wrap::kNone};
constexpr Endpoint<WorkspaceBuild> kWorkspaceBuild{"GET", "/api/v2/workspacebuilds/%s", Status::Exact(200),
                                                   Wrap::kNone};
// The segment after the user is the singular "workspace". With alice, dev and 3 the path is
// /api/v2/users/alice/workspace/dev/builds/3.
constexpr Endpoint<WorkspaceBuild> kWorkspaceBuildByNumber{"GET", "/api/v2/users/%s/workspace/%s/builds/%s",
                                                           Status::Exact(200), Wrap::kNone};
constexpr Endpoint<std::vector<WorkspaceBuild>> kWorkspaceBuilds{"GET", "/api/v2/workspaces/%s/builds",
                                                                 Status::Exact(200), Wrap::kNone};
// Endpoint<void> because a successful cancel yields no value, only the absence of an error.
constexpr Endpoint<void> kCancelWorkspaceBuild{"PATCH", "/api/v2/workspacebuilds/%s/cancel", Status::Exact(200),
                                               Wrap::kNone};
constexpr Endpoint<std::vector<WorkspaceBuildParameter>> kWorkspaceBuildParameters{
    "GET", "/api/v2/workspacebuilds/%s/parameters", Status::Exact(200), Wrap::kNone};
constexpr Endpoint<WorkspaceBuildTimings> kWorkspaceBuildTimings{"GET", "/api/v2/workspacebuilds/%s/timings",
                                                                 Status::Exact(200), Wrap::kNone};
constexpr Endpoint<std::vector<WorkspaceResource>> kTemplateVersionResources{
    "GET", "/api/v2/templateversions/%s/resources", Status::Exact(200), Wrap::kNone};
constexpr Endpoint<std::vector<WorkspaceResource>> kTemplateVersionDryRunResources{
    "GET", "/api/v2/templateversions/%s/dry-run/%s/resources", Status::Exact(200), Wrap::kNone};

// A template because json and ordered_json are distinct types that need the same decoding. A value
// that is not a string makes get throw nlohmann's type_error before anything is decoded.
template <class J>
void base64FromJSON(const J& j, Base64Bytes& b) {
  std::string text = j.template get<std::string>();
  auto data = platform::Base64Decode(text);
  // Thrown rather than returned, since from_json has no result to carry an error. The check comes
  // before the assignment, so b keeps its old bytes on bad input.
  if (!data) throw nlohmann::json::other_error::create(501, "illegal base64 data in " + std::string("state"), nullptr);
  b.data = std::move(*data);
}

}  // namespace

// Two bytes "hi" become the text "aGk=", and no bytes become an empty text.
void to_json(nlohmann::json& j, const Base64Bytes& b) { j = platform::Base64Encode(b.data); }
void to_json(nlohmann::ordered_json& j, const Base64Bytes& b) { j = platform::Base64Encode(b.data); }
void from_json(const nlohmann::json& j, Base64Bytes& b) { base64FromJSON(j, b); }
void from_json(const nlohmann::ordered_json& j, Base64Bytes& b) { base64FromJSON(j, b); }

platform::Result<WorkspaceBuild> WorkspaceBuildsEndpoints::CreateWorkspaceBuild(
    const platform::Context& ctx, const platform::UUID& workspace, const CreateWorkspaceBuildRequest& req) const {
  return Call(self(), ctx, kCreateWorkspaceBuild, {workspace}, req);
}

platform::Result<WorkspaceBuild> WorkspaceBuildsEndpoints::WorkspaceBuild(const platform::Context& ctx,
                                                                          const platform::UUID& id) const {
  return Call(self(), ctx, kWorkspaceBuild, {id});
}

// All three values are string views, so the compiler does not notice a swap; their order must
// match the placeholders.
platform::Result<WorkspaceBuild> WorkspaceBuildsEndpoints::WorkspaceBuildByUsernameAndWorkspaceNameAndBuildNumber(
    const platform::Context& ctx, std::string_view username, std::string_view workspace,
    std::string_view build_number) const {
  return Call(self(), ctx, kWorkspaceBuildByNumber, {username, workspace, build_number});
}

platform::Result<std::vector<WorkspaceBuild>> WorkspaceBuildsEndpoints::WorkspaceBuilds(
    const platform::Context& ctx, const WorkspaceBuildsRequest& req) const {
  // Never empty: an unset Since is the zero instant, which is sent too.
  RequestOption since = WithQueryParam("since", req.Since.RFC3339());
  // The nullptr stands where CreateWorkspaceBuild passes its request: this call has no body, and
  // its filters travel as options.
  return Call(self(), ctx, kWorkspaceBuilds, {req.WorkspaceID}, nullptr,
              {req.Pagination.asRequestOption(), std::move(since)});
}

platform::Error WorkspaceBuildsEndpoints::CancelWorkspaceBuild(const platform::Context& ctx,
                                                               const platform::UUID& id) const {
  auto r = Call(self(), ctx, kCancelWorkspaceBuild, {id});
  // A default Error means success; error() is read only when the call failed.
  return r ? platform::Error() : r.error();
}

platform::Result<std::vector<WorkspaceBuildParameter>> WorkspaceBuildsEndpoints::WorkspaceBuildParameters(
    const platform::Context& ctx, const platform::UUID& id) const {
  return Call(self(), ctx, kWorkspaceBuildParameters, {id});
}

platform::Result<std::string> WorkspaceBuildsEndpoints::WorkspaceBuildState(const platform::Context& ctx,
                                                                            const platform::UUID& id) const {
  // A path that cannot be built returns its error here, before a request is sent.
  ASSIGN_OR_RETURN(std::string path, BuildPath("/api/v2/workspacebuilds/%s/state", {id}));
  ASSIGN_OR_RETURN(platform::http::Response res, self().Request(ctx, "GET", path));
  // The status is checked by hand because this request does not pass through Call and its table
  // entry. Without the check an error answer would be returned as state.
  if (res.status_code != 200) return ReadBodyAsError(&res);
  auto data = platform::http::ReadAll(*res.body);
  // Closed only after the read, and whether or not the read succeeded. A failure to close is
  // dropped so that it cannot replace the bytes or the read error held in data.
  res.body->Close().IgnoreError();
  return data;
}

platform::Result<WorkspaceBuildTimings> WorkspaceBuildsEndpoints::WorkspaceBuildTimings(
    const platform::Context& ctx, const platform::UUID& id) const {
  return Call(self(), ctx, kWorkspaceBuildTimings, {id});
}

platform::Result<JobLogStream> WorkspaceBuildsEndpoints::WorkspaceBuildLogsAfter(const platform::Context& ctx,
                                                                                 const platform::UUID& id,
                                                                                 int64_t after) const {
  // Plain formatting is enough for this path, as the text of a UUID holds only hex digits and
  // hyphens and needs no escaping.
  return provisionerJobLogsAfter(self(), ctx, platform::Sprintf("/api/v2/workspacebuilds/%s/logs", id.String()), after);
}

platform::Result<std::vector<WorkspaceResource>> WorkspaceBuildsEndpoints::TemplateVersionResources(
    const platform::Context& ctx, const platform::UUID& version) const {
  return Call(self(), ctx, kTemplateVersionResources, {version});
}

platform::Result<std::vector<WorkspaceResource>> WorkspaceBuildsEndpoints::TemplateVersionDryRunResources(
    const platform::Context& ctx, const platform::UUID& version, const platform::UUID& job) const {
  // The version fills the first placeholder and the job the second. Both are UUIDs, so a swap
  // would compile.
  return Call(self(), ctx, kTemplateVersionDryRunResources, {version, job});
}

}  // namespace vorlasdk

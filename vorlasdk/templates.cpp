/*
 * Carries out the client's template operations over HTTP. The constants at the top fix the method,
 * path pattern, accepted status and error wrapping of each request. Most methods only hand such a
 * constant to Call, with the path arguments and, where needed, a body or query option, and return
 * the decoded answer or the error. UpdateTemplateMeta works on the raw response instead, because
 * one status needs its own message. Nothing is kept between calls; self() supplies the core that
 * sends.
 */
#include "vorlasdk/templates.h"

#include "platform/base/format.h"
#include "platform/http/url.h"
#include "vorlasdk/core.h"
#include "vorlasdk/endpoint.h"

namespace vorlasdk {
namespace {

using platform::Context;
using platform::Result;
using platform::UUID;

// The daily-active-user answer, read through its own codec.
struct DAUsBody {
  DAUsResponse r;
};
// J is left open so that whatever JSON type the decoder passes is accepted; it is turned into a
// nlohmann::json first, from which get_to fills r.
template <class J>
void from_json(const J& j, DAUsBody& b) {
  nlohmann::json(j).get_to(b.r);
}

// Each %s takes one argument of the list given to Call, in order, so pattern and list must change
// together: kTemplateByName wants the organization first, then the name.
constexpr Endpoint<Template> kTemplate{"GET", "/api/v2/templates/%s", Status::Exact(200), Wrap::Text("do request: %w")};
constexpr Endpoint<Template> kTemplateByName{"GET", "/api/v2/organizations/%s/templates/%s", Status::Exact(200),
                                             Wrap::kExecuteRequest};
constexpr Endpoint<std::vector<Template>> kTemplates{"GET", "/api/v2/templates", Status::Exact(200),
                                                     Wrap::kExecuteRequest};
constexpr Endpoint<std::vector<Template>> kTemplatesByOrganization{"GET", "/api/v2/organizations/%s/templates",
                                                                   Status::Exact(200), Wrap::kExecuteRequest};
// Creation is answered with 201, so a plain 200 counts as a failure here.
constexpr Endpoint<Template> kCreateTemplate{"POST", "/api/v2/organizations/%s/templates", Status::Exact(201),
                                             Wrap::kExecuteRequest};
// UpdateTemplateMeta takes only the method and path from this constant; the 200 it accepts is
// tested in its own body, so a change of status here has no effect there.
constexpr Endpoint<Template> kUpdateTemplateMeta{"PATCH", "/api/v2/templates/%s", Status::Exact(200), Wrap::kNone};
constexpr Endpoint<void> kDeleteTemplate{"DELETE", "/api/v2/templates/%s", Status::Exact(200), Wrap::kNone};
constexpr Endpoint<TemplateACL> kTemplateACL{"GET", "/api/v2/templates/%s/acl", Status::Exact(200), Wrap::kNone};
constexpr Endpoint<void> kUpdateTemplateACL{"PATCH", "/api/v2/templates/%s/acl", Status::Exact(200), Wrap::kNone};
constexpr Endpoint<ACLAvailable> kTemplateACLAvailable{"GET", "/api/v2/templates/%s/acl/available", Status::Exact(200),
                                                       Wrap::kNone};
constexpr Endpoint<void> kUpdateActiveTemplateVersion{"PATCH", "/api/v2/templates/%s/versions", Status::Exact(200),
                                                      Wrap::kNone};
constexpr Endpoint<std::vector<TemplateVersion>> kTemplateVersionsByTemplate{"GET", "/api/v2/templates/%s/versions",
                                                                             Status::Exact(200), Wrap::kNone};
// The flag is part of the path text, which keeps the type equal to that of
// kTemplateVersionsByTemplate and lets one call site choose between them.
constexpr Endpoint<std::vector<TemplateVersion>> kTemplateVersionsByTemplateArchived{
    "GET", "/api/v2/templates/%s/versions?include_archived=true", Status::Exact(200), Wrap::kNone};
constexpr Endpoint<TemplateVersion> kTemplateVersionByName{"GET", "/api/v2/templates/%s/versions/%s",
                                                           Status::Exact(200), Wrap::kNone};
constexpr Endpoint<ArchiveTemplateVersionsResponse> kArchiveTemplateVersions{
    "POST", "/api/v2/templates/%s/versions/archive", Status::Exact(200), Wrap::kNone};
constexpr Endpoint<void> kArchiveTemplateVersion{"POST", "/api/v2/templateversions/%s/archive", Status::Exact(200),
                                                 Wrap::kNone};
constexpr Endpoint<void> kUnarchiveTemplateVersion{"POST", "/api/v2/templateversions/%s/unarchive", Status::Exact(200),
                                                   Wrap::kNone};
// Decodes into DAUsBody rather than DAUsResponse, so that the from_json above is the one used;
// TemplateDAUs unwraps it again.
constexpr Endpoint<DAUsBody> kTemplateDAUs{"GET", "/api/v2/templates/%s/daus", Status::Exact(200),
                                           Wrap::kExecuteRequest};
constexpr Endpoint<std::vector<TemplateExample>> kStarterTemplates{"GET", "/api/v2/templates/examples",
                                                                   Status::Exact(200), Wrap::kNone};

// Turns the result of a call without an answer body into a plain error; a default-made Error
// stands for success.
platform::Error errorOf(const Result<std::monostate>& r) { return r ? platform::Error() : r.error(); }

}  // namespace

// The empty text matches none of the levels, so an unset level is not valid.
bool ValidMaxLevel(std::string_view level) {
  return level == kWorkspaceAgentPortShareLevelOwner || level == kWorkspaceAgentPortShareLevelAuthenticated ||
         level == kWorkspaceAgentPortShareLevelPublic;
}

bool ValidPortShareLevel(std::string_view level) {
  return level == kWorkspaceAgentPortShareLevelAuthenticated || level == kWorkspaceAgentPortShareLevelPublic;
}

// With no organization, ExactName "web" and SearchQuery "a b", the result is exact_name:"web" a b.
// With nothing set it is empty.
std::string TemplateFilter::Query() const {
  std::vector<std::string> terms;
  if (!OrganizationID.IsNil()) terms.push_back(platform::Sprintf("organization:%q", OrganizationID.String()));
  if (!ExactName.empty()) terms.push_back(platform::Sprintf("exact_name:%q", ExactName));
  if (!FuzzyName.empty()) terms.push_back(platform::Sprintf("name:%q", FuzzyName));
  // Added without quotes because it may hold several terms; quoting would make them one.
  if (!SearchQuery.empty()) terms.push_back(SearchQuery);
  std::string out;
  for (const auto& t : terms) {
    // No term is empty, so out is empty only before the first one and no blank leads the text.
    if (!out.empty()) out += ' ';
    out += t;
  }
  return out;
}

Result<Template> TemplatesEndpoints::Template(const Context& ctx, const UUID& id) const {
  return Call(self(), ctx, kTemplate, {id});
}

Result<Template> TemplatesEndpoints::TemplateByName(const Context& ctx, const UUID& org, std::string_view name) const {
  // An empty name would leave the path ending in "/templates/", which names no template.
  if (name.empty()) return platform::New("template name cannot be empty");
  return Call(self(), ctx, kTemplateByName, {org, name});
}

Result<std::vector<Template>> TemplatesEndpoints::Templates(const Context& ctx, const TemplateFilter& filter) const {
  // Built before the call and moved into the option, which then owns its text and does not refer
  // back to filter.
  std::string q = filter.Query();
  return Call(self(), ctx, kTemplates, {}, nullptr,
              {QueryOption([q = std::move(q)](platform::http::Values& v) { v.Set("q", q); })});
}

Result<std::vector<Template>> TemplatesEndpoints::TemplatesByOrganization(const Context& ctx, const UUID& org) const {
  return Call(self(), ctx, kTemplatesByOrganization, {org});
}

Result<Template> TemplatesEndpoints::CreateTemplate(const Context& ctx, const UUID& org,
                                                    const CreateTemplateRequest& req) const {
  return Call(self(), ctx, kCreateTemplate, {org}, req);
}

// Failures to build the path, send, read or decode are returned as they are, without added text.
Result<Template> TemplatesEndpoints::UpdateTemplateMeta(const Context& ctx, const UUID& id,
                                                        const vorlasdk::UpdateTemplateMeta& req) const {
  // The 304 answer comes first; Call takes every other status.
  auto path = BuildPath(kUpdateTemplateMeta.path, {id});
  if (!path) return path.error();
  auto res = self().Request(ctx, kUpdateTemplateMeta.method, *path, req);
  if (!res) return res.error();
  // The outcome is already settled, so the body is closed unread and a failing close changes
  // nothing.
  if (res->status_code == 304) {
    res->body->Close().IgnoreError();
    return platform::New("template metadata not modified");
  }
  // The body has not been read yet at this point, since the error is made from it.
  if (res->status_code != 200) return ReadBodyAsError(&*res);
  auto data = platform::http::ReadAll(*res->body);
  // Closing comes before the check of data, so a failed read closes the body too.
  res->body->Close().IgnoreError();
  if (!data) return data.error();
  // The qualifier is needed: inside the class, plain Template names the method, not the record.
  vorlasdk::Template out;
  if (platform::Error e = DecodeJSON(*data, out)) return e;
  return out;
}

platform::Error TemplatesEndpoints::DeleteTemplate(const Context& ctx, const UUID& id) const {
  return errorOf(Call(self(), ctx, kDeleteTemplate, {id}));
}

Result<TemplateACL> TemplatesEndpoints::TemplateACL(const Context& ctx, const UUID& id) const {
  return Call(self(), ctx, kTemplateACL, {id});
}

platform::Error TemplatesEndpoints::UpdateTemplateACL(const Context& ctx, const UUID& id,
                                                      const vorlasdk::UpdateTemplateACL& req) const {
  return errorOf(Call(self(), ctx, kUpdateTemplateACL, {id}, req));
}

Result<ACLAvailable> TemplatesEndpoints::TemplateACLAvailable(const Context& ctx, const UUID& id) const {
  return Call(self(), ctx, kTemplateACLAvailable, {id});
}

// The template's id goes into the path while req.ID travels in the body; both are UUIDs, so the
// compiler won't notice a swap.
platform::Error TemplatesEndpoints::UpdateActiveTemplateVersion(
    const Context& ctx, const UUID& id, const vorlasdk::UpdateActiveTemplateVersion& req) const {
  return errorOf(Call(self(), ctx, kUpdateActiveTemplateVersion, {id}, req));
}

Result<std::vector<TemplateVersion>> TemplatesEndpoints::TemplateVersionsByTemplate(
    const Context& ctx, const TemplateVersionsByTemplateRequest& req) const {
  // Both constants have the same type, so the reference binds straight to the chosen one, without
  // a copy.
  const auto& ep = req.IncludeArchived ? kTemplateVersionsByTemplateArchived : kTemplateVersionsByTemplate;
  return Call(self(), ctx, ep, {req.TemplateID}, nullptr, {req.Pagination.asRequestOption()});
}

Result<TemplateVersion> TemplatesEndpoints::TemplateVersionByName(const Context& ctx, const UUID& template_id,
                                                                  std::string_view name) const {
  return Call(self(), ctx, kTemplateVersionByName, {template_id, name});
}

Result<ArchiveTemplateVersionsResponse> TemplatesEndpoints::ArchiveTemplateVersions(const Context& ctx,
                                                                                    const UUID& template_id,
                                                                                    bool all) const {
  // The flag is sent as a JSON body with the key "all", not in the query.
  return Call(self(), ctx, kArchiveTemplateVersions, {template_id}, ArchiveTemplateVersionsRequest{all});
}

platform::Error TemplatesEndpoints::SetArchiveTemplateVersion(const Context& ctx, const UUID& version,
                                                              bool archive) const {
  // The direction lies in the path alone, so no body is passed.
  return errorOf(Call(self(), ctx, archive ? kArchiveTemplateVersion : kUnarchiveTemplateVersion, {version}));
}

Result<DAUsResponse> TemplatesEndpoints::TemplateDAUs(const Context& ctx, const UUID& template_id,
                                                      int tz_hour_offset) const {
  DAURequest dau{tz_hour_offset};
  // The outer lambda holds its own copy of dau, while the inner one only borrows q and must not be
  // kept after the option has run.
  auto r = Call(self(), ctx, kTemplateDAUs, {template_id}, nullptr, {QueryOption([dau](platform::http::Values& q) {
                  dau.ApplyQuery([&q](std::string_view key, std::string value) { q.Set(std::string(key), value); });
                })});
  if (!r) return r.error();
  // r is a local about to go away, so the inner answer is moved out of its wrapper instead of
  // copied.
  return std::move(r->r);
}

Result<DAUsResponse> TemplatesEndpoints::TemplateDAUsLocalTZ(const Context& ctx, const UUID& template_id) const {
  // The offset is worked out on each call, not stored.
  return TemplateDAUs(ctx, template_id, TimezoneOffsetHour(platform::Location::Local()));
}

Result<std::vector<TemplateExample>> TemplatesEndpoints::StarterTemplates(const Context& ctx) const {
  return Call(self(), ctx, kStarterTemplates, {});
}

// The organization is left unnamed because the request has no place for it.
Result<std::vector<TemplateExample>> TemplatesEndpoints::TemplateExamples(const Context& ctx, const UUID&) const {
  return StarterTemplates(ctx);
}

}  // namespace vorlasdk

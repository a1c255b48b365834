#include "vorlasdk/provisionerdaemons.h"

#include "platform/base/format.h"
#include "platform/http/url.h"
#include "vorlasdk/core.h"
#include "vorlasdk/endpoint.h"

namespace vorlasdk {
namespace {

using platform::Context;
using platform::Result;
using platform::UUID;

constexpr Endpoint<std::vector<ProvisionerDaemon>> kProvisionerDaemons{
    "GET", "/api/v2/organizations/default/provisionerdaemons", Status::Exact(200), Wrap::kExecuteRequest};
// The tags' JSON text is query-escaped into place.
constexpr Endpoint<std::vector<ProvisionerDaemon>> kOrganizationProvisionerDaemons{
    "GET", "/api/v2/organizations/%s/provisionerdaemons?tags=%s", Status::Exact(200), Wrap::kExecuteRequest};
// The encoded query is put behind the "?" by withEncodedQuery.
constexpr Endpoint<std::vector<ProvisionerJob>> kOrganizationProvisionerJobs{
    "GET", "/api/v2/organizations/%s/provisionerjobs?", Status::Exact(200), Wrap::kMakeRequest};
constexpr Endpoint<ProvisionerJob> kOrganizationProvisionerJob{"GET", "/api/v2/organizations/%s/provisionerjobs/%s",
                                                               Status::Exact(200), Wrap::kMakeRequest};

// Sets the request's query to an encoded text; the "?" of the path stays
// even when the text is empty.
RequestOption withEncodedQuery(std::string encoded) {
  return [encoded = std::move(encoded)](platform::http::Request& r) { r.url.raw_query = encoded; };
}

// JSON text as the standard writer makes it: HTML characters and the two
// line separators escaped. They occur only inside strings, so a plain
// replacement is exact.
std::string escapeHTML(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); i++) {
    char c = s[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (c == '\xe2' && i + 2 < s.size() && s[i + 1] == '\x80' && (s[i + 2] == '\xa8' || s[i + 2] == '\xa9')) {
      out += s[i + 2] == '\xa8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

Result<std::vector<ProvisionerDaemon>> ProvisionerDaemonsEndpoints::ProvisionerDaemons(const Context& ctx) const {
  return Call(self(), ctx, kProvisionerDaemons, {});
}

Result<std::vector<ProvisionerDaemon>> ProvisionerDaemonsEndpoints::OrganizationProvisionerDaemons(
    const Context& ctx, const UUID& org, const std::optional<ProvisionerDaemonTags>& tags) const {
  auto text = EncodeJSON(tags);
  if (!text) return platform::Errorf("marshal tags: %w", text.error());
  return Call(self(), ctx, kOrganizationProvisionerDaemons, {org, escapeHTML(*text)});
}

Result<std::vector<ProvisionerJob>> ProvisionerDaemonsEndpoints::OrganizationProvisionerJobs(
    const Context& ctx, const UUID& org, const OrganizationProvisionerJobsOptions* opts) const {
  platform::http::Values q;
  if (opts != nullptr) {
    if (opts->Limit > 0) q.Set("limit", std::to_string(opts->Limit));
    if (!opts->Status.empty()) {
      std::string joined;
      for (size_t i = 0; i < opts->Status.size(); i++) joined += (i ? "," : "") + opts->Status[i];
      q.Set("status", joined);
    }
  }
  return Call(self(), ctx, kOrganizationProvisionerJobs, {org}, nullptr, {withEncodedQuery(q.Encode())});
}

Result<ProvisionerJob> ProvisionerDaemonsEndpoints::OrganizationProvisionerJob(const Context& ctx, const UUID& org,
                                                                               const UUID& job) const {
  return Call(self(), ctx, kOrganizationProvisionerJob, {org, job});
}

}  // namespace vorlasdk

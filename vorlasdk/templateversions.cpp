/*
 * Binds each template version operation to its HTTP route. A constant describes the method, path
 * pattern, accepted status, result type and error wrapping, and the matching member function
 * passes it to Call with the client core, the path values and, where there is one, a request body.
 * The two cancel operations reduce the outcome to a plain error. The two log operations have no
 * such constant: they build their path themselves and hand it to provisionerJobLogsAfter. No state
 * is kept here between calls.
 */
#include "vorlasdk/templateversions.h"

#include "platform/base/format.h"
#include "vorlasdk/core.h"
#include "vorlasdk/endpoint.h"

namespace vorlasdk {
namespace {

using platform::Context;
using platform::Result;
using platform::UUID;

// The template argument is the record the caller gets back. Creation expects exactly 201, where
// the reading and updating routes expect 200. kExecuteRequest selects the "execute request: "
// prefix on failures, so changing it alters error texts that callers see.
constexpr Endpoint<TemplateVersion> kCreateTemplateVersion{"POST", "/api/v2/organizations/%s/templateversions",
                                                           Status::Exact(201), Wrap::kExecuteRequest};
// The %s places are filled from left to right by the list given to Call, so the pattern and that
// list must change together.
constexpr Endpoint<TemplateVersion> kTemplateVersionByOrganizationAndName{
    "GET", "/api/v2/organizations/%s/templates/%s/versions/%s", Status::Exact(200), Wrap::kExecuteRequest};
// Same path as the lookup by name plus "/previous", but with kNone, so a request failure comes
// back without the prefix.
constexpr Endpoint<TemplateVersion> kPreviousTemplateVersion{
    "GET", "/api/v2/organizations/%s/templates/%s/versions/%s/previous", Status::Exact(200), Wrap::kNone};
constexpr Endpoint<TemplateVersion> kTemplateVersion{"GET", "/api/v2/templateversions/%s", Status::Exact(200),
                                                     Wrap::kNone};
constexpr Endpoint<TemplateVersion> kUpdateTemplateVersion{"PATCH", "/api/v2/templateversions/%s", Status::Exact(200),
                                                           Wrap::kNone};
// A void endpoint carries no record; Call then yields Result<std::monostate>, which errorOf
// converts.
constexpr Endpoint<void> kCancelTemplateVersion{"PATCH", "/api/v2/templateversions/%s/cancel", Status::Exact(200),
                                                Wrap::kNone};
constexpr Endpoint<std::vector<TemplateVersionParameter>> kTemplateVersionRichParameters{
    "GET", "/api/v2/templateversions/%s/rich-parameters", Status::Exact(200), Wrap::kNone};
constexpr Endpoint<std::vector<TemplateVersionExternalAuth>> kTemplateVersionExternalAuth{
    "GET", "/api/v2/templateversions/%s/external-auth", Status::Exact(200), Wrap::kNone};
constexpr Endpoint<std::vector<TemplateVersionVariable>> kTemplateVersionVariables{
    "GET", "/api/v2/templateversions/%s/variables", Status::Exact(200), Wrap::kNone};
// The answer is a job record, and the dry-run routes below take a job ID as their second path
// value after the version ID.
constexpr Endpoint<ProvisionerJob> kCreateTemplateVersionDryRun{"POST", "/api/v2/templateversions/%s/dry-run",
                                                                Status::Exact(201), Wrap::kNone};
constexpr Endpoint<ProvisionerJob> kTemplateVersionDryRun{"GET", "/api/v2/templateversions/%s/dry-run/%s",
                                                          Status::Exact(200), Wrap::kNone};
constexpr Endpoint<MatchedProvisioners> kTemplateVersionDryRunMatchedProvisioners{
    "GET", "/api/v2/templateversions/%s/dry-run/%s/matched-provisioners", Status::Exact(200), Wrap::kNone};
constexpr Endpoint<void> kCancelTemplateVersionDryRun{"PATCH", "/api/v2/templateversions/%s/dry-run/%s/cancel",
                                                      Status::Exact(200), Wrap::kNone};

// Turns a result without a value into the error style of the cancel methods. A default-constructed
// Error stands for success, and r.error() is read only when r holds a failure.
platform::Error errorOf(const Result<std::monostate>& r) { return r ? platform::Error() : r.error(); }

}  // namespace

// The organization travels only in the path, since the request record has no field for it.
Result<TemplateVersion> TemplateVersionsEndpoints::CreateTemplateVersion(
    const Context& ctx, const UUID& org, const CreateTemplateVersionRequest& req) const {
  return Call(self(), ctx, kCreateTemplateVersion, {org}, req);
}

// Both names are string_views, so swapping them would still compile and simply ask for the wrong
// path.
Result<TemplateVersion> TemplateVersionsEndpoints::TemplateVersionByOrganizationAndName(
    const Context& ctx, const UUID& org, std::string_view template_name, std::string_view version_name) const {
  return Call(self(), ctx, kTemplateVersionByOrganizationAndName, {org, template_name, version_name});
}

Result<TemplateVersion> TemplateVersionsEndpoints::PreviousTemplateVersion(const Context& ctx, const UUID& org,
                                                                           std::string_view template_name,
                                                                           std::string_view version_name) const {
  return Call(self(), ctx, kPreviousTemplateVersion, {org, template_name, version_name});
}

// The return type is looked up at namespace scope, before the class is entered, so TemplateVersion
// there is the record. Inside the body the same name would mean this method, and the record would
// need the vorlasdk:: qualifier.
Result<TemplateVersion> TemplateVersionsEndpoints::TemplateVersion(const Context& ctx, const UUID& version) const {
  return Call(self(), ctx, kTemplateVersion, {version});
}

// The name is sent even when it is empty, because its key isn't marked kOmitEmpty; a caller who
// changes only the message should fill in the current name too.
Result<TemplateVersion> TemplateVersionsEndpoints::UpdateTemplateVersion(const Context& ctx, const UUID& version,
                                                                         const PatchTemplateVersionRequest& req) const {
  return Call(self(), ctx, kUpdateTemplateVersion, {version}, req);
}

platform::Error TemplateVersionsEndpoints::CancelTemplateVersion(const Context& ctx, const UUID& version) const {
  return errorOf(Call(self(), ctx, kCancelTemplateVersion, {version}));
}

Result<std::vector<TemplateVersionParameter>> TemplateVersionsEndpoints::TemplateVersionRichParameters(
    const Context& ctx, const UUID& version) const {
  return Call(self(), ctx, kTemplateVersionRichParameters, {version});
}

// As with TemplateVersion, the element type is the record and not this method of the same name.
Result<std::vector<TemplateVersionExternalAuth>> TemplateVersionsEndpoints::TemplateVersionExternalAuth(
    const Context& ctx, const UUID& version) const {
  return Call(self(), ctx, kTemplateVersionExternalAuth, {version});
}

Result<std::vector<TemplateVersionVariable>> TemplateVersionsEndpoints::TemplateVersionVariables(
    const Context& ctx, const UUID& version) const {
  return Call(self(), ctx, kTemplateVersionVariables, {version});
}

Result<ProvisionerJob> TemplateVersionsEndpoints::CreateTemplateVersionDryRun(
    const Context& ctx, const UUID& version, const CreateTemplateVersionDryRunRequest& req) const {
  return Call(self(), ctx, kCreateTemplateVersionDryRun, {version}, req);
}

// Version first, then job: both are UUIDs, so the compiler can't catch a swapped pair.
Result<ProvisionerJob> TemplateVersionsEndpoints::TemplateVersionDryRun(const Context& ctx, const UUID& version,
                                                                        const UUID& job) const {
  return Call(self(), ctx, kTemplateVersionDryRun, {version, job});
}

Result<MatchedProvisioners> TemplateVersionsEndpoints::TemplateVersionDryRunMatchedProvisioners(const Context& ctx,
                                                                                                const UUID& version,
                                                                                                const UUID& job) const {
  return Call(self(), ctx, kTemplateVersionDryRunMatchedProvisioners, {version, job});
}

// Addresses one dry-run job under the version; CancelTemplateVersion uses the version's own cancel
// route instead.
platform::Error TemplateVersionsEndpoints::CancelTemplateVersionDryRun(const Context& ctx, const UUID& version,
                                                                       const UUID& job) const {
  return errorOf(Call(self(), ctx, kCancelTemplateVersionDryRun, {version, job}));
}

// The path is formatted here because the log helper takes a finished path. The UUID's text goes in
// directly, without the segment escaping that names need.
Result<JobLogStream> TemplateVersionsEndpoints::TemplateVersionLogsAfter(const Context& ctx, const UUID& version,
                                                                         int64_t after) const {
  return provisionerJobLogsAfter(self(), ctx, platform::Sprintf("/api/v2/templateversions/%s/logs", version.String()),
                                 after);
}

// Differs from TemplateVersionLogsAfter only in the path, which also names the dry-run job;
// `after` is passed on unchanged in both.
Result<JobLogStream> TemplateVersionsEndpoints::TemplateVersionDryRunLogsAfter(const Context& ctx, const UUID& version,
                                                                               const UUID& job, int64_t after) const {
  return provisionerJobLogsAfter(
      self(), ctx, platform::Sprintf("/api/v2/templateversions/%s/dry-run/%s/logs", version.String(), job.String()),
      after);
}

}  // namespace vorlasdk

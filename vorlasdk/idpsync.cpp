/*
 * Binds the identity-provider sync operations to their HTTP routes and gives Regexp its compiling,
 * matching and JSON form. An operation is a pair: a constant with verb, path pattern, accepted
 * status and answer type, and a method that hands this constant to Call with the path arguments
 * and, for a PATCH, the request body. The arguments in braces stand in the order of the pattern's
 * %s places, so the two must change together. A regex inside a decoded record passes through
 * from_json, ReadRegexp and Regexp::Compile, where bad text ends in a JSON exception instead of a
 * Result.
 */
#include "vorlasdk/idpsync.h"

#include "vorlasdk/core.h"
#include "vorlasdk/endpoint.h"

namespace vorlasdk {
namespace {

using platform::Context;
using platform::Result;
using Fields = std::vector<std::string>;

// The template argument is the type the answer is decoded into. The group read and its three
// patches share GroupSyncSettings, so even a patch of one part gives the caller a settings record
// back.
constexpr Endpoint<GroupSyncSettings> kGroupIDPSyncSettings{"GET", "/api/v2/organizations/%s/settings/idpsync/groups",
                                                            Status::Exact(200), Wrap::kMakeRequest};
constexpr Endpoint<GroupSyncSettings> kPatchGroupIDPSyncSettings{
    "PATCH", "/api/v2/organizations/%s/settings/idpsync/groups", Status::Exact(200), Wrap::kMakeRequest};
// Takes a narrower body than the route above: the mapping is not in it and has its own route,
// which works by pairs to add and remove.
constexpr Endpoint<GroupSyncSettings> kPatchGroupIDPSyncConfig{
    "PATCH", "/api/v2/organizations/%s/settings/idpsync/groups/config", Status::Exact(200), Wrap::kMakeRequest};
constexpr Endpoint<GroupSyncSettings> kPatchGroupIDPSyncMapping{
    "PATCH", "/api/v2/organizations/%s/settings/idpsync/groups/mapping", Status::Exact(200), Wrap::kMakeRequest};

constexpr Endpoint<RoleSyncSettings> kRoleIDPSyncSettings{"GET", "/api/v2/organizations/%s/settings/idpsync/roles",
                                                          Status::Exact(200), Wrap::kMakeRequest};
constexpr Endpoint<RoleSyncSettings> kPatchRoleIDPSyncSettings{
    "PATCH", "/api/v2/organizations/%s/settings/idpsync/roles", Status::Exact(200), Wrap::kMakeRequest};
constexpr Endpoint<RoleSyncSettings> kPatchRoleIDPSyncConfig{
    "PATCH", "/api/v2/organizations/%s/settings/idpsync/roles/config", Status::Exact(200), Wrap::kMakeRequest};
constexpr Endpoint<RoleSyncSettings> kPatchRoleIDPSyncMapping{
    "PATCH", "/api/v2/organizations/%s/settings/idpsync/roles/mapping", Status::Exact(200), Wrap::kMakeRequest};

// These patterns have no %s because the organization sync settings exist once per deployment;
// their methods pass an empty argument list.
constexpr Endpoint<OrganizationSyncSettings> kOrganizationIDPSyncSettings{
    "GET", "/api/v2/settings/idpsync/organization", Status::Exact(200), Wrap::kMakeRequest};
constexpr Endpoint<OrganizationSyncSettings> kPatchOrganizationIDPSyncSettings{
    "PATCH", "/api/v2/settings/idpsync/organization", Status::Exact(200), Wrap::kMakeRequest};
constexpr Endpoint<OrganizationSyncSettings> kPatchOrganizationIDPSyncConfig{
    "PATCH", "/api/v2/settings/idpsync/organization/config", Status::Exact(200), Wrap::kMakeRequest};
constexpr Endpoint<OrganizationSyncSettings> kPatchOrganizationIDPSyncMapping{
    "PATCH", "/api/v2/settings/idpsync/organization/mapping", Status::Exact(200), Wrap::kMakeRequest};

constexpr Endpoint<Fields> kGetAvailableIDPSyncFields{"GET", "/api/v2/settings/idpsync/available-fields",
                                                      Status::Exact(200), Wrap::kMakeRequest};
constexpr Endpoint<Fields> kGetOrganizationAvailableIDPSyncFields{
    "GET", "/api/v2/organizations/%s/settings/idpsync/available-fields", Status::Exact(200), Wrap::kMakeRequest};
// Here the %s stands in the query, not in the path. The key "claimField" is fixed text of the
// pattern, which is why it goes out even with an empty value.
constexpr Endpoint<Fields> kGetIDPSyncFieldValues{"GET", "/api/v2/settings/idpsync/field-values?claimField=%s",
                                                  Status::Exact(200), Wrap::kMakeRequest};
constexpr Endpoint<Fields> kGetOrganizationIDPSyncFieldValues{
    "GET", "/api/v2/organizations/%s/settings/idpsync/field-values?claimField=%s", Status::Exact(200),
    Wrap::kMakeRequest};

// A template so that json and ordered_json, which are distinct types, share one decoding. It
// reports failure by throwing, since from_json returns nothing.
template <class J>
void ReadRegexp(const J& j, Regexp& r) {
  // A JSON null is not a string and fails here too, so an optional filter must have its null
  // handled before this is reached. The number 5 gives "regular expression must be a string, but
  // is number".
  if (!j.is_string()) {
    throw nlohmann::json::type_error::create(
        302, "regular expression must be a string, but is " + std::string(j.type_name()), nullptr);
  }
  auto compiled = Regexp::Compile(j.template get<std::string>());
  // Compile returns its failure as a value; it is turned into an exception here with the message
  // kept.
  if (!compiled) throw nlohmann::json::other_error::create(501, compiled.error().Message(), nullptr);
  // Reached only after both checks, so r keeps its former value when decoding fails.
  r = std::move(*compiled);
}

}  // namespace

// Sets source_ and re_ together, so a Regexp made here has both. An empty source compiles as well:
// the result holds a real expression, yet equals a default Regexp because equality compares the
// source only.
platform::Result<Regexp> Regexp::Compile(std::string_view source) {
  RE2::Options opts;
  // RE2 logs parse errors by default; the caller gets the error in the Result instead.
  opts.set_log_errors(false);
  // RE2 objects cannot be copied, so copies of a Regexp share this one constant object. The
  // explicit size matters because a string_view need not end in a zero byte.
  auto re = std::make_shared<const re2::RE2>(re2::StringPiece(source.data(), source.size()), opts);
  // RE2 does not throw on a bad pattern but builds an object whose ok() is false, so this test
  // must come before the object is kept.
  if (!re->ok()) return platform::Errorf("error parsing regexp: %s: `%s`", re->error(), std::string(source));
  Regexp r;
  r.source_ = std::string(source);
  r.re_ = std::move(re);
  return r;
}

// The search is not anchored: "dev" matches "my-dev-team". A pattern meant for the whole text
// needs its own anchors, as in "^dev$".
bool Regexp::MatchString(std::string_view text) const {
  // re_ is null in a default-constructed Regexp, and the line below would dereference it.
  if (!re_) return true;  // the empty expression matches everything
  return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), *re_);
}

// Only the source text is written; the reader compiles it again. A default Regexp becomes "" and
// reads back as an equal one.
void to_json(nlohmann::json& j, const Regexp& r) { j = r.String(); }
void to_json(nlohmann::ordered_json& j, const Regexp& r) { j = r.String(); }
void from_json(const nlohmann::json& j, Regexp& r) { ReadRegexp(j, r); }
void from_json(const nlohmann::ordered_json& j, Regexp& r) { ReadRegexp(j, r); }

Result<GroupSyncSettings> IDPSyncEndpoints::GroupIDPSyncSettings(const Context& ctx, std::string_view org) const {
  return Call(self(), ctx, kGroupIDPSyncSettings, {org});
}
Result<GroupSyncSettings> IDPSyncEndpoints::PatchGroupIDPSyncSettings(const Context& ctx, std::string_view org,
                                                                      const GroupSyncSettings& req) const {
  return Call(self(), ctx, kPatchGroupIDPSyncSettings, {org}, req);
}
// The body carries field, filter and flag together, and a flag left at its default false looks the
// same as a chosen false. To change one value, fill in the others from a prior read.
Result<GroupSyncSettings> IDPSyncEndpoints::PatchGroupIDPSyncConfig(const Context& ctx, std::string_view org,
                                                                    const PatchGroupIDPSyncConfigRequest& req) const {
  return Call(self(), ctx, kPatchGroupIDPSyncConfig, {org}, req);
}
// An entry pairs one claim value with one group, so giving a claim value two groups takes two
// entries in Add.
Result<GroupSyncSettings> IDPSyncEndpoints::PatchGroupIDPSyncMapping(const Context& ctx, std::string_view org,
                                                                     const PatchGroupIDPSyncMappingRequest& req) const {
  return Call(self(), ctx, kPatchGroupIDPSyncMapping, {org}, req);
}

Result<RoleSyncSettings> IDPSyncEndpoints::RoleIDPSyncSettings(const Context& ctx, std::string_view org) const {
  return Call(self(), ctx, kRoleIDPSyncSettings, {org});
}
Result<RoleSyncSettings> IDPSyncEndpoints::PatchRoleIDPSyncSettings(const Context& ctx, std::string_view org,
                                                                    const RoleSyncSettings& req) const {
  return Call(self(), ctx, kPatchRoleIDPSyncSettings, {org}, req);
}
Result<RoleSyncSettings> IDPSyncEndpoints::PatchRoleIDPSyncConfig(const Context& ctx, std::string_view org,
                                                                  const PatchRoleIDPSyncConfigRequest& req) const {
  return Call(self(), ctx, kPatchRoleIDPSyncConfig, {org}, req);
}
Result<RoleSyncSettings> IDPSyncEndpoints::PatchRoleIDPSyncMapping(const Context& ctx, std::string_view org,
                                                                   const PatchRoleIDPSyncMappingRequest& req) const {
  return Call(self(), ctx, kPatchRoleIDPSyncMapping, {org}, req);
}

Result<OrganizationSyncSettings> IDPSyncEndpoints::OrganizationIDPSyncSettings(const Context& ctx) const {
  return Call(self(), ctx, kOrganizationIDPSyncSettings, {});
}
Result<OrganizationSyncSettings> IDPSyncEndpoints::PatchOrganizationIDPSyncSettings(
    const Context& ctx, const OrganizationSyncSettings& req) const {
  return Call(self(), ctx, kPatchOrganizationIDPSyncSettings, {}, req);
}
Result<OrganizationSyncSettings> IDPSyncEndpoints::PatchOrganizationIDPSyncConfig(
    const Context& ctx, const PatchOrganizationIDPSyncConfigRequest& req) const {
  return Call(self(), ctx, kPatchOrganizationIDPSyncConfig, {}, req);
}
Result<OrganizationSyncSettings> IDPSyncEndpoints::PatchOrganizationIDPSyncMapping(
    const Context& ctx, const PatchOrganizationIDPSyncMappingRequest& req) const {
  return Call(self(), ctx, kPatchOrganizationIDPSyncMapping, {}, req);
}

Result<Fields> IDPSyncEndpoints::GetAvailableIDPSyncFields(const Context& ctx) const {
  return Call(self(), ctx, kGetAvailableIDPSyncFields, {});
}
Result<Fields> IDPSyncEndpoints::GetOrganizationAvailableIDPSyncFields(const Context& ctx, std::string_view org) const {
  return Call(self(), ctx, kGetOrganizationAvailableIDPSyncFields, {org});
}
Result<Fields> IDPSyncEndpoints::GetIDPSyncFieldValues(const Context& ctx, std::string_view claim_field) const {
  return Call(self(), ctx, kGetIDPSyncFieldValues, {claim_field});
}
// Both arguments are string views, so swapping them in the braces would still compile and send
// each in the other's place.
Result<Fields> IDPSyncEndpoints::GetOrganizationIDPSyncFieldValues(const Context& ctx, std::string_view org,
                                                                   std::string_view claim_field) const {
  return Call(self(), ctx, kGetOrganizationIDPSyncFieldValues, {org, claim_field});
}

}  // namespace vorlasdk

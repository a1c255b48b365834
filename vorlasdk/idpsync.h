// Identity-provider sync settings: which claim field gives a user's groups
// and organization roles (per organization) and organizations (once for the
// deployment), and the endpoints of Client that read and change them.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <re2/re2.h>

#include "platform/base/context.h"
#include "platform/base/result.h"
#include "platform/base/uuid.h"
#include "vorlasdk/record.h"

namespace vorlasdk {

class ClientCore;

// A compiled regular expression (RE2 syntax) that travels as its source text.
class Regexp {
 public:
  Regexp() = default;
  // Fails with RE2's message when `source` does not compile.
  static platform::Result<Regexp> Compile(std::string_view source);

  const std::string& String() const { return source_; }
  // True when the expression matches somewhere in `text`.
  bool MatchString(std::string_view text) const;

  friend bool operator==(const Regexp& a, const Regexp& b) { return a.source_ == b.source_; }

 private:
  std::string source_;
  std::shared_ptr<const re2::RE2> re_;
};
// A text that does not compile fails the decoding.
void to_json(nlohmann::json& j, const Regexp& r);
void to_json(nlohmann::ordered_json& j, const Regexp& r);
void from_json(const nlohmann::json& j, Regexp& r);
void from_json(const nlohmann::ordered_json& j, Regexp& r);

// Maps and lists of these records tell absent (null) from empty ({}, []).
struct GroupSyncSettings {
  std::string Field;  // the claim field whose values are mapped
  // Claim value -> the groups it gives.
  std::optional<std::map<std::string, std::vector<platform::UUID>>> Mapping;
  // Claim values it does not match are ignored.
  std::optional<Regexp> RegexFilter;
  bool AutoCreateMissing = false;
  std::map<std::string, std::string> LegacyNameMapping;  // left out when empty
  friend bool operator==(const GroupSyncSettings&, const GroupSyncSettings&) = default;
};
VORLASDK_RECORD(GroupSyncSettings, Key("field", &GroupSyncSettings::Field), Key("mapping", &GroupSyncSettings::Mapping),
                Key("regex_filter", &GroupSyncSettings::RegexFilter),
                Key("auto_create_missing_groups", &GroupSyncSettings::AutoCreateMissing),
                Key("legacy_group_name_mapping", &GroupSyncSettings::LegacyNameMapping, kOmitEmpty))

struct RoleSyncSettings {
  std::string Field;
  // Claim value -> organization role names.
  std::optional<std::map<std::string, std::vector<std::string>>> Mapping;
  friend bool operator==(const RoleSyncSettings&, const RoleSyncSettings&) = default;
};
VORLASDK_RECORD(RoleSyncSettings, Key("field", &RoleSyncSettings::Field), Key("mapping", &RoleSyncSettings::Mapping))

struct OrganizationSyncSettings {
  std::string Field;
  // Claim value -> the organizations it gives.
  std::optional<std::map<std::string, std::vector<platform::UUID>>> Mapping;
  bool AssignDefault = false;  // every user joins the default organization
  friend bool operator==(const OrganizationSyncSettings&, const OrganizationSyncSettings&) = default;
};
VORLASDK_RECORD(OrganizationSyncSettings, Key("field", &OrganizationSyncSettings::Field),
                Key("mapping", &OrganizationSyncSettings::Mapping),
                Key("organization_assign_default", &OrganizationSyncSettings::AssignDefault))

// One mapping entry: a claim value and the target it gives (a UUID for
// groups and organizations, a role name for roles). Its keys are its field
// names.
template <class T>
struct IDPSyncMapping {
  std::string Given;
  T Gets{};
  friend bool operator==(const IDPSyncMapping&, const IDPSyncMapping&) = default;
};
template <class J, class T>
void to_json(J& j, const IDPSyncMapping<T>& v) {
  WriteRecord(j, v, Key("Given", &IDPSyncMapping<T>::Given), Key("Gets", &IDPSyncMapping<T>::Gets));
}
template <class J, class T>
void from_json(const J& j, IDPSyncMapping<T>& v) {
  ReadRecord(j, v, Key("Given", &IDPSyncMapping<T>::Given), Key("Gets", &IDPSyncMapping<T>::Gets));
}

struct PatchGroupIDPSyncConfigRequest {
  std::string Field;
  std::optional<Regexp> RegexFilter;
  bool AutoCreateMissing = false;
  friend bool operator==(const PatchGroupIDPSyncConfigRequest&, const PatchGroupIDPSyncConfigRequest&) = default;
};
VORLASDK_RECORD(PatchGroupIDPSyncConfigRequest, Key("field", &PatchGroupIDPSyncConfigRequest::Field),
                Key("regex_filter", &PatchGroupIDPSyncConfigRequest::RegexFilter),
                Key("auto_create_missing_groups", &PatchGroupIDPSyncConfigRequest::AutoCreateMissing))

struct PatchRoleIDPSyncConfigRequest {
  std::string Field;
  friend bool operator==(const PatchRoleIDPSyncConfigRequest&, const PatchRoleIDPSyncConfigRequest&) = default;
};
VORLASDK_RECORD(PatchRoleIDPSyncConfigRequest, Key("field", &PatchRoleIDPSyncConfigRequest::Field))

// Note the key "assign_default", where the settings say
// "organization_assign_default".
struct PatchOrganizationIDPSyncConfigRequest {
  std::string Field;
  bool AssignDefault = false;
  friend bool operator==(const PatchOrganizationIDPSyncConfigRequest&,
                         const PatchOrganizationIDPSyncConfigRequest&) = default;
};
VORLASDK_RECORD(PatchOrganizationIDPSyncConfigRequest, Key("field", &PatchOrganizationIDPSyncConfigRequest::Field),
                Key("assign_default", &PatchOrganizationIDPSyncConfigRequest::AssignDefault))

// The pairs to put into the mapping (Add) and to take out of it (Remove).
template <class T>
struct PatchIDPSyncMappingRequest {
  std::optional<std::vector<IDPSyncMapping<T>>> Add;
  std::optional<std::vector<IDPSyncMapping<T>>> Remove;
  friend bool operator==(const PatchIDPSyncMappingRequest&, const PatchIDPSyncMappingRequest&) = default;
};
template <class J, class T>
void to_json(J& j, const PatchIDPSyncMappingRequest<T>& v) {
  WriteRecord(j, v, Key("Add", &PatchIDPSyncMappingRequest<T>::Add),
              Key("Remove", &PatchIDPSyncMappingRequest<T>::Remove));
}
template <class J, class T>
void from_json(const J& j, PatchIDPSyncMappingRequest<T>& v) {
  ReadRecord(j, v, Key("Add", &PatchIDPSyncMappingRequest<T>::Add),
             Key("Remove", &PatchIDPSyncMappingRequest<T>::Remove));
}
using PatchGroupIDPSyncMappingRequest = PatchIDPSyncMappingRequest<platform::UUID>;
using PatchRoleIDPSyncMappingRequest = PatchIDPSyncMappingRequest<std::string>;
using PatchOrganizationIDPSyncMappingRequest = PatchIDPSyncMappingRequest<platform::UUID>;

// The sync operations of Client. The organization argument is a text (an
// ID's text or a name), escaped as one path segment. A failure of the
// request routine reads "make request: <cause>".
class IDPSyncEndpoints {
 public:
  platform::Result<GroupSyncSettings> GroupIDPSyncSettings(const platform::Context& ctx, std::string_view org) const;
  platform::Result<GroupSyncSettings> PatchGroupIDPSyncSettings(const platform::Context& ctx, std::string_view org,
                                                                const GroupSyncSettings& req) const;
  platform::Result<GroupSyncSettings> PatchGroupIDPSyncConfig(const platform::Context& ctx, std::string_view org,
                                                              const PatchGroupIDPSyncConfigRequest& req) const;
  platform::Result<GroupSyncSettings> PatchGroupIDPSyncMapping(const platform::Context& ctx, std::string_view org,
                                                               const PatchGroupIDPSyncMappingRequest& req) const;

  platform::Result<RoleSyncSettings> RoleIDPSyncSettings(const platform::Context& ctx, std::string_view org) const;
  platform::Result<RoleSyncSettings> PatchRoleIDPSyncSettings(const platform::Context& ctx, std::string_view org,
                                                              const RoleSyncSettings& req) const;
  platform::Result<RoleSyncSettings> PatchRoleIDPSyncConfig(const platform::Context& ctx, std::string_view org,
                                                            const PatchRoleIDPSyncConfigRequest& req) const;
  platform::Result<RoleSyncSettings> PatchRoleIDPSyncMapping(const platform::Context& ctx, std::string_view org,
                                                             const PatchRoleIDPSyncMappingRequest& req) const;

  platform::Result<OrganizationSyncSettings> OrganizationIDPSyncSettings(const platform::Context& ctx) const;
  platform::Result<OrganizationSyncSettings> PatchOrganizationIDPSyncSettings(
      const platform::Context& ctx, const OrganizationSyncSettings& req) const;
  platform::Result<OrganizationSyncSettings> PatchOrganizationIDPSyncConfig(
      const platform::Context& ctx, const PatchOrganizationIDPSyncConfigRequest& req) const;
  platform::Result<OrganizationSyncSettings> PatchOrganizationIDPSyncMapping(
      const platform::Context& ctx, const PatchOrganizationIDPSyncMappingRequest& req) const;

  // Claim field names the server knows.
  platform::Result<std::vector<std::string>> GetAvailableIDPSyncFields(const platform::Context& ctx) const;
  platform::Result<std::vector<std::string>> GetOrganizationAvailableIDPSyncFields(const platform::Context& ctx,
                                                                                   std::string_view org) const;
  // Values of one claim field; "claimField" is sent also when empty.
  platform::Result<std::vector<std::string>> GetIDPSyncFieldValues(const platform::Context& ctx,
                                                                   std::string_view claim_field) const;
  platform::Result<std::vector<std::string>> GetOrganizationIDPSyncFieldValues(const platform::Context& ctx,
                                                                               std::string_view org,
                                                                               std::string_view claim_field) const;

 protected:
  ~IDPSyncEndpoints() = default;
  // The core of the Client this family is a base of.
  virtual const ClientCore& self() const = 0;
};

}  // namespace vorlasdk

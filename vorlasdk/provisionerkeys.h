// Provisioner keys, which let provisioner daemons serve one organization,
// the daemon record they list, and the provisioner key endpoints of Client.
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
#include "vorlasdk/nulltime.h"
#include "vorlasdk/record.h"

namespace vorlasdk {

class ClientCore;

// The header the daemon-side key lookup carries its key in.
inline constexpr std::string_view kProvisionerDaemonKeyHeader = "Vorla-Provisioner-Daemon-Key";

// Tag name -> tag value.
struct ProvisionerKeyTags : std::map<std::string, std::string> {
  using std::map<std::string, std::string>::map;
  // "name=value" pairs by name in byte order, joined by one blank; empty for
  // no tags.
  std::string String() const;
};

// A key as the server lists it, without its secret.
struct ProvisionerKey {
  platform::UUID ID;
  platform::Time CreatedAt;
  platform::UUID OrganizationID;  // key "organization"
  std::string Name;
  std::optional<ProvisionerKeyTags> Tags;
  friend bool operator==(const ProvisionerKey&, const ProvisionerKey&) = default;
};
VORLASDK_RECORD(ProvisionerKey, Key("id", &ProvisionerKey::ID), Key("created_at", &ProvisionerKey::CreatedAt),
                Key("organization", &ProvisionerKey::OrganizationID), Key("name", &ProvisionerKey::Name),
                Key("tags", &ProvisionerKey::Tags))

struct CreateProvisionerKeyRequest {
  std::string Name;
  std::optional<std::map<std::string, std::string>> Tags;  // null when absent, {} when empty
  friend bool operator==(const CreateProvisionerKeyRequest&, const CreateProvisionerKeyRequest&) = default;
};
VORLASDK_RECORD(CreateProvisionerKeyRequest, Key("name", &CreateProvisionerKeyRequest::Name),
                Key("tags", &CreateProvisionerKeyRequest::Tags))

// The one answer that carries a key's secret.
struct CreateProvisionerKeyResponse {
  std::string Key;
  friend bool operator==(const CreateProvisionerKeyResponse&, const CreateProvisionerKeyResponse&) = default;
};
VORLASDK_RECORD(CreateProvisionerKeyResponse, Key("key", &CreateProvisionerKeyResponse::Key))

// Texts the server sends; none is rejected when read.
using ProvisionerDaemonStatus = std::string;
inline constexpr std::string_view kProvisionerDaemonOffline = "offline";
inline constexpr std::string_view kProvisionerDaemonIdle = "idle";
inline constexpr std::string_view kProvisionerDaemonBusy = "busy";

using ProvisionerJobStatus = std::string;
inline constexpr std::string_view kProvisionerJobPending = "pending";
inline constexpr std::string_view kProvisionerJobRunning = "running";
inline constexpr std::string_view kProvisionerJobSucceeded = "succeeded";
inline constexpr std::string_view kProvisionerJobCanceling = "canceling";
inline constexpr std::string_view kProvisionerJobCanceled = "canceled";
inline constexpr std::string_view kProvisionerJobFailed = "failed";

using ProvisionerType = std::string;
inline constexpr std::string_view kProvisionerTypeTerraform = "terraform";
inline constexpr std::string_view kProvisionerTypeEcho = "echo";

struct ProvisionerDaemonJob {
  platform::UUID ID;
  ProvisionerJobStatus Status;
  friend bool operator==(const ProvisionerDaemonJob&, const ProvisionerDaemonJob&) = default;
};
VORLASDK_RECORD(ProvisionerDaemonJob, Key("id", &ProvisionerDaemonJob::ID),
                Key("status", &ProvisionerDaemonJob::Status))

struct ProvisionerDaemon {
  platform::UUID ID;
  platform::UUID OrganizationID;
  platform::UUID KeyID;  // the key the daemon connected with
  platform::Time CreatedAt;
  NullTime LastSeenAt;
  std::string Name;
  std::string Version;
  std::string APIVersion;
  std::optional<std::vector<ProvisionerType>> Provisioners;
  std::optional<std::map<std::string, std::string>> Tags;
  std::optional<std::string> KeyName;
  std::optional<ProvisionerDaemonStatus> Status;
  std::optional<ProvisionerDaemonJob> CurrentJob;
  std::optional<ProvisionerDaemonJob> PreviousJob;
  friend bool operator==(const ProvisionerDaemon&, const ProvisionerDaemon&) = default;
};
VORLASDK_RECORD(ProvisionerDaemon, Key("id", &ProvisionerDaemon::ID),
                Key("organization_id", &ProvisionerDaemon::OrganizationID), Key("key_id", &ProvisionerDaemon::KeyID),
                Key("created_at", &ProvisionerDaemon::CreatedAt), Key("last_seen_at", &ProvisionerDaemon::LastSeenAt),
                Key("name", &ProvisionerDaemon::Name), Key("version", &ProvisionerDaemon::Version),
                Key("api_version", &ProvisionerDaemon::APIVersion),
                Key("provisioners", &ProvisionerDaemon::Provisioners), Key("tags", &ProvisionerDaemon::Tags),
                Key("key_name", &ProvisionerDaemon::KeyName), Key("status", &ProvisionerDaemon::Status),
                Key("current_job", &ProvisionerDaemon::CurrentJob),
                Key("previous_job", &ProvisionerDaemon::PreviousJob))

struct ProvisionerKeyDaemons {
  ProvisionerKey Key;
  std::optional<std::vector<ProvisionerDaemon>> Daemons;
  friend bool operator==(const ProvisionerKeyDaemons&, const ProvisionerKeyDaemons&) = default;
};
VORLASDK_RECORD(ProvisionerKeyDaemons, Key("key", &ProvisionerKeyDaemons::Key),
                Key("daemons", &ProvisionerKeyDaemons::Daemons))

// The provisioner key operations of Client. A failure of the request
// routine reads "make request: <cause>", or for GetProvisionerKey
// "request to fetch provisioner key failed: <cause>".
class ProvisionerKeysEndpoints {
 public:
  platform::Result<CreateProvisionerKeyResponse> CreateProvisionerKey(const platform::Context& ctx,
                                                                      const platform::UUID& org,
                                                                      const CreateProvisionerKeyRequest& req) const;
  platform::Result<std::vector<ProvisionerKey>> ListProvisionerKeys(const platform::Context& ctx,
                                                                    const platform::UUID& org) const;
  // Sends the key as the last path segment and in the daemon-key header;
  // logs, dumps and error texts show neither.
  platform::Result<ProvisionerKey> GetProvisionerKey(const platform::Context& ctx, std::string_view key) const;
  platform::Result<std::vector<ProvisionerKeyDaemons>> ListProvisionerKeyDaemons(const platform::Context& ctx,
                                                                                 const platform::UUID& org) const;
  // By the key's name, not its ID.
  platform::Error DeleteProvisionerKey(const platform::Context& ctx, const platform::UUID& org,
                                       std::string_view name) const;

 protected:
  ~ProvisionerKeysEndpoints() = default;
  // The core of the Client this family is a base of.
  virtual const ClientCore& self() const = 0;
};

}  // namespace vorlasdk

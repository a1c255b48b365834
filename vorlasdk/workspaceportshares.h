// Port shares: which ports of a workspace's agents are shared, with whom and
// over which protocol, and the port-share endpoints of Client.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/context.h"
#include "platform/base/result.h"
#include "platform/base/uuid.h"
#include "vorlasdk/record.h"
#include "vorlasdk/templates.h"

namespace vorlasdk {

// Only named by reference in self(), so the full type is not needed here.
class ClientCore;

using WorkspaceAgentPortShareProtocol = std::string;
// The protocol type is a plain string and can hold other texts; ValidPortProtocol is the check
// against these two.
inline constexpr std::string_view kWorkspaceAgentPortShareProtocolHTTP = "http";
inline constexpr std::string_view kWorkspaceAgentPortShareProtocolHTTPS = "https";
// True for "http" and "https", compared exactly.
bool ValidPortProtocol(std::string_view protocol);

// One shared port. The workspace, agent name and port say which port it is; the level and protocol
// say how it is shared.
struct WorkspaceAgentPortShare {
  platform::UUID WorkspaceID;
  std::string AgentName;
  // A signed 32-bit number, wider than the 0 to 65535 of a real port, and nothing here checks the
  // range.
  int32_t Port = 0;
  WorkspaceAgentPortShareLevel ShareLevel;
  WorkspaceAgentPortShareProtocol Protocol;
  friend bool operator==(const WorkspaceAgentPortShare&, const WorkspaceAgentPortShare&) = default;
};
VORLASDK_RECORD(WorkspaceAgentPortShare, Key("workspace_id", &WorkspaceAgentPortShare::WorkspaceID),
                Key("agent_name", &WorkspaceAgentPortShare::AgentName), Key("port", &WorkspaceAgentPortShare::Port),
                Key("share_level", &WorkspaceAgentPortShare::ShareLevel),
                Key("protocol", &WorkspaceAgentPortShare::Protocol))

struct WorkspaceAgentPortShares {
  // The answer is an object with a "shares" key, not a bare array, hence this wrapper.
  std::vector<WorkspaceAgentPortShare> Shares;
  friend bool operator==(const WorkspaceAgentPortShares&, const WorkspaceAgentPortShares&) = default;
};
VORLASDK_RECORD(WorkspaceAgentPortShares, Key("shares", &WorkspaceAgentPortShares::Shares))

struct UpsertWorkspaceAgentPortShareRequest {
  // Has no workspace member, because the workspace is a separate argument that goes into the path.
  std::string AgentName;
  int32_t Port = 0;
  WorkspaceAgentPortShareLevel ShareLevel;
  WorkspaceAgentPortShareProtocol Protocol;
};
// No key is omitted when empty, so an unset level or protocol is still sent. Fill in all four
// members, also when only one is to change.
VORLASDK_RECORD(UpsertWorkspaceAgentPortShareRequest,
                Key("agent_name", &UpsertWorkspaceAgentPortShareRequest::AgentName),
                Key("port", &UpsertWorkspaceAgentPortShareRequest::Port),
                Key("share_level", &UpsertWorkspaceAgentPortShareRequest::ShareLevel),
                Key("protocol", &UpsertWorkspaceAgentPortShareRequest::Protocol))

struct DeleteWorkspaceAgentPortShareRequest {
  // Agent name and port are enough to pick the share; level and protocol play no part.
  std::string AgentName;
  int32_t Port = 0;
};
VORLASDK_RECORD(DeleteWorkspaceAgentPortShareRequest,
                Key("agent_name", &DeleteWorkspaceAgentPortShareRequest::AgentName),
                Key("port", &DeleteWorkspaceAgentPortShareRequest::Port))

// The operations send what they are given: a caller that wants the level
// and protocol checks runs them first.
class WorkspacePortSharesEndpoints {
 public:
  platform::Result<vorlasdk::WorkspaceAgentPortShares> GetWorkspaceAgentPortShares(
      const platform::Context& ctx, const platform::UUID& workspace) const;
  // Returns the share as the server reports it, which is the value to keep rather than the
  // request.
  platform::Result<WorkspaceAgentPortShare> UpsertWorkspaceAgentPortShare(
      const platform::Context& ctx, const platform::UUID& workspace,
      const UpsertWorkspaceAgentPortShareRequest& req) const;
  // DELETE with the request as its JSON body.
  platform::Error DeleteWorkspaceAgentPortShare(const platform::Context& ctx, const platform::UUID& workspace,
                                                const DeleteWorkspaceAgentPortShareRequest& req) const;

 protected:
  // Protected, so an object cannot be deleted through a pointer to this base.
  ~WorkspacePortSharesEndpoints() = default;
  // Implemented by the derived class; each operation sends its request through the core returned
  // here.
  virtual const ClientCore& self() const = 0;
};

}  // namespace vorlasdk

// JFrog Xray scan results of workspace agents.
#pragma once

#include <string>

#include "platform/base/context.h"
#include "platform/base/result.h"
#include "platform/base/uuid.h"
#include "vorlasdk/record.h"

namespace vorlasdk {

class ClientCore;

struct JFrogXrayScan {
  platform::UUID WorkspaceID;
  platform::UUID AgentID;
  int Critical = 0;
  int High = 0;
  int Medium = 0;
  std::string ResultsURL;
};
VORLASDK_RECORD(JFrogXrayScan, Key("workspace_id", &JFrogXrayScan::WorkspaceID),
                Key("agent_id", &JFrogXrayScan::AgentID), Key("critical", &JFrogXrayScan::Critical),
                Key("high", &JFrogXrayScan::High), Key("medium", &JFrogXrayScan::Medium),
                Key("results_url", &JFrogXrayScan::ResultsURL))

class JFrogEndpoints {
 public:
  // A failed request reads "make request: ...".
  // POST /api/v2/integrations/jfrog/xray-scan, exactly 201.
  platform::Error PostJFrogXrayScan(const platform::Context& ctx, const JFrogXrayScan& scan) const;
  // GET /api/v2/integrations/jfrog/xray-scan?workspace_id=...&agent_id=...,
  // exactly 200. (The reading operation spells "XRay"; the record "Xray".)
  platform::Result<JFrogXrayScan> JFrogXRayScan(const platform::Context& ctx, const platform::UUID& workspace_id,
                                                const platform::UUID& agent_id) const;

 protected:
  ~JFrogEndpoints() = default;
  // The core of the Client this family is a base of.
  virtual const ClientCore& self() const = 0;
};

}  // namespace vorlasdk

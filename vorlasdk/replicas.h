// The server's replicas.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/context.h"
#include "platform/base/result.h"
#include "platform/base/time.h"
#include "platform/base/uuid.h"
#include "vorlasdk/record.h"

namespace vorlasdk {

class ClientCore;

struct Replica {
  platform::UUID ID;
  std::string Hostname;
  platform::Time CreatedAt;
  std::string RelayAddress;
  int32_t RegionID = 0;
  std::string Error;
  int32_t DatabaseLatency = 0;
};
VORLASDK_RECORD(Replica, Key("id", &Replica::ID), Key("hostname", &Replica::Hostname),
                Key("created_at", &Replica::CreatedAt), Key("relay_address", &Replica::RelayAddress),
                Key("region_id", &Replica::RegionID), Key("error", &Replica::Error),
                Key("database_latency", &Replica::DatabaseLatency))

class ReplicasEndpoints {
 public:
  // GET /api/v2/replicas, exactly 200; a failed request reads
  // "execute request: ...".
  platform::Result<std::vector<Replica>> Replicas(const platform::Context& ctx) const;

 protected:
  ~ReplicasEndpoints() = default;
  // The core of the Client this family is a base of.
  virtual const ClientCore& self() const = 0;
};

}  // namespace vorlasdk

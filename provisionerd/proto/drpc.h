// The client side of the provisioner daemon service over DRPC: the stubs
// of ProvisionerDaemon, the stream client of AcquireJobWithCancel, and the
// encoding every message crosses the wire in.
//
//   auto client = provisionerd::NewDRPCProvisionerDaemonClient(conn);
//   auto job = client->AcquireJob(ctx, provisionerd::Empty());
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "apiversion/apiversion.h"
#include "platform/base/context.h"
#include "platform/base/result.h"
#include "platform/drpc/conn.h"
// The generated headers name the deprecated enumeration value WINDOW.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include "provisionerd/proto/provisionerd.pb.h"
#pragma GCC diagnostic pop

namespace provisionerd {

// The daemon protocol's current version, "1.2".
const apiversion::APIVersion& CurrentVersion();

// Binary protocol-buffer encoding (unknown fields kept) and the JSON mapping
// (lower-camel-case names, zero values left out; an unknown name is an error).
class drpcEncoding_File_provisionerd_proto_provisionerd_proto : public platform::drpc::Encoding {
 public:
  platform::Result<std::string> Marshal(const platform::drpc::Message& msg) const override;
  platform::Result<std::string> MarshalAppend(std::string buf, const platform::drpc::Message& msg) const;
  platform::Error Unmarshal(std::string_view data, platform::drpc::Message* msg) const override;
  platform::Result<std::string> JSONMarshal(const google::protobuf::Message& msg) const;
  platform::Error JSONUnmarshal(std::string_view data, google::protobuf::Message* msg) const;
};
const drpcEncoding_File_provisionerd_proto_provisionerd_proto& Encoding();

class DRPCProvisionerDaemon_AcquireJobWithCancelClient {
 public:
  virtual ~DRPCProvisionerDaemon_AcquireJobWithCancelClient() = default;
  virtual platform::Error Close() = 0;
  virtual platform::Error CloseSend() = 0;
  virtual platform::Context Context() const = 0;
  virtual platform::Error MsgRecv(platform::drpc::Message* msg, const platform::drpc::Encoding& enc) = 0;
  virtual platform::Error MsgSend(const platform::drpc::Message& msg, const platform::drpc::Encoding& enc) = 0;
  virtual platform::Result<std::unique_ptr<AcquiredJob>> Recv() = 0;
  virtual platform::Error Send(const CancelAcquire& m) = 0;
};

class DRPCProvisionerDaemonClient {
 public:
  virtual ~DRPCProvisionerDaemonClient() = default;
  // Deprecated by the service.
  virtual platform::Result<std::unique_ptr<AcquiredJob>> AcquireJob(const platform::Context& ctx, const Empty& in) = 0;
  virtual platform::Result<std::unique_ptr<DRPCProvisionerDaemon_AcquireJobWithCancelClient>> AcquireJobWithCancel(
      const platform::Context& ctx) = 0;
  virtual platform::Result<std::unique_ptr<CommitQuotaResponse>> CommitQuota(const platform::Context& ctx,
                                                                             const CommitQuotaRequest& in) = 0;
  virtual platform::Result<std::unique_ptr<Empty>> CompleteJob(const platform::Context& ctx,
                                                               const CompletedJob& in) = 0;
  virtual std::shared_ptr<platform::drpc::Conn> DRPCConn() const = 0;
  virtual platform::Result<std::unique_ptr<Empty>> FailJob(const platform::Context& ctx, const FailedJob& in) = 0;
  virtual platform::Result<std::unique_ptr<UpdateJobResponse>> UpdateJob(const platform::Context& ctx,
                                                                         const UpdateJobRequest& in) = 0;
};

std::unique_ptr<DRPCProvisionerDaemonClient> NewDRPCProvisionerDaemonClient(std::shared_ptr<platform::drpc::Conn> cc);

}  // namespace provisionerd

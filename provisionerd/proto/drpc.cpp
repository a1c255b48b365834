/*
 * Carries typed calls over a shared platform::drpc::Conn, using one encoding object throughout. A
 * unary method hands its RPC path and request to Unary, which has the connection fill a new reply
 * message. AcquireJobWithCancel opens a stream instead and wraps it in a client whose Send and
 * Recv use the same encoding. Failures travel back as error values, and those raised by the
 * encoding say whether the binary or the JSON form failed.
 */
#include "provisionerd/proto/drpc.h"

#include <google/protobuf/util/json_util.h>

namespace provisionerd {

// Built on the first call, which C++ makes thread-safe, and kept until the program ends, so
// callers may hold the reference.
const apiversion::APIVersion& CurrentVersion() {
  static const apiversion::APIVersion v = apiversion::New(1, 2);
  return v;
}

platform::Result<std::string> drpcEncoding_File_provisionerd_proto_provisionerd_proto::Marshal(
    const platform::drpc::Message& msg) const {
  return MarshalAppend(std::string(), msg);
}

// Adds the encoded message after whatever buf already holds: 5 bytes of prefix and a 3-byte
// message give 8 bytes. On failure the caller gets only the error, not a half-written buffer.
platform::Result<std::string> drpcEncoding_File_provisionerd_proto_provisionerd_proto::MarshalAppend(
    std::string buf, const platform::drpc::Message& msg) const {
  // The type name only: a message's text form may hold tokens or keys.
  if (!msg.AppendToString(&buf)) return platform::New("proto: cannot marshal " + msg.GetTypeName());
  return buf;
}

platform::Error drpcEncoding_File_provisionerd_proto_provisionerd_proto::Unmarshal(std::string_view data,
                                                                                   platform::drpc::Message* msg) const {
  // Parsing clears msg first, so earlier contents are replaced, not merged. After a failure msg
  // may be partly filled and should not be used.
  if (!msg->ParseFromArray(data.data(), static_cast<int>(data.size()))) {
    return platform::New("proto: cannot parse invalid wire-format data into " + msg->GetTypeName());
  }
  return nullptr;
}

platform::Result<std::string> drpcEncoding_File_provisionerd_proto_provisionerd_proto::JSONMarshal(
    const google::protobuf::Message& msg) const {
  std::string out;
  // The conversion walks the message by reflection and reports trouble as a status, whose text is
  // copied into the error; out is then dropped.
  auto st = google::protobuf::util::MessageToJsonString(msg, &out, google::protobuf::util::JsonPrintOptions());
  if (!st.ok()) return platform::New("protojson: " + std::string(st.message()));
  return out;
}

platform::Error drpcEncoding_File_provisionerd_proto_provisionerd_proto::JSONUnmarshal(
    std::string_view data, google::protobuf::Message* msg) const {
  // StringPiece carries the length, so data need not end in a zero byte.
  auto st = google::protobuf::util::JsonStringToMessage(google::protobuf::StringPiece(data.data(), data.size()), msg,
                                                        google::protobuf::util::JsonParseOptions());
  if (!st.ok()) return platform::New("protojson: " + std::string(st.message()));
  return nullptr;
}

// One stateless object serves all calls and streams. Its static lifetime means a stream may refer
// to it for as long as it runs.
const drpcEncoding_File_provisionerd_proto_provisionerd_proto& Encoding() {
  static const drpcEncoding_File_provisionerd_proto_provisionerd_proto enc;
  return enc;
}

namespace {

// Forwards to the stream it shares. MsgRecv and MsgSend let the caller pick the encoding, while
// Recv and Send fix both the message type and Encoding().
class drpcProvisionerDaemon_AcquireJobWithCancelClient : public DRPCProvisionerDaemon_AcquireJobWithCancelClient {
 public:
  explicit drpcProvisionerDaemon_AcquireJobWithCancelClient(std::shared_ptr<platform::drpc::Stream> s)
      : stream_(std::move(s)) {}
  platform::Error Close() override { return stream_->Close(); }
  platform::Error CloseSend() override { return stream_->CloseSend(); }
  platform::Context Context() const override { return stream_->Context(); }
  platform::Error MsgRecv(platform::drpc::Message* msg, const platform::drpc::Encoding& enc) override {
    return stream_->MsgRecv(msg, enc);
  }
  platform::Error MsgSend(const platform::drpc::Message& msg, const platform::drpc::Encoding& enc) override {
    return stream_->MsgSend(msg, enc);
  }
  // Each call allocates a new message that the caller then owns. On an error the message is freed
  // and the stream's error is passed on unchanged.
  platform::Result<std::unique_ptr<AcquiredJob>> Recv() override {
    auto m = std::make_unique<AcquiredJob>();
    if (platform::Error err = RecvMsg(m.get())) return err;
    return m;
  }
  // Decodes into an object the caller supplies, which allows reuse. It is not part of the
  // interface, so it can be reached only through this concrete class.
  platform::Error RecvMsg(AcquiredJob* m) { return stream_->MsgRecv(m, Encoding()); }
  platform::Error Send(const CancelAcquire& m) override { return stream_->MsgSend(m, Encoding()); }
  const std::shared_ptr<platform::drpc::Stream>& GetStream() const { return stream_; }

 private:
  std::shared_ptr<platform::drpc::Stream> stream_;
};

class drpcProvisionerDaemonClient : public DRPCProvisionerDaemonClient {
 public:
  explicit drpcProvisionerDaemonClient(std::shared_ptr<platform::drpc::Conn> cc) : cc_(std::move(cc)) {}

  platform::Result<std::unique_ptr<AcquiredJob>> AcquireJob(const platform::Context& ctx, const Empty& in) override {
    return Unary<AcquiredJob>(ctx, "/provisionerd.ProvisionerDaemon/AcquireJob", in);
  }
  platform::Result<std::unique_ptr<DRPCProvisionerDaemon_AcquireJobWithCancelClient>> AcquireJobWithCancel(
      const platform::Context& ctx) override {
    // No request message is passed when the stream opens; messages go through the returned client,
    // which keeps the stream alive.
    auto s = cc_->NewStream(ctx, "/provisionerd.ProvisionerDaemon/AcquireJobWithCancel", Encoding());
    if (!s) return s.error();
    return std::unique_ptr<DRPCProvisionerDaemon_AcquireJobWithCancelClient>(
        new drpcProvisionerDaemon_AcquireJobWithCancelClient(std::move(*s)));
  }
  platform::Result<std::unique_ptr<CommitQuotaResponse>> CommitQuota(const platform::Context& ctx,
                                                                     const CommitQuotaRequest& in) override {
    return Unary<CommitQuotaResponse>(ctx, "/provisionerd.ProvisionerDaemon/CommitQuota", in);
  }
  platform::Result<std::unique_ptr<Empty>> CompleteJob(const platform::Context& ctx, const CompletedJob& in) override {
    return Unary<Empty>(ctx, "/provisionerd.ProvisionerDaemon/CompleteJob", in);
  }
  // Returns a further share of the connection, so it can outlive this client.
  std::shared_ptr<platform::drpc::Conn> DRPCConn() const override { return cc_; }
  platform::Result<std::unique_ptr<Empty>> FailJob(const platform::Context& ctx, const FailedJob& in) override {
    return Unary<Empty>(ctx, "/provisionerd.ProvisionerDaemon/FailJob", in);
  }
  platform::Result<std::unique_ptr<UpdateJobResponse>> UpdateJob(const platform::Context& ctx,
                                                                 const UpdateJobRequest& in) override {
    return Unary<UpdateJobResponse>(ctx, "/provisionerd.ProvisionerDaemon/UpdateJob", in);
  }

 private:
  // The shared path of the unary calls. Out sets the reply type, so AcquireJob gets an
  // AcquiredJob, and rpc has the form "/package.Service/Method", which must match the server's
  // name for the call. The reply reaches the caller only when Invoke reports no error.
  template <class Out>
  platform::Result<std::unique_ptr<Out>> Unary(const platform::Context& ctx, std::string_view rpc,
                                               const platform::drpc::Message& in) {
    auto out = std::make_unique<Out>();
    if (platform::Error err = cc_->Invoke(ctx, rpc, Encoding(), in, out.get())) return err;
    return out;
  }
  std::shared_ptr<platform::drpc::Conn> cc_;
};

}  // namespace

// The client holds a share of cc, so the connection object lives at least as long as the client.
// Several clients may be built on one connection.
std::unique_ptr<DRPCProvisionerDaemonClient> NewDRPCProvisionerDaemonClient(std::shared_ptr<platform::drpc::Conn> cc) {
  return std::make_unique<drpcProvisionerDaemonClient>(std::move(cc));
}

}  // namespace provisionerd

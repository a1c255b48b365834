#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include <google/protobuf/descriptor.pb.h>
#include "provisionerd/proto/drpc.h"

#include "test/protogolden/protogolden.h"

namespace provisionerd {
namespace {

const char* kProto = "provisionerd/proto/provisionerd.proto";

std::string Decode(const google::protobuf::Message& m) {
  auto bytes = Encoding().Marshal(m);
  EXPECT_TRUE(bytes);
  auto d = protogolden::Protoc("decode", m.GetTypeName(), kProto, *bytes);
  EXPECT_EQ(d.status, 0) << d.out;
  auto e = protogolden::Protoc("encode", m.GetTypeName(), kProto, d.out);
  EXPECT_EQ(e.out, *bytes);
  return d.out;
}

TEST(ProvisionerdProto, GoldenBytesAgainstProtoc) {
  CompletedJob c;
  c.set_job_id("j1");
  EXPECT_EQ(Decode(c), "job_id: \"j1\"\n");
  CompletedJob back;
  ASSERT_FALSE(Encoding().Unmarshal(*Encoding().Marshal(c), &back));
  EXPECT_EQ(back.type_case(), CompletedJob::TYPE_NOT_SET);

  FailedJob f;
  f.set_job_id("j2");
  f.mutable_workspace_build()->set_state("st");
  f.mutable_workspace_build()->add_timings()->set_stage("plan");
  f.set_error_code("MISSING_TEMPLATE_PARAMETER");
  EXPECT_EQ(Decode(f),
            "job_id: \"j2\"\n"
            "workspace_build {\n  state: \"st\"\n  timings {\n    stage: \"plan\"\n  }\n}\n"
            "error_code: \"MISSING_TEMPLATE_PARAMETER\"\n");

  AcquiredJob a;
  a.set_job_id("j3");
  a.set_created_at(1700000000123);
  a.mutable_template_import()->mutable_metadata()->set_workspace_owner_session_token("tok");
  (*a.mutable_trace_metadata())["traceparent"] = "00-1";
  EXPECT_EQ(Decode(a),
            "job_id: \"j3\"\n"
            "created_at: 1700000000123\n"
            "template_import {\n  metadata {\n    workspace_owner_session_token: \"tok\"\n  }\n}\n"
            "trace_metadata {\n  key: \"traceparent\"\n  value: \"00-1\"\n}\n");

  UpdateJobResponse empty;
  EXPECT_EQ(*Encoding().Marshal(empty), "");
  Log l;
  l.set_source(PROVISIONER);
  l.set_level(provisioner::WARN);
  EXPECT_EQ(Decode(l), "source: PROVISIONER\nlevel: WARN\n");
}

TEST(ProvisionerdProto, ReservedAndUnknownFieldsTravelOn) {
  // Field 3 of UpdateJobRequest is reserved: kept as unknown, written back.
  std::string wire = std::string("\x0a\x02j1", 4) + std::string("\x1a\x03old", 5);
  UpdateJobRequest r;
  ASSERT_FALSE(Encoding().Unmarshal(wire, &r));
  EXPECT_EQ(r.job_id(), "j1");
  EXPECT_EQ(*Encoding().Marshal(r), wire);
  EXPECT_EQ(*Encoding().MarshalAppend("pre", r), "pre" + wire);
  EXPECT_TRUE(UpdateJobRequest::descriptor()->IsReservedNumber(3));
  EXPECT_TRUE(UpdateJobResponse::descriptor()->IsReservedNumber(2));
  EXPECT_TRUE(AcquiredJob::WorkspaceBuild::descriptor()->IsReservedNumber(3));
  EXPECT_TRUE(AcquiredJob::TemplateDryRun::descriptor()->IsReservedNumber(1));
  EXPECT_TRUE(Encoding().Unmarshal(std::string("\x0a\x05j", 3), &r));  // truncated
}

TEST(ProvisionerdProto, JSONForms) {
  AcquiredJob a;
  a.set_job_id("j1");
  a.set_template_source_archive(std::string("\x00\xff tar", 6));
  auto js = Encoding().JSONMarshal(a);
  ASSERT_TRUE(js) << js.error().Message();
  EXPECT_EQ(*js, "{\"jobId\":\"j1\",\"templateSourceArchive\":\"AP8gdGFy\"}");
  AcquiredJob back;
  ASSERT_FALSE(Encoding().JSONUnmarshal(*js, &back));
  EXPECT_EQ(back.template_source_archive(), a.template_source_archive());
  EXPECT_TRUE(Encoding().JSONUnmarshal("{\"noSuchField\":1}", &back));
  CommitQuotaResponse q;
  EXPECT_EQ(*Encoding().JSONMarshal(q), "{}");
}

// A connection that records the calls made on it.
class RecordingConn : public platform::drpc::Conn {
 public:
  platform::Error Close() override { return nullptr; }
  platform::Signal Closed() const override { return closed_; }
  platform::Error Invoke(const platform::Context&, std::string_view rpc, const platform::drpc::Encoding& enc,
                         const platform::drpc::Message& in, platform::drpc::Message* out) override {
    std::lock_guard<std::mutex> l(mu);
    rpcs.emplace_back(rpc);
    if (fail) return fail;
    auto bytes = enc.Marshal(in);
    if (!bytes) return bytes.error();
    return enc.Unmarshal(answer, out);
  }
  platform::Result<std::shared_ptr<platform::drpc::Stream>> NewStream(const platform::Context&, std::string_view rpc,
                                                                      const platform::drpc::Encoding&) override {
    std::lock_guard<std::mutex> l(mu);
    rpcs.emplace_back(rpc);
    return fail ? fail : platform::New("no streams here");
  }
  std::mutex mu;
  std::vector<std::string> rpcs;
  std::string answer;
  platform::Error fail;
  platform::Signal closed_;
};

TEST(ProvisionerdClient, StubsCallTheirMethodNames) {
  auto conn = std::make_shared<RecordingConn>();
  CommitQuotaResponse want;
  want.set_ok(true);
  want.set_budget(40);
  conn->answer = want.SerializeAsString();
  auto client = NewDRPCProvisionerDaemonClient(conn);
  EXPECT_EQ(client->DRPCConn(), conn);
  auto q = client->CommitQuota(platform::Context::Background(), CommitQuotaRequest());
  ASSERT_TRUE(q);
  EXPECT_TRUE((*q)->ok());
  EXPECT_EQ((*q)->budget(), 40);
  conn->answer.clear();
  ASSERT_TRUE(client->AcquireJob(platform::Context::Background(), Empty()));
  ASSERT_TRUE(client->UpdateJob(platform::Context::Background(), UpdateJobRequest()));
  ASSERT_TRUE(client->FailJob(platform::Context::Background(), FailedJob()));
  ASSERT_TRUE(client->CompleteJob(platform::Context::Background(), CompletedJob()));
  EXPECT_FALSE(client->AcquireJobWithCancel(platform::Context::Background()));
  EXPECT_EQ(conn->rpcs, (std::vector<std::string>{
                            "/provisionerd.ProvisionerDaemon/CommitQuota",
                            "/provisionerd.ProvisionerDaemon/AcquireJob",
                            "/provisionerd.ProvisionerDaemon/UpdateJob",
                            "/provisionerd.ProvisionerDaemon/FailJob",
                            "/provisionerd.ProvisionerDaemon/CompleteJob",
                            "/provisionerd.ProvisionerDaemon/AcquireJobWithCancel",
                        }));
  // A failed call gives the connection's error unchanged and no message.
  conn->fail = platform::New("link down");
  auto r = client->UpdateJob(platform::Context::Background(), UpdateJobRequest());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), conn->fail);
  // An answer that does not decode is the call's error.
  conn->fail = nullptr;
  conn->answer = "\x0a\x09short";
  EXPECT_FALSE(client->CommitQuota(platform::Context::Background(), CommitQuotaRequest()));
}

TEST(ProvisionerdProto, CurrentVersionAndDeprecatedMethod) {
  EXPECT_EQ(CurrentVersion().String(), "1.2");
  EXPECT_TRUE(AcquiredJob::descriptor()->file()->service(0)->method(0)->options().deprecated());
}

}  // namespace
}  // namespace provisionerd

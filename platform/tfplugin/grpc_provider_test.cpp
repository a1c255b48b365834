// The Provider service in process, over a fake provider: what reaches the
// provider, what reaches the wire, and how failures become diagnostics.
#include "platform/tfplugin/grpc_provider.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/tfplugin/codec.h"
#include "platform/tfplugin/wire.h"

namespace platform::tfplugin {
namespace {

// The schema behind resource type "r": a computed id, an optional name and set of tags, and a list
// block "rule" with one number. Version and max_items have non-default values so the wire tests
// can tell that they were carried over.
Schema ResourceSchema() {
  Schema s;
  s.version = 2;
  // Each attribute is either computed or optional, never both.
  auto attr = [](std::string name, Type t, bool computed) {
    Attribute a;
    a.name = std::move(name);
    a.type = std::move(t);
    a.computed = computed;
    a.optional = !computed;
    return a;
  };
  s.block.attributes = {attr("id", Type::String(), true), attr("name", Type::String(), false),
                        attr("tags", Type::Set(Type::String()), false)};
  NestedBlock rule;
  rule.type_name = "rule";
  rule.nesting = NestingMode::kList;
  rule.max_items = 3;
  rule.block.attributes = {attr("port", Type::Number(), false)};
  s.block.block_types = {rule};
  return s;
}

// Built anew on each call; the tests compare types by value, so separate copies are equal.
Type RType() { return ResourceSchema().ImpliedType(); }
// The element type of the "rule" list. It has to match the attributes of the nested block in
// ResourceSchema, or RValue would no longer fit RType.
Type RuleType() { return Type::Object({{"port", Type::Number()}}); }

// A complete value of RType with fixed tags {"t"} and one rule with port 80. The id is a Value
// rather than a string so that tests can pass null or unknown.
Value RValue(Value id, std::string name) {
  return Value::Object({{"id", std::move(id)},
                        {"name", Value::String(std::move(name))},
                        {"tags", Value::Set(Type::String(), {Value::String("t")})},
                        {"rule", Value::List(RuleType(), {Value::Object({{"port", Value::Int(80)}})})}});
}

// Dereferences the result without a check, so the value must fit the type.
std::string Pack(const Value& v, const Type& t) { return *EncodeMsgpack(v, t); }

// A provider whose answers the tests set and which keeps what it was asked.
class FakeProvider : public ProviderServer {
 public:
  // Offers one resource, "r", and one data source, "d", whose only attribute is the computed
  // string "out". Any other name takes the not-found path.
  GetProviderSchemaResponse GetProviderSchema(const Context&) override {
    GetProviderSchemaResponse r;
    r.resource_schemas.emplace("r", ResourceSchema());
    Schema d;
    d.block.attributes = {Attribute{}};
    d.block.attributes[0].name = "out";
    d.block.attributes[0].type = Type::String();
    d.block.attributes[0].computed = true;
    r.data_source_schemas.emplace("d", d);
    return r;
  }
  ValidateProviderConfigResponse ValidateProviderConfig(const Context&, const ValidateProviderConfigRequest&) override {
    return {};
  }
  ValidateResourceConfigResponse ValidateResourceConfig(const Context&,
                                                        const ValidateResourceConfigRequest& req) override {
    ++validate_calls;
    last_config = req.config;
    return {};
  }
  ValidateDataResourceConfigResponse ValidateDataResourceConfig(const Context&,
                                                                const ValidateDataResourceConfigRequest&) override {
    return {};
  }
  UpgradeResourceStateResponse UpgradeResourceState(const Context&, const UpgradeResourceStateRequest& req) override {
    UpgradeResourceStateResponse r;
    upgrade_version = req.version;
    // Reads the raw JSON with the current type, as a provider would when the stored version needs
    // no migration. If the JSON does not fit, upgraded_state keeps its default.
    auto v = DecodeJSONState(req.raw_state.json, RType());
    if (v) r.upgraded_state = *v;
    return r;
  }
  ConfigureProviderResponse ConfigureProvider(const Context&, const ConfigureProviderRequest&) override { return {}; }
  ReadResourceResponse ReadResource(const Context& ctx, const ReadResourceRequest& req) override {
    ReadResourceResponse r;
    if (block_read) {
      // Raised before the wait, so the test knows the call has its context and is about to block
      // on it.
      reading = true;
      // Returns as soon as the context ends. The ten-second limit keeps a missing cancellation
      // from hanging the test, and ctx.Err() then tells the two outcomes apart.
      ctx.Done().WaitFor(std::chrono::seconds(10));
      read_err = ctx.Err();
    }
    // Logged at info level, so it passes the fixture's sink where the service's trace lines do
    // not. CallsLogWithTheirFields counts on exactly one such line per read.
    LogInfo(ctx, "reading", {{"private", req.private_state}});
    r.new_state = read_answer;
    r.private_state = "new-private";
    return r;
  }
  PlanResourceChangeResponse PlanResourceChange(const Context&, const PlanResourceChangeRequest& req) override {
    last_plan = req;
    PlanResourceChangeResponse r;
    // Mimics a computed attribute: the id is unknown until apply, and the rest of the proposed
    // state is kept.
    r.planned_state = *ReplaceAt(req.proposed_new_state, AttributePath().Attr("id"), Value::Unknown(Type::String()));
    // One path goes through a set element and one through a list index, because only the second
    // can be expressed fully on the wire.
    r.requires_replace = {AttributePath().Attr("tags").Element(Value::String("t")),
                          AttributePath().Attr("rule").Index(0).Attr("port")};
    r.planned_private = "pp";
    return r;
  }
  ApplyResourceChangeResponse ApplyResourceChange(const Context&, const ApplyResourceChangeRequest& req) override {
    ApplyResourceChangeResponse r;
    // Answers with both a state and an error, the case in which the service must still send the
    // state.
    r.new_state = req.prior_state;
    r.diagnostics.AddAttributeError(AttributePath().Attr("name"), "Failed", "half done");
    return r;
  }
  ImportResourceStateResponse ImportResourceState(const Context&, const ImportResourceStateRequest& req) override {
    ImportResourceStateResponse r;
    // Echoes the requested ID in the state, so the test can follow it from request to answer.
    r.imported_resources.push_back({"r", RValue(Value::String(req.id), "imported"), "ip"});
    return r;
  }
  ReadDataSourceResponse ReadDataSource(const Context&, const ReadDataSourceRequest&) override {
    ReadDataSourceResponse r;
    r.state = Value::Object({{"out", Value::Int(5)}});  // not a string: cannot be encoded
    return r;
  }

  std::atomic<int> validate_calls{0};
  Value last_config;
  PlanResourceChangeRequest last_plan;
  int64_t upgrade_version = -1;
  // A null of the right type encodes without error, and it is how a provider reports that an
  // object no longer exists.
  Value read_answer = Value::Null(RType());
  bool block_read = false;
  // Atomic because the test thread polls it while the reader thread sets it.
  std::atomic<bool> reading{false};
  // Not atomic: the stop test reads it only after joining the thread that wrote it.
  Error read_err;
};

// Log lines gathered by the sink. The mutex is there because a test may run service calls on two
// threads at once.
struct Captured {
  std::mutex mu;
  std::vector<std::string> lines;
};

class GrpcProviderTest : public ::testing::Test {
 protected:
  GrpcProviderTest() {
    auto fake = std::make_unique<FakeProvider>();
    // A plain observing pointer, taken before ownership moves into the service; it is valid as
    // long as service_ is.
    fake_ = fake.get();
    // The callback captures the fixture and writes to log_. Members are destroyed in reverse
    // order, so service_, declared last, is gone before log_ is.
    auto sink = std::make_shared<LogSink>(LogLevel::kInfo, [this](std::string_view l) {
      std::lock_guard<std::mutex> lock(log_.mu);
      log_.lines.emplace_back(l);
    });
    service_ = std::make_unique<GrpcProvider>(std::move(fake), sink, "provider", "example.com/x/y");
  }
  FakeProvider* fake_;
  Captured log_;
  std::unique_ptr<GrpcProvider> service_;
};

// Follows one plan from packed request to packed answer, checking what the fake received as well
// as what was sent back.
TEST_F(GrpcProviderTest, PlanDecodesWithTheSchemaAndEncodesTheAnswer) {
  tfplugin6::PlanResourceChange::Request req;
  req.set_type_name("r");
  // The byte 0xc0 is MessagePack nil: there is no prior state, as when a resource is being
  // created.
  req.mutable_prior_state()->set_msgpack("\xc0");
  Value proposed = RValue(Value::Null(Type::String()), "n");
  req.mutable_proposed_new_state()->set_msgpack(Pack(proposed, RType()));
  req.mutable_config()->set_msgpack(Pack(proposed, RType()));
  req.set_prior_private("prior");
  tfplugin6::PlanResourceChange::Response resp;
  ASSERT_TRUE(service_->PlanResourceChange(nullptr, &req, &resp).ok());

  EXPECT_EQ(resp.diagnostics_size(), 0);
  EXPECT_TRUE(fake_->last_plan.prior_state.IsNull());
  // The nil on the wire has no type of its own, so this one can only come from the schema.
  EXPECT_EQ(fake_->last_plan.prior_state.type(), RType());
  EXPECT_EQ(fake_->last_plan.proposed_new_state, proposed);
  EXPECT_EQ(fake_->last_plan.prior_private, "prior");
  // The proposed id was null and comes back unknown, which shows that the fake's planned state was
  // encoded and not the request echoed.
  EXPECT_EQ(*DecodeMsgpack(resp.planned_state().msgpack(), RType()), RValue(Value::Unknown(Type::String()), "n"));
  EXPECT_EQ(resp.planned_private(), "pp");
  // A set element has no wire form: the path stops at the set.
  ASSERT_EQ(resp.requires_replace_size(), 2);
  // Of the two steps, tags and the element "t", only the first is left.
  EXPECT_EQ(resp.requires_replace(0).steps_size(), 1);
  EXPECT_EQ(PathFromProto(resp.requires_replace(0)), AttributePath().Attr("tags"));
  EXPECT_EQ(PathFromProto(resp.requires_replace(1)), AttributePath().Attr("rule").Index(0).Attr("port"));
}

TEST_F(GrpcProviderTest, FailuresBecomeDiagnostics) {
  struct Case {
    const char* name;
    std::string type_name;
    std::string msgpack;
    const char* summary;
  };
  // The first case fails at the type lookup. The second is a one-entry map whose key, "xyz", is
  // not in the schema of "r"; the third is the integer 5 where an object is expected. Both of
  // those fail in decoding.
  const Case cases[] = {
      {"unknown type", "nope", "\xc0", "Resource Type Not Found"},
      {"undecodable config", "r", "\x81\xa3xyz\xc0", "Unable to decode config"},
      {"wrong kind", "r", "\x05", "Unable to decode config"},
  };
  for (const auto& c : cases) {
    tfplugin6::ValidateResourceConfig::Request req;
    req.set_type_name(c.type_name);
    req.mutable_config()->set_msgpack(c.msgpack);
    tfplugin6::ValidateResourceConfig::Response resp;
    // The RPC itself succeeds in each case; the failure is found in the diagnostics.
    ASSERT_TRUE(service_->ValidateResourceConfig(nullptr, &req, &resp).ok());
    ASSERT_EQ(resp.diagnostics_size(), 1) << c.name;
    EXPECT_EQ(resp.diagnostics(0).severity(), tfplugin6::Diagnostic::ERROR);
    EXPECT_EQ(resp.diagnostics(0).summary(), c.summary) << c.name;
  }
  // None of the cases may reach the provider, since it would be handed a config that was never
  // decoded.
  EXPECT_EQ(fake_->validate_calls, 0);

  tfplugin6::ReadDataSource::Request dreq;
  dreq.set_type_name("d");
  // A map with "out" set to nil, which is valid for data source "d". Decoding therefore succeeds
  // and the only error comes from the answer, where the fake returns a number for a string
  // attribute.
  dreq.mutable_config()->set_msgpack("\x81\xa3out\xc0");
  tfplugin6::ReadDataSource::Response dresp;
  ASSERT_TRUE(service_->ReadDataSource(nullptr, &dreq, &dresp).ok());
  ASSERT_EQ(dresp.diagnostics_size(), 1);
  EXPECT_EQ(dresp.diagnostics(0).summary(), "Unable to encode state");
}

// The fake fails the apply but returns the prior state, and both have to arrive: the state, and
// the error with the attribute it points at.
TEST_F(GrpcProviderTest, ApplyErrorsStillCarryTheNewStateAndAttributePath) {
  tfplugin6::ApplyResourceChange::Request req;
  req.set_type_name("r");
  Value prior = RValue(Value::String("id1"), "n");
  req.mutable_prior_state()->set_msgpack(Pack(prior, RType()));
  req.mutable_planned_state()->set_msgpack(Pack(prior, RType()));
  req.mutable_config()->set_msgpack(Pack(prior, RType()));
  tfplugin6::ApplyResourceChange::Response resp;
  ASSERT_TRUE(service_->ApplyResourceChange(nullptr, &req, &resp).ok());
  ASSERT_EQ(resp.diagnostics_size(), 1);
  EXPECT_EQ(resp.diagnostics(0).detail(), "half done");
  // The path has a single step, the attribute name.
  ASSERT_EQ(resp.diagnostics(0).attribute().steps_size(), 1);
  EXPECT_EQ(resp.diagnostics(0).attribute().steps(0).attribute_name(), "name");
  // The state is compared as a decoded value rather than as bytes.
  EXPECT_EQ(*DecodeMsgpack(resp.new_state().msgpack(), RType()), prior);
}

TEST_F(GrpcProviderTest, UpgradeAndImportAnswerInTheSchemasType) {
  tfplugin6::UpgradeResourceState::Request up;
  up.set_type_name("r");
  up.set_version(2);
  // Plain JSON in the shape of RType, matching RValue with id "a" and name "n" field by field.
  up.mutable_raw_state()->set_json(R"({"id":"a","name":"n","tags":["t"],"rule":[{"port":80}]})");
  tfplugin6::UpgradeResourceState::Response upr;
  ASSERT_TRUE(service_->UpgradeResourceState(nullptr, &up, &upr).ok());
  EXPECT_EQ(upr.diagnostics_size(), 0);
  // The fake starts with -1 here, so a version that was not passed on would show.
  EXPECT_EQ(fake_->upgrade_version, 2);
  EXPECT_EQ(*DecodeMsgpack(upr.upgraded_state().msgpack(), RType()), RValue(Value::String("a"), "n"));

  tfplugin6::ImportResourceState::Request im;
  im.set_type_name("r");
  im.set_id("x9");
  tfplugin6::ImportResourceState::Response imr;
  ASSERT_TRUE(service_->ImportResourceState(nullptr, &im, &imr).ok());
  ASSERT_EQ(imr.imported_resources_size(), 1);
  EXPECT_EQ(imr.imported_resources(0).type_name(), "r");
  EXPECT_EQ(imr.imported_resources(0).private_(), "ip");
  // The imported state is encoded with the type of the imported object, here "r" again, and
  // carries the requested ID.
  EXPECT_EQ(*DecodeMsgpack(imr.imported_resources(0).state().msgpack(), RType()),
            RValue(Value::String("x9"), "imported"));
}

TEST_F(GrpcProviderTest, StopCancelsRunningCallsAndLaterCallsGetAFreshContext) {
  fake_->block_read = true;
  tfplugin6::ReadResource::Request req;
  req.set_type_name("r");
  req.mutable_current_state()->set_msgpack(Pack(RValue(Value::String("i"), "n"), RType()));
  req.set_private_("old-private");
  tfplugin6::ReadResource::Response resp;
  // The read has to run on its own thread because it blocks until StopProvider cancels it.
  std::thread reader([&] { service_->ReadResource(nullptr, &req, &resp); });
  // Waits up to 500 times 10 ms, about five seconds, for the read to get going. Stopping earlier
  // could give the read the replacement context, which nothing would cancel.
  for (int i = 0; i < 500 && !fake_->reading; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fake_->reading);
  tfplugin6::StopProvider::Request sreq;
  tfplugin6::StopProvider::Response sresp;
  ASSERT_TRUE(service_->StopProvider(nullptr, &sreq, &sresp).ok());
  // The join comes before any look at resp or read_err, which the reader thread writes without a
  // lock.
  reader.join();
  // Cancelled rather than empty, so the wait ended through StopProvider and not by its timeout.
  EXPECT_TRUE(Is(fake_->read_err, ErrCanceled()));
  // A null answer means the object is gone; the private bytes come back.
  EXPECT_EQ(resp.new_state().msgpack(), "\xc0");
  EXPECT_EQ(resp.private_(), "new-private");

  fake_->block_read = false;
  fake_->read_err = Error();
  tfplugin6::ReadResource::Response again;
  ASSERT_TRUE(service_->ReadResource(nullptr, &req, &again).ok());
  EXPECT_FALSE(fake_->read_err);
}

// Makes the same read twice: the descriptive fields must be equal in both log lines and the
// request ID must differ.
TEST_F(GrpcProviderTest, CallsLogWithTheirFields) {
  tfplugin6::ReadResource::Request req;
  req.set_type_name("r");
  req.mutable_current_state()->set_msgpack(Pack(RValue(Value::String("i"), "n"), RType()));
  req.set_private_("p1");
  tfplugin6::ReadResource::Response resp;
  ASSERT_TRUE(service_->ReadResource(nullptr, &req, &resp).ok());
  ASSERT_TRUE(service_->ReadResource(nullptr, &req, &resp).ok());
  ASSERT_EQ(log_.lines.size(), 2u);  // the trace lines are below the sink's level
  std::vector<std::string> ids;
  for (const auto& l : log_.lines) {
    // Each captured line is one complete JSON object, with the context fields next to the
    // message's own "private" field.
    auto j = nlohmann::json::parse(l);
    EXPECT_EQ(j["@message"], "reading");
    EXPECT_EQ(j["@module"], "provider");
    EXPECT_EQ(j["tf_rpc"], "ReadResource");
    EXPECT_EQ(j["tf_resource_type"], "r");
    EXPECT_EQ(j["tf_provider_addr"], "example.com/x/y");
    EXPECT_EQ(j["private"], "p1");
    ids.push_back(j["tf_req_id"]);
  }
  // Thirty-two hex digits and four hyphens.
  EXPECT_EQ(ids[0].size(), 36u);
  EXPECT_NE(ids[0], ids[1]);
}

// Adds a nested attribute and a group block to the usual schema, so that several nesting modes and
// both forms of attribute are converted in one go.
TEST(WireTest, SchemaToProtoKeepsNestingAndFlags) {
  Schema s = ResourceSchema();
  auto nested = std::make_shared<NestedAttributes>();
  nested->nesting = NestingMode::kMap;
  Attribute inner;
  inner.name = "v";
  inner.type = Type::Bool();
  inner.required = true;
  nested->attributes = {inner};
  Attribute na;
  na.name = "things";
  // This attribute gets its shape from `nested` and leaves `type` unset, unlike the three before
  // it.
  na.nested = nested;
  na.optional = true;
  na.sensitive = true;
  na.description = "**things**";
  na.description_kind = DescriptionKind::kMarkdown;
  s.block.attributes.push_back(na);
  NestedBlock group;
  group.type_name = "g";
  group.nesting = NestingMode::kGroup;
  s.block.block_types.push_back(group);

  tfplugin6::Schema p;
  SchemaToProto(s, &p);
  EXPECT_EQ(p.version(), 2);
  // Three attributes from ResourceSchema and the added "things", which lands at index 3 because
  // order is kept.
  ASSERT_EQ(p.block().attributes_size(), 4);
  // Types travel as Terraform's JSON notation, in which a set of strings is a two-element array.
  EXPECT_EQ(p.block().attributes(2).type(), R"(["set","string"])");
  const auto& t = p.block().attributes(3);
  // A nested attribute is described by nested_type alone, so its type field stays empty.
  EXPECT_TRUE(t.type().empty());
  EXPECT_TRUE(t.sensitive());
  EXPECT_EQ(t.description_kind(), tfplugin6::MARKDOWN);
  EXPECT_EQ(t.nested_type().nesting(), tfplugin6::Schema::Object::MAP);
  ASSERT_EQ(t.nested_type().attributes_size(), 1);
  EXPECT_TRUE(t.nested_type().attributes(0).required());
  ASSERT_EQ(p.block().block_types_size(), 2);
  EXPECT_EQ(p.block().block_types(0).nesting(), tfplugin6::Schema::NestedBlock::LIST);
  EXPECT_EQ(p.block().block_types(0).max_items(), 3);
  EXPECT_EQ(p.block().block_types(0).block().attributes(0).type(), R"("number")");
  EXPECT_EQ(p.block().block_types(1).nesting(), tfplugin6::Schema::NestedBlock::GROUP);
}

// Terraform refuses a whole message for one invalid byte in a string field,
// and with it the state the message carries.
TEST(WireTest, ProtocolStringsAreValidUTF8) {
  tfplugin6::ApplyResourceChange::Response resp;
  // Covers each kind of text in a diagnostic: a stray byte in the summary, a three-byte character
  // cut after two bytes in the detail, and bad bytes in both an attribute name and a map key.
  DiagnosticToProto(
      Diagnostic{Severity::kError, "r\xe9ponse", "cut \xe2\x82", AttributePath().Attr("m\xff").Key("k\xc3")},
      resp.add_diagnostics());
  // The msgpack field is of type bytes, not string. The byte 0xc0 is never valid UTF-8, so it
  // would be damaged if the clean-up touched state as well.
  resp.mutable_new_state()->set_msgpack("\xc0");
  std::string bytes;
  ASSERT_TRUE(resp.SerializeToString(&bytes));
  tfplugin6::ApplyResourceChange::Response back;
  ASSERT_TRUE(back.ParseFromString(bytes));  // the parse checks UTF-8, as Terraform's does
  EXPECT_EQ(back.diagnostics(0).summary(), "r\uFFFDponse");
  // Each of the two leftover bytes is replaced separately, giving two replacement characters.
  EXPECT_EQ(back.diagnostics(0).detail(), "cut \uFFFD\uFFFD");
  ASSERT_EQ(back.diagnostics(0).attribute().steps_size(), 2);
  EXPECT_EQ(back.diagnostics(0).attribute().steps(0).attribute_name(), "m\uFFFD");
  EXPECT_EQ(back.diagnostics(0).attribute().steps(1).element_key_string(), "k\uFFFD");
  EXPECT_EQ(back.new_state().msgpack(), "\xc0");

  // The same rule for schema text, at block level and at attribute level.
  Schema s;
  s.block.description = "d\xe9";
  s.block.attributes = {Attribute{}};
  s.block.attributes[0].name = "a";
  s.block.attributes[0].type = Type::String();
  s.block.attributes[0].description = "\xff";
  tfplugin6::Schema p;
  SchemaToProto(s, &p);
  ASSERT_TRUE(p.SerializeToString(&bytes));
  tfplugin6::Schema pback;
  ASSERT_TRUE(pback.ParseFromString(bytes));
  EXPECT_EQ(pback.block().description(), "d\uFFFD");
  EXPECT_EQ(pback.block().attributes(0).description(), "\uFFFD");
}

// With neither msgpack nor JSON set, the value reads as null instead of as an error; with JSON
// alone, the JSON is decoded.
TEST(WireTest, EmptyDynamicValueIsNullAndJSONIsRead) {
  tfplugin6::DynamicValue dv;
  EXPECT_TRUE(DynamicValueFromProto(dv, Type::String())->IsNull());
  dv.set_json(R"("x")");
  EXPECT_EQ(*DynamicValueFromProto(dv, Type::String()), Value::String("x"));
}

}  // namespace
}  // namespace platform::tfplugin

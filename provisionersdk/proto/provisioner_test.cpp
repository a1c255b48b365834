/*
 * Checks the generated C++ messages against protoc's reading of the same schema and against wire
 * bytes written out here. Decode carries the golden cases: it serializes a message, has protoc
 * turn the bytes into text and back, and returns the text for comparison. The later tests work
 * mostly in process, on presence, oneofs, unknown fields and reserved numbers. protoc must be on
 * PATH, and kProto is resolved against VORLA_SOURCE_DIR or, when that is unset, the current
 * directory.
 */
#include <gtest/gtest.h>

#include <string>

// The generated header names the deprecated enumeration value WINDOW.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include "provisionersdk/proto/provisioner.pb.h"
#pragma GCC diagnostic pop
#include <google/protobuf/descriptor.pb.h>
#include "test/protogolden/protogolden.h"

namespace {

const char* kProto = "provisionersdk/proto/provisioner.proto";

// The bytes of `m` as protoc reads them, and protoc's own encoding of that
// text, which must give the same bytes back.
std::string Decode(const google::protobuf::Message& m) {
  std::string bytes = m.SerializeAsString();
  auto d = protogolden::Protoc("decode", m.GetTypeName(), kProto, bytes);
  EXPECT_EQ(d.status, 0) << d.out;
  auto e = protogolden::Protoc("encode", m.GetTypeName(), kProto, d.out);
  EXPECT_EQ(e.status, 0) << e.out;
  EXPECT_EQ(e.out, bytes) << "protoc encodes the text differently";
  return d.out;
}

TEST(ProvisionerProto, GoldenBytesAgainstProtoc) {
  provisioner::RichParameter p;
  p.set_name("region");
  p.set_validation_min(0);  // set to zero: still on the wire
  p.set_display_name("Region");
  p.set_order(3);
  p.add_options()->set_value("eu");
  EXPECT_EQ(Decode(p),
            "name: \"region\"\n"
            "options {\n  value: \"eu\"\n}\n"
            "validation_min: 0\n"
            "display_name: \"Region\"\n"
            "order: 3\n");
  // The explicit length is needed because the zero of validation_min is a NUL byte, where a plain
  // literal would end. The literal is split before "eu" because e is a hex digit and would be read
  // into the escape before it. The pieces add up to 8 + 4 + 2 + 2 + 8 + 3 = 27 bytes.
  EXPECT_EQ(p.SerializeAsString(), std::string("\x0a\x06region\x3a\x04\x1a\x02"
                                               "eu\x50\x00\x7a\x06Region\x80\x01\x03",
                                               27));

  // One map entry has only one possible order. Protobuf promises no order for several, and the
  // byte comparison in Decode depends on it.
  provisioner::Agent a;
  a.set_id("a1");
  (*a.mutable_env())["K"] = "V";
  a.set_token("secret");
  a.add_metadata()->set_key("load");
  a.mutable_display_apps()->set_web_terminal(true);
  a.set_order(-1);
  EXPECT_EQ(Decode(a),
            "id: \"a1\"\n"
            "env {\n  key: \"K\"\n  value: \"V\"\n}\n"
            "token: \"secret\"\n"
            "metadata {\n  key: \"load\"\n}\n"
            "display_apps {\n  web_terminal: true\n}\n"
            "order: -1\n");

  provisioner::Timing t;
  t.mutable_start()->set_seconds(1700000000);
  t.set_action("create");
  t.set_state(provisioner::COMPLETED);
  EXPECT_EQ(Decode(t), "start {\n  seconds: 1700000000\n}\naction: \"create\"\nstate: COMPLETED\n");

  provisioner::Request r;
  r.mutable_plan()->mutable_metadata()->set_workspace_transition(provisioner::DESTROY);
  EXPECT_EQ(Decode(r), "plan {\n  metadata {\n    workspace_transition: DESTROY\n  }\n}\n");
}

TEST(ProvisionerProto, PresenceAndZeroValues) {
  provisioner::RichParameter unset;
  EXPECT_EQ(unset.SerializeAsString(), "");
  EXPECT_FALSE(unset.has_validation_min());
  EXPECT_EQ(unset.validation_min(), 0);

  provisioner::Metadata start;
  start.set_workspace_transition(provisioner::START);
  // START is the enumeration's zero and this field has no presence, so setting it writes nothing.
  EXPECT_EQ(start.SerializeAsString(), "");
  provisioner::Metadata stop;
  stop.set_workspace_transition(provisioner::STOP);
  EXPECT_EQ(stop.SerializeAsString(), std::string("\x10\x01", 2));

  // An absent message reads as zero values.
  provisioner::Agent a;
  EXPECT_FALSE(a.has_display_apps());
  EXPECT_FALSE(a.display_apps().vscode());
  provisioner::Resource res;
  EXPECT_EQ(res.name(), "");
  EXPECT_EQ(res.daily_cost(), 0);
  EXPECT_FALSE(res.hide());
  EXPECT_EQ(res.agents_size(), 0);

  // An empty member of a oneof is not the same as none.
  provisioner::Request none, parse;
  // Calling mutable_parse() is enough to select the member, though nothing is set inside it. It is
  // sent as a tag and a zero length, so the expected string needs its explicit length of 2.
  parse.mutable_parse();
  EXPECT_EQ(none.SerializeAsString(), "");
  EXPECT_EQ(parse.SerializeAsString(), std::string("\x12\x00", 2));
  provisioner::Request back;
  ASSERT_TRUE(back.ParseFromString(parse.SerializeAsString()));
  EXPECT_EQ(back.type_case(), provisioner::Request::kParse);
  // ParseFromString clears the message first, so empty input drops the member that the previous
  // parse selected.
  ASSERT_TRUE(back.ParseFromString(""));
  EXPECT_EQ(back.type_case(), provisioner::Request::TYPE_NOT_SET);
}

TEST(ProvisionerProto, OneofsEnumsAndUnknownFields) {
  provisioner::Agent a;
  a.set_token("t");
  EXPECT_EQ(a.auth_case(), provisioner::Agent::kToken);
  EXPECT_EQ(a.instance_id(), "");
  a.set_instance_id("i-1");
  EXPECT_EQ(a.auth_case(), provisioner::Agent::kInstanceId);
  EXPECT_EQ(a.token(), "");

  provisioner::Request r;
  r.mutable_config()->set_state("s");
  // mutable_plan() alone switches the oneof and discards the config with its state; config() then
  // reads a default instance.
  r.mutable_plan();
  EXPECT_FALSE(r.has_config());
  EXPECT_EQ(r.config().state(), "");
  provisioner::Response resp;
  resp.mutable_log()->set_output("x");
  EXPECT_FALSE(resp.has_parse());

  EXPECT_EQ(provisioner::LogLevel_Name(provisioner::ERROR), "ERROR");
  // A number the enumeration lacks prints as that number in the text form.
  provisioner::Log log;
  log.set_level(static_cast<provisioner::LogLevel>(7));
  EXPECT_EQ(Decode(log), "level: 7\n");
  EXPECT_TRUE(provisioner::AppOpenIn_descriptor()->FindValueByName("WINDOW")->options().deprecated());

  // Field 99 is not declared: kept and written back.
  std::string wire = std::string("\x0a\x01x", 3) + std::string(
                                                       "\x9a\x06\x03"
                                                       "abc",
                                                       6);
  // The tag of field 99 is 99 * 8 + 2 = 794 = 6 * 128 + 26, which as a varint is 9a 06. Unknown
  // fields are written after the known ones, so the bytes match only because wire already has that
  // order.
  provisioner::Module m;
  ASSERT_TRUE(m.ParseFromString(wire));
  EXPECT_EQ(m.source(), "x");
  EXPECT_EQ(m.SerializeAsString(), wire);

  // Reserved numbers and names stay reserved.
  const auto* rp = provisioner::RichParameter::descriptor();
  EXPECT_TRUE(rp->IsReservedNumber(14));
  EXPECT_TRUE(rp->IsReservedName("legacy_variable_name"));
  const auto* ag = provisioner::Agent::descriptor();
  EXPECT_TRUE(ag->IsReservedNumber(14));
  EXPECT_TRUE(ag->IsReservedName("login_before_ready"));
  // The counts cover top-level declarations, not nested ones, and must be updated when the .proto
  // file gains or loses one.
  EXPECT_EQ(ag->file()->message_type_count(), 30);
  EXPECT_EQ(ag->file()->enum_type_count(), 5);
  EXPECT_EQ(ag->file()->FindServiceByName("Provisioner")->FindMethodByName("Session")->client_streaming(), true);
}

}  // namespace

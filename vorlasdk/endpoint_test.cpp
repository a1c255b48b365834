#include "vorlasdk/endpoint.h"

#include <gtest/gtest.h>

#include "test/standin/standin.h"
#include "vorlasdk/audit.h"

namespace vorlasdk {
namespace {

namespace http = platform::http;
using platform::Context;
using platform::UUID;

struct Thing {
  std::string name;
};
VORLASDK_RECORD(Thing, Key("name", &Thing::name))

struct Me {
  UUID id;
  std::string username;
  // Optional because the key may be null, so the test asserts that the list is present before
  // reading its size.
  std::optional<std::vector<UUID>> organization_ids;
};
VORLASDK_RECORD(Me, Key("id", &Me::id), Key("username", &Me::username), Key("organization_ids", &Me::organization_ids))

class EndpointTest : public ::testing::Test {
 protected:
  // The server is shared between tests, so it is reset first; a later check expects exactly one
  // recorded request. The client is new for each test, so a test may change its token without
  // affecting the next.
  void SetUp() override {
    ASSERT_FALSE(standin::Shared().Reset());
    client = std::make_unique<ClientCore>(*http::URL::Parse(standin::Shared().URL()), std::make_shared<http::Client>());
    client->SetSessionToken(standin::kAdminToken);
  }
  // Scripts the reply for /api/v2/t, the path the status and decode tests call, so it must run
  // before the call it is meant for.
  void Answer(int status, const std::string& body) {
    ASSERT_FALSE(standin::Shared().Script({{"path", "/api/v2/t"},
                                           {"status", status},
                                           {"headers", {{"Content-Type", "application/json"}}},
                                           {"body", body}}));
  }
  std::unique_ptr<ClientCore> client;
};

TEST_F(EndpointTest, StatusForms) {
  constexpr Endpoint<Thing> kExact200{"GET", "/api/v2/t", Status::Exact(200), Wrap::kNone};
  constexpr Endpoint<Thing> kAtMost201{"GET", "/api/v2/t", Status::AtMost(201), Wrap::kNone};
  constexpr Endpoint<void> kEither{"DELETE", "/api/v2/t", Status::Either(200, 204), Wrap::kNone};
  constexpr Endpoint<void> kNoContent{"GET", "/api/v2/t", Status::Exact(204), Wrap::kNone};
  constexpr Endpoint<void> kAny{"GET", "/api/v2/t", Status::Any(), Wrap::kNone};
  struct Case {
    const char* name;
    int status;
    bool ok;
    std::function<platform::Error()> call;
  };
  // Copies the endpoint into the returned closure, which runs later from the case table. On
  // success it also checks that the first of the two JSON values was the one decoded.
  auto thing = [this](const Endpoint<Thing>& ep) {
    return [this, ep]() -> platform::Error {
      auto r = Call(*client, Context::Background(), ep, {});
      if (r) {
        EXPECT_EQ(r->name, "first");
      }
      return r ? platform::Error() : r.error();
    };
  };
  // For void endpoints success carries no value, so only the error is compared. This lets
  // Status::Any accept a 500 without looking at its body.
  auto none = [this](const Endpoint<void>& ep) {
    return [this, ep]() -> platform::Error {
      auto r = Call(*client, Context::Background(), ep, {});
      return r ? platform::Error() : r.error();
    };
  };
  std::vector<Case> cases = {
      {"exact 200 takes 200", 200, true, thing(kExact200)},
      {"exact 200 rejects 201", 201, false, thing(kExact200)},
      {"at most 201 takes 200", 200, true, thing(kAtMost201)},
      {"at most 201 takes 201", 201, true, thing(kAtMost201)},
      {"at most 201 rejects 202", 202, false, thing(kAtMost201)},
      {"either takes 200", 200, true, none(kEither)},
      {"either takes 204", 204, true, none(kEither)},
      {"either rejects 202", 202, false, none(kEither)},
      {"204 rejects 200", 200, false, none(kNoContent)},
      {"204 takes 204", 204, true, none(kNoContent)},
      {"any takes 500", 500, true, none(kAny)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Two JSON values: the first is decoded and the rest ignored. A 204
    // answer carries no body.
    Answer(c.status, "{\"name\":\"first\",\"message\":\"nope\"} {\"name\":\"second\"}");
    platform::Error err = c.call();
    // An empty error means success, so !err must equal the expected ok. For example, AtMost(201)
    // with 202 tests 202 <= 201, which is false, and the call returns an error.
    EXPECT_EQ(!err, c.ok) << err.Message();
    if (c.status == 204) continue;
    if (!c.ok) {
      // Finding an Error here proves the refusal came from ReadBodyAsError and not from transport
      // or decoding. The same scripted body serves both outcomes: "name" for a Thing, "message"
      // for the API error.
      const Error* api = platform::As<Error>(err);
      ASSERT_NE(api, nullptr) << err.Message();
      EXPECT_EQ(api->StatusCode(), c.status);
      EXPECT_EQ(api->APIMessage(), "nope");
    }
  }
}

// The status is accepted, so the failure comes from decoding. The wrap covers only a failed
// request, hence the text starts with "json: " and not "make request: ", and it is no API Error.
TEST_F(EndpointTest, UndecodableSuccessIsTheDecodeError) {
  constexpr Endpoint<Thing> kThing{"GET", "/api/v2/t", Status::Exact(200), Wrap::kMakeRequest};
  Answer(200, "{\"name\": 5}");
  auto r = Call(*client, Context::Background(), kThing, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(platform::As<Error>(r.error()), nullptr);
  EXPECT_EQ(r.error().Message().rfind("json: ", 0), 0u) << r.error().Message();
}

TEST_F(EndpointTest, WrapRules) {
  ClientCore down(*http::URL::Parse("http://127.0.0.1:1"), std::make_shared<http::Client>());
  auto [ctx, cancel] = platform::WithCancel(Context::Background());
  // Cancelled before any call, so each one fails inside Request and reaches the wrap rule, never
  // the status test.
  cancel();
  struct Case {
    Wrap wrap;
    std::string prefix;
  } cases[] = {
      {Wrap::kNone, "Get \"http://127.0.0.1:1/api/v2/t\": "},
      {Wrap::kMakeRequest, "make request: Get "},
      {Wrap::kExecuteRequest, "execute request: Get "},
      {Wrap::Text("request to fetch provisioner key failed: %w"), "request to fetch provisioner key failed: Get "},
  };
  for (const auto& c : cases) {
    Endpoint<Thing> ep{"GET", "/api/v2/t", Status::Exact(200), c.wrap};
    auto r = Call(down, ctx, ep, {});
    ASSERT_FALSE(r);
    // rfind with position 0 can match only at the start, making this a prefix test.
    EXPECT_EQ(r.error().Message().rfind(c.prefix, 0), 0u) << r.error().Message();
    // %w keeps the cause reachable, so callers can still recognise a cancellation through the
    // added text.
    EXPECT_TRUE(platform::Is(r.error(), platform::ErrCanceled())) << r.error().Message();
  }
}

// In "../../admin" escaping the slashes is enough, as "..%2F..%2Fadmin" is no longer a dot
// segment, while a bare ".." needs its dots escaped too. A "?" inside an argument becomes %3F and
// does not start a query.
TEST_F(EndpointTest, PathArgumentsStayOneSegment) {
  // Given in upper case to show that the path receives the canonical lower-case text.
  auto id = *UUID::Parse("6A0A9A4E-1F49-4C0A-9B57-0F2F3E8D1C01");
  struct Case {
    const char* format;
    std::vector<std::string> texts;
    bool with_uuid;
    std::string want;
  } cases[] = {
      {"/api/v2/users/%s", {"me"}, false, "/api/v2/users/me"},
      {"/api/v2/users/%s", {"a.b-c_d"}, false, "/api/v2/users/a.b-c_d"},
      {"/api/v2/users/%s", {"../../admin"}, false, "/api/v2/users/..%2F..%2Fadmin"},
      {"/api/v2/users/%s/keys", {".."}, false, "/api/v2/users/%2E%2E/keys"},
      {"/api/v2/users/%s", {"."}, false, "/api/v2/users/%2E"},
      {"/api/v2/users/%s", {"x?admin=1#f"}, false, "/api/v2/users/x%3Fadmin=1%23f"},
      {"/api/v2/users/%s/autofill-parameters?template_id=%s",
       {"me"},
       true,
       "/api/v2/users/me/autofill-parameters?template_id=6a0a9a4e-1f49-4c0a-9b57-0f2f3e8d1c01"},
  };
  for (const auto& c : cases) {
    // An initializer list has its length fixed in the source, so one and two arguments need
    // separate calls.
    platform::Result<std::string> p = c.with_uuid ? BuildPath(c.format, {c.texts[0], id})
                                                  : BuildPath(c.format, {c.texts[0]});
    ASSERT_TRUE(p) << c.format;
    EXPECT_EQ(*p, c.want);
  }
  EXPECT_EQ(BuildPath("/a/%s/%s", {"x"}).error().Message(), "path \"/a/%s/%s\" takes 2 arguments, got 1");

  // On the wire the escaped segment arrives as built.
  constexpr Endpoint<void> kGet{"GET", "/api/v2/users/%s", Status::Any(), Wrap::kNone};
  // Status::Any accepts whatever the server replies, since only the path it received matters here.
  ASSERT_TRUE(Call(*client, Context::Background(), kGet, {".."}));
  auto recs = standin::Shared().Requests();
  ASSERT_TRUE(recs);
  ASSERT_EQ(recs->size(), 1u);
  EXPECT_EQ(recs->at(0).raw_path, "/api/v2/users/%2E%2E");
}

TEST_F(EndpointTest, CallerIsTheStandInUser) {
  constexpr Endpoint<Me> kMe{"GET", "/api/v2/users/%s", Status::Exact(200), Wrap::kNone};
  auto me = Call(*client, Context::Background(), kMe, {"me"});
  ASSERT_TRUE(me) << me.error().Message();
  EXPECT_EQ(me->username, "admin");
  ASSERT_TRUE(me->organization_ids);
  ASSERT_EQ(me->organization_ids->size(), 1u);
  EXPECT_EQ(me->organization_ids->at(0).String(), standin::kDefaultOrgID);
  // The same client now sends a bad token, and the 401 brings the login hint that ReadBodyAsError
  // adds for that status alone.
  client->SetSessionToken("wrong");
  auto denied = Call(*client, Context::Background(), kMe, {"me"});
  ASSERT_FALSE(denied);
  const Error* api = platform::As<Error>(denied.error());
  ASSERT_NE(api, nullptr);
  EXPECT_EQ(api->StatusCode(), 401);
  EXPECT_EQ(api->Helper, "Try logging in using 'vorla login'.");
}

// Key rules of the record tables.
struct Inner {
  std::string a;
};
VORLASDK_RECORD(Inner, Key("a", &Inner::a))
struct Rules {
  Inner inner;
  std::string omit;
  int zero = 0;
  bool flag = false;
  std::optional<std::string> nullable;
  std::optional<std::vector<int>> list;
  std::vector<int> plain;
  std::optional<std::map<std::string, std::string>> tags;
  UUID id;
  NullTime seen;
};
// Inline places "a" directly among the outer keys, with no "inner" object around it. Keys are
// written in the order of this table.
VORLASDK_RECORD(Rules, Inline(&Rules::inner), Key("omit", &Rules::omit, kOmitEmpty),
                Key("zero", &Rules::zero, kOmitEmpty), Key("flag", &Rules::flag, kOmitEmpty),
                Key("nullable", &Rules::nullable), Key("list", &Rules::list), Key("plain", &Rules::plain),
                Key("tags", &Rules::tags), Key("id", &Rules::id, kOmitEmpty), Key("seen", &Rules::seen, kOmitEmpty))

TEST(RecordTest, KeyRules) {
  // kOmitEmpty drops the empty text, the zero and the false flag, but not id or seen: an all-zero
  // UUID is still written in full and an unset time as null.
  Rules empty;
  EXPECT_EQ(*EncodeJSON(empty),
            "{\"a\":\"\",\"nullable\":null,\"list\":null,\"plain\":[],\"tags\":null,"
            "\"id\":\"00000000-0000-0000-0000-000000000000\",\"seen\":null}");
  // Set but empty optionals are written as "", [] and {}, where the unset ones above gave null.
  // The text "<&>" goes out without HTML escaping.
  Rules full;
  full.inner.a = "<&>";
  full.omit = "o";
  full.zero = 1;
  full.flag = true;
  full.nullable = "";
  full.list = std::vector<int>{};
  full.tags = std::map<std::string, std::string>{};
  EXPECT_EQ(*EncodeJSON(full),
            "{\"a\":\"<&>\",\"omit\":\"o\",\"zero\":1,\"flag\":true,\"nullable\":\"\",\"list\":[],\"plain\":[],"
            "\"tags\":{},\"id\":\"00000000-0000-0000-0000-000000000000\",\"seen\":null}");

  // Decoding changes only the fields whose keys appear: omit keeps its preset text, the unknown
  // key is skipped, and null leaves an optional unset.
  Rules back;
  back.omit = "stays when the key is missing";
  ASSERT_FALSE(
      DecodeJSON("{\"a\":\"x\",\"unknown\":1,\"nullable\":null,\"list\":[1,2],\"tags\":null,"
                 "\"id\":\"6a0a9a4e-1f49-4c0a-9b57-0f2f3e8d1c01\",\"seen\":\"2024-01-02T03:04:05Z\"}",
                 back));
  EXPECT_EQ(back.inner.a, "x");
  EXPECT_EQ(back.omit, "stays when the key is missing");
  EXPECT_FALSE(back.nullable);
  EXPECT_EQ(back.list, (std::vector<int>{1, 2}));
  EXPECT_FALSE(back.tags);
  EXPECT_EQ(back.id.String(), "6a0a9a4e-1f49-4c0a-9b57-0f2f3e8d1c01");
  EXPECT_TRUE(back.seen.valid);

  // Blank input has an error of its own, which ReadBodyAsError relies on to tell an empty body
  // from a broken one. Input cut off midway reports an unexpected end instead.
  Rules bad;
  EXPECT_TRUE(DecodeJSON("{\"zero\":\"text\"}", bad));
  EXPECT_TRUE(DecodeJSON("{\"id\":\"not-a-uuid\"}", bad));
  EXPECT_EQ(DecodeJSON("  ", bad), ErrEmptyJSON());
  EXPECT_EQ(DecodeJSON("[1,", bad).Message(), "unexpected EOF");
}

// Only a JSON null removes "old" and "new"; {}, [], "" and 0 are real values and stay. The false
// "secret" is written every time.
TEST(RecordTest, RawJSONOmittedOnlyWhenNull) {
  struct Case {
    std::string name;
    nlohmann::json value;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"null", nullptr, "{\"secret\":false}"},
      {"empty object", nlohmann::json::object(), "{\"old\":{},\"new\":{},\"secret\":false}"},
      {"empty list", nlohmann::json::array(), "{\"old\":[],\"new\":[],\"secret\":false}"},
      {"empty text", "", "{\"old\":\"\",\"new\":\"\",\"secret\":false}"},
      {"zero", 0, "{\"old\":0,\"new\":0,\"secret\":false}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(*EncodeJSON(AuditDiffField{c.value, c.value, false}), c.want);
  }
  // Searches for the one key rather than comparing the whole text, so the request's other fields
  // do not matter here.
  CreateTestAuditLogRequest req;
  req.AdditionalFields = nlohmann::json::object();
  EXPECT_NE(EncodeJSON(req)->find("\"additional_fields\":{}"), std::string::npos) << *EncodeJSON(req);
  req.AdditionalFields = nullptr;
  EXPECT_EQ(EncodeJSON(req)->find("additional_fields"), std::string::npos) << *EncodeJSON(req);
}

}  // namespace
}  // namespace vorlasdk

// Answers of a misbehaving server, through the client against the stand-in:
// deeply nested JSON, short and echoed credentials, huge and non-UTF-8
// bodies, null values, and an answer whose body never ends.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "marl/capture_sink.h"
#include "platform/base/encoding.h"
#include "platform/base/utf8.h"
#include "test/standin/standin.h"
#include "vorlasdk/client.h"
#include "vorlasdk/error.h"

namespace vorlasdk {
namespace {

namespace http = platform::http;
using platform::Context;

// A full user record. NullReadsAsAbsent also sends it where an organization is expected, so that
// test looks only at the number of elements and at the null one.
const char* kUserJSON = R"({"id":"0b5e6a38-3c5f-4e7e-9f43-4a6c0f1d2e01","username":"alice","avatar_url":"",
  "name":"Alice","email":"a@x","created_at":"2024-01-02T03:04:05Z","updated_at":"2024-01-02T03:04:05Z",
  "last_seen_at":"2024-01-02T03:04:05Z","status":"active","login_type":"password","theme_preference":"",
  "organization_ids":[],"roles":[]})";

class AnswersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Reset and Script return an error that is false on success, hence ASSERT_FALSE.
    ASSERT_FALSE(server().Reset());
    client = std::make_unique<Client>(*http::URL::Parse(server().URL()), std::make_shared<http::Client>());
    client->SetSessionToken(standin::kAdminToken);
  }
  static standin::Server& server() { return standin::Shared(); }
  // Every request gets this answer.
  void Answer(int status, const std::string& content_type, const std::string& body) {
    // The body travels as Base64 because the script is itself JSON, whose strings cannot carry raw
    // bytes such as the 0xff used below.
    nlohmann::json s = {{"path", "*"}, {"status", status}, {"body_b64", platform::Base64Encode(body)}};
    if (!content_type.empty()) s["headers"] = {{"Content-Type", content_type}};
    // A failed assertion here leaves only this helper; the calling test goes on.
    ASSERT_FALSE(server().Script(s));
  }
  Context ctx = Context::Background();
  std::unique_ptr<Client> client;
};

class Discard : public http::Writer {
 public:
  platform::Error Write(std::string_view) override { return nullptr; }
};

// Nested(2) is "[[]]": depth counts the arrays open at the innermost point.
std::string Nested(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST_F(AnswersTest, DeepNestingIsADecodeError) {
  // Also with the bodies logged and dumped, which copy and mask them.
  auto dumps = std::make_shared<Discard>();
  client->PlainLogger = dumps;
  client->SetLogBodies(true);
  struct Case {
    std::string name;
    int status;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"accepted answer", 200, Nested(100000)},
      {"rejected answer", 400, Nested(100000)},
      {"rejected answer inside an object", 400, "{\"message\":\"x\",\"detail\":" + Nested(100000) + "}"},
      // A UUID or time member is copied before it is read.
      {"accepted answer in a UUID member", 200, "{\"id\":" + Nested(100000) + "}"},
      {"accepted answer in a time member", 200, "{\"created_at\":" + Nested(100000) + "}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(server().Reset());
    Answer(c.status, "application/json", c.body);
    // Only an accepted answer that is an object goes to User, which has the UUID and time members
    // to fill. The rejected object goes to Replicas like the bare arrays, since its status alone
    // makes it an error.
    platform::Error err = c.body[0] == '{' && c.status == 200 ? client->User(ctx, "me").error()
                                                              : client->Replicas(ctx).error();
    ASSERT_TRUE(err);
    // The cut keeps a failure report readable when the message is very long.
    EXPECT_NE(err.Message().find("exceeded max depth"), std::string::npos) << err.Message().substr(0, 200);
  }
  // A nesting of ordinary depth still decodes.
  std::vector<std::vector<std::vector<int>>> v;
  EXPECT_FALSE(DecodeJSON("[[[1]],[[2,3]]]", v));
  EXPECT_EQ(v.size(), 2u);
  nlohmann::ordered_json deep;
  // The bound is inclusive: kMaxJSONDepth levels decode and one more is refused. The target is a
  // generic JSON value because a typed one, like v above, fixes its own depth.
  EXPECT_FALSE(DecodeJSON(Nested(kMaxJSONDepth), deep));
  EXPECT_TRUE(DecodeJSON(Nested(kMaxJSONDepth + 1), deep));
}

TEST_F(AnswersTest, CredentialsInRejectedAnswersAreMaskedAfterDecoding) {
  struct Case {
    std::string name;
    std::string token;
    std::function<platform::Error(const Client&)> call;
    std::string answer;
    std::string want_message;
    std::string want_detail;
  };
  // Each occurrence is masked by itself, so with the token "e" the detail "see" becomes "s" and
  // two marks. In the second row the member n stays the number 1; masking it in the raw text would
  // leave invalid JSON. The third row's secret is not the session token but a password sent in the
  // request body.
  const std::vector<Case> cases = {
      // Masking the raw text would turn the keys into "m<redacted>ssag<redacted>".
      {"one-letter token", "e", [](const Client& c) { return c.Replicas(Context::Background()).error(); },
       R"({"message":"nope","detail":"see"})", "nop<redacted>", "s<redacted><redacted>"},
      {"one-digit token in a number", "1", [](const Client& c) { return c.Replicas(Context::Background()).error(); },
       R"({"message":"code 1","detail":"d","validations":[{"field":"n","detail":"x"}],"n":1})", "code <redacted>", "d"},
      {"password of the body echoed", standin::kAdminToken,
       [](const Client& c) {
         CreateUserRequest req;
         req.Email = "a@x";
         req.Username = "alice";
         req.Password = "hunter2-SECRET";
         return c.CreateUser(Context::Background(), req).error();
       },
       R"({"message":"password \"hunter2-SECRET\" is too weak","detail":"hunter2-SECRET was seen in a breach"})",
       "password \"<redacted>\" is too weak", "<redacted> was seen in a breach"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(server().Reset());
    // Set again for each row, as the client outlives the loop and would otherwise keep the token
    // of the row before.
    client->SetSessionToken(c.token);
    Answer(400, "application/json", c.answer);
    platform::Error err = c.call(*client);
    const Error* api = platform::As<Error>(err);
    ASSERT_NE(api, nullptr) << err.Message();
    EXPECT_EQ(api->APIMessage(), c.want_message);
    EXPECT_EQ(api->APIDetail(), c.want_detail);
    // The rendered error is checked as well as its parts, since it is the text that ends up in
    // logs.
    EXPECT_EQ(err.Message().find("hunter2"), std::string::npos) << err.Message();
  }
}

TEST_F(AnswersTest, RejectedBodiesAreBoundedAndValidUTF8) {
  const std::string e_acute = "\xc3\xa9";
  struct Case {
    std::string name;
    std::string content_type;
    std::string body;
    std::string want_message;  // "" to skip
    std::string want_detail;   // "" to skip
    size_t max_message = 0;    // 0 to skip
  };
  // In the first row the two-byte character fills bytes 2048 and 2049, across the cut at 2048, so
  // it is dropped whole and 2047 letters remain. The Latin-1 page is not converted by its charset:
  // its 0xe9 bytes are invalid UTF-8 and become U+FFFD. The 600 KiB message is under the 1 MiB
  // body bound, so it decodes and is then shortened; the 3 MiB one is over it and gets a message
  // of its own.
  const std::vector<Case> cases = {
      {"html cut inside a character", "text/html", std::string(2047, 'a') + e_acute + "tail",
       "unexpected non-JSON response \"text/html\"", std::string(2047, 'a') + "...", 0},
      {"latin-1 page", "text/html; charset=iso-8859-1", "caf\xe9 ferm\xe9", "", "caf\xef\xbf\xbd ferm\xef\xbf\xbd", 0},
      {"huge message", "application/json", "{\"message\":\"" + std::string(600 * 1024, 'm') + "\"}",
       std::string(2048, 'm') + "...", "", 0},
      {"message with raw bytes", "application/json", "{\"message\":\"bad \xff byte\"}", "bad \xef\xbf\xbd byte", "", 0},
      {"body over the bound", "application/json", "{\"message\":\"" + std::string(3 * 1024 * 1024, 'm') + "\"}",
       "response body exceeds 1048576 bytes", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(server().Reset());
    Answer(500, c.content_type, c.body);
    auto r = client->Replicas(ctx);
    ASSERT_FALSE(r);
    const Error* api = platform::As<Error>(r.error());
    ASSERT_NE(api, nullptr) << r.error().Message().substr(0, 300);
    EXPECT_EQ(api->StatusCode(), 500);
    if (!c.want_message.empty()) {
      EXPECT_EQ(api->APIMessage(), c.want_message);
    }
    if (!c.want_detail.empty()) {
      EXPECT_EQ(api->APIDetail(), c.want_detail);
    }
    EXPECT_TRUE(platform::ValidUTF8(r.error().Message()));
    // 2048 bytes of text plus the three of "...".
    EXPECT_LE(api->APIDetail().size(), 2048u + 3);
  }

  // A JSON syntax error quoting a raw byte.
  ASSERT_FALSE(server().Reset());
  // The raw byte stands outside a string here, so the document does not parse, unlike the "message
  // with raw bytes" row, where it is replaced inside a decoded value.
  Answer(500, "application/json", "{\"message\":\xff}");
  auto r = client->Replicas(ctx);
  ASSERT_FALSE(r);
  // rfind with position 0 tests for a prefix: it gives 0 only when the message begins with this
  // text.
  EXPECT_EQ(r.error().Message().rfind("decode body: ", 0), 0u) << r.error().Message();
  EXPECT_TRUE(platform::ValidUTF8(r.error().Message())) << r.error().Message();
}

TEST_F(AnswersTest, NullReadsAsAbsent) {
  Answer(200, "application/json", "null");
  auto none = client->Replicas(ctx);
  ASSERT_TRUE(none) << none.error().Message();
  EXPECT_TRUE(none->empty());

  ASSERT_FALSE(server().Reset());
  Answer(200, "application/json", std::string("[null,") + kUserJSON + "]");
  auto orgs = client->Organizations(ctx);
  ASSERT_TRUE(orgs) << orgs.error().Message();
  ASSERT_EQ(orgs->size(), 2u);
  // A null element keeps its place as a default value instead of being dropped, so the indexes of
  // the others do not shift.
  EXPECT_EQ(orgs->at(0), Organization{});

  ASSERT_FALSE(server().Reset());
  Answer(200, "application/json", "null");
  auto me = client->User(ctx, "me");
  ASSERT_TRUE(me) << me.error().Message();
  EXPECT_EQ(*me, User{});

  std::map<std::string, std::vector<std::string>> m;
  ASSERT_FALSE(DecodeJSON(R"({"a":null,"b":["x",null]})", m));
  // The same rule holds further down: key "a" stays with an empty list, and the null inside "b"
  // becomes an empty string.
  EXPECT_EQ(m, (std::map<std::string, std::vector<std::string>>{{"a", {}}, {"b", {"x", ""}}}));
}

// Requires the client to return once the JSON value is complete, without waiting for the end of
// the body. A client that read to the end would be stopped by the timeout instead.
TEST_F(AnswersTest, AcceptedAnswerDecodedAsItsValueArrives) {
  // The value comes at once; the body then stays open for a minute.
  ASSERT_FALSE(server().Script({{"path", "*"},
                                {"status", 200},
                                {"headers", {{"Content-Type", "application/json"}}},
                                {"chunks", {kUserJSON}},
                                {"hang", true}}));
  auto [tctx, cancel] = platform::WithTimeout(ctx, std::chrono::seconds(10));
  auto start = std::chrono::steady_clock::now();
  auto me = client->User(tctx, "me");
  // Called before the assertions, so that an early return from one of them cannot skip it.
  cancel();
  ASSERT_TRUE(me) << me.error().Message();
  EXPECT_EQ(me->Reduced.Minimal.Username, "alice");
  // Well under both the 10 second timeout and the minute, so finishing because of either would
  // fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// Sends one large answer through the raw Request and looks at it from three sides: the caller must
// get it whole, while the log entry and the plain dump hold only its beginning.
TEST_F(AnswersTest, LoggedBodiesAreBoundedTheAnswerIsWhole) {
  auto sink = std::make_shared<marl::CaptureSink>();
  client->SetLogger(marl::Make(sink).Leveled(marl::LevelDebug));
  client->SetLogBodies(true);
  // Keeps only a total, as the size of the dump is all that is checked.
  class Count : public http::Writer {
   public:
    platform::Error Write(std::string_view d) override {
      bytes += d.size();
      return nullptr;
    }
    size_t bytes = 0;
  };
  auto dumps = std::make_shared<Count>();
  client->PlainLogger = dumps;
  const std::string big = "{\"message\":\"" + std::string(3 * 1024 * 1024, 'm') + "\"}";
  Answer(200, "application/json", big);
  auto r = client->Request(ctx, "GET", "/api/v2/big");
  ASSERT_TRUE(r) << r.error().Message();
  auto body = http::ReadAll(*r->body);
  // The caller of Request reads the body and closes it; the log entries are examined after that.
  EXPECT_FALSE(r->body->Close());
  ASSERT_TRUE(body);
  EXPECT_EQ(*body, big);
  auto entries = sink->Entries();
  ASSERT_EQ(entries.size(), 2u);
  std::string logged = marl::FieldText(entries[1], "body");
  // The bound applies to the text itself, and the "..." that marks the cut comes on top.
  EXPECT_EQ(logged.size(), kMaxLoggedBodyBytes + 3);
  EXPECT_EQ(logged.substr(logged.size() - 3), "...");
  // The extra 4096 bytes leave room for what is dumped besides the body.
  EXPECT_LT(dumps->bytes, kMaxLoggedBodyBytes + 4096);
}

TEST(DecodeJSON, Bounds) {
  struct Case {
    std::string name;
    std::string body;
    size_t limit;
    std::string want_error;  // "" for success
  };
  // In the first row "[1,2]" takes 5 bytes of a bound of 6, and the longer remainder does no harm
  // because decoding ends with the value. White space alone gives "EOF", while a value that has
  // begun and breaks off gives "unexpected EOF", so callers can tell an absent body from a damaged
  // one.
  const std::vector<Case> cases = {
      {"value within the bound, more after it", "[1,2] and then a lot more", 6, ""},
      {"value longer than the bound", "[1,2,3,4,5,6,7]", 10, "body exceeds 10 bytes"},
      {"nothing", "  \n", 100, "EOF"},
      {"cut short", "[1,2", 100, "unexpected EOF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    http::BytesReader r(c.body);
    std::vector<int> out;
    platform::Error e = DecodeJSONFrom(r, c.limit, out);
    if (c.want_error.empty()) {
      EXPECT_FALSE(e) << e.Message();
      EXPECT_EQ(out, (std::vector<int>{1, 2}));
    } else {
      ASSERT_TRUE(e);
      EXPECT_EQ(e.Message(), c.want_error);
    }
  }
  std::vector<int> whole;
  // Unlike DecodeJSONFrom above, this variant refuses text after the value; only white space may
  // surround it.
  EXPECT_TRUE(DecodeWholeJSON("[1] x", whole));
  EXPECT_FALSE(DecodeWholeJSON(" [1] \n", whole));
}

}  // namespace
}  // namespace vorlasdk

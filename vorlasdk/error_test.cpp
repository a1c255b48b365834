#include "vorlasdk/error.h"

#include <gtest/gtest.h>

#include "test/standin/standin.h"
#include "vorlasdk/client.h"
#include "vorlasdk/mime.h"

namespace vorlasdk {
namespace {

namespace http = platform::http;

class APIErrorTest : public ::testing::Test {
 protected:
  // gtest does not run the test body after a fatal failure here, so a failed reset cannot lead to
  // a test using a null client.
  void SetUp() override {
    ASSERT_FALSE(standin::Shared().Reset());
    client = std::make_unique<Client>(*http::URL::Parse(standin::Shared().URL()), std::make_shared<http::Client>());
  }
  std::unique_ptr<Client> client;
};

TEST_F(APIErrorTest, TextsOverATableOfAnswers) {
  const std::string url = standin::Shared().URL() + "/api/v2/e";
  // 3000 bytes is over the 2048-byte limit for error texts, so the HTML case must lose its tail
  // and end in "...".
  const std::string html(3000, 'h');
  // 11 bytes of opening, 1500 of text and 2 of closing make 1513 bytes: below the 2048 limit, yet
  // the case expects a cut, because a JSON body without a message is quoted up to 1024 bytes.
  std::string long_json = "{\"detail\":\"" + std::string(1500, 'd') + "\"}";
  struct Case {
    std::string name;
    int status;
    std::string content_type;
    std::string body;
    std::string want;  // the error's text; "plain:" marks an error that is no API Error
  };
  // Two rows are easy to misread. The empty JSON body gives an API error whose text has no method
  // and URL in front. The row in capitals sends two documents and expects the first one's message,
  // so what follows the first value is not an error here.
  std::vector<Case> cases = {
      {"401 gets the hint", 401, "application/json", "{\"message\":\"Unauthorized.\"}",
       "GET " + url + ": unexpected status code 401: Unauthorized.: Try logging in using 'vorla login'."},
      {"html is cut at 2048 bytes", 502, "text/html; charset=utf-8", html,
       "GET " + url + ": unexpected status code 502: unexpected non-JSON response \"text/html; charset=utf-8\"" +
           "\n\tError: " + html.substr(0, 2048) + "..."},
      {"html without body", 502, "text/html", "",
       "GET " + url +
           ": unexpected status code 502: unexpected non-JSON response \"text/html\"\n\tError: no "
           "response body"},
      {"empty json", 500, "application/json", "", "unexpected status code 500: empty response body"},
      {"no message", 500, "application/json", "{}",
       "GET " + url + ": unexpected status code 500: unexpected status code 500, response has no message" +
           "\n\tError: {}"},
      {"no message, long body", 500, "application/json", long_json,
       "GET " + url + ": unexpected status code 500: unexpected status code 500, response has no message" +
           "\n\tError: " + long_json.substr(0, 1024) + "..."},
      {"validations", 400, "application/json; charset=utf-8",
       "{\"message\":\"Validation failed.\",\"detail\":\"see below\",\"validations\":[{\"field\":\"username\","
       "\"detail\":\"required\"},{\"field\":\"email\",\"detail\":\"bad\"}]}",
       "GET " + url +
           ": unexpected status code 400: Validation failed.\n\tError: see below\n\tusername: required\n\temail: "
           "bad"},
      {"media type in capitals", 404, "APPLICATION/JSON", "{\"message\":\"gone\"} {\"message\":\"second\"}",
       "GET " + url + ": unexpected status code 404: gone"},
      {"truncated json", 500, "application/json", "{\"message\":\"cut", "plain:decode body: unexpected EOF"},
      {"not json at all", 500, "application/json", "nope", "plain:decode body: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // There is no reset between rounds: the loop relies on the newest script answering the next
    // request for this path.
    ASSERT_FALSE(standin::Shared().Script({{"path", "/api/v2/e"},
                                           {"status", c.status},
                                           {"headers", {{"Content-Type", c.content_type}}},
                                           {"body", c.body}}));
    auto r = client->Request(platform::Context::Background(), "GET", "/api/v2/e");
    // Request succeeds even for a 500; the status becomes an error in ReadBodyAsError.
    ASSERT_TRUE(r) << r.error().Message();
    platform::Error err = ReadBodyAsError(&*r);
    ASSERT_TRUE(err);
    const Error* api = platform::As<Error>(err);
    // rfind with position 0 is a starts-with test. For "plain:decode body: " the text after the
    // marker must be a prefix of the message, which leaves the parser's own wording open.
    if (c.want.rfind("plain:", 0) == 0) {
      EXPECT_EQ(api, nullptr);
      EXPECT_EQ(err.Message().rfind(c.want.substr(6), 0), 0u) << err.Message();
      continue;
    }
    ASSERT_NE(api, nullptr) << err.Message();
    EXPECT_EQ(err.Message(), c.want);
    EXPECT_EQ(api->StatusCode(), c.status);
    // The error is wrapped first, so this also proves that IsNotFound looks through a chain of
    // errors.
    EXPECT_EQ(IsNotFound(platform::Errorf("wrapped: %w", err)), c.status == 404);
  }
}

// Friendly drops one final dot and then adds ". ": "Something went wrong." ends in a space when
// there is no hint, and "Bad.." keeps one dot of its own and gains another. An empty method and
// URL leave the prefix out of Message.
TEST(APIErrorValueTest, FriendlyAndValidationTexts) {
  Response r;
  r.Message = "Something went wrong.";
  // The constructor takes the Response by value, so changing r afterwards does not touch this
  // error.
  Error plain(r, 500, "", "", "");
  EXPECT_EQ(plain.Friendly(), "Something went wrong. ");
  EXPECT_EQ(plain.Message(), "unexpected status code 500: Something went wrong.");
  r.Message = "Bad..";
  r.Validations = {{"name", "too long"}, {"email", "missing"}};
  Error hinted(r, 401, "GET", "http://h/x", "Try logging in using 'vorla login'.");
  EXPECT_EQ(hinted.Friendly(), "Bad.. Try logging in using 'vorla login'.\n- name: too long\n- email: missing");
  EXPECT_EQ(r.Validations[0].Error(), "field: name detail: too long");
  EXPECT_EQ(ReadBodyAsError(nullptr).Message(), "no body returned");
  // Empty detail and validations are left out of a Response, but the detail of a single validation
  // is written even when empty, as the next check shows.
  EXPECT_EQ(*EncodeJSON(Response{"m", "", {}}), "{\"message\":\"m\"}");
  EXPECT_EQ(*EncodeJSON(Response{"m", "d", {{"f", ""}}}),
            "{\"message\":\"m\",\"detail\":\"d\",\"validations\":[{\"field\":\"f\",\"detail\":\"\"}]}");
}

}  // namespace
}  // namespace vorlasdk

namespace vorlasdk {
namespace {

// A well-formed type is lower-cased and loses its parameters, even when a parameter has no value.
// Text that is no media type falls back to the part before the semicolon, trimmed and with its
// case kept: "  Not A Type ; x" gives "Not A Type".
TEST(ParseMimeTypeTest, Forms) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"application/json", "application/json"},
      {"Application/JSON; charset=utf-8", "application/json"},
      {"", ""},
      {"  Not A Type ; x", "Not A Type"},
      {"text/html; charset", "text/html"},
      {"image/png", "image/png"},
  };
  for (const auto& c : cases) EXPECT_EQ(parseMimeType(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace vorlasdk

/*
 * Runs tables of names and values through the header map, the credential rule and the field
 * checks, with no network involved. Rows are independent: where a row needs a header, the loop
 * builds a fresh one. Failure messages carry the row's name, which tells the rows of a table
 * apart.
 */
#include "platform/http/header.h"

#include <gtest/gtest.h>

#include "platform/http/credential.h"

namespace platform::http {
namespace {

TEST(HeaderTest, NamesMatchWithoutCase) {
  // Lookups compare against the stored canonical names without building the
  // canonical form of the asked name; every way of asking must agree with
  // CanonicalHeaderKey.
  struct Case {
    std::string stored;
    std::string asked;
    // The expected answer for every check in the loop: lookup, canonical equality and removal must
    // agree.
    bool found;
  } cases[] = {
      {"Content-Type", "content-type", true},
      {"content-type", "CONTENT-TYPE", true},
      {"Vorla-Session-Token", "vorla-SESSION-token", true},
      {"X-Id", "X-Ids", false},
      {"X-Ids", "X-Id", false},
      {"X-A", "X-B", false},
      // A name with a byte no header name may hold is kept as given and
      // matches only itself.
      {"bad name", "bad name", true},
      {"bad name", "Bad Name", false},
      {"bad name", "bad-name", false},
      {"Bad-Name", "bad name", false},
      {"", "", true},
  };
  for (const auto& c : cases) {
    Header h;
    h.Add(c.stored, "v");
    EXPECT_EQ(h.Has(c.asked), c.found) << c.stored << " / " << c.asked;
    EXPECT_EQ(h.Get(c.asked), c.found ? "v" : "") << c.stored << " / " << c.asked;
    EXPECT_EQ(h.Values(c.asked).size(), c.found ? 1u : 0u) << c.stored << " / " << c.asked;
    EXPECT_EQ(CanonicalHeaderKey(c.stored) == CanonicalHeaderKey(c.asked), c.found) << c.stored << " / " << c.asked;
    // The header holds a single field, so it ends up empty only if the asked name matched the
    // stored one.
    h.Del(c.asked);
    EXPECT_EQ(h.empty(), c.found) << c.stored << " / " << c.asked;
  }
}

// Both "a" and "A" are stored as "A", giving A=1, B=2, A=3. Set writes 4 into the first slot and
// erases the third field, so A=4 stays ahead of B=2.
TEST(HeaderTest, SetReplacesEveryValueInPlace) {
  Header h;
  h.Add("a", "1");
  h.Add("B", "2");
  h.Add("A", "3");
  h.Set("a", "4");
  ASSERT_EQ(h.fields().size(), 2u);
  EXPECT_EQ(h.fields()[0], Header::Field("A", "4"));
  EXPECT_EQ(h.fields()[1], Header::Field("B", "2"));
}

TEST(HeaderTest, OneCredentialRule) {
  // The rule of the client's redirects, the dumps and the upgrade dial.
  CredentialPolicy policy({"X-Custom-Auth"});
  struct Case {
    std::string name;
    bool credential;
  } cases[] = {
      {"Authorization", true},
      {"proxy-authorization", true},
      {"Www-Authenticate", true},
      {"Cookie", true},
      {"Set-Cookie", true},
      {"Vorla-Session-Token", true},
      {"Vorla-Provisioner-Daemon-Key", true},
      {"Vorla-Provisioner-Daemon-Psk", true},
      {"X-Api-Keyring", true},
      {"X-Client-Secret", true},
      {"X-Password", true},
      {"x-custom-auth", true},       // the caller's own name, in any case
      {"Sec-WebSocket-Key", false},  // the handshake's nonce follows redirects
      {"Sec-Websocket-Protocol", false},
      {"X-Custom", false},
      {"Upgrade", false},
      {"Content-Type", false},
  };
  for (const auto& c : cases) EXPECT_EQ(policy.IsCredential(c.name), c.credential) << c.name;
  // The name holds none of the built-in words, so its match in the table above comes from the
  // policy's extra list alone.
  EXPECT_FALSE(IsCredentialHeader("X-Custom-Auth")) << "not in the built-in rule";
  // Added in one case and asked in another, so this fails unless With lower-cases what it adds.
  EXPECT_TRUE(CredentialPolicy().With({"X-Custom-Auth"}).IsCredential("X-CUSTOM-AUTH"));
}

TEST(HeaderTest, FieldsThatWouldBreakTheHeadAreRefused) {
  struct Case {
    std::string name, value;
    std::string err;  // "" when valid
  } cases[] = {
      {"X-A", "plain value with spaces\tand tab", ""},
      {"X-A", "", ""},
      {"Vorla-Session-Token", "tok\r\nX-Evil: 1", "net/http: invalid header field value for \"Vorla-Session-Token\""},
      {"X-A", "a\rb", "net/http: invalid header field value for \"X-A\""},
      {"X-A", "a\nb", "net/http: invalid header field value for \"X-A\""},
      {"X-A", std::string("a\0b", 3), "net/http: invalid header field value for \"X-A\""},
      {"X A", "1", "net/http: invalid header field name \"X A\""},
      {"X-A:", "1", "net/http: invalid header field name \"X-A:\""},
      {"", "1", "net/http: invalid header field name \"\""},
  };
  for (const auto& c : cases) {
    Error e = ValidateHeaderField(c.name, c.value);
    EXPECT_EQ(e ? e.Message() : "", c.err) << c.name;
    Header h;
    h.Add("Ok", "1");
    // Add stores without checking, so bad fields reach ValidateHeader, and the valid field ahead
    // makes the walk go past its first entry. The error quotes the stored name, so failing rows
    // need names already in canonical form for both messages to agree.
    h.Add(c.name, c.value);
    Error all = ValidateHeader(h);
    EXPECT_EQ(all ? all.Message() : "", c.err) << c.name;
  }
}

}  // namespace
}  // namespace platform::http

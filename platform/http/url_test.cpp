/*
 * Pins down what the URL functions accept, print and refuse, then does the same for header names
 * and media types. Tables hold an input and its expected result, and a loop runs the same checks
 * on each row, so a new case is usually one more row. Inside the loops ASSERT stops the test
 * before a wrong Result is dereferenced, while EXPECT lets the loop go on to the next row.
 */
#include "platform/http/url.h"

#include <gtest/gtest.h>

#include "platform/http/header.h"
#include "platform/http/mime.h"

namespace platform::http {
namespace {

TEST(URLTest, ParseAndPrintRoundTrip) {
  // Rows where a part could be lost: "?#f" has an empty query that String can print only through
  // force_query, and "mailto:a@b" goes through the opaque field.
  for (const char* text : {"https://vorla.example.com/x", "http://127.0.0.1:8080/api/v2/users/me?q=a+b",
                           "http://h/a%2Fb/c", "https://u:p@h:1/p?#f", "/api/v2/users?x=1", "mailto:a@b"}) {
    auto u = URL::Parse(text);
    ASSERT_TRUE(u) << text << ": " << u.error().Message();
    EXPECT_EQ(u->String(), text);
  }
}

TEST(URLTest, ParseParts) {
  // The scheme is folded to lower case, while "%2F" and "%2E%2E" must come back untouched.
  // RequestURI drops the fragment.
  auto u = URL::Parse("HTTPS://user@[::1]:8443/a%2Fb/%2E%2E?k=v#top");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->scheme, "https");
  EXPECT_EQ(u->user, "user");
  EXPECT_EQ(u->host, "[::1]:8443");
  EXPECT_EQ(u->Hostname(), "::1");
  EXPECT_EQ(u->Port(), "8443");
  EXPECT_EQ(u->path, "/a%2Fb/%2E%2E");
  EXPECT_EQ(u->raw_query, "k=v");
  EXPECT_EQ(u->fragment, "top");
  EXPECT_EQ(u->RequestURI(), "/a%2Fb/%2E%2E?k=v");
}

TEST(URLTest, ParseErrors) {
  struct Case {
    const char* text;
    // A piece of the expected message, or empty when the text must parse.
    const char* want;
  } cases[] = {
      {"http://h/%zz", "parse \"http://h/%zz\": invalid URL escape \"%zz\""},
      {"http://h:12ab/", "invalid port"},
      {"://x", "missing protocol scheme"},
      {"a:b/c", ""},  // an opaque URL is fine
      {"http://h/\x01", "invalid control character in URL"},
      {"1a:/x", "first path segment in URL cannot contain colon"},
      // What Go's parser refuses is refused here too.
      {"http://[::1", "parse \"http://[::1\": missing ']' in host"},
      {"http://[::1]x/", "parse \"http://[::1]x/\": invalid port \"x\" after host"},
      {"http://[::1]:8x/", "invalid port \":8x\" after host"},
      {"http://h:99999/", "parse \"http://h:99999/\": invalid port \":99999\" after host"},
      {"http://h:-1/", "invalid port \":-1\" after host"},
      {"http://h:/", ""},  // an empty port is allowed
      {"http://a b/", "invalid character \" \" in host name"},
      {"http://a{b/", "invalid character \"{\" in host name"},
      {"http://h%zz/", "parse \"http://h%zz/\": invalid URL escape \"%zz\""},
      {"http://h%4/", "invalid URL escape \"%4\""},
      {"http://h%41/", "invalid URL escape \"%41\""},
      {"http://h%C3%A9/", ""},  // an escaped multi-byte character
      {"http://[fe80::1%25en0]/", ""},
      {"http://u%zz@h/", "invalid URL escape \"%zz\""},
      {"http://u<v@h/", "net/url: invalid userinfo"},
      {"http://h/\x7f", "invalid control character in URL"},
      {"http://h/\n", "invalid control character in URL"},
      {"http://h/#%zz", "invalid URL escape \"%zz\""},
      {"%", "invalid URL escape \"%\""},
      // A password never shows in the error.
      {"http://u:s3cret@h:x/", "parse \"http://u:xxxxx@h:x/\": invalid port \":x\" after host"},
  };
  for (const auto& c : cases) {
    auto u = URL::Parse(c.text);
    if (*c.want == 0) {
      EXPECT_TRUE(u) << c.text;
      continue;
    }
    ASSERT_FALSE(u) << c.text;
    // A substring search, so a row may give the full message, with the quoted URL, or the reason
    // alone.
    EXPECT_NE(u.error().Message().find(c.want), std::string::npos) << u.error().Message();
  }
}

TEST(URLTest, HostPortAndRequestTarget) {
  struct Case {
    std::string in;
    // The scheme is expected in lower case and the host name as typed; an empty port means none
    // was written, and an absent path is asked for as "/".
    std::string scheme, hostname, port, request_uri;
  } cases[] = {
      {"ws://example.com/a?b=1#frag", "ws", "example.com", "", "/a?b=1"},
      {"WSS://Example.COM:8443", "wss", "Example.COM", "8443", "/"},
      {"http://[::1]:80/x", "http", "::1", "80", "/x"},
      {"https://h?q", "https", "h", "", "/?q"},
      // A space in the path is sent escaped; user information is kept.
      {"http://u:p@h/a b", "http", "h", "", "/a%20b"},
  };
  for (const auto& c : cases) {
    auto u = URL::Parse(c.in);
    ASSERT_TRUE(u) << c.in << ": " << u.error().Message();
    EXPECT_EQ(u->scheme, c.scheme) << c.in;
    EXPECT_EQ(u->Hostname(), c.hostname) << c.in;
    EXPECT_EQ(u->Port(), c.port) << c.in;
    EXPECT_EQ(u->RequestURI(), c.request_uri) << c.in;
  }
}

// An empty password is masked too, and "u:p@" in a path is left alone because it is not user
// information.
TEST(URLTest, RedactedMasksOnlyThePassword) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"https://u:s3cret@h/x?q=1", "https://u:xxxxx@h/x?q=1"},
      {"https://u:@h/", "https://u:xxxxx@h/"},
      {"https://u@h/", "https://u@h/"},
      {"https://h/u:p@", "https://h/u:p@"},
      {"/relative", "/relative"},
  };
  for (const auto& c : cases) {
    auto u = URL::Parse(c.in);
    ASSERT_TRUE(u) << c.in;
    EXPECT_EQ(u->Redacted(), c.want);
    // Redacted ran on the same object just before, so this also shows that it masks a copy.
    EXPECT_EQ(u->String(), c.in) << "String keeps the URL whole";
  }
}

TEST(URLTest, ResolveReference) {
  // The base has a last segment "d;p" and a query, so the rows show when each is replaced or kept.
  // For "../../../g" the merged path is "/b/c/../../../g": two steps remove "c" and "b", the third
  // finds nothing, and "/g" is left.
  auto base = URL::Parse("http://a/b/c/d;p?q");
  ASSERT_TRUE(base);
  // RFC 3986, section 5.4, plus the escaped forms that must stay names.
  struct Case {
    const char* ref;
    const char* want;
  } cases[] = {
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"https://x/y/../z", "https://x/z"},
      {"/api/v2/users/%2E%2E", "http://a/api/v2/users/%2E%2E"},
      {"/api/v2/users/a%2Fb?x=1", "http://a/api/v2/users/a%2Fb?x=1"},
      // Dots inside names are no steps.
      {"/v1.2/..x/.y/z./...", "http://a/v1.2/..x/.y/z./..."},
      {"/a/b/..", "http://a/a/"},
      {"/a/.", "http://a/a/"},
      {"/a//b/", "http://a/a//b/"},
      {"ws://o:2/y", "ws://o:2/y"},
  };
  for (const auto& c : cases) {
    auto ref = URL::Parse(c.ref);
    ASSERT_TRUE(ref) << c.ref;
    EXPECT_EQ(base->ResolveReference(*ref).String(), c.want) << c.ref;
  }
  // The base path "/x" must vanish whole, as the reference path starts with "/".
  auto x = URL::Parse("https://vorla.example.com/x");
  auto me = URL::Parse("/api/v2/users/me");
  EXPECT_EQ(x->ResolveReference(*me).String(), "https://vorla.example.com/api/v2/users/me");
}

// "." and ".." are escaped whole, but "..." is an ordinary name. "é" has two bytes in UTF-8 and so
// gives two escapes; "@" and ":" may stand in a segment.
TEST(URLTest, PathEscapeKeepsOneSegment) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"me", "me"},     {"a-b_c.d~e", "a-b_c.d~e"},
      {"a/b", "a%2Fb"}, {"a?b", "a%3Fb"},
      {"a b", "a%20b"}, {"%", "%25"},
      {".", "%2E"},     {"..", "%2E%2E"},
      {"...", "..."},   {"a#b", "a%23b"},
      {"é", "%C3%A9"},  {"x@y:z", "x@y:z"},
  };
  for (const auto& c : cases) EXPECT_EQ(PathEscape(c.in), c.want) << c.in;
}

TEST(URLTest, QueryEncodeSortsKeysAndKeepsValueOrder) {
  Values v;
  v.Add("b", "2");
  v.Add("a", "x y");
  v.Add("b", "1");
  v.Add("B", "&=");
  // Byte order puts "B" (66) before "a" (97). The two values of "b" keep the order of the Add
  // calls, 2 then 1.
  EXPECT_EQ(v.Encode(), "B=%26%3D&a=x+y&b=2&b=1");
  // One malformed pair costs just that pair: "bad=%zz" disappears while the "z=0" after it is
  // still read.
  Values parsed = ParseQuery("z=1&q=status%3Aactive+role%3Aowner&bad=%zz&z=0");
  EXPECT_EQ(parsed.Get("q"), "status:active role:owner");
  EXPECT_FALSE(parsed.Has("bad"));
  EXPECT_EQ(parsed.Encode(), "q=status%3Aactive+role%3Aowner&z=1&z=0");
}

TEST(HeaderTest, CanonicalNamesAndMultimap) {
  EXPECT_EQ(CanonicalHeaderKey("vorla-session-token"), "Vorla-Session-Token");
  EXPECT_EQ(CanonicalHeaderKey("CONTENT-TYPE"), "Content-Type");
  EXPECT_EQ(CanonicalHeaderKey("x y"), "x y");
  Header h;
  h.Add("set-cookie", "a=1");
  h.Add("Set-Cookie", "b=2");
  h.Add("content-type", "text/plain");
  EXPECT_EQ(h.Values("SET-COOKIE"), (std::vector<std::string>{"a=1", "b=2"}));
  // Set replaces both earlier values, and the lookup in lower case finds the new one.
  h.Set("Set-Cookie", "c=3");
  EXPECT_EQ(h.Values("set-cookie"), (std::vector<std::string>{"c=3"}));
  // Still ahead of "Content-Type", so Set did not move the field to the end.
  EXPECT_EQ(h.fields().front().first, "Set-Cookie");
  h.Del("CONTENT-type");
  EXPECT_FALSE(h.Has("Content-Type"));
  EXPECT_EQ(h.Get("missing"), "");
}

TEST(MimeTest, ParseMediaType) {
  struct Case {
    const char* in;
    const char* type;  // nullptr: fails
    const char* charset;
  } cases[] = {
      {"application/json", "application/json", ""},
      {"Application/JSON; charset=UTF-8", "application/json", "UTF-8"},
      {"text/html;charset=\"utf-8\" ", "text/html", "utf-8"},
      {"text/plain;", "text/plain", ""},
      {"", nullptr, ""},
      {"json", nullptr, ""},
      {"text/plain; charset", nullptr, ""},
      {"a/b; x=1; x=2", nullptr, ""},
  };
  for (const auto& c : cases) {
    auto m = ParseMediaType(c.in);
    // A null type must not reach the comparison below, since a std::string cannot be compared with
    // a null pointer.
    if (!c.type) {
      EXPECT_FALSE(m) << c.in;
      continue;
    }
    ASSERT_TRUE(m) << c.in << ": " << m.error().Message();
    EXPECT_EQ(m->type, c.type);
    // params.at would throw on a missing key, so count comes first; rows without a charset expect
    // "".
    EXPECT_EQ(m->params.count("charset") ? m->params.at("charset") : "", c.charset);
  }
}

}  // namespace
}  // namespace platform::http

/*
 * Checks request options by running them on hand-built requests and comparing the resulting query,
 * header or display URL, with no network traffic. Query cases go through one table and one helper,
 * and the last test covers the JSON form of Pagination.
 */
#include "vorlasdk/request_option.h"

#include <gtest/gtest.h>

#include "vorlasdk/dau.h"
#include "vorlasdk/pagination.h"

namespace vorlasdk {
namespace {

namespace http = platform::http;

// Adds the "?" just for a non-empty query, so an empty one starts from a URL without any query
// part.
std::string QueryAfter(const std::string& query, const std::vector<RequestOption>& opts) {
  http::Request r;
  r.url = *http::URL::Parse("http://h/p" + (query.empty() ? "" : "?" + query));
  for (const auto& o : opts) o(r);
  return r.url.raw_query;
}

TEST(RequestOptionTest, QueryRewrites) {
  auto id = *platform::UUID::Parse("0b0a8c2e-0000-4000-8000-000000000001");
  struct Case {
    std::string name, query;
    std::vector<RequestOption> opts;
    std::string want;
  };
  // The zero Pagination adds no parameter yet still re-encodes, turning z=1&a=2 into a=2&z=1,
  // whereas an empty WithQueryParam value skips the rewrite and keeps the order.
  std::vector<Case> cases = {
      {"zero pagination still sorts", "z=1&a=2", {Pagination{}.asRequestOption()}, "a=2&z=1"},
      {"limit and offset", "", {Pagination{{}, 25, 50}.asRequestOption()}, "limit=25&offset=50"},
      {"after_id replaces",
       "after_id=old",
       {Pagination{id, 0, 0}.asRequestOption()},
       "after_id=0b0a8c2e-0000-4000-8000-000000000001"},
      {"negative limit is none", "", {Pagination{{}, -1, -5}.asRequestOption()}, ""},
      {"empty value leaves query untouched", "z=1&a=2", {WithQueryParam("q", "")}, "z=1&a=2"},
      {"space as plus", "", {WithQueryParam("q", "a b")}, "q=a+b"},
      {"values of one key add up", "q=1", {WithQueryParam("q", "2"), WithQueryParam("q", "3")}, "q=1&q=2&q=3"},
      {"order matters on one key",
       "",
       {Pagination{{}, 5, 0}.asRequestOption(), WithQueryParam("limit", "9")},
       "limit=5&limit=9"},
      {"escapes",
       "",
       {WithQueryParam("q", "status:active role:owner&x=/")},
       "q=status%3Aactive+role%3Aowner%26x%3D%2F"},
      {"tz_offset always, replacing", "tz_offset=4&b=1", {DAURequest{0}.asRequestOption()}, "b=1&tz_offset=0"},
      {"negative tz_offset", "", {DAURequest{-9}.asRequestOption()}, "tz_offset=-9"},
  };
  for (const auto& c : cases) EXPECT_EQ(QueryAfter(c.query, c.opts), c.want) << c.name;
}

TEST(RequestOptionTest, HeadersSecretsAndCloser) {
  http::Request r;
  // Set in lower case and read back in mixed case, so the lookup has to ignore case.
  WithHeader("vorla-provisioner-daemon-key", "k1")(r);
  WithSecret("k1")(r);
  EXPECT_EQ(r.header.Get("Vorla-Provisioner-Daemon-Key"), "k1");
  // The URL is assigned after the secret was registered, so masking must happen when DisplayURL is
  // called, not when the option runs.
  r.url = *http::URL::Parse("http://h/api/v2/provisionerkeys/k1");
  EXPECT_EQ(r.DisplayURL(), "http://h/api/v2/provisionerkeys/<redacted>");
  int calls = 0;
  closeFunc c([&] {
    calls++;
    return platform::New("closed");
  });
  EXPECT_EQ(c.Close().Message(), "closed");
  EXPECT_EQ(calls, 1);
}

TEST(PaginationTest, JSONKeysOmitWhenEmpty) {
  // Zero limit and offset are dropped, but the nil UUID is still written out.
  EXPECT_EQ(*EncodeJSON(Pagination{}), "{\"after_id\":\"00000000-0000-0000-0000-000000000000\"}");
  EXPECT_EQ(*EncodeJSON(Pagination{{}, 3, 4}),
            "{\"after_id\":\"00000000-0000-0000-0000-000000000000\",\"limit\":3,\"offset\":4}");
}

}  // namespace
}  // namespace vorlasdk

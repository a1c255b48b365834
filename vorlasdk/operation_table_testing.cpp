#include "vorlasdk/operation_table_testing.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "vorlasdk/error.h"

namespace vorlasdk {
namespace {

using nlohmann::ordered_json;

// Scripts one answer for the row's method and path (the query is not part
// of the match).
void Answer(standin::Server& server, const OperationCase& op, int status, const ordered_json& body) {
  // For "/api/v2/apps?user_id=1" the script matches "/api/v2/apps". Without a '?', find gives npos
  // and substr keeps the whole target.
  nlohmann::json script = {{"method", op.method},
                           {"path", op.target.substr(0, op.target.find('?'))},
                           {"status", status},
                           {"times", 1}};
  if (!body.is_null()) {
    script["headers"] = {{"Content-Type", "application/json"}};
    script["body"] = body.dump();
  }
  ASSERT_FALSE(server.Script(script));
}

void RunOne(standin::Server& server, const Client& client, const OperationCase& op) {
  const platform::Context ctx = platform::Context::Background();
  ASSERT_FALSE(server.Reset());
  Answer(server, op, op.ok_status, op.answer);
  auto got = op.call(client, ctx);
  ASSERT_TRUE(got) << got.error().Message();
  // Without an explicit result the call must give back the scripted answer. ordered_json compares
  // objects in key order, so a record with reordered keys fails too.
  EXPECT_EQ(*got, op.result.value_or(op.answer)) << got->dump();
  auto recs = server.Requests();
  ASSERT_TRUE(recs) << recs.error().Message();
  // One call must send exactly one request, so a retry or an extra lookup fails the row; it also
  // makes at(0) valid.
  ASSERT_EQ(recs->size(), 1u);
  const standin::Recorded& rec = recs->at(0);
  EXPECT_EQ(rec.method, op.method);
  EXPECT_EQ(rec.raw_path, op.target);
  EXPECT_EQ(rec.Header("Vorla-Session-Token"), client.SessionToken());
  if (op.body) {
    // The same keys in the same order with the same values, one newline.
    EXPECT_EQ(rec.body, op.body->dump() + "\n");
    EXPECT_EQ(rec.Header("Content-Type"), "application/json");
  } else {
    EXPECT_EQ(rec.body, "");
    EXPECT_FALSE(rec.HasHeader("Content-Type"));
  }

  if (op.bad_status == 0) return;
  ASSERT_FALSE(server.Reset());
  Answer(server, op, op.bad_status,
         {{"message", "Nope."}, {"detail", "why"}, {"validations", {{{"field", "name"}, {"detail", "taken"}}}}});
  auto bad = op.call(client, ctx);
  ASSERT_FALSE(bad) << "status " << op.bad_status << " accepted";
  const Error* api = platform::As<Error>(bad.error());
  ASSERT_NE(api, nullptr) << bad.error().Message();
  EXPECT_EQ(api->StatusCode(), op.bad_status);
  if (op.bad_status == 204 || op.bad_status == 304) {
    // These answers carry no body, so there is no message to keep.
    EXPECT_EQ(api->APIMessage(), "empty response body");
    return;
  }
  EXPECT_EQ(api->APIMessage(), "Nope.");
  EXPECT_EQ(api->APIDetail(), "why");
  ASSERT_EQ(api->Validations.size(), 1u);
  EXPECT_EQ(api->Validations[0].Field, "name");
  EXPECT_EQ(api->Method(), op.method);
  // An endpoint path replaces the client's base path, so the expected URL starts at the server's
  // root even for a client made with "/x".
  EXPECT_EQ(api->URL(), server.URL() + (op.shown_target.empty() ? op.target : op.shown_target));
  // Returned as it is, never wrapped.
  EXPECT_EQ(bad.error().Message().rfind(op.method + " ", 0), 0u) << bad.error().Message();
}

}  // namespace

void RunOperationTable(standin::Server& server, const Client& client, const std::vector<OperationCase>& ops) {
  for (const OperationCase& op : ops) {
    SCOPED_TRACE(op.name);
    RunOne(server, client, op);
  }
}

void ExpectRequestFailure(const platform::Error& err, const std::string& prefix, const std::string& method) {
  ASSERT_TRUE(err);
  const std::string text = err.Message();
  EXPECT_EQ(platform::As<Error>(err), nullptr) << "no answer, so no API error: " << text;
  // With the prefix "execute request: " and the text "execute request: Get ...", rest becomes "Get
  // ..."; with no prefix it stays the whole text.
  std::string rest = text;
  if (prefix.empty()) {
    for (const char* wrapper : {"make request: ", "execute request: ", "do request: "}) {
      EXPECT_NE(text.rfind(wrapper, 0), 0u) << text;
    }
  } else {
    ASSERT_EQ(text.rfind(prefix, 0), 0u) << text;
    rest = text.substr(prefix.size());
    // The routine's own error stays the inspectable cause.
    platform::Error cause = platform::Unwrap(err);
    ASSERT_TRUE(cause);
    EXPECT_EQ(cause.Message(), rest);
  }
  if (!method.empty()) {
    // Keeps the first letter and lowers the others, so "DELETE" becomes "Delete".
    std::string m = method.substr(0, 1);
    for (size_t i = 1; i < method.size(); i++) m += static_cast<char>(std::tolower(method[i]));
    EXPECT_EQ(rest.rfind(m + " ", 0), 0u) << text;
  }
}

void RunRequestFailures(const Client& down, const std::vector<OperationCase>& ops) {
  const platform::Context ctx = platform::Context::Background();
  for (const OperationCase& op : ops) {
    // An empty wrap still counts as set: it demands that none of the known wrappers stands first.
    if (!op.wrap) continue;
    SCOPED_TRACE(op.name);
    auto r = op.call(down, ctx);
    ASSERT_FALSE(r);
    ExpectRequestFailure(r.error(), *op.wrap, op.method);
  }
}

// The zeroed address leaves the port at 0, so bind lets the kernel pick a free one and getsockname
// reads it back. The socket is closed without a listen, which leaves no listener of its own on
// that port.
std::string ClosedURL() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(fd);
    return "http://127.0.0.1:1";
  }
  close(fd);
  return "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
}

namespace testdata {
// ordered_json keeps the order written here in its output and comparisons. The empty roles need
// array(), as plain braces would give null.
nlohmann::ordered_json UserJSON() {
  return {{"id", kID1},
          {"username", "ann"},
          {"avatar_url", ""},
          {"name", "Ann"},
          {"email", "a@x"},
          {"created_at", kT1},
          {"updated_at", kT1},
          {"last_seen_at", kT1},
          {"status", "active"},
          {"login_type", "password"},
          {"theme_preference", ""},
          {"organization_ids", {kID2}},
          {"roles", nlohmann::ordered_json::array()}};
}
}  // namespace testdata

std::unique_ptr<Client> StandinClient(const std::string& url, const std::string& token) {
  auto c = std::make_unique<Client>(*platform::http::URL::Parse(url), std::make_shared<platform::http::Client>());
  c->SetSessionToken(token);
  return c;
}

void EndpointTest::Script(int status, const nlohmann::ordered_json& answer, const nlohmann::ordered_json& headers) {
  // Dumping and parsing turns the ordered headers into the plain json type of the script. Unlike
  // in Answer, no method or number of times is set.
  nlohmann::json s = {{"path", "*"}, {"status", status}, {"headers", nlohmann::json::parse(headers.dump())}};
  if (!answer.is_null()) {
    s["body"] = answer.dump();
    // Set after the caller's headers, so it replaces a Content-Type given there.
    s["headers"]["Content-Type"] = "application/json";
  }
  ASSERT_FALSE(server().Script(s));
}

// The body is not built from a JSON value, so a test can send malformed text under the JSON label.
void EndpointTest::ScriptRaw(int status, const std::string& body) {
  ASSERT_FALSE(server().Script(
      {{"path", "*"}, {"status", status}, {"body", body}, {"headers", {{"Content-Type", "application/json"}}}}));
}

std::vector<standin::Recorded> EndpointTest::Recorded() {
  auto r = server().Requests();
  // Non-fatal, since the ASSERT macros need a void function: a failed read marks the test as
  // failed and gives an empty list.
  EXPECT_TRUE(r) << r.error().Message();
  return r ? *r : std::vector<standin::Recorded>{};
}

}  // namespace vorlasdk

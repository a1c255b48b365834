// Test support for the endpoint families: one table row per operation (the
// call, the request it must send, an accepted and a rejected answer) and
// the runner that checks every row against the stand-in server.
//
//   std::vector<OperationCase> ops = {
//       {"Replicas", [](const Client& c, const Context& ctx) { return AsJSON(c.Replicas(ctx)); },
//        "GET", "/api/v2/replicas", std::nullopt, 200, ordered_json::array(), std::nullopt, 500},
//   };
//   RunOperationTable(standin::Shared(), *client, ops);
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <memory>

#include <nlohmann/json.hpp>

#include "platform/base/context.h"
#include "platform/base/result.h"
#include "platform/base/time.h"
#include "platform/base/uuid.h"
#include "platform/http/client.h"
#include "test/standin/standin.h"
#include "vorlasdk/client.h"

namespace vorlasdk {

// The identifiers and times the endpoint tables write into their records.
namespace testdata {
inline constexpr const char* kID1 = "0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0";
inline constexpr const char* kID2 = "9a8b7c6d-5e4f-4a3b-9c2d-1e0f9a8b7c6d";
inline constexpr const char* kID3 = "1c2d3e4f-5a6b-4c7d-8e9f-0a1b2c3d4e5f";
inline constexpr const char* kZero = "00000000-0000-0000-0000-000000000000";
inline constexpr const char* kT1 = "2024-03-04T05:06:07.123Z";
inline constexpr const char* kT2 = "2024-03-05T00:00:00Z";

inline platform::UUID ID(const char* text) { return *platform::UUID::Parse(text); }
inline platform::Time T(const char* text) { return *platform::ParseRFC3339(text); }

// A user record with every key, in the server's key order.
nlohmann::ordered_json UserJSON();
}  // namespace testdata

// A client of the shared stand-in server, signed in as its administrator.
std::unique_ptr<Client> StandinClient(const std::string& url, const std::string& token = standin::kAdminToken);

// The fixture of the endpoint tables: the shared stand-in reset before each
// test and a client whose base path ("/x") every endpoint path replaces.
class EndpointTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(server().Reset());
    client = StandinClient(server().URL() + "/x");
  }
  static standin::Server& server() { return standin::Shared(); }
  // Every request answered with `status` and `answer` as JSON (no body
  // when null), plus `headers`.
  void Script(int status, const nlohmann::ordered_json& answer,
              const nlohmann::ordered_json& headers = nlohmann::ordered_json::object());
  // Every request answered with `status` and `body` as it is, labelled JSON.
  void ScriptRaw(int status, const std::string& body);
  // The requests the server has recorded since the reset.
  std::vector<standin::Recorded> Recorded();

  platform::Context ctx = platform::Context::Background();
  std::unique_ptr<Client> client;
};

// An operation's result as JSON, so that a table can compare it with the
// answer the server gave; operations without a result give null.
template <class T>
platform::Result<nlohmann::ordered_json> AsJSON(platform::Result<T> r) {
  if (!r) return r.error();
  nlohmann::ordered_json j = *r;
  return j;
}
inline platform::Result<nlohmann::ordered_json> AsJSON(platform::Error e) {
  if (e) return e;
  return nlohmann::ordered_json();
}

using OperationCall = std::function<platform::Result<nlohmann::ordered_json>(const Client&, const platform::Context&)>;

struct OperationCase {
  std::string name;
  OperationCall call;
  std::string method;
  std::string target;                          // raw path and query, exactly
  std::optional<nlohmann::ordered_json> body;  // nullopt: no body and no content type
  int ok_status = 200;
  nlohmann::ordered_json answer;                 // the body of the accepted answer (null: none)
  std::optional<nlohmann::ordered_json> result;  // what the call gives; nullopt: the answer itself
  int bad_status = 0;                            // 0: the operation accepts every status
  // The text before the routine's own error when the request cannot be
  // sent ("" for an error passed on unchanged); nullopt: not checked.
  std::optional<std::string> wrap;
  // The target as error texts show it (a credential in the path masked);
  // "": the target itself.
  std::string shown_target;
};

// For each row: the accepted answer (the request as the server recorded
// it: method, exact target, session token, body bytes and content type;
// the result as decoded), then the rejected one (the API error, unwrapped,
// with the status, message, detail, validations, method and URL).
void RunOperationTable(standin::Server& server, const Client& client, const std::vector<OperationCase>& ops);

// For each row with `wrap` set: the call through `down`, a client whose
// server does not answer, fails with that prefix (see ExpectRequestFailure).
void RunRequestFailures(const Client& down, const std::vector<OperationCase>& ops);

// `err` is no API error, begins with `prefix`, wraps the routine's error
// (the rest of the text) when there is a prefix, and the routine's error
// begins with the method as the transport writes it ("Get ...") when
// `method` is given.
void ExpectRequestFailure(const platform::Error& err, const std::string& prefix, const std::string& method = "");

// A loopback URL where nothing listens.
std::string ClosedURL();

}  // namespace vorlasdk

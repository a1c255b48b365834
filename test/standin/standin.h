// The stand-in Vorla API for tests: starts test/standin/server.py as a child
// process on a free loopback port, and talks to its test-only endpoints
// (recorded requests, scripted answers, reset) over a connection of its own,
// independent of the HTTP client under test.
//
//   standin::Server& s = standin::Shared();   // one per test process
//   s.Reset();
//   s.Script({{"method", "GET"}, {"path", "/api/v2/x"}, {"status", 500}, {"body", "no"}});
//   ... requests to s.URL() ...
//   auto recs = s.Requests();
//
// The server's stderr is dropped unless VORLA_STANDIN_VERBOSE is set.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/result.h"

namespace standin {

// The session token of the stand-in's default admin user.
inline constexpr const char* kAdminToken = "standin-admin-session-token";
inline constexpr const char* kDefaultOrgID = "6a0a9a4e-1f49-4c0a-9b57-0f2f3e8d1c01";
inline constexpr const char* kAdminUserID = "3f0c2b1a-5d6e-4f70-8a91-b2c3d4e5f601";

// One request as the stand-in received it.
struct Recorded {
  std::string method;
  std::string raw_path;  // path and query exactly as sent
  std::string path;      // raw path without the query
  std::string query;
  std::vector<std::pair<std::string, std::string>> headers;  // as sent, in order
  std::string body;
  std::string body_error;  // set when the body could not be read whole
  std::string peer;        // client address:port (tells connections apart)

  // The first value of a header (name compared without case); empty if none.
  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
};

class Server {
 public:
  // Starts the server and waits (at most 15 s) for its port.
  static platform::Result<std::unique_ptr<Server>> Start();
  ~Server();

  int port() const { return port_; }
  // "http://127.0.0.1:<port>"
  std::string URL() const;

  platform::Error Reset();
  platform::Error Script(const nlohmann::json& script);
  platform::Result<std::vector<Recorded>> Requests();

  // A plain exchange with the server on a fresh connection (for the fixture
  // and for tests that need a request the client under test did not make).
  platform::Result<std::string> Call(const std::string& method, const std::string& path, const std::string& body);

 private:
  Server() = default;
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int port_ = 0;
};

// The process's one stand-in, started on first use and stopped at exit.
// Aborts the test program when it cannot start.
Server& Shared();

}  // namespace standin

// Starts one of the Python test peers of this directory on 127.0.0.1 and
// collects the lines it prints.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace wspeers {

class PeerProcess {
 public:
  // Runs `script` (a file of test/wspeers) with `args`; waits for its
  // "PORT <n>" line. Returns null when the peer did not come up.
  static std::unique_ptr<PeerProcess> Start(const std::string& script, const std::vector<std::string>& args = {});
  ~PeerProcess();

  int port() const { return port_; }
  std::string url(const std::string& scheme, const std::string& path) const {
    return scheme + "://127.0.0.1:" + std::to_string(port_) + path;
  }
  // The first line (after those already taken by earlier calls) that
  // contains `needle`; empty when none arrives in time.
  std::string WaitLine(const std::string& needle, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  std::vector<std::string> Lines();

 private:
  PeerProcess() = default;
  void ReadLoop();

  int pid_ = -1;
  int out_ = -1;
  int port_ = 0;
  std::thread reader_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
  size_t taken_ = 0;
  bool eof_ = false;
};

// A self-signed certificate for "localhost" and 127.0.0.1 in a temporary
// directory, made with the openssl command-line tool; ok() is false when the
// tool is missing.
class TestCert {
 public:
  TestCert();
  ~TestCert();
  bool ok() const { return ok_; }
  const std::string& cert() const { return cert_; }
  const std::string& key() const { return key_; }

 private:
  std::string dir_, cert_, key_;
  bool ok_ = false;
};

}  // namespace wspeers

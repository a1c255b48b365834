#include "test/wspeers/peer_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace wspeers {

std::unique_ptr<PeerProcess> PeerProcess::Start(const std::string& script, const std::vector<std::string>& args) {
  const char* src = std::getenv("VORLA_SOURCE_DIR");
  std::string dir = std::string(src ? src : VORLA_WSPEERS_SOURCE_DIR) + "/test/wspeers/";
  // The distribution's interpreter carries the Debian peer packages.
  std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "/usr/bin/env";
  std::vector<std::string> argv_s = {python};
  if (python == "/usr/bin/env") argv_s.push_back("python3");
  argv_s.insert(argv_s.end(), {"-u", dir + script});
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  // Everything the child needs is made before fork: between fork and exec a
  // child of a threaded process may not allocate.
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return nullptr;
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) return nullptr;
  if (pid == 0) {
    // The peer dies with the thread that starts it: a test that ends
    // without its destructors (a sanitizer's halt, a crash) would otherwise
    // leave the peer holding the test's standard error, and ctest waiting
    // on it for good.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    dup2(fds[1], 1);  // the duplicate does not close on exec
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(fds[1]);
  std::unique_ptr<PeerProcess> p(new PeerProcess());
  p->pid_ = pid;
  p->out_ = fds[0];
  p->reader_ = std::thread([raw = p.get()] { raw->ReadLoop(); });
  std::string line = p->WaitLine("PORT ", std::chrono::seconds(30));
  if (line.empty()) return nullptr;
  p->port_ = std::atoi(line.c_str() + line.find("PORT ") + 5);
  return p;
}

PeerProcess::~PeerProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status;
    waitpid(pid_, &status, 0);
  }
  if (reader_.joinable()) reader_.join();
  if (out_ >= 0) close(out_);
}

void PeerProcess::ReadLoop() {
  std::string buf;
  char chunk[4096];
  for (;;) {
    ssize_t n = read(out_, chunk, sizeof chunk);
    if (n <= 0) break;
    buf.append(chunk, static_cast<size_t>(n));
    size_t nl;
    while ((nl = buf.find('\n')) != std::string::npos) {
      std::lock_guard<std::mutex> l(mu_);
      lines_.push_back(buf.substr(0, nl));
      buf.erase(0, nl + 1);
      cv_.notify_all();
    }
  }
  std::lock_guard<std::mutex> l(mu_);
  eof_ = true;
  cv_.notify_all();
}

std::string PeerProcess::WaitLine(const std::string& needle, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> l(mu_);
  auto until = std::chrono::steady_clock::now() + timeout;
  size_t scan = taken_;
  for (;;) {
    for (; scan < lines_.size(); ++scan) {
      if (lines_[scan].find(needle) != std::string::npos) {
        taken_ = scan + 1;
        return lines_[scan];
      }
    }
    if (eof_) return "";
    if (cv_.wait_until(l, until) == std::cv_status::timeout) {
      for (; scan < lines_.size(); ++scan) {
        if (lines_[scan].find(needle) != std::string::npos) {
          taken_ = scan + 1;
          return lines_[scan];
        }
      }
      return "";
    }
  }
}

std::vector<std::string> PeerProcess::Lines() {
  std::lock_guard<std::mutex> l(mu_);
  return lines_;
}

TestCert::TestCert() {
  static int seq = 0;
  dir_ = (std::filesystem::temp_directory_path() /
          ("wspeers-cert-" + std::to_string(getpid()) + "-" + std::to_string(++seq)))
             .string();
  std::filesystem::create_directories(dir_);
  cert_ = dir_ + "/cert.pem";
  key_ = dir_ + "/key.pem";
  std::string cmd =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj /CN=localhost "
      "-addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout " +
      key_ + " -out " + cert_ + " >/dev/null 2>&1";
  ok_ = std::system(cmd.c_str()) == 0;
}

TestCert::~TestCert() {
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

}  // namespace wspeers

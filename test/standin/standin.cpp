/*
 * Runs a Python HTTP server as a child process and drives it over plain sockets. Start forks the
 * child, keeps the write end of its stdin and waits for a "PORT <n>" line on its stdout; the
 * destructor closes that stdin and ends the process. Reset, Script and Requests all go through
 * Call, which opens a new connection for each exchange and needs the port that Start stored.
 * Shared wraps one such server for the whole process.
 */
#include "test/standin/standin.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/base/format.h"

namespace standin {
namespace {

// The cast to unsigned char matters because tolower is undefined for negative values, which bytes
// above 127 are where char is signed.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string ServerScript() {
  if (const char* src = std::getenv("VORLA_SOURCE_DIR")) return std::string(src) + "/test/standin/server.py";
  return VORLA_STANDIN_SERVER;
}

std::string Python() { return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

}  // namespace

// An absent header and one with an empty value both give "" here; HasHeader tells them apart.
std::string Recorded::Header(std::string_view name) const {
  std::string n = Lower(name);
  for (const auto& [k, v] : headers) {
    if (Lower(k) == n) return v;
  }
  return {};
}

bool Recorded::HasHeader(std::string_view name) const {
  std::string n = Lower(name);
  for (const auto& [k, v] : headers) {
    if (Lower(k) == n) return true;
  }
  return false;
}

platform::Result<std::unique_ptr<Server>> Server::Start() {
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return platform::New("standin: pipe failed");
  // Both strings are built before the fork, so the child only has to pass their pointers to
  // execlp.
  std::string py = Python(), script = ServerScript();
  pid_t pid = fork();
  if (pid < 0) return platform::New("standin: fork failed");
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    // The server's own chatter (tasks cut off at shutdown) only on request.
    if (std::getenv("VORLA_STANDIN_VERBOSE") == nullptr) {
      int null = open("/dev/null", O_WRONLY);
      if (null >= 0) dup2(null, 2);
    }
    // While the child held its own copy of this write end, closing the parent's end would not give
    // it end of file on stdin.
    close(in[1]);
    close(out[0]);
    execlp(py.c_str(), py.c_str(), script.c_str(), static_cast<char*>(nullptr));
    // _exit skips the exit handlers and stdio buffers copied from the parent. The parent sees the
    // pipe close and reports the missing port.
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  // Without this flag, programs started later would inherit the write end and keep the server's
  // stdin open after the destructor closes it.
  fcntl(in[1], F_SETFD, FD_CLOEXEC);
  // From here the Server owns the child, so the error return below also stops and reaps it through
  // the destructor.
  std::unique_ptr<Server> s(new Server());
  s->pid_ = pid;
  s->stdin_fd_ = in[1];
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  // The line may arrive in pieces, so reads are collected until a newline. Each poll gets only the
  // time left, which keeps the total within 15 seconds however often output arrives.
  while (line.find('\n') == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[256];
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<size_t>(n));
  }
  close(out[0]);
  if (line.rfind("PORT ", 0) != 0) {
    return platform::Errorf("standin: %s %s did not report a port (got %q)", py, script, line);
  }
  s->port_ = std::atoi(line.c_str() + 5);
  return s;
}

Server::~Server() {
  if (stdin_fd_ >= 0) close(stdin_fd_);
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    // Allows 200 * 10 ms, about 2 seconds, for a normal exit before SIGKILL. Once waitpid has
    // reaped the child its pid may be reused, so the function returns without another signal.
    for (int i = 0; i < 200; i++) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

std::string Server::URL() const { return "http://127.0.0.1:" + std::to_string(port_); }

platform::Result<std::string> Server::Call(const std::string& method, const std::string& path,
                                           const std::string& body) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return platform::New("standin: socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port_));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval tv{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return platform::New("standin: connect failed");
  }
  std::string req = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                    "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                    body;
  size_t off = 0;
  while (off < req.size()) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would end
    // the test process. A short send only advances off.
    ssize_t n = send(fd, req.data() + off, req.size() - off, MSG_NOSIGNAL);
    if (n <= 0) {
      close(fd);
      return platform::New("standin: send failed");
    }
    off += static_cast<size_t>(n);
  }
  std::string resp;
  char buf[65536];
  // The request asks for Connection: close, so the answer is read until the peer closes and its
  // Content-Length is not consulted.
  while (true) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    resp.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  size_t split = resp.find("\r\n\r\n");
  if (resp.rfind("HTTP/1.1 200", 0) != 0 || split == std::string::npos) {
    return platform::Errorf("standin: %s %s: bad answer %q", method, path, resp.substr(0, 200));
  }
  return resp.substr(split + 4);
}

platform::Error Server::Reset() {
  auto r = Call("POST", "/__standin/reset", "{}");
  return r ? platform::Error() : r.error();
}

platform::Error Server::Script(const nlohmann::json& script) {
  auto r = Call("POST", "/__standin/script", script.dump());
  return r ? platform::Error() : r.error();
}

platform::Result<std::vector<Recorded>> Server::Requests() {
  auto r = Call("GET", "/__standin/requests", "");
  if (!r) return r.error();
  // With exceptions turned off, malformed JSON yields a discarded value, which becomes an ordinary
  // error below.
  auto j = nlohmann::json::parse(*r, nullptr, false);
  if (j.is_discarded() || !j.is_array()) return platform::New("standin: bad request list");
  std::vector<Recorded> out;
  for (const auto& e : j) {
    Recorded rec;
    rec.method = e.value("method", "");
    rec.raw_path = e.value("raw_path", "");
    rec.path = e.value("path", "");
    rec.query = e.value("query", "");
    rec.body = e.value("body", "");
    rec.body_error = e.value("body_error", "");
    rec.peer = e.value("peer", "");
    for (const auto& h : e["headers"]) rec.headers.emplace_back(h[0].get<std::string>(), h[1].get<std::string>());
    out.push_back(std::move(rec));
  }
  return out;
}

// The static is initialized once, even with concurrent first calls, and its destructor stops the
// child at normal exit.
Server& Shared() {
  static std::unique_ptr<Server> server = [] {
    auto s = Server::Start();
    if (!s) {
      std::fprintf(stderr, "%s\n", s.error().Message().c_str());
      std::abort();
    }
    return std::move(*s);
  }();
  return *server;
}

}  // namespace standin

// Sequential GETs through vorlasdk::Client::Request against plain libcurl on
// the same local keep-alive server, in one run: prints both and the ratio.
//
//   request_bench [count]     (default 2000)
#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <time.h>

#include "platform/http/client.h"
#include "vorlasdk/client.h"

namespace {

// Content-Length must match the body: 11 characters of JSON and the newline make 12. PlainCurl and
// ThroughRequest check for the same 12.
constexpr char kAnswer[] =
    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 12\r\n\r\n{\"ok\":true}\n";

// Answers every request on a connection with kAnswer, keeping it alive.
void Serve(int fd) {
  // Outlives each request: a head may arrive in several pieces, and bytes past its blank line
  // belong to the next one.
  std::string buf;
  char chunk[8192];
  while (true) {
    size_t end;
    while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
      ssize_t n = recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) {
        close(fd);
        return;
      }
      buf.append(chunk, static_cast<size_t>(n));
    }
    buf.erase(0, end + 4);  // the benchmark sends no bodies
    // sizeof counts the closing null, which is not sent. MSG_NOSIGNAL turns a connection closed by
    // the client into an error here; a SIGPIPE would end the whole benchmark.
    if (send(fd, kAnswer, sizeof kAnswer - 1, MSG_NOSIGNAL) < 0) {
      close(fd);
      return;
    }
  }
}

// Raised by the accepting thread and read by main, hence atomic. Warm-up connections count too.
std::atomic<int> g_connections{0};

// CPU time of the calling thread: less swayed than the wall clock by other
// load on the machine, since waiting for the server costs none.
double ThreadCPU() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Best wall and CPU seconds of the rounds of one path.
struct Best {
  // Starts far above any real round, so the first one replaces it.
  double wall = 1e9;
  double cpu = 1e9;
  // f returns its own wall seconds, which leave out its setup, while the CPU figure spans the
  // whole of f on this thread. The two minima are kept apart and may come from different rounds.
  template <class F>
  void Run(F f) {
    double c0 = ThreadCPU();
    wall = std::min(wall, f());
    cpu = std::min(cpu, ThreadCPU() - c0);
  }
};

// Listens on loopback and returns the port. The socket is already listening when the thread
// starts, so a client may connect as soon as this returns. The detached threads run until the
// process ends.
int StartServer() {
  int ls = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(ls, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(ls, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(ls, 16) != 0) {
    std::perror("listen");
    std::exit(1);
  }
  // The port in addr was left 0, which lets the kernel choose a free one; getsockname reads back
  // its choice.
  socklen_t len = sizeof addr;
  getsockname(ls, reinterpret_cast<sockaddr*>(&addr), &len);
  std::thread([ls] {
    while (true) {
      int fd = accept(ls, nullptr, nullptr);
      if (fd < 0) return;
      g_connections++;
      // A thread per connection, because Serve stays with a kept-alive connection until the client
      // closes it.
      std::thread(Serve, fd).detach();
    }
  }).detach();
  return ntohs(addr.sin_port);
}

// libcurl may deliver a body in several pieces, so each is appended. Returning any other count
// than it passed would make the transfer fail.
size_t Collect(char* p, size_t size, size_t n, void* ud) {
  static_cast<std::string*>(ud)->append(p, size * n);
  return size * n;
}

// The baseline. One easy handle makes all the requests, so libcurl can keep its connection open
// between them; setup and cleanup stay outside the clock.
double PlainCurl(const std::string& url, int count) {
  CURL* e = curl_easy_init();
  std::string body;
  curl_slist* headers = curl_slist_append(nullptr, "Vorla-Session-Token: bench-token");
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; i++) {
    body.clear();
    if (curl_easy_perform(e) != CURLE_OK || body.size() != 12) {
      std::fprintf(stderr, "plain curl request %d failed\n", i);
      std::exit(1);
    }
  }
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The handle uses this list without copying it, so it is freed only after the last request.
  curl_slist_free_all(headers);
  curl_easy_cleanup(e);
  return s;
}

// The middle layer: the same GET through the HTTP client without the SDK, which separates the cost
// of the two. The URL is parsed once before the clock starts, but each request is built inside it,
// since Do takes it by move.
double ThroughHTTPClient(const std::string& url, int count) {
  platform::http::Client client;
  auto u = *platform::http::URL::Parse(url);
  auto ctx = platform::Context::Background();
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; i++) {
    platform::http::Request req;
    req.url = u;
    req.header.Set("Vorla-Session-Token", "bench-token");
    auto r = client.Do(ctx, std::move(req));
    if (!r) {
      std::fprintf(stderr, "request %d failed: %s\n", i, r.error().Message().c_str());
      std::exit(1);
    }
    auto body = platform::http::ReadAll(*r->body);
    // Close returns an error that tests true on failure, so either a failed read or a failed close
    // ends the run.
    if (!body || r->body->Close()) {
      std::fprintf(stderr, "request %d: body not read\n", i);
      std::exit(1);
    }
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Takes the server's base URL, not the full one, as the path goes to Request. Making the client
// and setting its token are not timed.
double ThroughRequest(const std::string& base, int count) {
  vorlasdk::Client client(*platform::http::URL::Parse(base), std::make_shared<platform::http::Client>());
  client.SetSessionToken("bench-token");
  auto ctx = platform::Context::Background();
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; i++) {
    auto r = client.Request(ctx, "GET", "/api/v2/users/me");
    if (!r) {
      std::fprintf(stderr, "request %d failed: %s\n", i, r.error().Message().c_str());
      std::exit(1);
    }
    auto body = platform::http::ReadAll(*r->body);
    if (!body || body->size() != 12 || r->body->Close()) {
      std::fprintf(stderr, "request %d: bad body\n", i);
      std::exit(1);
    }
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  int count = argc > 1 ? std::atoi(argv[1]) : 2000;
  // Comes before StartServer, because libcurl's global setup is best done while no other thread
  // runs.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  int port = StartServer();
  std::string base = "http://127.0.0.1:" + std::to_string(port);
  // Warm both paths (connections, first allocations) before measuring.
  PlainCurl(base + "/api/v2/users/me", 50);
  ThroughRequest(base, 50);
  // Rounds alternate so that drift of the machine's load hits all three
  // alike; each figure is the best round.
  Best plain, raw, sdk;
  // The heading printed below also says 5 rounds, so the two change together.
  for (int round = 0; round < 5; round++) {
    plain.Run([&] { return PlainCurl(base + "/api/v2/users/me", count); });
    raw.Run([&] { return ThroughHTTPClient(base + "/api/v2/users/me", count); });
    sdk.Run([&] { return ThroughRequest(base, count); });
  }
  // Turns seconds for the whole round into a per-request figure: 0.2 s over 2000 requests prints
  // 200.0 ms and 100.0 us.
  auto row = [&](const char* name, const Best& b) {
    std::printf("%-20s %8.1f ms  (%6.1f us/request, %6.1f us CPU)\n", name, b.wall * 1e3, b.wall * 1e6 / count,
                b.cpu * 1e6 / count);
  };
  std::printf("requests:            %d sequential GETs, one keep-alive connection, best of 5 rounds\n", count);
  row("plain libcurl:", plain);
  row("http::Client::Do:", raw);
  row("Client::Request:", sdk);
  std::printf("connections opened:  %d\n", g_connections.load());
  // A ratio of 1.1 prints as an overhead of +10.0%; a path faster than plain libcurl shows a minus
  // sign.
  std::printf("ratio (Do / plain):  %8.3f  (overhead %+.1f%%; CPU %+.1f%%)\n", raw.wall / plain.wall,
              (raw.wall / plain.wall - 1) * 100, (raw.cpu / plain.cpu - 1) * 100);
  std::printf("ratio (sdk / plain): %8.3f  (overhead %+.1f%%; CPU %+.1f%%)\n", sdk.wall / plain.wall,
              (sdk.wall / plain.wall - 1) * 100, (sdk.cpu / plain.cpu - 1) * 100);
  return 0;
}

// Reads many WebSocket messages from a local server and the same bytes over
// a plain TCP socket, in the same run, and prints both rates.
//
//   ws_bench [small|large] [rounds]   100,000 messages of 100 bytes and 1,000 of 1 MiB
//
// Each case runs `rounds` times (default 5), the two transports taking turns,
// and the fastest round of each is reported: a single run of the small case
// lasts a few milliseconds, short enough for a busy machine to skew it.
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/net/conn.h"
#include "websocket/conn.h"

namespace {

using Clock = std::chrono::steady_clock;

int Listen(int* port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(fd, 4);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return fd;
}

bool WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

std::string Accept(const std::string& key) {
  std::string in = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char d[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(in.data()), in.size(), d);
  char out[64];
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out), d, sizeof d);
  return std::string(out, static_cast<size_t>(n));
}

std::string FrameHead(size_t n) {
  std::string h(1, '\x82');
  if (n < 126) {
    h += static_cast<char>(n);
  } else if (n < 65536) {
    h += '\x7e';
    h += static_cast<char>(n >> 8);
    h += static_cast<char>(n);
  } else {
    h += '\x7f';
    for (int i = 7; i >= 0; --i) h += static_cast<char>(n >> (8 * i));
  }
  return h;
}

// Serves one connection: a WebSocket handshake and `count` binary messages
// of `size` bytes, or (raw) the same payload bytes without framing.
void Serve(int lfd, size_t count, size_t size, bool raw) {
  int fd = accept(lfd, nullptr, nullptr);
  if (fd < 0) return;
  std::string payload(size, 'p');
  if (!raw) {
    std::string req;
    char buf[4096];
    while (req.find("\r\n\r\n") == std::string::npos) {
      ssize_t r = recv(fd, buf, sizeof buf, 0);
      if (r <= 0) return;
      req.append(buf, static_cast<size_t>(r));
    }
    std::string lower = req;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    size_t k = lower.find("sec-websocket-key: ");
    std::string key = req.substr(k + 19, req.find("\r\n", k) - k - 19);
    std::string resp =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Accept: " +
        Accept(key) + "\r\n\r\n";
    WriteAll(fd, resp.data(), resp.size());
  }
  // Batches of frames of about 256 KiB per send.
  std::string unit = raw ? payload : FrameHead(size) + payload;
  size_t per = std::max<size_t>(1, (256 << 10) / unit.size());
  std::string batch;
  for (size_t i = 0; i < per; ++i) batch += unit;
  for (size_t sent = 0; sent < count;) {
    size_t k = std::min(per, count - sent);
    if (!WriteAll(fd, batch.data(), k * unit.size())) break;
    sent += k;
  }
  if (!raw) {
    const char close_frame[] = {'\x88', '\x02', '\x03', '\xe8'};
    WriteAll(fd, close_frame, sizeof close_frame);
    char buf[256];
    while (recv(fd, buf, sizeof buf, 0) > 0) {
    }
  }
  close(fd);
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double RunWebSocket(size_t count, size_t size) {
  int port;
  int lfd = Listen(&port);
  std::thread server(Serve, lfd, count, size, false);
  auto d = websocket::Dial(platform::Context::Background(), "ws://127.0.0.1:" + std::to_string(port) + "/");
  if (d.err) {
    std::fprintf(stderr, "dial: %s\n", d.err.Message().c_str());
    std::exit(1);
  }
  d.conn->SetReadLimit(-1);
  // One context for the whole run, as a caller holds its own.
  const platform::Context ctx = platform::Context::Background();
  auto start = Clock::now();
  size_t bytes = 0;
  for (size_t i = 0; i < count; ++i) {
    auto m = d.conn->Read(ctx);
    if (m.err) {
      std::fprintf(stderr, "read: %s\n", m.err.Message().c_str());
      std::exit(1);
    }
    bytes += m.data.size();
  }
  double secs = Seconds(Clock::now() - start);
  if (platform::Error e = d.conn->Close(websocket::StatusNormalClosure, ""); e) {
    std::fprintf(stderr, "close: %s\n", e.Message().c_str());
  }
  server.join();
  close(lfd);
  if (bytes != count * size) std::fprintf(stderr, "short read: %zu bytes\n", bytes);
  return secs;
}

double RunTcp(size_t count, size_t size) {
  int port;
  int lfd = Listen(&port);
  std::thread server(Serve, lfd, count, size, true);
  auto c = platform::net::DialTCP(platform::Context::Background(), "127.0.0.1", static_cast<uint16_t>(port));
  if (!c) std::exit(1);
  std::string buf(64 << 10, '\0');
  size_t want = count * size, got = 0;
  auto start = Clock::now();
  while (got < want) {
    auto n = (*c)->Read(buf.data(), std::min(buf.size(), want - got));
    if (!n) break;
    got += *n;
  }
  double secs = Seconds(Clock::now() - start);
  if (platform::Error e = (*c)->Close(); e) std::fprintf(stderr, "close: %s\n", e.Message().c_str());
  server.join();
  close(lfd);
  return secs;
}

void Report(size_t count, size_t size, int rounds) {
  double ws = 1e300, tcp = 1e300;
  for (int i = 0; i < rounds; ++i) {
    ws = std::min(ws, RunWebSocket(count, size));
    tcp = std::min(tcp, RunTcp(count, size));
  }
  double mb = static_cast<double>(count * size) / 1e6;
  std::printf(
      "%7zu messages of %7zu bytes: websocket %10.0f msg/s %8.1f MB/s | plain tcp %10.0f msg/s %8.1f MB/s"
      " | websocket takes %.2fx the time\n",
      count, size, count / ws, mb / ws, count / tcp, mb / tcp, ws / tcp);
}

}  // namespace

int main(int argc, char** argv) {
  std::string only = argc > 1 ? argv[1] : "";  // "small" or "large" runs one case
  int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  if (only != "large") Report(100000, 100, rounds);
  if (only != "small") Report(1000, 1 << 20, rounds);
  return 0;
}

// libcurl is loaded by the first request and not before: this binary links
// the HTTP package and nothing that maps libcurl, so /proc/self/maps shows
// when it arrives. The tests run in the order written; the first one needs
// a process that has sent no request yet.
#include "platform/http/curl_lib.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/http/client.h"

namespace platform::http {
namespace {

using ::testing::HasSubstr;

bool CurlMapped() {
  std::ifstream maps("/proc/self/maps");
  std::stringstream all;
  all << maps.rdbuf();
  return all.str().find("/libcurl.so") != std::string::npos;
}

// A loopback server that answers one request and keeps what it was sent.
class OneShotServer {
 public:
  OneShotServer() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(listen(listener_, 1), 0);
    socklen_t len = sizeof addr;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
      int fd = accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      char buf[4096];
      while (request_.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        request_.append(buf, static_cast<size_t>(n));
      }
      static constexpr char kAnswer[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
      (void)send(fd, kAnswer, sizeof kAnswer - 1, MSG_NOSIGNAL);
      close(fd);
    });
  }
  ~OneShotServer() {
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
  }
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_) + "/x"; }
  // What the client sent; read once the answer is in.
  const std::string& request() const { return request_; }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::string request_;
};

TEST(CurlLibTest, LoadedByTheFirstRequestAndNotBefore) {
  ASSERT_FALSE(CurlMapped()) << "libcurl was mapped before the test began";
  OneShotServer server;
  auto url = *URL::Parse(server.URL());
  {
    // Making a client and using its cookie jar sends nothing and needs no
    // libcurl; the jar keeps the cookie until the first request.
    Client client;
    Cookie early;
    early.name = "session";
    early.value = "early";
    client.SetCookie(url, early);
    ASSERT_EQ(client.Cookies(url).size(), 1u);
    EXPECT_FALSE(CurlMapped());

    Request req;
    req.url = url;
    auto r = client.Do(Context::Background(), std::move(req));
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_TRUE(CurlMapped());
    EXPECT_EQ(r->status_code, 200);
    EXPECT_EQ(*ReadAll(*r->body), "ok");
    EXPECT_FALSE(r->body->Close());
    // The cookie stored before libcurl was there went with the request, and
    // the jar still holds it.
    EXPECT_THAT(server.request(), HasSubstr("\r\nCookie: session=early\r\n"));
    auto cookies = client.Cookies(url);
    ASSERT_EQ(cookies.size(), 1u);
    EXPECT_EQ(cookies[0].value, "early");
  }
  EXPECT_TRUE(Curl());
}

TEST(CurlLibTest, MissingLibraryOrFunctionIsAnErrorNamingIt) {
  auto none = LoadCurlLib("libvorla-absent-curl.so.4");
  ASSERT_FALSE(none);
  EXPECT_THAT(none.error().Message(), HasSubstr("http: cannot load libvorla-absent-curl.so.4: "));

  // A library that is there but is no libcurl lacks the first function.
  auto other = LoadCurlLib("libc.so.6");
  ASSERT_FALSE(other);
  EXPECT_THAT(other.error().Message(), HasSubstr("http: cannot use libc.so.6: no function curl_global_init"));
}

}  // namespace
}  // namespace platform::http

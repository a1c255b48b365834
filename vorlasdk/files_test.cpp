// Uploads and downloads against the stand-in, with the template archive
// streamed into the upload through a pipe while it is written.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/http/client.h"
#include "provisionersdk/archive.h"
#include "test/standin/standin.h"
#include "vorlasdk/client.h"
#include "vorlasdk/error.h"

namespace vorlasdk {
namespace {
namespace http = platform::http;
namespace xio = vorlad::xio;
namespace stdfs = std::filesystem;

// A scratch directory that lives as long as the object. The destructor removes the tree through
// the overload taking an error_code, so a failed removal does not throw out of a destructor.
struct TempDir {
  std::string path;
  TempDir() {
    // mkdtemp writes the chosen name over the six X characters, so the template has to be a
    // writable array and not a string literal.
    char tmpl[] = "/tmp/files_test_XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    stdfs::remove_all(path, ec);
  }
  void Write(const std::string& name, const std::string& data) const {
    stdfs::path p = path + "/" + name;
    // Creating the parents first lets a test name a nested file such as "modules/net/main.tf"
    // without making its directories.
    stdfs::create_directories(p.parent_path());
    // The stream is a temporary, flushed and closed at the end of this statement, so the file is
    // complete when Write returns.
    std::ofstream(p, std::ios::binary) << data;
  }
};

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(standin::Shared().Reset());
    client = std::make_unique<Client>(*http::URL::Parse(standin::Shared().URL()), std::make_shared<http::Client>());
    client->SetSessionToken(standin::kAdminToken);
  }

  // Packs `dir` on a writer task into a pipe whose read end is uploaded;
  // also returns the bytes that went into the pipe.
  platform::Result<UploadResponse> UploadDir(const std::string& dir, int64_t limit, std::string* written) {
    http::Pipe pipe;
    auto w = pipe.writer();
    // Packing runs on its own thread because the upload below reads the pipe while it is being
    // filled.
    std::thread writer([&, w] {
      xio::WriterFunc sink([&](std::string_view p) -> xio::WriteResult {
        auto r = w->Write(p);
        if (!r) return {0, r.error()};
        // Just the prefix the pipe accepted is recorded, so `written` can be compared byte for
        // byte with the body the server received. A write that fails adds nothing.
        written->append(p.substr(0, *r));
        return {*r, nullptr};
      });
      // Tar's result becomes the end of the stream: no error ends the body normally, while an
      // error reaches the reading side and makes the upload fail with that text.
      w->CloseWithError(provisionersdk::Tar(sink, marl::Logger(), dir, limit)).IgnoreError();
    });
    auto res = client->Upload(platform::Context::Background(), "application/x-tar", pipe.reader());
    // The read end is closed before the join, so a writer still waiting on the pipe after an early
    // upload failure can stop. The join must come before the return, since the thread uses `dir`
    // and `limit` and fills `written`, which callers read next.
    pipe.reader()->Close().IgnoreError();
    writer.join();
    return res;
  }

  nlohmann::json StoredFiles() {
    auto r = standin::Shared().Call("GET", "/__standin/files", "");
    EXPECT_TRUE(r) << r.error().Message();
    // If the call failed, the expectation above has recorded it and an empty array is parsed
    // instead, so callers can still ask for a size.
    return nlohmann::json::parse(r ? *r : "[]");
  }

  std::unique_ptr<Client> client;
};

TEST_F(FilesTest, TarStreamUploadedWhileWrittenAndDownloadedBack) {
  TempDir d;
  d.Write("main.tf", "resource \"null_resource\" \"x\" {}\n");
  d.Write("modules/net/main.tf", std::string(5000, 'n'));
  d.Write("terraform.tfvars", "a = 1\n");
  std::string written;
  auto up = UploadDir(d.path, 1048576, &written);
  ASSERT_TRUE(up) << up.error().Message();
  EXPECT_FALSE(up->ID.IsNil());

  auto recs = standin::Shared().Requests();
  ASSERT_TRUE(recs);
  ASSERT_EQ(recs->size(), 1u);
  const auto& rec = recs->front();
  EXPECT_EQ(rec.method, "POST");
  EXPECT_EQ(rec.path, "/api/v2/files");
  EXPECT_EQ(rec.Header("Content-Type"), "application/x-tar");
  // The archive's length is not known when the request starts, so the body goes out chunked and
  // carries no Content-Length.
  EXPECT_EQ(rec.Header("Transfer-Encoding"), "chunked");
  EXPECT_FALSE(rec.HasHeader("Expect"));
  EXPECT_FALSE(rec.HasHeader("Content-Length"));
  EXPECT_EQ(rec.body, written);
  EXPECT_TRUE(rec.body_error.empty());

  // Content-addressed: the same bytes again give the same ID, answered 200.
  std::string again;
  auto up2 = UploadDir(d.path, 1048576, &again);
  ASSERT_TRUE(up2) << up2.error().Message();
  EXPECT_EQ(up2->ID, up->ID);

  auto got = client->Download(platform::Context::Background(), up->ID);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->Data, written);
  EXPECT_EQ(got->ContentType, "application/x-tar");
  recs = standin::Shared().Requests();
  ASSERT_TRUE(recs);
  // A download without a format still sends the parameter, with an empty value.
  EXPECT_EQ(recs->back().raw_path, "/api/v2/files/" + up->ID.String() + "?format=");
  EXPECT_EQ(StoredFiles().size(), 1u);
}

TEST_F(FilesTest, ProducerFailingMidwayAbortsTheRequest) {
  TempDir d;
  d.Write("main.tf", "x");
  // The file holds 3145728 bytes against a limit of 1048576, so packing has to fail; main.tf is
  // there to make the directory pass as a template.
  d.Write("z/big.bin", std::string(3 * 1024 * 1024, 'b'));
  std::string written;
  auto up = UploadDir(d.path, 1048576, &written);
  ASSERT_FALSE(up);
  EXPECT_NE(up.error().Message().find("Archive too big. Must be <= 1048576 bytes"), std::string::npos)
      << up.error().Message();
  EXPECT_GT(written.size(), 512u * 1024) << "the failure came before the stream was under way";

  // The server records the aborted request once it has seen the
  // connection end, which may come after the client has returned.
  auto recs = standin::Shared().Requests();
  // Polls up to 100 times with 50 ms between tries, about five seconds at most, and stops early
  // once a request shows up or the query itself fails.
  for (int i = 0; i < 100 && recs && recs->empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    recs = standin::Shared().Requests();
  }
  ASSERT_TRUE(recs);
  ASSERT_EQ(recs->size(), 1u);
  EXPECT_EQ(recs->front().path, "/api/v2/files");
  EXPECT_FALSE(recs->front().body_error.empty()) << "the server read what looked like a whole body";
  EXPECT_TRUE(StoredFiles().empty());
}

TEST_F(FilesTest, NotATemplateFailsBeforeAnyByte) {
  TempDir d;
  d.Write("readme.md", "no template here");
  std::string written;
  auto up = UploadDir(d.path, 1048576, &written);
  ASSERT_FALSE(up);
  EXPECT_NE(up.error().Message().find("is not a valid template since it has no [.tf .tf.json] files"),
            std::string::npos)
      << up.error().Message();
  EXPECT_TRUE(written.empty());
  EXPECT_TRUE(StoredFiles().empty());
}

// These bodies are sent straight from memory and not through Tar, so it is the server that refuses
// them.
TEST_F(FilesTest, RejectedAnswers) {
  struct Case {
    const char* name;
    std::string content_type;
    std::string body;
    int status;
    std::string message;
  };
  // The first body is 10485761 bytes, one more than 10 MiB.
  const Case cases[] = {
      {"over the server's size limit", "application/octet-stream", std::string(10 * 1024 * 1024 + 1, 'x'), 413,
       "File is too large."},
      {"not a tar stream", "application/x-tar", std::string(700, 'x'), 400, "Invalid tar archive."},
      {"a tar stream cut inside an entry", "application/x-tar", std::string(512, '\0') + std::string(512, 'x'), 400,
       "Invalid tar archive."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto up = client->Upload(platform::Context::Background(), c.content_type,
                             std::make_shared<http::BytesReader>(c.body));
    ASSERT_FALSE(up);
    // The cast succeeds for an error built from the server's answer, which is what carries a
    // status code and message; a transport failure would give null here.
    const auto* api = platform::As<Error>(up.error());
    ASSERT_NE(api, nullptr) << up.error().Message();
    EXPECT_EQ(api->StatusCode(), c.status);
    EXPECT_EQ(api->APIMessage(), c.message);
  }
  EXPECT_TRUE(StoredFiles().empty());

  auto missing = client->Download(platform::Context::Background(), platform::UUID::New());
  ASSERT_FALSE(missing);
  const auto* api = platform::As<Error>(missing.error());
  ASSERT_NE(api, nullptr) << missing.error().Message();
  EXPECT_EQ(api->StatusCode(), 404);
}

TEST_F(FilesTest, AnswersTheTableGives) {
  // An upload answered 200 is a success like 201; a download gives the
  // answer's bytes and content type; the format is escaped as a query value.
  const std::string id = "1b4d6a5e-2f3c-4d5e-8f9a-0b1c2d3e4f50";
  ASSERT_FALSE(standin::Shared().Script(
      {{"method", "POST"}, {"path", "/api/v2/files"}, {"status", 200}, {"json", {{"hash", id}}}}));
  ASSERT_FALSE(standin::Shared().Script({{"method", "GET"},
                                         {"path", "/api/v2/files/" + id},
                                         {"status", 200},
                                         {"headers", {{"Content-Type", "application/zip"}}},
                                         {"body", "PK"}}));
  auto up = client->Upload(platform::Context::Background(), "text/plain", std::make_shared<http::BytesReader>("hi"));
  ASSERT_TRUE(up) << up.error().Message();
  EXPECT_EQ(up->ID.String(), id);
  // The format holds characters that would otherwise end the value or the query: "&" becomes %26,
  // "=" becomes %3D and "#" becomes %23, so the server sees one parameter.
  auto got = client->DownloadWithFormat(platform::Context::Background(), up->ID, "zip&x=1#f");
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->Data, "PK");
  EXPECT_EQ(got->ContentType, "application/zip");
  auto recs = standin::Shared().Requests();
  ASSERT_TRUE(recs);
  ASSERT_EQ(recs->size(), 2u);
  EXPECT_EQ((*recs)[0].Header("Content-Type"), "text/plain");
  EXPECT_EQ((*recs)[0].body, "hi");
  EXPECT_EQ((*recs)[1].raw_path, "/api/v2/files/" + id + "?format=zip%26x%3D1%23f");
}

// aiohttp always names a content type, so this answer comes from a bare
// loopback listener that answers one request with exactly these bytes.
TEST(FilesRaw, DownloadWithoutContentTypeGivesAnEmptyType) {
  int ls = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(ls, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(ls, 1), 0);
  socklen_t len = sizeof addr;
  // The bind asked for port 0, which lets the system pick a free one; this call writes the chosen
  // port back into `addr` for the URL below.
  getsockname(ls, reinterpret_cast<sockaddr*>(&addr), &len);
  std::string head;
  std::thread server([&] {
    int fd = accept(ls, nullptr, nullptr);
    char buf[4096];
    // One recv may return part of the request, so reading goes on until the blank line that ends
    // the headers, or until the peer closes or an error occurs.
    while (head.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      head.append(buf, static_cast<size_t>(n));
    }
    // The send leaves out the array's terminating NUL, so the body is the three bytes
    // Content-Length announces.
    const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nConnection: close\r\n\r\nabc";
    (void)!send(fd, answer, sizeof answer - 1, MSG_NOSIGNAL);
    close(fd);
  });
  Client c(*http::URL::Parse("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port))),
           std::make_shared<http::Client>());
  auto id = *platform::UUID::Parse("1b4d6a5e-2f3c-4d5e-8f9a-0b1c2d3e4f50");
  auto got = c.Download(platform::Context::Background(), id);
  // The join comes before `head` is read, because the server thread fills it, and before the
  // assertions, because returning with a joinable thread would terminate the process.
  server.join();
  close(ls);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->Data, "abc");
  EXPECT_EQ(got->ContentType, "");
  EXPECT_EQ(head.substr(0, head.find("\r\n")), "GET /api/v2/files/" + id.String() + "?format= HTTP/1.1");
}

}  // namespace
}  // namespace vorlasdk

// Packing and uploading a template directory of 1,000 files holding 1 MiB
// to the stand-in server, beside `tar -c` of the same tree into `sha256sum`,
// in one run: prints both times and the ratio.
//
//   archive_bench [rounds]     (default 5; the best round of each counts)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "platform/http/client.h"
#include "provisionersdk/archive.h"
#include "test/standin/standin.h"
#include "vorlasdk/client.h"

namespace {
namespace stdfs = std::filesystem;
namespace xio = vorlad::xio;

constexpr int kFiles = 1000;
constexpr size_t kTotalBytes = 1024 * 1024;
// The stream of a 1 MiB tree is about 2 MiB (a header and padding per
// file), more than the provider's 1 MiB archive cap: the benchmark measures
// the writer and the upload, so it lifts the cap.
constexpr int64_t kLimit = 8 * 1024 * 1024;

std::string MakeTree() {
  char tmpl[] = "/tmp/archive_bench_XXXXXX";
  std::string root = mkdtemp(tmpl);
  const size_t base = kTotalBytes / kFiles, extra = kTotalBytes % kFiles;
  for (int i = 0; i < kFiles; ++i) {
    std::string dir = root + "/m" + std::to_string(i % 20);
    stdfs::create_directories(dir);
    std::string name = i == 0 ? root + "/main.tf" : dir + "/f" + std::to_string(i) + ".tf";
    size_t size = base + (static_cast<size_t>(i) < extra ? 1 : 0);
    std::string data(size, static_cast<char>('a' + i % 26));
    std::ofstream(name, std::ios::binary) << data;
  }
  return root;
}

double PackAndUpload(const vorlasdk::Client& client, const std::string& dir) {
  auto start = std::chrono::steady_clock::now();
  platform::http::Pipe pipe;
  auto w = pipe.writer();
  std::thread writer([w, &dir] {
    xio::WriterFunc sink([&](std::string_view p) -> xio::WriteResult {
      auto r = w->Write(p);
      if (!r) return {0, r.error()};
      return {*r, nullptr};
    });
    w->CloseWithError(provisionersdk::Tar(sink, marl::Logger(), dir, kLimit)).IgnoreError();
  });
  auto res = client.Upload(platform::Context::Background(), "application/x-tar", pipe.reader());
  pipe.reader()->Close().IgnoreError();
  writer.join();
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!res) {
    std::fprintf(stderr, "upload failed: %s\n", res.error().Message().c_str());
    std::exit(1);
  }
  return s;
}

// The writer alone, into a sink that keeps the bytes in `out` when given.
double PackOnly(const std::string& dir, std::string* out = nullptr) {
  auto start = std::chrono::steady_clock::now();
  xio::WriterFunc sink([out](std::string_view p) {
    if (out) out->append(p);
    return xio::WriteResult{p.size(), nullptr};
  });
  if (platform::Error e = provisionersdk::Tar(sink, marl::Logger(), dir, kLimit)) {
    std::fprintf(stderr, "pack failed: %s\n", e.Message().c_str());
    std::exit(1);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The upload alone, of the archive's bytes from memory.
double UploadBytes(const vorlasdk::Client& client, const std::string& bytes) {
  auto start = std::chrono::steady_clock::now();
  auto res = client.Upload(platform::Context::Background(), "application/x-tar",
                           std::make_shared<platform::http::BytesReader>(bytes));
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!res) {
    std::fprintf(stderr, "upload failed: %s\n", res.error().Message().c_str());
    std::exit(1);
  }
  return s;
}

double TarIntoSha256(const std::string& dir) {
  std::string cmd = "tar -c -C '" + dir + "' . | sha256sum > /dev/null";
  auto start = std::chrono::steady_clock::now();
  if (std::system(cmd.c_str()) != 0) {
    std::fprintf(stderr, "%s failed\n", cmd.c_str());
    std::exit(1);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::string dir = MakeTree();
  standin::Server& server = standin::Shared();
  if (platform::Error e = server.Reset()) {
    std::fprintf(stderr, "stand-in: %s\n", e.Message().c_str());
    return 1;
  }
  vorlasdk::Client client(*platform::http::URL::Parse(server.URL()), std::make_shared<platform::http::Client>());
  client.SetSessionToken(standin::kAdminToken);

  PackAndUpload(client, dir);  // warm-up: connection, page cache
  TarIntoSha256(dir);
  std::string archive;
  PackOnly(dir, &archive);
  double ours = 1e9, theirs = 1e9, pack = 1e9, upload = 1e9;
  for (int i = 0; i < rounds; ++i) {
    ours = std::min(ours, PackAndUpload(client, dir));
    pack = std::min(pack, PackOnly(dir));
    upload = std::min(upload, UploadBytes(client, archive));
    theirs = std::min(theirs, TarIntoSha256(dir));
  }
  std::error_code ec;
  stdfs::remove_all(dir, ec);
  std::printf("%d files, %zu bytes (archive %zu bytes), best of %d rounds\n", kFiles, kTotalBytes, archive.size(),
              rounds);
  std::printf("pack+upload to the stand-in: %8.2f ms\n", ours * 1e3);
  std::printf("tar -c | sha256sum:          %8.2f ms\n", theirs * 1e3);
  std::printf("(packing alone:              %8.2f ms)\n", pack * 1e3);
  std::printf("(upload from memory alone:   %8.2f ms)\n", upload * 1e3);
  std::printf("ratio: %.2f\n", ours / theirs);
  return 0;
}

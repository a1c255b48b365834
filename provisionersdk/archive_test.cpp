#include "provisionersdk/archive.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/format.h"
#include "platform/base/strings.h"

namespace provisionersdk {
namespace {
namespace xio = vorlad::xio;
namespace stdfs = std::filesystem;

constexpr int64_t kLimit = 1048576;

// A fresh directory removed at the end of the test.
struct TempDir {
  std::string path;
  TempDir() {
    char tmpl[] = "/tmp/archive_test_XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    stdfs::remove_all(path, ec);
  }
  // "a/" makes a directory, "a -> t" a symbolic link, anything else a file
  // holding its own name (or `data` when given).
  void Make(const std::string& spec, const std::string& data = "") const {
    if (size_t arrow = spec.find(" -> "); arrow != std::string::npos) {
      stdfs::path p = path + "/" + spec.substr(0, arrow);
      stdfs::create_directories(p.parent_path());
      stdfs::create_symlink(spec.substr(arrow + 4), p);
    } else if (spec.back() == '/') {
      stdfs::create_directories(path + "/" + spec);
    } else {
      stdfs::path p = path + "/" + spec;
      stdfs::create_directories(p.parent_path());
      std::ofstream(p, std::ios::binary) << (data.empty() ? spec : data);
    }
  }
};

struct Captured final : marl::Sink {
  std::mutex mu;
  std::vector<std::string> lines;  // "<message> <name field>"
  void LogEntry(const platform::Context&, const marl::SinkEntry& e) override {
    std::lock_guard<std::mutex> l(mu);
    std::string line = e.Message;
    for (const auto& f : e.Fields) line += " " + f.Name + "=" + f.Value.AsString();
    lines.push_back(line);
  }
  void Sync() override {}
};

struct Packed {
  std::string stream;
  platform::Error err;
  std::vector<std::string> logs;
};

Packed Pack(const std::string& dir, int64_t limit = kLimit) {
  Packed out;
  xio::WriterFunc sink([&](std::string_view p) {
    out.stream.append(p);
    return xio::WriteResult{p.size(), nullptr};
  });
  auto cap = std::make_shared<Captured>();
  out.err = Tar(sink, marl::Make(cap).Leveled(marl::LevelDebug), dir, limit);
  out.logs = cap->lines;
  return out;
}

// The entry names of a ustar stream, "<type> <name>" each.
std::vector<std::string> Entries(const std::string& s) {
  std::vector<std::string> out;
  size_t off = 0;
  while (off + 512 <= s.size()) {
    const char* b = s.data() + off;
    std::string name(b, strnlen(b, 100));
    std::string prefix(b + 345, strnlen(b + 345, 155));
    if (!prefix.empty()) name = prefix + "/" + name;
    int64_t size = std::stoll(std::string(b + 124, 11), nullptr, 8);
    out.push_back(std::string(1, b[156]) + " " + name);
    off += 512 + static_cast<size_t>((size + 511) / 512 * 512);
  }
  EXPECT_EQ(off, s.size()) << "stream does not end on an entry boundary";
  return out;
}

std::string Shell(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

TEST(Tar, SkipRules) {
  struct Case {
    const char* name;
    std::vector<std::string> tree;
    std::vector<std::string> entries;
    std::vector<std::string> logs;
  };
  const Case cases[] = {
      {"one file, no entry for the directory", {"main.tf"}, {"0 main.tf"}, {}},
      {"hidden directories left out silently, lock file kept at any depth",
       {"main.tf", ".terraform/providers/x", ".git/HEAD", ".terraform.lock.hcl", "sub/.terraform.lock.hcl", "sub/.env"},
       {"0 .terraform.lock.hcl", "0 main.tf", "5 sub/", "0 sub/.terraform.lock.hcl"},
       {}},
      {"state files, each path with its own line",
       {"main.tf", "terraform.tfstate", "terraform.tfstate.backup", "terraform.tfstate.d/dev/terraform.tfstate"},
       {"0 main.tf"},
       {"skip state name=terraform.tfstate", "skip state name=terraform.tfstate.backup",
        "skip state name=terraform.tfstate.d", "skip state name=terraform.tfstate.d/dev",
        "skip state name=terraform.tfstate.d/dev/terraform.tfstate"}},
      {"variable definitions: the fixed names only at the top, auto files anywhere",
       {"main.tf", "terraform.tfvars", "terraform.tfvars.json", "a.auto.tfvars", "b.auto.tfvars.json",
        "sub/terraform.tfvars", "sub/prod.auto.tfvars", "x.auto.tfvars/inner.tf"},
       {"0 main.tf", "5 sub/", "0 sub/terraform.tfvars", "0 x.auto.tfvars/inner.tf"},
       {"skip variable definitions name=a.auto.tfvars", "skip variable definitions name=b.auto.tfvars.json",
        "skip variable definitions name=sub/prod.auto.tfvars", "skip variable definitions name=terraform.tfvars",
        "skip variable definitions name=terraform.tfvars.json", "skip variable definitions name=x.auto.tfvars"}},
      {"a link is one entry, never followed; a directory comes before its contents",
       {"main.tf", "lib -> ../shared", "sub/b.tf", "sub/a/c.tf"},
       {"2 lib", "0 main.tf", "5 sub/", "5 sub/a/", "0 sub/a/c.tf", "0 sub/b.tf"},
       {}},
      {"a directory named like a template file makes a template",
       {"modules.tf/x.txt"},
       {"5 modules.tf/", "0 modules.tf/x.txt"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir d;
    for (const auto& spec : c.tree) d.Make(spec);
    Packed p = Pack(d.path);
    ASSERT_FALSE(p.err) << p.err.Message();
    EXPECT_EQ(Entries(p.stream), c.entries);
    EXPECT_EQ(p.logs, c.logs);
  }
}

TEST(Tar, StreamReadsBackWithPythonTarfileAndGnuTar) {
  TempDir d;
  d.Make("main.tf", "resource \"x\" \"y\" {}\n");
  d.Make("scripts/run.sh", std::string(700, '#'));
  d.Make("lib -> ../shared");
  ::chmod((d.path + "/scripts/run.sh").c_str(), 0750);
  ::chmod((d.path + "/scripts").c_str(), 0700);
  Packed p = Pack(d.path);
  ASSERT_FALSE(p.err) << p.err.Message();
  EXPECT_EQ(p.stream.size(), 512u * 7);  // lib, main.tf + 1, scripts/, run.sh + 2; no end blocks

  const std::string file = d.path + "/../" + stdfs::path(d.path).filename().string() + ".tar";
  std::ofstream(file, std::ios::binary) << p.stream;
  struct Cleanup {
    std::string f;
    ~Cleanup() { std::remove(f.c_str()); }
  } cleanup{file};

  const std::string py =
      "import json,sys,tarfile\n"
      "out=[]\n"
      "with tarfile.open(sys.argv[1], mode='r|') as t:\n"
      "  for m in t:\n"
      "    out.append([m.name, m.type.decode(), oct(m.mode), m.size, m.linkname, m.uname, m.gname,\n"
      "                t.extractfile(m).read().decode() if m.isreg() else None])\n"
      "print(json.dumps(out))\n";
  auto got = nlohmann::json::parse(Shell("/usr/bin/python3 -c \"" + py + "\" " + file));
  struct passwd* pw = getpwuid(geteuid());
  struct group* gr = getgrgid(getegid());
  const std::string user = pw ? pw->pw_name : "";
  const std::string group = gr ? gr->gr_name : "";
  auto want = nlohmann::json::parse(platform::Sprintf(
      R"([["lib","2","0o777",0,"../shared","%s","%s",null],
          ["main.tf","0","0o644",20,"","%s","%s","resource \"x\" \"y\" {}\n"],
          ["scripts","5","0o700",0,"","%s","%s",null],
          ["scripts/run.sh","0","0o750",700,"","%s","%s","%s"]])",
      user, group, user, group, user, group, user, group, std::string(700, '#')));
  EXPECT_EQ(got, want);

  // GNU tar lists the same, reading from a pipe and warning of nothing.
  std::string listing = Shell("cat " + file + " | tar -tvf - 2>&1");
  const std::string owner = user + "/" + group;
  EXPECT_NE(listing.find("lrwxrwxrwx " + owner), std::string::npos) << listing;
  EXPECT_NE(listing.find(" lib -> ../shared\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("-rw-r--r-- " + owner), std::string::npos) << listing;
  EXPECT_NE(listing.find(" 20 "), std::string::npos) << listing;
  EXPECT_NE(listing.find("drwx------ " + owner), std::string::npos) << listing;
  EXPECT_NE(listing.find(" scripts/\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("-rwxr-x--- " + owner), std::string::npos) << listing;
  EXPECT_NE(listing.find(" 700 "), std::string::npos) << listing;
  EXPECT_EQ(listing.find("tar:"), std::string::npos) << listing;
}

TEST(Tar, SizeLimit) {
  const int64_t kBlock = 512;
  struct Case {
    const char* name;
    std::vector<int64_t> sizes;  // files a.tf, b.tf, ... in walk order
    int64_t limit;
    bool ok;
  };
  const Case cases[] = {
      {"2,047 blocks fit", {2046 * kBlock}, kLimit, true},
      {"2,048 blocks: file data crosses the cap", {2047 * kBlock}, kLimit, false},
      {"2,048 blocks: only the final padding crosses", {2046 * kBlock + 1}, kLimit, false},
      {"2,048 blocks: the padding before the next header crosses", {2046 * kBlock + 1, 0}, kLimit, false},
      {"2,047 blocks over two files", {2044 * kBlock + 1, 0}, kLimit, true},
      {"limit 1 lets nothing pass", {1}, 1, false},
      {"limit 0", {1}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir d;
    for (size_t i = 0; i < c.sizes.size(); ++i) {
      d.Make(std::string(1, static_cast<char>('a' + i)) + ".tf", std::string(static_cast<size_t>(c.sizes[i]), 'x'));
      if (c.sizes[i] == 0) std::ofstream(d.path + "/" + std::string(1, static_cast<char>('a' + i)) + ".tf");
    }
    Packed p = Pack(d.path, c.limit);
    if (c.ok) {
      EXPECT_FALSE(p.err) << p.err.Message();
      EXPECT_LE(static_cast<int64_t>(p.stream.size()), c.limit - 1);
      EXPECT_EQ(p.stream.size() % 512, 0u);
    } else {
      EXPECT_EQ(p.err.Message(), platform::Sprintf("Archive too big. Must be <= %d bytes", c.limit));
      EXPECT_LE(static_cast<int64_t>(p.stream.size()), std::max<int64_t>(c.limit - 1, 0));
    }
  }
}

TEST(Tar, Failures) {
  TempDir only_sub;
  only_sub.Make("sub/main.tf");
  Packed p = Pack(only_sub.path);
  EXPECT_EQ(p.err.Message(),
            platform::Sprintf("%s is not a valid template since it has no [.tf .tf.json] files", only_sub.path));
  EXPECT_TRUE(p.stream.empty());

  p = Pack(only_sub.path + "/missing");
  EXPECT_EQ(p.err.Message(), "open " + only_sub.path + "/missing: no such file or directory");

  // A relative path is shown absolute and clean.
  std::string cwd = stdfs::current_path();
  stdfs::current_path(only_sub.path);
  p = Pack("./sub/../");
  stdfs::current_path(cwd);
  EXPECT_EQ(p.err.Message(),
            platform::Sprintf("%s is not a valid template since it has no [.tf .tf.json] files", only_sub.path));

  // A socket has no tar header: the tar writer's error ends the archive.
  TempDir with_socket;
  with_socket.Make("main.tf");
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  struct sockaddr_un addr {};
  addr.sun_family = AF_UNIX;
  std::string sock = with_socket.path + "/z.sock";
  std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", sock.c_str());
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  p = Pack(with_socket.path);
  close(s);
  EXPECT_EQ(p.err.Message(), "tar: sockets not supported");

  if (geteuid() != 0) {
    // An unreadable directory fails the archive even when it is hidden.
    TempDir locked;
    locked.Make("main.tf");
    locked.Make(".cache/x");
    ::chmod((locked.path + "/.cache").c_str(), 0);
    p = Pack(locked.path);
    ::chmod((locked.path + "/.cache").c_str(), 0755);
    EXPECT_EQ(p.err.Message(), "open " + locked.path + "/.cache: permission denied");
  }
}

TEST(Tar, SinkFailureIsReturnedAsIs) {
  TempDir d;
  d.Make("main.tf");
  d.Make("big.bin", std::string(200 * 1024, 'b'));
  size_t taken = 0;
  xio::WriterFunc sink([&](std::string_view p) -> xio::WriteResult {
    if (taken > 64 * 1024) return {0, platform::New("io: read/write on closed pipe")};
    taken += p.size();
    return {p.size(), nullptr};
  });
  platform::Error err = Tar(sink, marl::Logger(), d.path, kLimit);
  EXPECT_EQ(err.Message(), "io: read/write on closed pipe");
}

TEST(Tar, TemplatePathThatIsALinkIsFollowed) {
  TempDir d;
  d.Make("real/main.tf");
  d.Make("real/sub/x.tf");
  d.Make("tpl -> real");
  Packed p = Pack(d.path + "/tpl");
  ASSERT_FALSE(p.err) << p.err.Message();
  EXPECT_EQ(Entries(p.stream), (std::vector<std::string>{"0 main.tf", "5 sub/", "0 sub/x.tf"}));
}

TEST(Tar, ArchiveWithEveryPathLeftOutIsAnError) {
  TempDir d;
  d.Make(".main.tf");
  d.Make("terraform.tfstate");
  Packed p = Pack(d.path);
  EXPECT_EQ(p.err.Message(), d.path + " is not a valid template since every path in it is left out of the archive");
  EXPECT_TRUE(p.stream.empty());
}

TEST(DirHasExt, AnyKindOfEntry) {
  TempDir d;
  d.Make("a.txt");
  auto r = dirHasExt(d.path, TemplateExtensions());
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);
  d.Make("x.tf.json/");
  r = dirHasExt(d.path, TemplateExtensions());
  ASSERT_TRUE(r);
  EXPECT_TRUE(*r);
  EXPECT_EQ(dirHasExt(d.path + "/nope", {".tf"}).error().Message(),
            "open " + d.path + "/nope: no such file or directory");
}

}  // namespace
}  // namespace provisionersdk

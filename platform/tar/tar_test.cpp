/*
 * Checks the writer from three sides: six entries are read back by Python's tarfile and compared
 * field by field, output failures and wrong data lengths are matched against their messages, and
 * headers are built from hand-filled stat structures. Writers that are meant to succeed append to
 * a string in memory, so the stream length can be checked too. The read-back test leaves the
 * process: it stores the stream in a temporary file and parses the JSON that the script prints.
 */
#include "platform/tar/tar.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

namespace platform::tar {
namespace {

// The fixed mtime gives the read-back a known value to compare; owner fields stay 0 or empty
// unless a test sets them.
Header H(Type type, std::string name, int64_t size = 0, int64_t mode = 0644) {
  Header h;
  h.type = type;
  h.name = std::move(name);
  h.size = size;
  h.mode = mode;
  h.mtime = 1700000000;
  return h;
}

// Python's tarfile reads the stream in stream mode (no seeking, no end
// marker needed) and prints each member as JSON.
constexpr const char* kReadBack = R"PY(
import json, sys, tarfile
out = []
with tarfile.open(sys.argv[1], mode="r|") as t:
    for m in t:
        e = {"name": m.name, "type": m.type.decode(), "mode": m.mode, "size": m.size,
             "linkname": m.linkname, "uname": m.uname, "gname": m.gname, "uid": m.uid,
             "mtime": m.mtime}
        if m.isreg():
            e["data"] = t.extractfile(m).read().decode("latin-1")
        out.append(e)
print(json.dumps(out))
)PY";

// Returns what the script prints. Standard error is joined to it, so a Python traceback lands in
// the text and makes the JSON parse fail instead of getting lost.
std::string RunPython(const std::string& stream) {
  char path[] = "/tmp/tar_test_XXXXXX";
  int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, stream.data(), stream.size()), static_cast<ssize_t>(stream.size()));
  close(fd);
  std::string script = std::string(path) + ".py";
  // The temporary stream closes at the end of this statement, so the script is complete on disk
  // before popen starts Python.
  std::ofstream(script) << kReadBack;
  std::string cmd = "/usr/bin/python3 " + script + " " + path + " 2>&1";
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
  pclose(p);
  unlink(path);
  unlink(script.c_str());
  return out;
}

TEST(TarWriter, StreamReadsBackWithLongNamesInPaxHeaders) {
  std::string stream;
  Writer tw([&](std::string_view b) {
    stream.append(b);
    return Error();
  });
  // 120 + 1 + 93 = 214 bytes: too long for the 100-byte name field, but split at the slash, 120
  // fit the 155-byte prefix and 93 the name. The parts of the next name, 200 and 150 bytes, fit
  // neither.
  const std::string deep = std::string(120, 'd') + "/" + std::string(90, 'f') + ".tf";  // splits into prefix
  const std::string huge = std::string(200, 'x') + "/" + std::string(150, 'y');         // needs pax
  const std::string long_link = "../" + std::string(140, 'l');
  const std::string name_utf8 = "caf\xc3\xa9.tf";

  Header h = H(Type::kReg, "main.tf", 5);
  h.uid = 1000;
  h.uname = "dev";
  h.gname = "staff";
  ASSERT_FALSE(tw.WriteHeader(h));
  // The two pieces make up the 5 bytes promised in the header; the next WriteHeader pads them with
  // 507 zeros.
  ASSERT_FALSE(tw.Write("he"));
  ASSERT_FALSE(tw.Write("llo"));
  Header dir = H(Type::kDir, "sub/", 0, 0755);
  ASSERT_FALSE(tw.WriteHeader(dir));
  Header f2 = h;
  f2.name = deep;
  f2.size = 0;
  ASSERT_FALSE(tw.WriteHeader(f2));
  f2.name = huge;
  f2.size = 512;
  // 40 bytes exceed the 32-byte owner name field, and the uid needs eight octal digits where its
  // field holds seven and a terminator, so both have to travel in the pax header with the name.
  f2.uname = std::string(40, 'u');
  f2.uid = 077777777;
  ASSERT_FALSE(tw.WriteHeader(f2));
  ASSERT_FALSE(tw.Write(std::string(512, 'z')));
  Header link = H(Type::kSymlink, "lib", 0, 0777);
  link.linkname = long_link;
  ASSERT_FALSE(tw.WriteHeader(link));
  Header u = h;
  u.name = name_utf8;
  u.size = 1;
  ASSERT_FALSE(tw.WriteHeader(u));
  ASSERT_FALSE(tw.Write("!"));
  // No header follows to pad the last entry, so Flush has to add the 511 bytes after "!".
  ASSERT_FALSE(tw.Flush());
  ASSERT_EQ(stream.size() % kBlockSize, 0u);

  auto got = nlohmann::json::parse(RunPython(stream));
  ASSERT_EQ(got.size(), 6u) << got.dump();
  EXPECT_EQ(got[0]["name"], "main.tf");
  EXPECT_EQ(got[0]["data"], "hello");
  EXPECT_EQ(got[0]["mode"], 0644);
  EXPECT_EQ(got[0]["uname"], "dev");
  EXPECT_EQ(got[0]["gname"], "staff");
  EXPECT_EQ(got[0]["uid"], 1000);
  EXPECT_EQ(got[0]["mtime"], 1700000000);
  EXPECT_EQ(got[1]["name"], "sub");  // tarfile drops the trailing "/"
  EXPECT_EQ(got[1]["type"], "5");
  EXPECT_EQ(got[2]["name"], deep);
  EXPECT_EQ(got[3]["name"], huge);
  EXPECT_EQ(got[3]["size"], 512);
  EXPECT_EQ(got[3]["uname"], std::string(40, 'u'));
  EXPECT_EQ(got[3]["uid"], 077777777);
  EXPECT_EQ(got[4]["type"], "2");
  EXPECT_EQ(got[4]["linkname"], long_link);
  EXPECT_EQ(got[5]["name"], "café.tf");
  EXPECT_EQ(got[5]["data"], "!");
}

TEST(TarWriter, MisuseAndOutputFailures) {
  int calls = 0;
  Writer bad([&](std::string_view) {
    ++calls;
    return New("pipe closed");
  });
  Header h = H(Type::kReg, "a", 3);
  EXPECT_EQ(bad.WriteHeader(h).Message(), "pipe closed");
  EXPECT_EQ(bad.Flush().Message(), "pipe closed");  // sticky: no second output
  EXPECT_EQ(calls, 1);

  std::string stream;
  Writer tw([&](std::string_view b) {
    stream.append(b);
    return Error();
  });
  ASSERT_FALSE(tw.WriteHeader(h));
  // Misuse does not stick as an output failure does. The refused 4 bytes leave 3 expected, "ab"
  // leaves 1, and "c" completes the entry after both complaints.
  EXPECT_EQ(tw.Write("abcd").Message(), "tar: write too long");
  ASSERT_FALSE(tw.Write("ab"));
  EXPECT_EQ(tw.Flush().Message(), "tar: missed writing 1 bytes");
  // WriteHeader settles the entry before first, so it fails with Flush's message and puts out no
  // second header.
  EXPECT_EQ(tw.WriteHeader(h).Message(), "tar: missed writing 1 bytes");
  ASSERT_FALSE(tw.Write("c"));
  ASSERT_FALSE(tw.Flush());
  // 512 bytes of header, 3 of data and 509 of padding.
  EXPECT_EQ(stream.size(), 2 * kBlockSize);
  ASSERT_FALSE(tw.Flush());  // nothing more owed
  EXPECT_EQ(stream.size(), 2 * kBlockSize);
}

TEST(TarWriter, FileInfoHeaderFromLstat) {
  struct stat st {};
  st.st_mode = S_IFDIR | 0750;
  st.st_mtim.tv_sec = 100;
  // Exactly half a second, the smallest fraction that rounds up; one nanosecond less, tried below,
  // rounds down.
  st.st_mtim.tv_nsec = 500000000;
  auto h = FileInfoHeader(st, "/x/y/sub", "");
  ASSERT_TRUE(h) << h.error().Message();
  EXPECT_EQ(h->name, "sub/");
  EXPECT_EQ(h->type, Type::kDir);
  EXPECT_EQ(h->mode, 0750);
  EXPECT_EQ(h->mtime, 101);  // rounded to the nearest second
  st.st_mode = S_IFLNK | 0777;
  st.st_mtim.tv_nsec = 499999999;
  h = FileInfoHeader(st, "lib", "../shared");
  ASSERT_TRUE(h);
  EXPECT_EQ(h->linkname, "../shared");
  EXPECT_EQ(h->mtime, 100);
  EXPECT_EQ(h->size, 0);
  st.st_mode = S_IFSOCK | 0777;
  EXPECT_EQ(FileInfoHeader(st, "s", "").error().Message(), "tar: sockets not supported");
}

}  // namespace
}  // namespace platform::tar

/*
 * Checks Walk, ReadFile and the SHA-256 helpers against real files on disk. SetUp makes a fresh
 * directory with mkdtemp and TearDown removes it with its contents, so the tests share nothing. A
 * test lays out files through Write, lets the walk callback record what it sees, and compares the
 * record with a literal list in which order counts.
 */
#include "platform/fs/fs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace platform::fs {
namespace {

class FsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vorla-fs-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  // Parent directories are made first, because an ofstream does not create them; "b/sub/y" needs
  // both "b" and "b/sub".
  void Write(const std::string& rel, const std::string& data) {
    std::filesystem::create_directories(std::filesystem::path(root_ + "/" + rel).parent_path());
    std::ofstream(root_ + "/" + rel) << data;
  }
  std::string root_;
};

// Upper case sorts before lower case byte-wise, so "B" precedes "a.txt". The link shows up once as
// "link@" with nothing below it, which proves that it was not entered.
TEST_F(FsTest, WalkIsLexicalAndDoesNotFollowLinks) {
  Write("b/x", "1");
  Write("a.txt", "2");
  Write("B", "3");
  Write("b/sub/y", "4");
  std::filesystem::create_directory_symlink(root_ + "/b", root_ + "/link");
  std::vector<std::string> seen;
  ASSERT_FALSE(Walk(root_, [&](const WalkEntry& e) {
    EXPECT_FALSE(e.err) << e.err.Message();
    seen.push_back(e.rel + (e.IsDir() ? "/" : S_ISLNK(e.info.st_mode) ? "@" : ""));
    return Error();
  }));
  EXPECT_EQ(seen, (std::vector<std::string>{"/", "B", "a.txt", "b/", "b/sub/", "b/sub/y", "b/x", "link@"}));
}

// Skipping "a" hides "a/x" but not its sibling "b".
TEST_F(FsTest, SkipDirAndStop) {
  Write("a/x", "1");
  Write("b/y", "2");
  std::vector<std::string> seen;
  ASSERT_FALSE(Walk(root_, [&](const WalkEntry& e) {
    seen.push_back(e.rel);
    return e.rel == "a" ? SkipDir : Error();
  }));
  EXPECT_EQ(seen, (std::vector<std::string>{"", "a", "b", "b/y"}));
  Error stop = New("stop");
  EXPECT_EQ(Walk(root_, [&](const WalkEntry& e) { return e.rel == "a" ? stop : Error(); }), stop);
}

TEST_F(FsTest, ErrorsAndReads) {
  std::vector<std::string> errs;
  Error walked = Walk(root_ + "/missing", [&](const WalkEntry& e) {
    errs.push_back(e.err.Message());
    return e.err;
  });
  ASSERT_EQ(errs.size(), 1u);
  EXPECT_EQ(errs[0], "lstat " + root_ + "/missing: no such file or directory");
  // The error the callback hands back ends the walk and is its result.
  EXPECT_EQ(walked.Message(), errs[0]);
  Write("f", "hello");
  EXPECT_EQ(*ReadFile(root_ + "/f"), "hello");
  EXPECT_EQ(ReadFile(root_ + "/nope").error().Message(), "open " + root_ + "/nope: no such file or directory");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  Sha256 h;
  h.Update("a");
  h.Update("bc");
  EXPECT_EQ(h.HexDigest(), Sha256Hex("abc"));
}

}  // namespace
}  // namespace platform::fs

/*
 * Builds small directory trees under a fresh temporary root and checks the digest that
 * computeDirectoryHash gives for them. One test compares trees that differ in a single respect,
 * one covers the empty tree and the entries that cannot be read, and one holds the exact digests
 * fixed. Each test makes its own root in SetUp and removes it in TearDown, so the trees of one
 * test never reach another.
 */
#include "internal/provider/directory_hash.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace provider {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class DirHashTest : public ::testing::Test {
 protected:
  // mkdtemp writes the chosen name over the X characters in place, which is why the template is a
  // local array and not a pointer to a literal.
  void SetUp() override {
    char tmpl[] = "/tmp/provhash-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
  }
  void TearDown() override { fs::remove_all(root_); }
  // Creates the tree `name` under root_ from (relative path, content) pairs and returns its
  // directory. Parent directories are made first, since an ofstream does not create them; binary
  // mode keeps the bytes as given.
  fs::path Tree(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files) {
    fs::path d = root_ / name;
    fs::create_directories(d);
    for (const auto& [p, content] : files) {
      fs::create_directories((d / p).parent_path());
      std::ofstream(d / p, std::ios::binary) << content;
    }
    return d;
  }
  // For trees that must hash. A failure is recorded without ending the test, and the empty string
  // returned then cannot pass for a 64-digit digest.
  std::string Hash(const fs::path& p) {
    platform::Result<std::string> h = computeDirectoryHash(p.string());
    EXPECT_TRUE(h) << h.error().Message();
    return h ? *h : "";
  }
  fs::path root_;
};

TEST_F(DirHashTest, ContentNamesAndLengthsCount) {
  const std::string base = Hash(Tree("base", {{"a", "1"}, {"b", "2"}, {"sub/c", "3"}}));
  EXPECT_EQ(base.size(), 64u);
  EXPECT_EQ(base.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(Hash(Tree("same", {{"a", "1"}, {"b", "2"}, {"sub/c", "3"}})), base);
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
  };
  // Each entry changes the base tree in one way. In "moved-bytes" the contents still join to "123"
  // ("12", "", "3" against "1", "2", "3"), so only the hashed lengths tell the two apart.
  const std::vector<Case> changed = {
      {"moved-bytes", {{"a", "12"}, {"b", ""}, {"sub/c", "3"}}},
      {"renamed", {{"a", "1"}, {"x", "2"}, {"sub/c", "3"}}},
      {"moved-dir", {{"a", "1"}, {"b", "2"}, {"other/c", "3"}}},
      {"edited", {{"a", "1"}, {"b", "3"}, {"sub/c", "3"}}},
      {"extra-empty", {{"a", "1"}, {"b", "2"}, {"sub/c", "3"}, {"e", ""}}},
  };
  for (const Case& c : changed) {
    EXPECT_NE(Hash(Tree(c.name, c.files)), base) << c.name;
  }
}

TEST_F(DirHashTest, EmptyDirectoryAndErrors) {
  const std::string empty = Hash(Tree("empty", {}));
  // With no entry nothing is fed to the hash, so this is the SHA-256 of zero bytes.
  EXPECT_EQ(empty, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

  platform::Result<std::string> missing = computeDirectoryHash((root_ / "nope").string());
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error().Message(), HasSubstr("no such file or directory"));

  fs::path withDirLink = Tree("dirlink", {{"a", "1"}, {"sub/c", "3"}});
  // The target is relative to the link's own directory. The walk lists the link as an entry that
  // is not a directory, and reading its contents then opens "sub" itself, which fails.
  fs::create_symlink("sub", withDirLink / "link");
  platform::Result<std::string> dirLink = computeDirectoryHash(withDirLink.string());
  ASSERT_FALSE(dirLink);
  EXPECT_THAT(dirLink.error().Message(), HasSubstr("is a directory"));

  fs::path dangling = Tree("dangling", {{"a", "1"}});
  fs::create_symlink("nowhere", dangling / "link");
  platform::Result<std::string> dang = computeDirectoryHash(dangling.string());
  ASSERT_FALSE(dang);
  EXPECT_THAT(dang.error().Message(), HasSubstr("no such file or directory"));

  // A link to a file is read through.
  fs::path fileLink = Tree("filelink", {{"a", "1"}});
  fs::create_symlink("a", fileLink / "b");
  EXPECT_TRUE(computeDirectoryHash(fileLink.string()));
}

TEST_F(DirHashTest, StreamIsPinned) {
  // The digest of the stream "<rel>\0<len:8 big-endian><bytes>" per file,
  // as stored in existing states: a change here makes every template plan
  // an update.
  EXPECT_EQ(Hash(Tree("pin1", {{"a", "1"}, {"b", "2"}, {"sub/c", "3"}})),
            "41e691f326738f90e34f8bc18466b75817389340c5fc0ab107f27bec57b08470");
  // Covers contents beyond ASCII, where the length counts bytes (five here, not three characters),
  // and an empty file, which still adds its path, the NUL and eight zero bytes.
  EXPECT_EQ(Hash(Tree("pin2", {{"x", "\xc3\xa9t\xc3\xa9"}, {"y/z", ""}})),
            "147581765b8ea3e0b6c80a90427dd222f38cbce6952674281dc79f6718a1f921");
}

}  // namespace
}  // namespace provider

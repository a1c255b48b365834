/*
 * Exercises the shared helpers: the error and set helpers on small values, the template hash on
 * real trees on disk. The DirHashTest cases build each tree below a temporary root with Tree, then
 * hash it with Hash, which expects success, or call computeDirectoryHash directly where the error
 * itself is under test. Most hash checks compare two digests, so they hold whatever the exact byte
 * layout fed to the hash.
 */
#include "internal/provider/util.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/base/format.h"
#include "vorlasdk/error.h"

namespace provider {
namespace {

namespace fs = std::filesystem;
namespace fw = platform::tfframework;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Only the status varies between the errors built here, so a differing isNotFound result can come
// from nothing else.
platform::Error APIError(int status) {
  return platform::MakeError<vorlasdk::Error>(vorlasdk::Response{.Message = "x"}, status, "GET",
                                              "http://h/api/v2/users/x", "");
}

TEST(UtilTest, IsNotFound) {
  EXPECT_TRUE(isNotFound(APIError(404)));
  // The %w verb keeps the inner error reachable, so the 404 must be found one level down.
  EXPECT_TRUE(isNotFound(platform::Errorf("get user: %w", APIError(404))));
  EXPECT_FALSE(isNotFound(APIError(403)));
  // The text mentions 404 but the error is not an API error: the type and status decide, not the
  // message.
  EXPECT_FALSE(isNotFound(platform::New("unexpected status code 404")));
  EXPECT_FALSE(isNotFound(platform::Error()));
}

TEST(UtilTest, MemberDiff) {
  const platform::UUID a = platform::UUID::New(), b = platform::UUID::New(), c = platform::UUID::New();
  // From {a, b} to {b, c}: b is on both sides and drops out, which leaves c to add and a to
  // remove.
  MemberDiff d = memberDiff({a, b}, {UUIDValue(b), UUIDValue(c)});
  ASSERT_TRUE(d.add && d.remove);
  EXPECT_THAT(*d.add, ElementsAre(c.String()));
  EXPECT_THAT(*d.remove, ElementsAre(a.String()));

  // The order of members does not count, and "nothing to do" is nullopt on both sides, not an
  // empty vector.
  MemberDiff same = memberDiff({a, b}, {UUIDValue(b), UUIDValue(a)});
  EXPECT_FALSE(same.add);
  EXPECT_FALSE(same.remove);

  // A planned text in capitals names the same member.
  std::string upper = b.String();
  // The cast to unsigned char is needed because toupper is undefined for negative char values.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  MemberDiff caps = memberDiff({b}, {*UUID::FromTerraformValue(platform::tfplugin::Value::String(upper))});
  EXPECT_FALSE(caps.add);
  EXPECT_FALSE(caps.remove);
  MemberDiff added = memberDiff({}, {*UUID::FromTerraformValue(platform::tfplugin::Value::String(upper))});
  ASSERT_TRUE(added.add);
  EXPECT_THAT(*added.add, ElementsAre(upper));  // as planned, not re-formatted
}

TEST(UtilTest, SymmetricDifference) {
  // The repeated "y" is in both lists and so appears in neither result; "x" is only in the first,
  // "z" only in the second.
  auto [add, remove] = SymmetricDifference({"x", "y", "y"}, {"y", "z"});
  EXPECT_THAT(add, ElementsAre("z"));
  EXPECT_THAT(remove, ElementsAre("x"));
  auto [add2, remove2] = SymmetricDifference({"a", "b"}, {"b", "a"});
  EXPECT_TRUE(add2.empty());
  EXPECT_TRUE(remove2.empty());
  // Repeats are collapsed before the difference is taken, so "q" given twice is added once.
  auto [add3, remove3] = SymmetricDifference({}, {"q", "q"});
  EXPECT_THAT(add3, ElementsAre("q"));
  EXPECT_TRUE(remove3.empty());
}

// Gives each test its own root directory, removed with everything below it afterwards, so trees of
// different tests cannot meet.
class DirHashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so the template must be a writable array
    // rather than a pointer to a literal.
    char tmpl[] = "/tmp/provhash-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
  }
  void TearDown() override { fs::remove_all(root_); }
  // Writes the given files below root_/name and returns that directory. The directory is created
  // even for an empty list, which the empty-tree test relies on.
  fs::path Tree(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files) {
    fs::path d = root_ / name;
    fs::create_directories(d);
    for (const auto& [p, content] : files) {
      fs::create_directories((d / p).parent_path());
      // The temporary stream closes at the end of the statement, so the contents are written out
      // before anything hashes the tree.
      std::ofstream(d / p, std::ios::binary) << content;
    }
    return d;
  }
  // For trees that must hash. A failure is recorded with its message and gives "", so the test
  // goes on to its other checks.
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
  // The same files under another directory name give the same digest, since paths count relative
  // to the hashed directory.
  EXPECT_EQ(Hash(Tree("same", {{"a", "1"}, {"b", "2"}, {"sub/c", "3"}})), base);
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
  };
  // Each case departs from the base tree in one way. In "moved-bytes" the contents joined together
  // are still "123", as in the base, so only the file lengths tell the two apart; "extra-empty"
  // adds a path but no content.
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
  // A tree without files is not an error and has a fixed digest.
  EXPECT_EQ(empty, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

  platform::Result<std::string> missing = computeDirectoryHash((root_ / "nope").string());
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error().Message(), HasSubstr("no such file or directory"));

  fs::path withDirLink = Tree("dirlink", {{"a", "1"}, {"sub/c", "3"}});
  // The target is relative to the link's own directory, so it names the sibling "sub". The walk
  // does not descend into the link but takes it as an entry to read, and reading a directory
  // fails.
  fs::create_symlink("sub", withDirLink / "link");
  platform::Result<std::string> dirLink = computeDirectoryHash(withDirLink.string());
  ASSERT_FALSE(dirLink);
  EXPECT_THAT(dirLink.error().Message(), HasSubstr("is a directory"));

  fs::path dangling = Tree("dangling", {{"a", "1"}});
  // The walk still lists a link whose target does not exist; the error comes from opening it.
  fs::create_symlink("nowhere", dangling / "link");
  platform::Result<std::string> dang = computeDirectoryHash(dangling.string());
  ASSERT_FALSE(dang);
  EXPECT_THAT(dang.error().Message(), HasSubstr("no such file or directory"));

  // A link to a file is read through.
  fs::path fileLink = Tree("filelink", {{"a", "1"}});
  fs::create_symlink("a", fileLink / "b");
  EXPECT_TRUE(computeDirectoryHash(fileLink.string()));
}

TEST(UtilTest, SharedSchemaValues) {
  EXPECT_EQ(groupSyncObjectTypes().size(), 4u);
  EXPECT_EQ(groupSyncObjectTypes().at("mapping"),
            platform::tfplugin::Type::Map(platform::tfplugin::Type::List(platform::tfplugin::Type::String())));
  EXPECT_EQ(roleSyncObjectTypes().size(), 2u);
  EXPECT_EQ(aclObjectTypes().size(), 2u);
  EXPECT_EQ(autostopRequirementObjectTypes().at("weeks"), platform::tfplugin::Type::Number());

  // Runs the validator alone on a set of the given strings, without a schema or a provider around
  // it.
  auto run = [](std::vector<std::string> days) {
    std::vector<platform::tfplugin::Value> vs;
    for (auto& d : days) vs.push_back(platform::tfplugin::Value::String(d));
    fw::validator::Request<fw::types::Set> req;
    req.path = fw::Root("days_of_week");
    req.config_value = fw::types::SetValue(platform::tfplugin::Type::String(), vs);
    fw::validator::Response resp;
    weekdaysSetValidator()->Validate(platform::Context::Background(), req, &resp);
    return resp.diagnostics;
  };
  EXPECT_TRUE(run({"monday", "sunday"}).empty());
  // Day names are matched with their case, so a capital is refused.
  EXPECT_TRUE(run({"Monday"}).HasError());

  EXPECT_TRUE(permissionsComputedAttribute().computed);
  EXPECT_TRUE(permissionsRequiredAttribute().required);
  EXPECT_EQ(nameValueNestedObject().attributes.size(), 2u);
}

TEST(UtilTest, UnknownAsNull) {
  using platform::tfplugin::Type;
  using platform::tfplugin::Value;
  // One unknown and one known attribute: the first must turn null while "x" passes through
  // untouched.
  Value v = Value::Object({{"a", Value::Unknown(Type::String())}, {"b", Value::String("x")}});
  Value out = UnknownAsNull(v);
  EXPECT_TRUE(out.IsWhollyKnown());
  EXPECT_TRUE(out.Attr("a")->IsNull());
  EXPECT_EQ(out.Attr("b")->AsString(), "x");
}

}  // namespace
}  // namespace provider

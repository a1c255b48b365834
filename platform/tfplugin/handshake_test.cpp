/*
 * Checks the handshake helpers against exact strings and parsed JSON, and the socket path against
 * the real file system. It also covers the Base64 and certificate functions of tls.h, whose output
 * format the handshake line depends on. The socket test changes TMPDIR for the whole process and
 * clears it when it finishes.
 */
#include "platform/tfplugin/handshake.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "platform/tfplugin/tls.h"

namespace platform::tfplugin {
namespace {

TEST(HandshakeTest, NegotiateProtocolReadsASet) {
  struct Case {
    const char* env;
    bool ok;
  };
  // "16" and "60" contain a 6 but are not version 6, so a substring search would fail here. A null
  // env stands for an unset variable.
  const Case cases[] = {
      {"5,6", true}, {"6,5", true}, {"6", true},    {" 5 , 6 ", true}, {nullptr, true},
      {"", true},    {"5", false},  {"4,5", false}, {"16", false},     {"60", false},
  };
  for (const auto& c : cases) {
    auto v = NegotiateProtocol(c.env);
    EXPECT_EQ(v.ok(), c.ok) << (c.env ? c.env : "(unset)");
    if (v.ok()) {
      EXPECT_EQ(*v, 6);
    }
  }
  EXPECT_NE(NegotiateProtocol("5").error().Message().find("Plugin version: 6, Client versions: [5]"),
            std::string::npos);
}

TEST(HandshakeTest, Base64HasNoPadding) {
  struct Case {
    const char* in;
    const char* out;
  };
  // One, two and three input bytes give two, three and four characters. The last case needs "/",
  // which tells the standard alphabet from the URL-safe one.
  const Case cases[] = {{"", ""},        {"f", "Zg"},        {"fo", "Zm8"},
                        {"foo", "Zm9v"}, {"foob", "Zm9vYg"}, {"\xff\xfe\xfd", "//79"}};
  for (const auto& c : cases) EXPECT_EQ(Base64NoPadding(c.in), c.out) << c.in;
}

TEST(HandshakeTest, LineFormat) {
  // Without a certificate the last separator stays, so the line keeps its six fields.
  EXPECT_EQ(HandshakeLine("/tmp/x/plugin.sock", ""), "1|6|unix|/tmp/x/plugin.sock|grpc|");
  EXPECT_EQ(HandshakeLine("/s", "foob"), "1|6|unix|/s|grpc|Zm9vYg");
}

TEST(HandshakeTest, ReattachValueShape) {
  // Both sides are parsed into plain json, so the comparison ignores key order.
  auto j = nlohmann::json::parse(ReattachValue("registry.terraform.io/vorla/vorlad", 123, "/tmp/p"));
  auto want = nlohmann::json::parse(
      R"({"registry.terraform.io/vorla/vorlad":{"Protocol":"grpc","ProtocolVersion":6,"Pid":123,)"
      R"("Test":true,"Addr":{"Network":"unix","String":"/tmp/p"}}})");
  EXPECT_EQ(j, want);
}

TEST(HandshakeTest, SocketPathIsFreshAndPrivate) {
  char base[] = "/tmp/tfplugin-test-XXXXXX";
  ASSERT_NE(mkdtemp(base), nullptr);
  std::string long_dir = std::string("/tmp/") + std::string(120, 'd');
  struct Case {
    std::string tmpdir;
    std::string want_prefix;
  };
  // long_dir has 125 characters, too many for a socket path, so /tmp is expected instead. It need
  // not exist, since its length rules it out before any use.
  const Case cases[] = {{base, std::string(base) + "/tfplugin-"}, {long_dir, "/tmp/tfplugin-"}};
  for (const auto& c : cases) {
    setenv("TMPDIR", c.tmpdir.c_str(), 1);
    auto a = MakeSocketPath();
    auto b = MakeSocketPath();
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(a->path.rfind(c.want_prefix, 0), 0u) << a->path;
    EXPECT_NE(a->path, b->path);
    struct stat st {};
    ASSERT_EQ(stat(a->dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // No socket was ever bound here, so the unlink inside fails unnoticed and the directory must
    // still go.
    RemoveSocketPath(*a);
    RemoveSocketPath(*b);
    EXPECT_NE(stat(a->dir.c_str(), &st), 0);
  }
  unsetenv("TMPDIR");
  rmdir(base);
}

TEST(TLSTest, ServerCertificateIsUsable) {
  auto c = MakeCertificate();
  ASSERT_TRUE(c.ok()) << c.error().Message();
  EXPECT_NE(c->cert_pem.find("BEGIN CERTIFICATE"), std::string::npos);
  EXPECT_NE(c->key_pem.find("PRIVATE KEY"), std::string::npos);
  auto der = CertificatePemToDer(c->cert_pem);
  ASSERT_TRUE(der.ok());
  // The PEM and DER forms must describe the same certificate, byte for byte.
  EXPECT_EQ(*der, c->der);
  EXPECT_FALSE(CertificatePemToDer("not a certificate").ok());
  auto other = MakeCertificate();
  EXPECT_NE(other->der, c->der);
}

}  // namespace
}  // namespace platform::tfplugin

// Start-up figures of a provider built on the plugin server: the time from
// process start to the handshake line on stdout, and the resident memory
// after one GetProviderSchema call. Prints figures; not a test.
//
//   handshake_bench [provider-binary] [runs]
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <grpcpp/grpcpp.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "platform/tfplugin/handshake.h"
#include "platform/tfplugin/tfplugin6.grpc.pb.h"
#include "platform/tfplugin/tls.h"

extern "C" char** environ;

namespace tp = platform::tfplugin;

namespace {

struct Sample {
  double handshake_ms = 0;
  double schema_ms = 0;
  long rss_kib = 0;
};

std::string DerToPem(const std::string& der) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  if (!x) return {};
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, x);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<size_t>(n));
  BIO_free(bio);
  X509_free(x);
  return out;
}

std::string Base64Decode(std::string s) {
  size_t pad = (4 - s.size() % 4) % 4;
  s.append(pad, '=');
  std::string out(s.size(), '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(s.data()), static_cast<int>(s.size()));
  if (n < 0) return {};
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

long RssKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

bool RunOnce(const std::string& binary, const tp::Certificate& client, Sample* out) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string_view kv = *e;
    if (kv.rfind("TF_", 0) == 0 || kv.rfind("PLUGIN_", 0) == 0) continue;
    env.emplace_back(kv);
  }
  env.push_back(std::string(tp::kMagicCookieKey) + "=" + tp::kMagicCookieValue);
  env.push_back("PLUGIN_PROTOCOL_VERSIONS=5,6");
  env.push_back("PLUGIN_MIN_PORT=10000");
  env.push_back("PLUGIN_MAX_PORT=25000");
  env.push_back("PLUGIN_CLIENT_CERT=" + client.cert_pem);

  int fds[2];
  if (pipe(fds) != 0) return false;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    std::vector<char*> argv{const_cast<char*>(binary.c_str()), nullptr};
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(fds[1]);
  std::string line;
  while (line.find('\n') == std::string::npos) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) break;
    char buf[4096];
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<size_t>(n));
  }
  auto handshake = std::chrono::steady_clock::now();
  out->handshake_ms = std::chrono::duration<double, std::milli>(handshake - start).count();

  bool ok = false;
  std::vector<std::string> f;
  size_t s = 0, e;
  line = line.substr(0, line.find('\n'));
  while ((e = line.find('|', s)) != std::string::npos) {
    f.push_back(line.substr(s, e - s));
    s = e + 1;
  }
  f.push_back(line.substr(s));
  if (f.size() == 6) {
    grpc::SslCredentialsOptions ssl;
    ssl.pem_root_certs = DerToPem(Base64Decode(f[5]));
    ssl.pem_private_key = client.key_pem;
    ssl.pem_cert_chain = client.cert_pem;
    grpc::ChannelArguments args;
    args.SetSslTargetNameOverride("localhost");
    auto ch = grpc::CreateCustomChannel("unix:" + f[3], grpc::SslCredentials(ssl), args);
    auto stub = tfplugin6::Provider::NewStub(ch);
    grpc::ClientContext ctx;
    ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(10));
    tfplugin6::GetProviderSchema::Response resp;
    auto t0 = std::chrono::steady_clock::now();
    ok = stub->GetProviderSchema(&ctx, {}, &resp).ok();
    out->schema_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    out->rss_kib = RssKiB(pid);
  }
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  close(fds[0]);
  return ok;
}

void Print(const char* what, std::vector<double> v, const char* unit) {
  std::sort(v.begin(), v.end());
  std::printf("%-34s min %8.2f  median %8.2f  max %8.2f %s\n", what, v.front(), v[v.size() / 2], v.back(),
              unit);
}

}  // namespace

int main(int argc, char** argv) {
  std::string binary = argc > 1 ? argv[1] : VORLA_BIN_TERRAFORM_PROVIDER_TFTEST;
  int runs = argc > 2 ? std::atoi(argv[2]) : 20;
  tp::CertificateOptions opts;
  opts.client_auth = true;
  auto client = tp::MakeCertificate(opts);
  if (!client) {
    std::fprintf(stderr, "client certificate: %s\n", client.error().Message().c_str());
    return 1;
  }
  std::vector<double> hs, schema, rss;
  for (int i = 0; i < runs; ++i) {
    Sample s;
    if (!RunOnce(binary, *client, &s)) {
      std::fprintf(stderr, "run %d failed\n", i);
      return 1;
    }
    hs.push_back(s.handshake_ms);
    schema.push_back(s.schema_ms);
    rss.push_back(static_cast<double>(s.rss_kib) / 1024.0);
  }
  std::printf("provider: %s, %d runs (AutoMTLS on)\n", binary.c_str(), runs);
  Print("start to handshake line", hs, "ms");
  Print("first GetProviderSchema call", schema, "ms");
  Print("resident memory after schema", rss, "MiB");
  return 0;
}

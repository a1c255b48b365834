// Start-up figures of a provider built on the plugin server: the time from
// process start to the handshake line on stdout, and the resident memory
// after one GetProviderSchema call. Prints figures; not a test.
//
//   handshake_bench [provider-binary] [runs]
//
// With --calls, the server's CPU time per call instead: a trivial call
// (GetMetadata) made `calls` times in a row on one connection, as Terraform
// makes its calls, for each binary in turn (runs interleaved), with AutoMTLS
// on; the first binary is also run in debug mode (plaintext, no client
// certificate check) as the floor.
//
//   handshake_bench --calls [calls] [runs] [provider-binary...]
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <grpcpp/grpcpp.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "bench/bench_util.h"
#include "bench/plugin_env.h"
#include "platform/tfplugin/handshake.h"
#include "platform/tfplugin/tfplugin6.grpc.pb.h"
#include "platform/tfplugin/tls.h"

// POSIX leaves this declaration to the program. Serve walks the array to its null end.
extern "C" char** environ;

namespace tp = platform::tfplugin;

namespace {

// One RunOnce result. handshake_ms counts from just before the fork, schema_ms covers the first
// call alone, and rss_kib is -1 when /proc gives no VmRSS line.
struct Sample {
  double handshake_ms = 0;
  double schema_ms = 0;
  long rss_kib = 0;
};

// gRPC takes its certificates as PEM, while the handshake line carries DER. Returns an empty
// string when the bytes do not parse as a certificate.
std::string DerToPem(const std::string& der) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  if (!x) return {};
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, x);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  // data points into the BIO's own memory, so the bytes are copied out before BIO_free.
  std::string out(data, static_cast<size_t>(n));
  BIO_free(bio);
  X509_free(x);
  return out;
}

// Takes base64 without its '=' padding and returns an empty string on bad input. EVP_DecodeBlock
// wants whole groups of four and counts the padding as zero bytes, so the padding is added first
// and its length taken off the result: "QUJDRA" gets pad 2, decodes to 6 bytes and is cut to the 4
// bytes "ABCD".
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
    // stol skips the blanks after the colon and stops at the unit, which the kernel gives as kB.
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// Starts the provider, times its handshake line, makes one schema call over mutual TLS and reads
// its memory, then ends the process. A missing or malformed line gives false, but the child is
// still killed and reaped on that path.
bool RunOnce(const std::string& binary, const tp::Certificate& client, Sample* out) {
  std::vector<std::string> env = bench::PluginEnv(client.cert_pem);

  int fds[2];
  if (pipe(fds) != 0) return false;
  // Taken before the fork, so the figure includes fork, exec and dynamic loading.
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
    // Reached only when execve fails. _exit skips the exit handlers and stdio buffers the child
    // inherited from the benchmark.
    _exit(127);
  }
  // With the parent's write end closed, a provider that dies early gives end of file instead of
  // leaving ReadLine to wait out its timeout.
  close(fds[1]);
  std::string line = bench::ReadLine(fds[0]);
  auto handshake = std::chrono::steady_clock::now();
  out->handshake_ms = std::chrono::duration<double, std::milli>(handshake - start).count();

  bool ok = false;
  std::vector<std::string> f;
  size_t s = 0, e;
  // ReadLine may return bytes past the newline; they would otherwise end up in the last field.
  // With no newline the whole text is kept.
  line = line.substr(0, line.find('\n'));
  while ((e = line.find('|', s)) != std::string::npos) {
    f.push_back(line.substr(s, e - s));
    s = e + 1;
  }
  f.push_back(line.substr(s));
  // Five bars make six fields: f[3] is the socket path and f[5] the server's certificate. A line
  // without the certificate has fewer fields and counts as a failed run.
  if (f.size() == 6) {
    grpc::SslCredentialsOptions ssl;
    ssl.pem_root_certs = DerToPem(Base64Decode(f[5]));
    ssl.pem_private_key = client.key_pem;
    ssl.pem_cert_chain = client.cert_pem;
    grpc::ChannelArguments args;
    // A socket path is no host name, so the name to check against the certificate is given here.
    args.SetSslTargetNameOverride("localhost");
    auto ch = grpc::CreateCustomChannel("unix:" + f[3], grpc::SslCredentials(ssl), args);
    auto stub = tfplugin6::Provider::NewStub(ch);
    grpc::ClientContext ctx;
    ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(10));
    tfplugin6::GetProviderSchema::Response resp;
    // gRPC connects lazily, so this first call also pays for the connection and the TLS handshake.
    auto t0 = std::chrono::steady_clock::now();
    ok = stub->GetProviderSchema(&ctx, {}, &resp).ok();
    out->schema_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    // Has to come before the kill, while /proc still describes a live process.
    out->rss_kib = RssKiB(pid);
  }
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  // The read end stays open until the child is gone; closed earlier, a late write to stdout would
  // raise SIGPIPE in the provider.
  close(fds[0]);
  return ok;
}

// The CPU time (user and system, every thread, live or ended) the process
// used so far, in milliseconds.
double CpuMs(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The process name stands in parentheses and may itself hold spaces or parentheses, so splitting
  // starts after the last ')'.
  size_t paren = text.rfind(')');
  if (paren == std::string::npos) return -1;
  std::vector<std::string> f;
  std::string field;
  for (char c : text.substr(paren + 2)) {
    if (c == ' ') {
      f.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  // Fields 14 and 15 (utime, stime) are the 12th and 13th after the name.
  if (f.size() < 13) return -1;
  // Counting from the state field as f[0], utime is f[11] and stime f[12]. Both are in clock
  // ticks: at 100 ticks a second, 250 ticks give 2500 ms.
  double ticks = std::stod(f[11]) + std::stod(f[12]);
  return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A provider process and the channel to it.
struct Served {
  // Owned, like out: the destructor ends and reaps the process and closes the pipe. A Served must
  // not be copied, or both would be released twice.
  pid_t pid = -1;
  int out = -1;
  std::shared_ptr<grpc::Channel> channel;
  ~Served() {
    // The test also keeps a failed fork's -1 away from kill, where it would mean every process the
    // caller may signal.
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    if (out >= 0) close(out);
  }
};

// Starts `binary` as Terraform does (or in debug mode) and dials it.
bool Serve(const std::string& binary, const tp::Certificate& client, bool debug, Served* s) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string_view kv = *e;
    // Drops the caller's own Terraform and plugin settings, so that they cannot steer the measured
    // process. rfind from position 0 is a prefix test.
    if (kv.rfind("TF_", 0) == 0 || kv.rfind("PLUGIN_", 0) == 0) continue;
    env.emplace_back(kv);
  }
  if (!debug) {
    env.push_back(std::string(tp::kMagicCookieKey) + "=" + tp::kMagicCookieValue);
    env.push_back("PLUGIN_PROTOCOL_VERSIONS=5,6");
    env.push_back("PLUGIN_CLIENT_CERT=" + client.cert_pem);
  }
  std::vector<std::string> args{binary};
  if (debug) args.push_back("-debug");
  // Both arrays point into args and env, which must not change before execve. Building them ahead
  // of the fork leaves the child with nothing to allocate.
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  int fds[2];
  if (pipe(fds) != 0) return false;
  s->pid = fork();
  if (s->pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(fds[1]);
  // Stored at once, like the pid, so that after any later false return the destructor of s cleans
  // up.
  s->out = fds[0];
  const char* want = debug ? "TF_REATTACH_PROVIDERS=" : "|grpc|";
  std::string text, line;
  // Takes complete lines one at a time and skips those without the marker, such as log output; a
  // partial line waits in text for its rest. Ten seconds without a byte, or end of file, is a
  // failure.
  for (;;) {
    size_t nl;
    while ((nl = text.find('\n')) != std::string::npos) {
      std::string l = text.substr(0, nl);
      text.erase(0, nl + 1);
      if (l.find(want) != std::string::npos) {
        line = l;
        break;
      }
    }
    if (!line.empty()) break;
    pollfd p{s->out, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) return false;
    char buf[4096];
    ssize_t n = read(s->out, buf, sizeof buf);
    if (n <= 0) return false;
    text.append(buf, static_cast<size_t>(n));
  }
  grpc::ChannelArguments args_;
  if (debug) {
    // The debug line carries JSON, and the socket path is the value after this key:
    // "String":"/tmp/p.sock" gives /tmp/p.sock. The value is taken up to the next quote, without
    // decoding escapes.
    const std::string key = "\"String\":\"";
    size_t at = line.find(key);
    if (at == std::string::npos) return false;
    at += key.size();
    std::string sock = line.substr(at, line.find('"', at) - at);
    s->channel = grpc::CreateCustomChannel("unix:" + sock, grpc::InsecureChannelCredentials(), args_);
    return true;
  }
  std::vector<std::string> f;
  size_t from = 0, bar;
  while ((bar = line.find('|', from)) != std::string::npos) {
    f.push_back(line.substr(from, bar - from));
    from = bar + 1;
  }
  f.push_back(line.substr(from));
  if (f.size() != 6) return false;
  grpc::SslCredentialsOptions ssl;
  ssl.pem_root_certs = DerToPem(Base64Decode(f[5]));
  ssl.pem_private_key = client.key_pem;
  ssl.pem_cert_chain = client.cert_pem;
  args_.SetSslTargetNameOverride("localhost");
  s->channel = grpc::CreateCustomChannel("unix:" + f[3], grpc::SslCredentials(ssl), args_);
  return true;
}

// Server CPU microseconds per GetMetadata call, over `calls` calls after a
// warm-up; -1 on failure.
double CpuPerCallUs(const std::string& binary, const tp::Certificate& client, bool debug, int calls) {
  // Its destructor runs on each return, so one provider is gone before the next measurement
  // starts.
  Served s;
  if (!Serve(binary, client, debug, &s)) return -1;
  auto stub = tfplugin6::Provider::NewStub(s.channel);
  auto call = [&] {
    grpc::ClientContext ctx;
    ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(10));
    tfplugin6::Metadata::Response resp;
    return stub->GetMetadata(&ctx, {}, &resp).ok();
  };
  // These calls also set up the connection, keeping the cost of the TLS handshake out of the
  // difference below.
  for (int i = 0; i < 50; ++i) {
    if (!call()) return -1;
  }
  double before = CpuMs(s.pid);
  for (int i = 0; i < calls; ++i) {
    if (!call()) return -1;
  }
  double after = CpuMs(s.pid);
  // Milliseconds to microseconds: 400 ms over 4000 calls is 100 us. CPU time moves in ticks, so
  // few calls give a coarse figure; a 10 ms tick over 4000 calls is still 2.5 us.
  return (after - before) * 1000.0 / calls;
}

// Measures every binary once per round, so that a drift in machine load spreads over all of them,
// and compares medians. The first failed measurement ends the program with status 1 and no table.
int PerCall(int argc, char** argv, const tp::Certificate& client) {
  int calls = argc > 2 ? std::atoi(argv[2]) : 4000;
  int runs = argc > 3 ? std::atoi(argv[3]) : 5;
  std::vector<std::string> binaries;
  for (int i = 4; i < argc; ++i) binaries.push_back(argv[i]);
  if (binaries.empty()) binaries.push_back(VORLA_BIN_TERRAFORM_PROVIDER_TFTEST);
  // Floor first, then each binary, in every round.
  std::vector<std::vector<double>> figures(binaries.size() + 1);
  for (int r = 0; r < runs; ++r) {
    // One pass more than there are binaries: b = 0 is the first binary in debug mode, and b above
    // 0 is binaries[b - 1].
    for (size_t b = 0; b <= binaries.size(); ++b) {
      bool floor = b == 0;
      double us = CpuPerCallUs(floor ? binaries[0] : binaries[b - 1], client, floor, calls);
      if (us < 0) {
        std::fprintf(stderr, "run %d of %s failed\n", r, floor ? "the floor" : binaries[b - 1].c_str());
        return 1;
      }
      figures[b].push_back(us);
    }
  }
  std::printf("server CPU per GetMetadata call, %d calls on one connection, median of %d runs\n", calls, runs);
  double floor = bench::Median(figures[0]);
  std::printf("  %-60s %8.1f us\n", "floor (debug mode: plaintext, no certificate check)", floor);
  double first = 0;
  for (size_t b = 1; b < figures.size(); ++b) {
    double m = bench::Median(figures[b]);
    if (b == 1) first = m;
    std::printf("  %-60s %8.1f us  %.2fx floor", binaries[b - 1].c_str(), m, m / floor);
    if (b > 1) std::printf("  %.2fx the first binary", m / first);
    std::printf("\n");
  }
  return 0;
}

// Sorts its own copy. v must not be empty, since front and back are read. For an even count the
// median is the upper middle value: 1, 2, 3, 4 prints 3, where bench::Median gives 2.5.
void Print(const char* what, std::vector<double> v, const char* unit) {
  std::sort(v.begin(), v.end());
  std::printf("%-34s min %8.2f  median %8.2f  max %8.2f %s\n", what, v.front(), v[v.size() / 2], v.back(), unit);
}

}  // namespace

int main(int argc, char** argv) {
  // One client certificate serves all runs, so making it stays out of the timings.
  tp::CertificateOptions opts;
  opts.client_auth = true;
  auto client = tp::MakeCertificate(opts);
  if (!client) {
    std::fprintf(stderr, "client certificate: %s\n", client.error().Message().c_str());
    return 1;
  }
  if (argc > 1 && std::string(argv[1]) == "--calls") return PerCall(argc, argv, *client);
  std::string binary = argc > 1 ? argv[1] : VORLA_BIN_TERRAFORM_PROVIDER_TFTEST;
  int runs = argc > 2 ? std::atoi(argv[2]) : 20;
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

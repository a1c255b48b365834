// Start-up time and peak memory of the provider beside a floor: the smallest
// plugin server on the Go plugin library (bench/goplugin, built by
// bench/setup.sh). Both are started as Terraform starts a provider (magic
// cookie, offered protocol versions, port range, and a client certificate in
// PLUGIN_CLIENT_CERT, so both take the mutual TLS path), in alternating
// order, and measured the same way:
//
//   start-up     spawn to the handshake line on stdout;
//   peak memory  VmHWM once a client has dialled the handshake's socket
//                over mutual TLS and the health service has answered
//                "plugin" SERVING (the first thing Terraform asks);
//   dial         channel creation to that answer (TLS handshake included);
//   exit         Terraform's way of ending a plugin (broker stream closed,
//                Shutdown, connection closed) to the process's end.
//
// For the provider alone it also times GetProviderSchema, which Terraform
// asks next, and the peak after it (the floor has no provider service).
//
//   startup_bench [rounds] [provider-binary] [floor-binary]
//
// rounds defaults to 20. Without the floor it says the floor "is not built"
// and exits 77: run `bash bench/setup.sh <build dir>` first.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <grpcpp/grpcpp.h>

#include "bench/bench_util.h"
#include "bench/plugin_env.h"
#include "platform/base/encoding.h"
#include "platform/base/strings.h"
#include "platform/tfplugin/handshake.h"
#include "platform/tfplugin/health.grpc.pb.h"
#include "platform/tfplugin/plugin.grpc.pb.h"
#include "platform/tfplugin/tfplugin6.grpc.pb.h"
#include "platform/tfplugin/tls.h"

extern "C" char** environ;

namespace tp = platform::tfplugin;

namespace {

constexpr int kSkipped = 77;

struct Sample {
  double startup_ms = 0;
  double peak_mib = 0;         // after the health check
  double schema_peak_mib = 0;  // after GetProviderSchema (the provider only)
  double connect_ms = 0;       // dial, TLS handshake and the health check
  double schema_ms = 0;        // the GetProviderSchema call (the provider only)
  double exit_ms = 0;          // Shutdown call to the process's end
};

// Waits for `pid` to end, at most `limit`; false (and the process killed)
// when it outlived it.
bool WaitExit(pid_t pid, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    pid_t r = waitpid(pid, nullptr, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) return true;
    usleep(100);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return false;
}

double Ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// VmHWM of `pid` in MiB, or -1.
double PeakMiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return -1;
}

// The environment Terraform gives a provider: its own, less any plugin
// settings of the caller, plus the plugin client's variables.
// One start of `binary`; false (with a message) when it did not come up.
bool RunOnce(const std::string& binary, const tp::Certificate& client, bool schema, Sample* out) {
  std::vector<std::string> env = bench::PluginEnv(client.cert_pem);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string arg0 = binary;
  char* argv[] = {arg0.data(), nullptr};

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  auto start = std::chrono::steady_clock::now();
  int rc = posix_spawn(&pid, binary.c_str(), &fa, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    std::fprintf(stderr, "%s: cannot start: %s\n", binary.c_str(), strerror(rc));
    return false;
  }
  std::string text = bench::ReadLine(fds[0]);
  out->startup_ms = Ms(std::chrono::steady_clock::now() - start);

  bool ok = false;
  bool stopping = false;
  std::chrono::steady_clock::time_point shutdown_at;
  std::string line = text.substr(0, text.find('\n'));
  std::vector<std::string> f = platform::Split(line, "|");
  std::optional<std::string> der;
  if (f.size() == 6 && f[2] == "unix") der = platform::Base64Decode(f[5]);
  if (!der) {
    std::fprintf(stderr, "%s: unexpected handshake line %s\n", binary.c_str(), line.c_str());
  } else {
    // The connection lives in this block: leaving it closes it.
    grpc::SslCredentialsOptions ssl;
    ssl.pem_root_certs = tp::CertificateDerToPem(*der);
    ssl.pem_private_key = client.key_pem;
    ssl.pem_cert_chain = client.cert_pem;
    grpc::ChannelArguments args;
    args.SetSslTargetNameOverride("localhost");
    auto dial = std::chrono::steady_clock::now();
    auto ch = grpc::CreateCustomChannel("unix:" + f[3], grpc::SslCredentials(ssl), args);
    auto deadline = std::chrono::system_clock::now() + std::chrono::seconds(10);
    grpc::ClientContext ctx;
    ctx.set_deadline(deadline);
    grpc::health::v1::HealthCheckRequest req;
    req.set_service("plugin");
    grpc::health::v1::HealthCheckResponse resp;
    grpc::Status st = grpc::health::v1::Health::NewStub(ch)->Check(&ctx, req, &resp);
    ok = st.ok() && resp.status() == grpc::health::v1::HealthCheckResponse::SERVING;
    out->connect_ms = Ms(std::chrono::steady_clock::now() - dial);
    if (!ok) std::fprintf(stderr, "%s: health check: %s\n", binary.c_str(), st.error_message().c_str());
    out->peak_mib = PeakMiB(pid);
    if (ok && schema) {
      grpc::ClientContext sctx;
      sctx.set_deadline(deadline);
      tfplugin6::GetProviderSchema::Response sresp;
      auto call = std::chrono::steady_clock::now();
      grpc::Status ss = tfplugin6::Provider::NewStub(ch)->GetProviderSchema(&sctx, {}, &sresp);
      out->schema_ms = Ms(std::chrono::steady_clock::now() - call);
      ok = ss.ok();
      if (!ok) std::fprintf(stderr, "%s: GetProviderSchema: %s\n", binary.c_str(), ss.error_message().c_str());
      out->schema_peak_mib = PeakMiB(pid);
    }
    if (ok) {
      // Terraform holds the broker and stdio streams open while it uses a
      // provider. To end it, it closes its side of the broker stream, calls
      // Shutdown, closes the connection and waits for the process to exit.
      grpc::ClientContext bctx, ioctx, shctx;
      auto broker = plugin::GRPCBroker::NewStub(ch)->StartStream(&bctx);
      auto stdio = plugin::GRPCStdio::NewStub(ch)->StreamStdio(&ioctx, plugin::Empty());
      shctx.set_deadline(deadline);
      plugin::Empty none;
      stopping = true;
      shutdown_at = std::chrono::steady_clock::now();
      broker->WritesDone();
      // The answer may be lost to the process ending: only the exit counts.
      grpc::Status sd = plugin::GRPCController::NewStub(ch)->Shutdown(&shctx, plugin::Empty(), &none);
      (void)sd;
      bctx.TryCancel();
      ioctx.TryCancel();
      (void)broker->Finish();
      (void)stdio->Finish();
    }
  }
  if (stopping) {
    if (!WaitExit(pid, std::chrono::seconds(5))) {
      std::fprintf(stderr, "%s: still running 5 s after Shutdown\n", binary.c_str());
      ok = false;
    }
    out->exit_ms = Ms(std::chrono::steady_clock::now() - shutdown_at);
    pid = -1;
  }
  if (pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  close(fds[0]);
  // Neither removes its socket when killed.
  if (f.size() == 6 && f[2] == "unix") {
    unlink(f[3].c_str());
    // The provider's socket sits in a directory of its own.
    std::string dir = f[3].substr(0, f[3].rfind('/'));
    const char* tmp = std::getenv("TMPDIR");
    if (dir != "/tmp" && !(tmp && dir == tmp)) rmdir(dir.c_str());
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
  std::string provider = argc > 2 ? argv[2] : VORLA_BIN_TERRAFORM_PROVIDER_VORLAD;
  std::string floor = argc > 3 ? argv[3] : VORLA_GOPLUGIN_FLOOR;
  if (rounds < 1) rounds = 1;
  if (access(floor.c_str(), X_OK) != 0) {
    std::printf("the go-plugin floor %s is not built: run bash bench/setup.sh <build dir>\n", floor.c_str());
    return kSkipped;
  }
  tp::CertificateOptions opts;
  opts.client_auth = true;
  auto client = tp::MakeCertificate(opts);
  if (!client) {
    std::fprintf(stderr, "client certificate: %s\n", client.error().Message().c_str());
    return 1;
  }

  std::vector<Sample> ours, floors;
  for (int r = 0; r < rounds; ++r) {
    // Alternate which goes first, so neither always runs on a warmer cache.
    for (int k = 0; k < 2; ++k) {
      bool mine = (k == 0) == (r % 2 == 0);
      Sample s;
      if (!RunOnce(mine ? provider : floor, *client, mine, &s)) return 1;
      (mine ? ours : floors).push_back(s);
    }
  }
  auto median = [](const std::vector<Sample>& v, double Sample::*field) {
    std::vector<double> x;
    for (const Sample& s : v) x.push_back(s.*field);
    return bench::Median(x);
  };

  std::printf("start-up and peak memory, mutual TLS on, medians of %d interleaved starts each\n", rounds);
  std::printf("  provider: %s\n  floor:    %s (go-plugin)\n", provider.c_str(), floor.c_str());
  std::printf("  %-46s %10s %10s %8s\n", "", "provider", "floor", "ratio");
  auto row = [&](const char* what, double Sample::*field, const char* unit) {
    double o = median(ours, field), f = median(floors, field);
    std::printf("  %-46s %6.1f %-3s %6.1f %-3s %7.2fx\n", what, o, unit, f, unit, o / f);
    return o / f;
  };
  double startup = row("spawn to handshake line", &Sample::startup_ms, "ms");
  double peak = row("peak resident (VmHWM) after the health check", &Sample::peak_mib, "MiB");
  row("dial, TLS handshake, health check", &Sample::connect_ms, "ms");
  row("Shutdown call to process exit", &Sample::exit_ms, "ms");
  std::printf("  provider only (the floor has no provider service):\n");
  std::printf("  %-46s %6.1f ms\n", "GetProviderSchema call", median(ours, &Sample::schema_ms));
  std::printf("  %-46s %6.1f MiB %17.2fx the floor's peak\n", "peak resident after GetProviderSchema",
              median(ours, &Sample::schema_peak_mib),
              median(ours, &Sample::schema_peak_mib) / median(floors, &Sample::peak_mib));
  std::printf("start-up ratio: %.2f\npeak memory ratio: %.2f\n", startup, peak);
  return 0;
}

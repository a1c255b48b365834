#include "platform/tfplugin/serve.h"

#include <pthread.h>
#include <signal.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include <grpcpp/grpcpp.h>
#include <grpcpp/security/auth_metadata_processor.h>

#include "platform/base/format.h"
#include "platform/base/sync.h"
#include "platform/tfplugin/grpc_provider.h"
#include "platform/tfplugin/handshake.h"
#include "platform/tfplugin/health.grpc.pb.h"
#include "platform/tfplugin/plugin.grpc.pb.h"
#include "platform/tfplugin/tls.h"

namespace platform::tfplugin {

const char kNotAPluginNotice[] =
    "This binary is a plugin. These are not meant to be executed directly.\n"
    "Please execute the program that consumes these plugins, which will\n"
    "load any plugins automatically";

namespace {

constexpr int kMaxMessageBytes = 256 << 20;
// After shut-down begins: how long running calls may take to answer, and
// when the process ends regardless.
constexpr auto kCallGrace = std::chrono::milliseconds(500);
constexpr auto kForcedExitAfter = std::chrono::milliseconds(1500);

class HealthService final : public grpc::health::v1::Health::Service {
 public:
  explicit HealthService(Signal stopping) : stopping_(std::move(stopping)) {}

  grpc::Status Check(grpc::ServerContext*, const grpc::health::v1::HealthCheckRequest* req,
                     grpc::health::v1::HealthCheckResponse* resp) override {
    if (!Known(req->service())) return grpc::Status(grpc::StatusCode::NOT_FOUND, "unknown service");
    resp->set_status(grpc::health::v1::HealthCheckResponse::SERVING);
    return grpc::Status::OK;
  }

  grpc::Status Watch(grpc::ServerContext* ctx, const grpc::health::v1::HealthCheckRequest* req,
                     grpc::ServerWriter<grpc::health::v1::HealthCheckResponse>* writer) override {
    grpc::health::v1::HealthCheckResponse resp;
    resp.set_status(Known(req->service()) ? grpc::health::v1::HealthCheckResponse::SERVING
                                          : grpc::health::v1::HealthCheckResponse::SERVICE_UNKNOWN);
    if (!writer->Write(resp)) return grpc::Status::OK;
    // The status never changes while we serve; hold the stream until the
    // client goes or we stop.
    while (!ctx->IsCancelled() && !stopping_.WaitFor(std::chrono::milliseconds(200))) {
    }
    return grpc::Status::OK;
  }

 private:
  static bool Known(const std::string& s) { return s.empty() || s == "plugin"; }
  Signal stopping_;
};

class ControllerService final : public plugin::GRPCController::Service {
 public:
  ControllerService(Signal shutdown, bool debug) : shutdown_(std::move(shutdown)), debug_(debug) {}
  grpc::Status Shutdown(grpc::ServerContext*, const plugin::Empty*, plugin::Empty*) override {
    // A debug-mode server outlives the Terraform runs that attach to it.
    if (!debug_) shutdown_.Fire();
    return grpc::Status::OK;
  }

 private:
  Signal shutdown_;
  bool debug_;
};

class StdioService final : public plugin::GRPCStdio::Service {
 public:
  // Our stdout and stderr stay the process's own; nothing is forwarded.
  grpc::Status StreamStdio(grpc::ServerContext*, const plugin::Empty*,
                           grpc::ServerWriter<plugin::StdioData>*) override {
    return grpc::Status::OK;
  }
};

class BrokerService final : public plugin::GRPCBroker::Service {
 public:
  grpc::Status StartStream(grpc::ServerContext* ctx,
                           grpc::ServerReaderWriter<plugin::ConnInfo, plugin::ConnInfo>* stream) override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      open_.insert(ctx);
    }
    plugin::ConnInfo info;
    while (stream->Read(&info)) {
    }
    std::lock_guard<std::mutex> lock(mu_);
    open_.erase(ctx);
    return grpc::Status::OK;
  }

  // Ends the streams still open, so that shut-down need not wait for them.
  void CancelAll() {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto* ctx : open_) ctx->TryCancel();
  }

 private:
  std::mutex mu_;
  std::set<grpc::ServerContext*> open_;
};

// Accepts a call only when the peer presented exactly the certificate
// Terraform gave us. The TLS layer already checked the chain against it; this
// also shuts out other certificates that the same key may have signed.
//
// gRPC runs this for every call but shows the same PEM text for every call
// of a connection: the text once found to hold Terraform's certificate is
// kept, and later calls compare texts instead of parsing the certificate.
class PinnedClientCertificate final : public grpc::AuthMetadataProcessor {
 public:
  explicit PinnedClientCertificate(std::string der) : der_(std::move(der)) {}
  bool IsBlocking() const override { return false; }
  grpc::Status Process(const InputMetadata&, grpc::AuthContext* ctx, OutputMetadata*, OutputMetadata*) override {
    for (const auto& pem : ctx->FindPropertyValues("x509_pem_cert")) {
      if (Accepted(std::string_view(pem.data(), pem.size()))) return grpc::Status::OK;
    }
    return grpc::Status(grpc::StatusCode::UNAUTHENTICATED, "client certificate not accepted");
  }

 private:
  bool Accepted(std::string_view pem) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (!accepted_pem_.empty() && pem == accepted_pem_) return true;
    }
    // Refused texts are not kept: nobody else gets to grow the cache.
    auto der = CertificatePemToDer(pem);
    if (!der || *der != der_) return false;
    std::lock_guard<std::mutex> lock(mu_);
    accepted_pem_ = std::string(pem);
    return true;
  }

  const std::string der_;
  std::mutex mu_;
  std::string accepted_pem_;  // guarded by mu_
};

// Counts the calls gRPC is serving, each from before its handler runs until
// its answer has gone out (gRPC calls PostSynchronousRequest once the call's
// final status is sent), so that shut-down knows when nothing is left to
// finish. gRPC keeps one such object per process.
class CallTracker final : public grpc::Server::GlobalCallbacks {
 public:
  static CallTracker* Get() {
    static CallTracker* tracker = [] {
      auto* t = new CallTracker;
      grpc::Server::SetGlobalCallbacks(t);  // gRPC owns it from here on
      return t;
    }();
    return tracker;
  }

  void PreSynchronousRequest(grpc::ServerContext*) override {
    std::lock_guard<std::mutex> lock(mu_);
    ++running_;
  }
  void PostSynchronousRequest(grpc::ServerContext*) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (--running_ == 0) idle_.notify_all();
  }

  // True once no call is running, false when `until` passes first.
  bool WaitIdle(std::chrono::steady_clock::time_point until) {
    std::unique_lock<std::mutex> lock(mu_);
    return idle_.wait_until(lock, until, [this] { return running_ == 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable idle_;
  int running_ = 0;  // guarded by mu_
};

// ---- the socket directory goes on every way out but SIGKILL ----
// The paths live in fixed buffers so that a signal handler may use them.
char g_socket_path[sizeof(sockaddr_un{}.sun_path) + 1];
char g_socket_dir[sizeof(sockaddr_un{}.sun_path) + 1];
std::atomic<bool> g_socket_armed{false};

// Async-signal-safe: unlink and rmdir only.
void RemoveArmedSocket() {
  if (!g_socket_armed.exchange(false)) return;
  ::unlink(g_socket_path);
  ::rmdir(g_socket_dir);
}

// Signals that end the process without our say (faults, abort, and the
// signals whose default is to terminate that we do not wait for).
constexpr int kEndingSignals[] = {SIGSEGV, SIGBUS,  SIGILL,  SIGFPE,    SIGABRT, SIGQUIT, SIGSYS,
                                  SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGXCPU, SIGXFSZ};
struct sigaction g_previous_action[NSIG];

void OnEndingSignal(int sig, siginfo_t* info, void*) {
  RemoveArmedSocket();
  sigaction(sig, &g_previous_action[sig], nullptr);
  // A fault happens again when the handler returns, now meeting the previous
  // handler (a sanitizer's, or the default); a sent signal is sent again.
  if (info == nullptr || info->si_code <= 0) raise(sig);
}

void ArmSocketRemoval(const SocketPath& sock) {
  if (sock.path.size() >= sizeof g_socket_path || sock.dir.size() >= sizeof g_socket_dir) return;
  std::memcpy(g_socket_path, sock.path.c_str(), sock.path.size() + 1);
  std::memcpy(g_socket_dir, sock.dir.c_str(), sock.dir.size() + 1);
  static std::once_flag once;
  std::call_once(once, [] {
    std::atexit(RemoveArmedSocket);
    for (int sig : kEndingSignals) {
      struct sigaction sa {};
      sa.sa_sigaction = OnEndingSignal;
      sa.sa_flags = SA_SIGINFO;
      sigemptyset(&sa.sa_mask);
      sigaction(sig, &sa, &g_previous_action[sig]);
    }
  });
  g_socket_armed = true;
}

// Terraform may go away without a word (killed, crashed): we are handed to
// another parent then, and end as if shut down.
void WatchParent(Signal shutdown) {
  pid_t parent = getppid();
  std::thread([parent, shutdown] {
    while (!shutdown.WaitFor(std::chrono::milliseconds(200))) {
      if (getppid() != parent) {
        shutdown.Fire();
        return;
      }
    }
  }).detach();
}

// Waits for the signals that end serving on a thread of its own, so that no
// other thread is interrupted by them.
void WatchSignals(sigset_t set, Signal shutdown) {
  std::thread([set, shutdown] {
    int sig = 0;
    while (sigwait(&set, &sig) == 0) {
      shutdown.Fire();
    }
  }).detach();
}

void WriteStdout(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// The end of a shut-down with every answer out: the socket directory goes,
// buffered output is written, and the process ends at once. Tearing gRPC
// down first (its server shut-down, its threads joined one by one) would
// only make Terraform wait; the kernel releases what is left.
[[noreturn]] void ExitServed(const SocketPath& sock) {
  g_socket_armed = false;
  RemoveSocketPath(sock);
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace

Error Serve(const ProviderFactory& factory, const ServeOpts& opts) {
  if (!opts.debug && !HasMagicCookie()) {
    std::fprintf(stderr, "%s\n", kNotAPluginNotice);
    std::exit(1);
  }
  if (!opts.debug) {
    ASSIGN_OR_RETURN(int version, NegotiateProtocol(std::getenv("PLUGIN_PROTOCOL_VERSIONS")));
    (void)version;
  }

  // Ctrl-C in Terraform reaches us too; Terraform answers it with StopProvider.
  // In debug mode it is how the user ends the server.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  if (opts.debug) {
    sigaddset(&set, SIGINT);
  } else {
    signal(SIGINT, SIG_IGN);
  }
  // A log line to a closed stderr must not end the process.
  signal(SIGPIPE, SIG_IGN);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  Signal shutdown;
  WatchSignals(set, shutdown);
  if (!opts.debug) WatchParent(shutdown);

  std::unique_ptr<ProviderServer> provider = factory();
  if (!provider) return New("the provider factory made no provider");

  std::shared_ptr<grpc::ServerCredentials> creds;
  std::string server_der;
  const char* client_cert = std::getenv("PLUGIN_CLIENT_CERT");
  if (!opts.debug && client_cert && *client_cert) {
    auto client_der = CertificatePemToDer(client_cert);
    if (!client_der) return Errorf("read PLUGIN_CLIENT_CERT: %w", client_der.error());
    ASSIGN_OR_RETURN(Certificate server_cert, MakeCertificate());
    grpc::SslServerCredentialsOptions ssl(GRPC_SSL_REQUEST_AND_REQUIRE_CLIENT_CERTIFICATE_AND_VERIFY);
    ssl.pem_root_certs = client_cert;
    ssl.pem_key_cert_pairs.push_back({server_cert.key_pem, server_cert.cert_pem});
    creds = grpc::SslServerCredentials(ssl);
    creds->SetAuthMetadataProcessor(std::make_shared<PinnedClientCertificate>(*client_der));
    server_der = server_cert.der;
  } else {
    creds = grpc::InsecureServerCredentials();
  }

  ASSIGN_OR_RETURN(SocketPath sock, MakeSocketPath());
  ArmSocketRemoval(sock);

  std::shared_ptr<LogSink> sink = LogSink::FromEnvironment();
  GrpcProvider provider_service(std::move(provider), sink, opts.log_module, opts.address);
  HealthService health(shutdown);
  ControllerService controller(shutdown, opts.debug);
  StdioService stdio;
  BrokerService broker;

  CallTracker* calls = CallTracker::Get();
  grpc::ServerBuilder builder;
  builder.AddListeningPort("unix:" + sock.path, creds);
  builder.SetMaxReceiveMessageSize(kMaxMessageBytes);
  builder.SetMaxSendMessageSize(kMaxMessageBytes);
  builder.RegisterService(&provider_service);
  builder.RegisterService(&health);
  builder.RegisterService(&controller);
  builder.RegisterService(&stdio);
  builder.RegisterService(&broker);
  std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
  if (!server) {
    g_socket_armed = false;
    RemoveSocketPath(sock);
    return Errorf("listen on unix socket %s failed", sock.path);
  }

  if (opts.debug) {
    WriteStdout(
        Sprintf("Provider started. To attach Terraform CLI, set the TF_REATTACH_PROVIDERS environment "
                "variable with the following:\n\n\tTF_REATTACH_PROVIDERS='%s'\n\n",
                ReattachValue(opts.address, static_cast<int>(getpid()), sock.path)));
  } else {
    WriteStdout(HandshakeLine(sock.path, server_der) + "\n");
  }
  // While Terraform dials and checks our certificate, the schemas get ready
  // for its first call (here rather than on a thread of their own, which
  // would cost a stack and a malloc arena).
  provider_service.Prepare();

  shutdown.Wait();
  // Terraform kills the process about two seconds after Shutdown. Every
  // running call sees its context end now and may still answer (a create
  // cut short hands back what it made); the process ends as soon as the
  // last answer is out, the answer to Shutdown included. Past the grace
  // gRPC cancels what is left. A call that ignores its context cannot hold
  // the process: past the bound we go without it.
  auto started = std::chrono::steady_clock::now();
  provider_service.Close();
  broker.CancelAll();
  if (calls->WaitIdle(started + kCallGrace)) ExitServed(sock);
  std::thread([&] {
    std::this_thread::sleep_until(started + kForcedExitAfter);
    Context ctx = WithLogger(Context::Background(), sink, opts.log_module);
    LogError(ctx, "calls still running after shut-down; exiting without them");
    RemoveArmedSocket();
    std::_Exit(1);
  }).detach();
  server->Shutdown(std::chrono::system_clock::now());
  server->Wait();
  ExitServed(sock);
}

}  // namespace platform::tfplugin

// The plugin server as a process: the cookie check, the handshake, mutual
// TLS with only Terraform's certificate accepted, the calls over gRPC, stop
// and shut-down, and debug mode. Runs the test provider binary.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <thread>

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <nlohmann/json.hpp>

#include "platform/tfplugin/codec.h"
#include "platform/tfplugin/handshake.h"
#include "platform/tfplugin/health.grpc.pb.h"
#include "platform/tfplugin/plugin.grpc.pb.h"
#include "platform/tfplugin/tfplugin6.grpc.pb.h"
#include "platform/tfplugin/tls.h"

namespace platform::tfplugin {
namespace {

// Runs a provider binary as a child process and judges it from outside, by its exit status, its
// pipes, its socket and its gRPC answers. The handshake line on the child's stdout links the two
// sides: the fixture makes a client certificate, hands it over in the environment, then takes the
// socket path and the server certificate from that line. Later connections use these saved values,
// so a start has to succeed before anything dials, and a new start replaces them all. Most exit
// checks pair a status with a time bound and a look at whether the socket or its directory is
// gone.
extern "C" char** environ;

// A child process with its stdout and stderr on pipes. With `via_parent`, an
// intermediate process starts it and stays as its parent, until KillParent.
class Child {
 public:
  // Forks once for a direct child and twice with via_parent. In the second case the inner pid is
  // known only to the intermediate process, which sends it back over pid_pipe. Failures are
  // EXPECTs because a constructor cannot return early the way ASSERT needs.
  Child(std::vector<std::string> args, std::vector<std::string> env, bool via_parent = false) {
    int out[2], err[2], pid_pipe[2];
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(err), 0);
    EXPECT_EQ(pipe(pid_pipe), 0);
    // Everything the forked side needs is made before the fork.
    std::vector<char*> argv, envp;
    // The pointers lead into args and env, which are by-value parameters and so stay in place
    // until the exec. Building the arrays after the fork would need the heap, whose lock another
    // thread of this process, such as one of gRPC's, could hold at the moment of the fork.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    auto exec = [&] {
      dup2(out[1], 1);
      dup2(err[1], 2);
      close(out[0]);
      close(err[0]);
      close(pid_pipe[0]);
      close(pid_pipe[1]);
      // Comes back only on failure. _exit then skips the exit handlers and the output buffers
      // copied from the test process, and Wait reports 127.
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    };
    pid_t first = fork();
    if (first == 0) {
      // exec does not return, so the second fork below is reached only with via_parent.
      if (!via_parent) exec();
      pid_t grandchild = fork();
      if (grandchild == 0) exec();
      (void)!write(pid_pipe[1], &grandchild, sizeof grandchild);
      // Stays alive only to be the parent. It also keeps its copies of the pipes' write ends, so
      // stdout cannot reach end of file before KillParent ends it.
      for (;;) pause();
    }
    // Our copies of the write ends have to go, or a direct child that dies early would give no end
    // of file and ReadLineWith would sit out its whole timeout.
    close(out[1]);
    close(err[1]);
    close(pid_pipe[1]);
    out_ = out[0];
    err_ = err[0];
    if (via_parent) {
      parent_ = first;
      // Blocks until the intermediate process has written the pid; from here on pid_ is the
      // provider itself in both modes.
      EXPECT_EQ(read(pid_pipe[0], &pid_, sizeof pid_), static_cast<ssize_t>(sizeof pid_));
    } else {
      pid_ = first;
    }
    close(pid_pipe[0]);
  }
  // Signals are sent only while exited_ is false: once a process has been reaped, its pid may
  // belong to some other process.
  ~Child() {
    if (parent_ > 0) {
      // Not our child: nothing to reap, only to end.
      if (!exited_ && pid_ > 0) kill(pid_, SIGKILL);
      KillParent();
    } else if (pid_ > 0 && !exited_) {
      // SIGTERM first, so that the server removes its socket.
      kill(pid_, SIGTERM);
      // After KillParent this branch runs too. Wait then watches /proc, and the waitpid below
      // returns at once with an error, as the process is not our child.
      if (Wait(std::chrono::seconds(3)) < 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
      }
    }
    close(out_);
    close(err_);
  }

  // Ends the intermediate parent (as Terraform dying would).
  void KillParent() {
    // Makes a second call harmless, including the one from the destructor.
    if (parent_ <= 0) return;
    kill(parent_, SIGKILL);
    // Once the intermediate process is reaped, the provider has already been handed to a new
    // parent, so timing can start from here.
    waitpid(parent_, nullptr, 0);
    parent_ = -1;
    // Switches Wait from waitpid to watching /proc.
    orphaned_ = true;
  }

  pid_t pid() const { return pid_; }

  // Reads stdout up to a line containing `needle` (within `timeout`).
  std::string ReadLineWith(std::string_view needle, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    // The deadline covers the whole search, not each read. An empty result means time-out, end of
    // file or a read error alike, and an unfinished last line is not returned.
    auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      size_t nl;
      // Complete lines before the match are dropped for good; what follows the match stays in buf_
      // for the next call.
      while ((nl = buf_.find('\n')) != std::string::npos) {
        std::string line = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        if (line.find(needle) != std::string::npos) return line;
      }
      // Worked out anew after each read, so that a child printing many other lines cannot stretch
      // the timeout.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return {};
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return {};
      char tmp[4096];
      ssize_t n = read(out_, tmp, sizeof tmp);
      if (n <= 0) return {};
      buf_.append(tmp, static_cast<size_t>(n));
    }
  }

  // Waits for the exit status; -1 on time-out. A process whose parent was
  // killed is not ours to reap: its end reads as 0.
  int Wait(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    // With via_parent, KillParent has to come first: until then the process is a grandchild,
    // waitpid fails on it, and this loop runs to its time-out and gives -1.
    auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      if (orphaned_) {
        if (!Running(pid_)) {
          exited_ = true;
          return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      int status = 0;
      pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        exited_ = true;
        // A death by signal is folded into the shell's numbering: SIGABRT, which is 6, reads as
        // 134. An ordinary exit with status 134 would look the same.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }

  // Everything on stderr so far.
  std::string Stderr() {
    char tmp[4096];
    // Without O_NONBLOCK the read would hang on a live child that has nothing more to say; with
    // it, an empty pipe gives -1 and ends the loop.
    fcntl(err_, F_SETFL, O_NONBLOCK);
    ssize_t n;
    while ((n = read(err_, tmp, sizeof tmp)) > 0) err_text_.append(tmp, static_cast<size_t>(n));
    // The text gathers over all calls, so a later search still finds what an earlier call took
    // from the pipe.
    return err_text_;
  }

  // Waits until stderr holds `needle`.
  bool StderrHas(std::string_view needle, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    // Searches from the start of the collected text each time, so a needle printed before this
    // call counts as well.
    auto end = std::chrono::steady_clock::now() + timeout;
    while (Stderr().find(needle) == std::string::npos) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  // A process that is gone or a zombie nobody reaped yet.
  static bool Running(pid_t pid) {
    // Gives true for a live process and false for one that is gone or dead but unreaped. A missing
    // file leaves the text empty, which also reads as not running.
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The state letter stands two places after the bracket that closes the command name. The name
    // may itself hold brackets, hence the search from the end: in "42 (tftest) S 1" the bracket is
    // at 10 and the state at 12.
    size_t paren = text.rfind(')');
    return paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] != 'Z' && text[paren + 2] != 'X';
  }

 private:
  pid_t pid_ = -1;
  // Above zero only while the intermediate process lives; the destructor picks its branch by it.
  pid_t parent_ = -1;
  bool orphaned_ = false;
  std::string err_text_;
  int out_ = -1, err_ = -1;
  // Set by Wait when it sees the end, and the guard against signalling a pid that is no longer
  // ours.
  bool exited_ = false;
  // Bytes read from stdout but not yet handed out as lines.
  std::string buf_;
};

// Copies our own environment without the TF_ and PLUGIN_ variables, so that a TF_LOG or a cookie
// set around the test run cannot change a result. Each test adds back just what it needs.
std::vector<std::string> BaseEnv() {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string_view kv = *e;
    if (kv.rfind("TF_", 0) == 0 || kv.rfind("PLUGIN_", 0) == 0) continue;
    env.emplace_back(kv);
  }
  return env;
}

std::string Cookie() { return std::string(kMagicCookieKey) + "=" + kMagicCookieValue; }

// Gives an empty string when the bytes are no certificate, which Start checks for.
std::string DerToPem(const std::string& der) {
  // d2i_X509 moves the pointer it is given, so it gets one of its own.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  if (!x) return {};
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, x);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  // The memory belongs to the BIO, so the copy has to be made before BIO_free.
  std::string out(data, static_cast<size_t>(n));
  BIO_free(bio);
  X509_free(x);
  return out;
}

// Takes base64 with or without its padding, since the handshake sends it without.
std::string Base64Decode(std::string s) {
  while (s.size() % 4) s += '=';
  std::string out(s.size(), '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(s.data()), static_cast<int>(s.size()));
  if (n < 0) return {};
  // EVP_DecodeBlock counts padding as zero bytes. "QUI" becomes "QUI=", decodes to 3 bytes, and
  // with 1 taken off for the pad leaves "AB".
  size_t pad = std::count(s.end() - 2, s.end(), '=');
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

// Keeps empty fields: "a||b" gives "a", "" and "b". An empty string gives one empty field, so a
// handshake that timed out fails Start's count of six.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t start = 0, pos;
  while ((pos = s.find(sep, start)) != std::string::npos) {
    out.push_back(s.substr(start, pos - start));
    start = pos + 1;
  }
  out.push_back(s.substr(start));
  return out;
}

// True for directories as well, which the socket directory checks rely on.
bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

TEST(ServeTest, WithoutTheCookieItPrintsTheNoticeAndExits1) {
  // An absent cookie and a wrong value have to be refused alike.
  for (std::string cookie : {std::string(), std::string(kMagicCookieKey) + "=wrong"}) {
    auto env = BaseEnv();
    if (!cookie.empty()) env.push_back(cookie);
    Child c({TFTEST_PROVIDER_PATH}, env);
    // Waiting comes first because Stderr takes only what is in the pipe at that moment; after the
    // exit the notice is all there.
    EXPECT_EQ(c.Wait(), 1) << cookie;
    EXPECT_NE(c.Stderr().find("This binary is a plugin. These are not meant to be executed directly."),
              std::string::npos);
  }
}

TEST(ServeTest, WithoutProtocol6ItFails) {
  auto env = BaseEnv();
  // The right cookie gets the process past the first check, so that the failure comes from the
  // version list.
  env.push_back(Cookie());
  env.push_back("PLUGIN_PROTOCOL_VERSIONS=4,5");
  Child c({TFTEST_PROVIDER_PATH}, env);
  EXPECT_EQ(c.Wait(), 1);
  EXPECT_NE(c.Stderr().find("Incompatible API version"), std::string::npos);
}

// A plugin process started the way Terraform starts it, with AutoMTLS.
class TLSServeTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(false); }

  // Returns void because the ASSERTs need it. They leave only this method, so a test that calls it
  // directly has to look at HasFatalFailure before going on.
  void Start(bool via_parent) {
    // Ends the former process before a new one starts; its socket path and certificate are
    // overwritten below.
    child_.reset();
    CertificateOptions client_opts;
    client_opts.client_auth = true;
    auto cert = MakeCertificate(client_opts);
    ASSERT_TRUE(cert.ok());
    client_ = *cert;
    auto env = BaseEnv();
    env.push_back(Cookie());
    env.push_back("PLUGIN_PROTOCOL_VERSIONS=6,5");
    env.push_back("PLUGIN_CLIENT_CERT=" + client_.cert_pem);
    // Makes the server log to stderr, where tests look for tf_rpc lines to learn that a call has
    // arrived.
    env.push_back("TF_LOG=TRACE");
    child_ = std::make_unique<Child>(std::vector<std::string>{TFTEST_PROVIDER_PATH}, env, via_parent);
    std::string line = child_->ReadLineWith("|grpc|");
    auto f = Split(line, '|');
    ASSERT_EQ(f.size(), 6u) << line;
    EXPECT_EQ(f[0], "1");
    // Of the offered "6,5" the server has to pick 6.
    EXPECT_EQ(f[1], "6");
    EXPECT_EQ(f[2], "unix");
    EXPECT_EQ(f[4], "grpc");
    // The certificate travels as base64 without padding; Base64Decode puts the padding back.
    EXPECT_EQ(f[5].find('='), std::string::npos);
    socket_ = f[3];
    server_pem_ = DerToPem(Base64Decode(f[5]));
    ASSERT_FALSE(server_pem_.empty()) << "certificate field does not decode: " << f[5];
  }

  // A null client still checks the server's certificate but presents none of its own.
  std::shared_ptr<grpc::Channel> Dial(const Certificate* client) {
    grpc::SslCredentialsOptions ssl;
    // The certificate from the handshake is the only root, so a connection succeeds only to the
    // process that printed it.
    ssl.pem_root_certs = server_pem_;
    if (client) {
      ssl.pem_private_key = client->key_pem;
      ssl.pem_cert_chain = client->cert_pem;
    }
    grpc::ChannelArguments args;
    // A socket path offers no host name to compare with the certificate, so the name to check is
    // given here.
    args.SetSslTargetNameOverride("localhost");
    // 256 << 20 is 268435456 bytes, against gRPC's default limit of 4 MiB for a received message.
    args.SetMaxReceiveMessageSize(256 << 20);
    return grpc::CreateCustomChannel("unix:" + socket_, grpc::SslCredentials(ssl), args);
  }

  // Turns an answer other than SERVING into an error, so callers need to look only at ok(). The
  // deadline turns a connection that never comes about into a failure after five seconds.
  static grpc::Status Check(const std::shared_ptr<grpc::Channel>& ch, const std::string& service = "plugin") {
    auto stub = grpc::health::v1::Health::NewStub(ch);
    grpc::ClientContext ctx;
    ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(5));
    grpc::health::v1::HealthCheckRequest req;
    req.set_service(service);
    grpc::health::v1::HealthCheckResponse resp;
    grpc::Status s = stub->Check(&ctx, req, &resp);
    if (s.ok() && resp.status() != grpc::health::v1::HealthCheckResponse::SERVING) {
      return grpc::Status(grpc::StatusCode::UNKNOWN, "not serving");
    }
    return s;
  }

  // A ClientContext serves one call and cannot be copied or moved, hence the pointer. In
  // Ctx().get() the temporary lives to the end of the full expression, which is long enough for a
  // blocking call but not for a stream.
  static std::unique_ptr<grpc::ClientContext> Ctx() {
    auto c = std::make_unique<grpc::ClientContext>();
    c->set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(20));
    return c;
  }

  Certificate client_;
  std::unique_ptr<Child> child_;
  std::string socket_;
  std::string server_pem_;
};

TEST_F(TLSServeTest, AcceptsOnlyTerraformsCertificate) {
  CertificateOptions other_opts;
  other_opts.client_auth = true;
  Certificate stranger = *MakeCertificate(other_opts);
  // Chains to the trusted certificate but is not it.
  CertificateOptions issued_opts;
  issued_opts.client_auth = true;
  // Makes a leaf signed with client_'s key. Checking the chain alone would let it in, so the
  // server has to compare the certificate itself.
  issued_opts.is_ca = false;
  issued_opts.common_name = "issued";
  issued_opts.issuer_cert_pem = client_.cert_pem;
  issued_opts.issuer_key_pem = client_.key_pem;
  auto issued = MakeCertificate(issued_opts);
  ASSERT_TRUE(issued.ok()) << issued.error().Message();

  struct Case {
    const char* name;
    const Certificate* cert;
    bool ok;
  };
  // The order matters: one server process meets all the rows, and the refusals are repeated after
  // it has accepted client_ once.
  const Case cases[] = {
      {"no client certificate", nullptr, false},
      {"a stranger's certificate", &stranger, false},
      {"a certificate the trusted one issued", &*issued, false},
      {"Terraform's certificate", &client_, true},
      // The verdict kept for Terraform's certificate lets nobody else in.
      {"a stranger's certificate, after Terraform's", &stranger, false},
      {"a certificate the trusted one issued, after Terraform's", &*issued, false},
      {"Terraform's certificate again", &client_, true},
  };
  for (const auto& c : cases) {
    grpc::Status s = Check(Dial(c.cert));
    EXPECT_EQ(s.ok(), c.ok) << c.name << ": " << s.error_message();
  }
  EXPECT_EQ(Check(Dial(&client_), "").ok(), true);
  EXPECT_EQ(Check(Dial(&client_), "other").error_code(), grpc::StatusCode::NOT_FOUND);
}

TEST_F(TLSServeTest, ServesProviderCallsInParallelAndStopsAndShutsDown) {
  auto ch = Dial(&client_);
  auto provider = tfplugin6::Provider::NewStub(ch);

  tfplugin6::GetProviderSchema::Response schema;
  ASSERT_TRUE(provider->GetProviderSchema(Ctx().get(), {}, &schema).ok());
  ASSERT_EQ(schema.resource_schemas().count("tftest_file"), 1u);
  const auto& block = schema.resource_schemas().at("tftest_file").block();
  ASSERT_EQ(block.attributes_size(), 4);
  EXPECT_EQ(block.attributes(0).name(), "id");
  // The type is sent as JSON, so the quotes belong to the expected value.
  EXPECT_EQ(block.attributes(0).type(), R"("string")");
  EXPECT_TRUE(block.attributes(0).computed());
  EXPECT_EQ(block.attributes(0).description_kind(), tfplugin6::MARKDOWN);
  EXPECT_FALSE(schema.server_capabilities().plan_destroy());
  EXPECT_TRUE(schema.server_capabilities().get_provider_schema_optional());

  tfplugin6::Metadata::Response meta;
  ASSERT_TRUE(provider->GetMetadata(Ctx().get(), {}, &meta).ok());
  ASSERT_EQ(meta.resources_size(), 1);
  EXPECT_EQ(meta.resources(0).type_name(), "tftest_file");

  Type t = Type::Object({{"id", Type::String()}, {"name", Type::String()}, {"content", Type::String()}});
  // Builds a request in which id is null, as in a configuration that leaves a computed attribute
  // to the provider.
  auto config = [&](const std::string& content) {
    tfplugin6::ValidateResourceConfig::Request req;
    req.set_type_name("tftest_file");
    req.mutable_config()->set_msgpack(*EncodeMsgpack(
        Value::Object(
            {{"id", Value::Null(Type::String())}, {"name", Value::String("f")}, {"content", Value::String(content)}}),
        t));
    return req;
  };

  // Ten validations at once, as Terraform runs them.
  std::vector<std::thread> threads;
  std::atomic<int> errors_seen{0}, clean_seen{0};
  // Odd numbers send "bad" and even ones "fine", so each counter should reach 5. A failed call
  // counts in neither, which leaves a total short and fails the test.
  for (int i = 0; i < 10; ++i) {
    threads.emplace_back([&, i] {
      tfplugin6::ValidateResourceConfig::Response resp;
      auto req = config(i % 2 ? "bad" : "fine");
      if (!provider->ValidateResourceConfig(Ctx().get(), req, &resp).ok()) return;
      if (i % 2 == 0) {
        if (resp.diagnostics_size() == 0) ++clean_seen;
        return;
      }
      if (resp.diagnostics_size() == 1 && resp.diagnostics(0).severity() == tfplugin6::Diagnostic::ERROR &&
          resp.diagnostics(0).summary() == "Invalid content" && resp.diagnostics(0).attribute().steps_size() == 1 &&
          resp.diagnostics(0).attribute().steps(0).attribute_name() == "content") {
        ++errors_seen;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(errors_seen, 5);
  EXPECT_EQ(clean_seen, 5);

  // Unknown types and undecodable values come back as diagnostics.
  {
    auto req = config("x");
    req.set_type_name("tftest_nope");
    tfplugin6::ValidateResourceConfig::Response resp;
    ASSERT_TRUE(provider->ValidateResourceConfig(Ctx().get(), req, &resp).ok());
    ASSERT_EQ(resp.diagnostics_size(), 1);
    EXPECT_EQ(resp.diagnostics(0).summary(), "Resource Type Not Found");
    req.set_type_name("tftest_file");
    // These bytes carry a key z that the resource type lacks. The call itself still succeeds; the
    // error arrives as a diagnostic that names the key.
    req.mutable_config()->set_msgpack("\x81\xa1z\xc0");
    ASSERT_TRUE(provider->ValidateResourceConfig(Ctx().get(), req, &resp).ok());
    ASSERT_EQ(resp.diagnostics_size(), 1);
    EXPECT_NE(resp.diagnostics(0).detail().find("unsupported attribute \"z\""), std::string::npos);
  }

  // StopProvider ends a running call through its context. Stop again until
  // the call ends, in case the first Stop came before the call began.
  tfplugin6::ApplyResourceChange::Response applied;
  std::atomic<bool> apply_done{false};
  std::thread apply([&] {
    tfplugin6::ApplyResourceChange::Request req;
    req.set_type_name("tftest_file");
    // A MessagePack nil: there is no prior state, so this apply is a create.
    req.mutable_prior_state()->set_msgpack("\xc0");
    req.mutable_planned_state()->set_msgpack(
        *EncodeMsgpack(Value::Object({{"id", Value::Unknown(Type::String())},
                                      {"name", Value::String("f")},
                                      {"content", Value::String("wait-for-stop")}}),
                       t));
    provider->ApplyResourceChange(Ctx().get(), req, &applied);
    apply_done = true;
  });
  // At most 100 rounds of 100 ms, so about ten seconds of waiting, while the apply has a 20 second
  // deadline of its own.
  for (int i = 0; i < 100 && !apply_done; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    tfplugin6::StopProvider::Response stopped;
    ASSERT_TRUE(provider->StopProvider(Ctx().get(), {}, &stopped).ok());
    EXPECT_EQ(stopped.error(), "");
  }
  // The thread writes applied, so it may be read only after the join.
  apply.join();
  ASSERT_EQ(applied.diagnostics_size(), 1);
  EXPECT_EQ(applied.diagnostics(0).summary(), "Stopped");
  EXPECT_EQ(applied.diagnostics(0).detail(), "context canceled");
  // Nil again: the stopped create leaves no resource behind.
  EXPECT_EQ(applied.new_state().msgpack(), "\xc0");

  // Ctrl-C in Terraform reaches us as SIGINT: it must not end the process.
  kill(child_->pid(), SIGINT);
  // Gives a wrongly handled signal time to take effect before the health check.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(Check(ch).ok());

  // The broker stream is read until it ends; shut-down ends it too.
  auto broker = plugin::GRPCBroker::NewStub(ch);
  grpc::ClientContext broker_ctx;
  auto stream = broker->StartStream(&broker_ctx);
  plugin::ConnInfo info;
  info.set_service_id(1);
  ASSERT_TRUE(stream->Write(info));
  std::thread broker_reader([&] {
    plugin::ConnInfo in;
    while (stream->Read(&in)) {
    }
  });

  // Shutdown ends the process promptly and cleanly and removes the socket.
  auto controller = plugin::GRPCController::NewStub(ch);
  plugin::Empty empty;
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(controller->Shutdown(Ctx().get(), empty, &empty).ok());
  // Terraform kills the process two seconds after Shutdown.
  EXPECT_EQ(child_->Wait(std::chrono::seconds(5)), 0);
  // Wait allows five seconds, more than the bound, so a slow exit is still seen and fails here by
  // its time.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_FALSE(Exists(socket_));
  // Returns only once the server side has ended the stream, and so tests that as well.
  broker_reader.join();

  // With TF_LOG set, every call logged JSON lines with its fields.
  std::string err = child_->Stderr();
  EXPECT_NE(err.find(R"("@message":"Received request")"), std::string::npos);
  EXPECT_NE(err.find(R"("tf_rpc":"StopProvider")"), std::string::npos);
}

class ShutdownTest : public TLSServeTest {
 protected:
  // Starts nothing here, since each case ends its process and needs a new one, some of them with
  // an intermediate parent.
  void SetUp() override {}
};

// However the process is told to end, or finds its parent gone, a running
// call does not keep it: the call's context ends, a call deaf to it is left
// behind, the process is gone within Terraform's two seconds, and so is its
// socket directory.
TEST_F(ShutdownTest, ARunningCallDoesNotHoldTheExit) {
  enum class How { kSigterm, kShutdownCall, kParentGone };
  struct Case {
    const char* name;
    How how;
    const char* content;
    int status;  // -1: not ours to read
    std::chrono::milliseconds bound;
  };
  using std::chrono::milliseconds;
  // A call that heeds its context allows status 0; one that has to be left behind gives 1. The
  // rows with the parent gone get 500 ms more than their counterparts, because the test sends the
  // server nothing and it has to notice by itself.
  const Case cases[] = {
      {"SIGTERM, call ends with its context", How::kSigterm, "wait-for-stop", 0, milliseconds(1000)},
      {"Shutdown, call ends with its context", How::kShutdownCall, "wait-for-stop", 0, milliseconds(1000)},
      {"parent gone, call ends with its context", How::kParentGone, "wait-for-stop", -1, milliseconds(1500)},
      {"SIGTERM, call deaf to its context", How::kSigterm, "hang", 1, milliseconds(2000)},
      {"Shutdown, call deaf to its context", How::kShutdownCall, "hang", 1, milliseconds(2000)},
      {"parent gone, call deaf to its context", How::kParentGone, "hang", -1, milliseconds(2500)},
  };
  Type t = Type::Object({{"id", Type::String()}, {"name", Type::String()}, {"content", Type::String()}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // KillParent has something to kill only if the process was started through an intermediate
    // one.
    Start(c.how == How::kParentGone);
    if (HasFatalFailure()) return;
    auto ch = Dial(&client_);
    auto provider = tfplugin6::Provider::NewStub(ch);
    std::atomic<bool> answered{false};
    std::thread call([&] {
      tfplugin6::ApplyResourceChange::Request req;
      req.set_type_name("tftest_file");
      req.mutable_prior_state()->set_msgpack("\xc0");
      req.mutable_planned_state()->set_msgpack(*EncodeMsgpack(Value::Object({{"id", Value::Unknown(Type::String())},
                                                                             {"name", Value::String("f")},
                                                                             {"content", Value::String(c.content)}}),
                                                              t));
      tfplugin6::ApplyResourceChange::Response resp;
      grpc::Status st = provider->ApplyResourceChange(Ctx().get(), req, &resp);
      // A call that heeds its context answers before the process goes.
      if (std::string_view(c.content) == "wait-for-stop") {
        EXPECT_TRUE(st.ok()) << st.error_message();
        EXPECT_EQ(resp.new_state().msgpack(), "\xc0");
      }
      answered = true;
    });
    // The log line proves that the call has reached the server; the short sleep after it lets the
    // handler get into its wait. Ending the process sooner could test an idle server instead.
    ASSERT_TRUE(child_->StderrHas(R"("tf_rpc":"ApplyResourceChange")")) << child_->Stderr();
    std::this_thread::sleep_for(milliseconds(50));

    auto start = std::chrono::steady_clock::now();
    switch (c.how) {
      case How::kSigterm: kill(child_->pid(), SIGTERM); break;
      case How::kShutdownCall: {
        auto controller = plugin::GRPCController::NewStub(ch);
        plugin::Empty empty;
        EXPECT_TRUE(controller->Shutdown(Ctx().get(), empty, &empty).ok());
        break;
      }
      case How::kParentGone: child_->KillParent(); break;
    }
    int status = child_->Wait(std::chrono::seconds(10));
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, c.bound) << child_->Stderr();
    // An orphan's status cannot be collected and Wait gives 0 for it, so there is nothing to
    // compare.
    if (c.status >= 0) {
      EXPECT_EQ(status, c.status) << child_->Stderr();
    }
    EXPECT_FALSE(Exists(socket_));
    // Cutting at the last slash gives the directory: "/tmp/x/s" becomes "/tmp/x".
    EXPECT_FALSE(Exists(socket_.substr(0, socket_.rfind('/'))));
    // A deaf call returns with an error when the process and its connection go, with the 20 second
    // deadline as the last resort.
    call.join();
    EXPECT_TRUE(answered);
  }
}

// With no call running, the process ends right after its answer to Shutdown
// (or after SIGTERM), even while Terraform still holds the connection and its
// broker and stdio streams open: no grace for calls applies.
TEST_F(ShutdownTest, WithNoCallRunningItExitsAtOnce) {
  enum class How { kShutdownCall, kSigterm };
  for (How how : {How::kShutdownCall, How::kSigterm}) {
    SCOPED_TRACE(how == How::kShutdownCall ? "Shutdown" : "SIGTERM");
    // The fastest of three, so that a moment of load on the machine does not
    // count; the grace for calls alone is 500 ms.
    auto fastest = std::chrono::steady_clock::duration::max();
    for (int round = 0; round < 3; ++round) {
      Start(false);
      if (HasFatalFailure()) return;
      auto ch = Dial(&client_);
      // Brings the connection up before the clock starts, so that the TLS handshake is not part of
      // the measured time.
      ASSERT_TRUE(Check(ch).ok());
      // Declared before the streams and so destroyed after them, as a stream uses its context for
      // as long as it lives.
      grpc::ClientContext bctx, ioctx;
      auto broker = plugin::GRPCBroker::NewStub(ch)->StartStream(&bctx);
      auto stdio = plugin::GRPCStdio::NewStub(ch)->StreamStdio(&ioctx, plugin::Empty());
      auto start = std::chrono::steady_clock::now();
      if (how == How::kShutdownCall) {
        plugin::Empty empty;
        grpc::Status st = plugin::GRPCController::NewStub(ch)->Shutdown(Ctx().get(), empty, &empty);
        EXPECT_TRUE(st.ok()) << st.error_message();
      } else {
        kill(child_->pid(), SIGTERM);
      }
      EXPECT_EQ(child_->Wait(std::chrono::seconds(5)), 0) << child_->Stderr();
      fastest = std::min(fastest, std::chrono::steady_clock::now() - start);
      EXPECT_FALSE(Exists(socket_.substr(0, socket_.rfind('/'))));
      // The streams and the channel outlive the process.
      bctx.TryCancel();
      ioctx.TryCancel();
      (void)broker->Finish();
      (void)stdio->Finish();
    }
    // 300 ms lies below the 500 ms grace, so a server that sat out the grace fails in each round.
    EXPECT_LT(fastest, std::chrono::milliseconds(300));
  }
}

// Signals that end the process take the socket directory with them; SIGHUP
// (the terminal gone) shuts down like SIGTERM.
TEST_F(ShutdownTest, EndingSignalsRemoveTheSocketDirectory) {
  // SIGHUP has to end in an orderly exit with 0, where an unhandled one would give 129. The others
  // keep their signal's number in Wait's scheme, such as 134 for SIGABRT and 131 for SIGQUIT.
  const std::pair<int, int> cases[] = {{SIGHUP, 0},
                                       {SIGABRT, 128 + SIGABRT},
                                       {SIGQUIT, 128 + SIGQUIT},
                                       {SIGUSR1, 128 + SIGUSR1}};
  for (auto [sig, want] : cases) {
    SCOPED_TRACE(strsignal(sig));
    Start(false);
    if (HasFatalFailure()) return;
    // Without this, a socket that never existed would let the removal check below pass.
    ASSERT_TRUE(Exists(socket_));
    kill(child_->pid(), sig);
    EXPECT_EQ(child_->Wait(std::chrono::seconds(5)), want);
    EXPECT_FALSE(Exists(socket_.substr(0, socket_.rfind('/'))));
  }
}

TEST(DebugServeTest, PrintsReattachValueAndServesUntilInterrupted) {
  // No cookie is passed: with -debug the binary has to run when started by hand.
  Child c({TFTEST_PROVIDER_PATH, "-debug"}, BaseEnv());
  std::string line = c.ReadLineWith("TF_REATTACH_PROVIDERS=");
  size_t q = line.find('\'');
  ASSERT_NE(q, std::string::npos) << line;
  // The JSON stands between the first and the last single quote. In X='{}' these are at 2 and 5,
  // which leaves 5 - 2 - 1 = 2 characters. The false turns off exceptions, so bad text gives a
  // discarded value for the next line to catch.
  auto j = nlohmann::json::parse(line.substr(q + 1, line.rfind('\'') - q - 1), nullptr, false);
  ASSERT_FALSE(j.is_discarded()) << line;
  const auto& entry = j["registry.terraform.io/vorla/tftest"];
  EXPECT_EQ(entry["Protocol"], "grpc");
  EXPECT_EQ(entry["ProtocolVersion"], 6);
  EXPECT_EQ(entry["Test"], true);
  EXPECT_EQ(entry["Pid"], c.pid());
  EXPECT_EQ(entry["Addr"]["Network"], "unix");
  std::string sock = entry["Addr"]["String"];

  // Debug mode is dialled without TLS, as no client certificate was handed over.
  auto ch = grpc::CreateChannel("unix:" + sock, grpc::InsecureChannelCredentials());
  auto health = grpc::health::v1::Health::NewStub(ch);
  auto check = [&] {
    grpc::ClientContext ctx;
    ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(5));
    grpc::health::v1::HealthCheckRequest req;
    req.set_service("plugin");
    grpc::health::v1::HealthCheckResponse resp;
    return health->Check(&ctx, req, &resp).ok();
  };
  EXPECT_TRUE(check());
  // A Terraform run that attached and ends does not end the server.
  auto controller = plugin::GRPCController::NewStub(ch);
  grpc::ClientContext sctx;
  plugin::Empty empty;
  EXPECT_TRUE(controller->Shutdown(&sctx, empty, &empty).ok());
  // Leaves time for a shut-down begun by mistake to show in the second check.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(check());

  // Here SIGINT does end the server, unlike in the run under a handshake, where it has to be
  // ignored.
  kill(c.pid(), SIGINT);
  EXPECT_EQ(c.Wait(std::chrono::seconds(3)), 0);
  EXPECT_FALSE(Exists(sock));
}

}  // namespace
}  // namespace platform::tfplugin

/*
 * Opens TCP and TLS connections and gives them blocking reads and writes on top of non-blocking
 * sockets. Both dial functions go through Connect, which looks up the host and tries its addresses
 * in turn. A read or write calls the system or OpenSSL first and, if that would block, waits in
 * Socket::WaitReady and tries again. That wait polls the socket together with an eventfd, which
 * Close and deadline changes write to, so another thread can end or retime it. Cancelling a
 * context during a connect or handshake closes the socket and ends the wait in the same way.
 */
#include "platform/net/conn.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/base/format.h"

namespace platform::net {

// The first call builds the value, once even if threads race, and later calls return the same
// object. The three functions below work alike.
const Error& ErrEOF() {
  static const Error* e = new Error(New("EOF"));  // never destroyed: late tasks still use it
  return *e;
}
const Error& ErrUnexpectedEOF() {
  static const Error* e = new Error(New("unexpected EOF"));  // never destroyed: late tasks still use it
  return *e;
}
const Error& ErrClosed() {
  static const Error* e = new Error(
      New("use of closed network connection"));  // never destroyed: late tasks still use it
  return *e;
}
const Error& ErrTimeout() {
  static const Error* e = new Error(New("i/o timeout"));  // never destroyed: late tasks still use it
  return *e;
}

namespace {

std::string AddrText(const sockaddr_storage& ss) {
  char buf[INET6_ADDRSTRLEN] = {0};
  if (ss.ss_family == AF_INET) {
    auto* a = reinterpret_cast<const sockaddr_in*>(&ss);
    inet_ntop(AF_INET, &a->sin_addr, buf, sizeof buf);
    return std::string(buf) + ":" + std::to_string(ntohs(a->sin_port));
  }
  if (ss.ss_family == AF_INET6) {
    auto* a = reinterpret_cast<const sockaddr_in6*>(&ss);
    inet_ntop(AF_INET6, &a->sin6_addr, buf, sizeof buf);
    return "[" + std::string(buf) + "]:" + std::to_string(ntohs(a->sin6_port));
  }
  return "unknown";
}

// The system's text for an errno value, in the lower case of the rest of our
// error texts ("connection refused").
std::string ErrnoText(int e) {
  std::string s = std::strerror(e);
  // Lowers one leading capital but leaves a text that starts with two, such as an acronym:
  // "Connection refused" becomes "connection refused".
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z' && (s.size() < 2 || !(s[1] >= 'A' && s[1] <= 'Z'))) {
    s[0] = static_cast<char>(s[0] - 'A' + 'a');
  }
  return s;
}

int64_t ToNanos(Deadline t) {
  return t == Deadline{} ? 0 : std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// The socket under both connection kinds. Waiting for readiness watches a
// wake descriptor per direction, so Close and deadline changes reach a
// blocked call at once.
class Socket {
 public:
  // Takes over fd, which the destructor closes. It must be non-blocking, or a call would block in
  // recv or send instead of in WaitReady, where deadlines apply.
  explicit Socket(int fd) : fd_(fd) {
    wake_[0] = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    wake_[1] = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  }
  // Descriptors are closed here and not in Close, so a thread still inside poll or recv cannot
  // meet a number the system has already given to another file. The shared_ptr holders decide when
  // that is.
  ~Socket() {
    ::close(fd_);
    ::close(wake_[0]);
    ::close(wake_[1]);
  }
  int fd() const { return fd_; }
  bool closed() const { return closed_.load(); }

  Error Close() {
    // exchange lets one caller through; a second Close gets ErrClosed. The flag is set before the
    // wakes, so a woken waiter sees it.
    if (closed_.exchange(true)) return ErrClosed();
    ::shutdown(fd_, SHUT_RDWR);
    Wake(0);
    Wake(1);
    return nullptr;
  }

  void SetDeadline(int side, Deadline t) {
    // Stored before the wake, so the waiter reads the new value when it starts over.
    deadline_[side].store(ToNanos(t));
    Wake(side);
  }

  // Waits until the socket is ready for `events`; side 0 reads, 1 writes.
  Error WaitReady(short events, int side) {
    for (;;) {
      if (closed_) return ErrClosed();
      int timeout = -1;
      if (int64_t d = deadline_[side].load(); d != 0) {
        int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
        if (now >= d) return ErrTimeout();
        // Rounds up to whole milliseconds: 1 ns left gives (1 + 999999) / 1000000 = 1. Rounding
        // down would give 0 and make the loop spin until the deadline.
        timeout = static_cast<int>((d - now + 999999) / 1000000);
      }
      pollfd fds[2] = {{fd_, events, 0}, {wake_[side], POLLIN, 0}};
      int r = ::poll(fds, 2, timeout);
      if (r < 0 && errno != EINTR) return Errorf("poll: %s", ErrnoText(errno));
      if (r <= 0) continue;
      // The wake is looked at before the socket, so a Close wins even if both are ready.
      if (fds[1].revents) {
        uint64_t v;
        // Reading resets the eventfd counter; left alone, it would make the next poll return at
        // once, again and again.
        [[maybe_unused]] ssize_t n = ::read(wake_[side], &v, sizeof v);
        continue;
      }
      if (fds[0].revents) return nullptr;
    }
  }

  Addr Local() const {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&ss), &len);
    return {"tcp", AddrText(ss)};
  }
  Addr Remote() const {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    getpeername(fd_, reinterpret_cast<sockaddr*>(&ss), &len);
    return {"tcp", AddrText(ss)};
  }

 private:
  void Wake(int side) {
    // The eventfd keeps a counter, so a wake sent before the other thread reaches poll is not
    // lost, and several merge into one.
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_[side], &one, sizeof one);
  }

  int fd_;
  int wake_[2];
  std::atomic<bool> closed_{false};
  std::atomic<int64_t> deadline_[2] = {0, 0};
};

Error OpError(const char* op, const Socket& s, int err) {
  return Errorf("%s tcp %s->%s: %s", op, s.Local().text, s.Remote().text, ErrnoText(err));
}

class TcpConn : public Conn {
 public:
  explicit TcpConn(std::shared_ptr<Socket> s) : s_(std::move(s)) {}
  ~TcpConn() override { s_->Close().IgnoreError(); }  // closed already, or closed now

  Result<size_t> Read(void* p, size_t n) override {
    // A recv of 0 bytes could return 0, which is read below as the end of the stream.
    if (n == 0) return size_t{0};
    for (;;) {
      if (s_->closed()) return ErrClosed();
      ssize_t r = ::recv(s_->fd(), p, n, 0);
      if (r > 0) return static_cast<size_t>(r);
      // Our own Close shuts the socket down, which also makes recv return 0; the flag tells that
      // from the peer's end of stream.
      if (r == 0) return s_->closed() ? ErrClosed() : ErrEOF();
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        RETURN_IF_ERROR(s_->WaitReady(POLLIN, 0));
        continue;
      }
      if (s_->closed()) return ErrClosed();
      return OpError("read", *s_, errno);
    }
  }

  Result<size_t> Write(const void* p, size_t n) override {
    const char* b = static_cast<const char*>(p);
    size_t done = 0;
    // Runs until the n bytes are handed to the kernel, so success means n. An error gives no count
    // of what was sent before it.
    while (done < n) {
      if (s_->closed()) return ErrClosed();
      // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE,
      // which ends the process by default.
      ssize_t r = ::send(s_->fd(), b + done, n - done, MSG_NOSIGNAL);
      if (r >= 0) {
        done += static_cast<size_t>(r);
        continue;
      }
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        RETURN_IF_ERROR(s_->WaitReady(POLLOUT, 1));
        continue;
      }
      if (s_->closed()) return ErrClosed();
      return OpError("write", *s_, errno);
    }
    return n;
  }

  Error Close() override { return s_->Close(); }
  Addr LocalAddr() const override { return s_->Local(); }
  Addr RemoteAddr() const override { return s_->Remote(); }
  Error SetReadDeadline(Deadline t) override {
    s_->SetDeadline(0, t);
    return nullptr;
  }
  Error SetWriteDeadline(Deadline t) override {
    s_->SetDeadline(1, t);
    return nullptr;
  }

 private:
  std::shared_ptr<Socket> s_;
};

std::string SslErrorText() {
  unsigned long e = ERR_get_error();
  if (e == 0) return "unknown error";
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  ERR_clear_error();
  return buf;
}

// OpenSSL allows one call at a time on an SSL object; the socket is
// non-blocking, so the lock is held only for the call itself and never while
// waiting, which lets a read and a write proceed side by side.
class TlsConn : public Conn {
 public:
  TlsConn(std::shared_ptr<Socket> s, SSL_CTX* ctx, SSL* ssl) : s_(std::move(s)), ctx_(ctx), ssl_(ssl) {}
  ~TlsConn() override {
    s_->Close().IgnoreError();  // closed already, or closed now
    SSL_free(ssl_);
    SSL_CTX_free(ctx_);
  }

  Result<size_t> Read(void* p, size_t n) override {
    if (n == 0) return size_t{0};
    for (;;) {
      if (s_->closed()) return ErrClosed();
      size_t got = 0;
      int r, e;
      {
        std::lock_guard<std::mutex> l(mu_);
        // SSL_get_error also looks at this thread's error queue, so stale entries must go first,
        // and it must run under the same lock, before another call changes the SSL object.
        ERR_clear_error();
        r = SSL_read_ex(ssl_, p, n, &got);
        e = r == 1 ? SSL_ERROR_NONE : SSL_get_error(ssl_, r);
      }
      if (r == 1) return got;
      if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
        // TLS may need to write in order to read. The poll event follows what OpenSSL asks for,
        // but the side stays 0, so the read deadline and wake apply.
        RETURN_IF_ERROR(s_->WaitReady(e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, 0));
        continue;
      }
      if (s_->closed()) return ErrClosed();
      if (e == SSL_ERROR_ZERO_RETURN) return ErrEOF();
      if (e == SSL_ERROR_SYSCALL && errno == 0) return ErrUnexpectedEOF();
      return Errorf("tls: read: %s", e == SSL_ERROR_SYSCALL ? ErrnoText(errno) : SslErrorText());
    }
  }

  Result<size_t> Write(const void* p, size_t n) override {
    const char* b = static_cast<const char*>(p);
    size_t done = 0;
    while (done < n) {
      if (s_->closed()) return ErrClosed();
      size_t put = 0;
      int r, e;
      {
        std::lock_guard<std::mutex> l(mu_);
        ERR_clear_error();
        r = SSL_write_ex(ssl_, b + done, n - done, &put);
        e = r == 1 ? SSL_ERROR_NONE : SSL_get_error(ssl_, r);
      }
      if (r == 1) {
        done += put;
        continue;
      }
      if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
        RETURN_IF_ERROR(s_->WaitReady(e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, 1));
        continue;
      }
      if (s_->closed()) return ErrClosed();
      return Errorf("tls: write: %s", e == SSL_ERROR_SYSCALL ? ErrnoText(errno) : SslErrorText());
    }
    return n;
  }

  Error Close() override {
    // close_notify has to go out before Socket::Close shuts the connection down, and a repeated
    // Close skips it.
    if (!s_->closed()) {
      std::lock_guard<std::mutex> l(mu_);
      SSL_shutdown(ssl_);  // best effort close_notify; the socket is non-blocking
    }
    return s_->Close();
  }
  Addr LocalAddr() const override { return s_->Local(); }
  Addr RemoteAddr() const override { return s_->Remote(); }
  Error SetReadDeadline(Deadline t) override {
    s_->SetDeadline(0, t);
    return nullptr;
  }
  Error SetWriteDeadline(Deadline t) override {
    s_->SetDeadline(1, t);
    return nullptr;
  }

 private:
  std::shared_ptr<Socket> s_;
  SSL_CTX* ctx_;
  SSL* ssl_;
  std::mutex mu_;
};

std::string JoinHostPort(const std::string& host, uint16_t port) {
  // Brackets keep the colons of an IPv6 address apart from the port: "::1" and 443 give
  // "[::1]:443".
  return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

// Connects one address; the socket comes back non-blocking.
Result<std::shared_ptr<Socket>> ConnectOne(const Context& ctx, const addrinfo* ai, const std::string& hp) {
  int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
  if (fd < 0) return Errorf("dial tcp %s: socket: %s", hp, ErrnoText(errno));
  auto s = std::make_shared<Socket>(fd);
  // Cancelling the context closes the socket, which wakes WaitReady below with ErrClosed. The
  // callback holds its own reference, so the Socket cannot go away under it.
  auto stop = AfterFunc(ctx, [s] { s->Close().IgnoreError(); });  // the connect reports the context
  Error err;
  if (::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
    // EINPROGRESS is the usual answer of a non-blocking socket: the connect goes on, and the
    // socket turns writable once it has succeeded or failed.
    if (errno != EINPROGRESS) {
      err = Errorf("dial tcp %s: connect: %s", hp, ErrnoText(errno));
    } else if (Error w = s->WaitReady(POLLOUT, 1); w) {
      err = w;
    } else {
      int so = 0;
      socklen_t len = sizeof so;
      // Writable does not mean connected; SO_ERROR holds the outcome.
      getsockopt(fd, SOL_SOCKET, SO_ERROR, &so, &len);
      if (so != 0) err = Errorf("dial tcp %s: connect: %s", hp, ErrnoText(so));
    }
  }
  bool stopped = stop();
  // Judged before err, so the caller sees the context's reason and not the ErrClosed that the
  // callback caused. A socket that the callback has closed must not be returned either, even if
  // the connect succeeded.
  if (!stopped || (ctx && ctx.IsDone())) return Errorf("dial tcp %s: %w", hp, ctx.Err());
  if (err) return err;
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return s;
}

Result<std::shared_ptr<Socket>> Connect(const Context& ctx, const std::string& host, uint16_t port) {
  std::string hp = JoinHostPort(host, port);
  if (ctx && ctx.IsDone()) return Errorf("dial tcp %s: %w", hp, ctx.Err());
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &res);
  if (rc != 0) return Errorf("dial tcp: lookup %s: %s", host, gai_strerror(rc));
  Error last;
  // A successful lookup has at least one entry, so last is set when the loop ends without a
  // socket. The list is freed on both ways out.
  for (addrinfo* ai = res; ai; ai = ai->ai_next) {
    auto s = ConnectOne(ctx, ai, hp);
    if (s) {
      freeaddrinfo(res);
      return s;
    }
    last = s.error();
    if (ctx && ctx.IsDone()) break;
  }
  freeaddrinfo(res);
  return last;
}

bool IsIPLiteral(const std::string& host) {
  in6_addr a6;
  in_addr a4;
  return inet_pton(AF_INET, host.c_str(), &a4) == 1 || inet_pton(AF_INET6, host.c_str(), &a6) == 1;
}

class PrefixConn : public Conn {
 public:
  PrefixConn(std::string prefix, std::unique_ptr<Conn> inner) : prefix_(std::move(prefix)), inner_(std::move(inner)) {}
  Result<size_t> Read(void* p, size_t n) override {
    {
      // Guards the offset and is released before the inner Read, which may block. A read that
      // meets the end of the prefix returns just those bytes: with 3 left and n = 10 it gives 3,
      // and the next call goes to inner_.
      std::lock_guard<std::mutex> l(mu_);
      if (off_ < prefix_.size()) {
        size_t k = std::min(n, prefix_.size() - off_);
        std::memcpy(p, prefix_.data() + off_, k);
        off_ += k;
        return k;
      }
    }
    return inner_->Read(p, n);
  }
  Result<size_t> Write(const void* p, size_t n) override { return inner_->Write(p, n); }
  Error Close() override { return inner_->Close(); }
  Addr LocalAddr() const override { return inner_->LocalAddr(); }
  Addr RemoteAddr() const override { return inner_->RemoteAddr(); }
  Error SetReadDeadline(Deadline t) override { return inner_->SetReadDeadline(t); }
  Error SetWriteDeadline(Deadline t) override { return inner_->SetWriteDeadline(t); }

 private:
  std::mutex mu_;
  std::string prefix_;
  size_t off_ = 0;
  std::unique_ptr<Conn> inner_;
};

}  // namespace

Result<std::unique_ptr<Conn>> DialTCP(const Context& ctx, const std::string& host, uint16_t port) {
  ASSIGN_OR_RETURN(auto s, Connect(ctx, host, port));
  return std::unique_ptr<Conn>(std::make_unique<TcpConn>(std::move(s)));
}

Result<std::unique_ptr<Conn>> DialTLS(const Context& ctx, const std::string& host, uint16_t port,
                                      const TLSConfig& config) {
  ASSIGN_OR_RETURN(auto s, Connect(ctx, host, port));
  SSL_CTX* sctx = SSL_CTX_new(TLS_client_method());
  if (!sctx) return Errorf("tls: %s", SslErrorText());
  SSL_CTX_set_min_proto_version(sctx, TLS1_2_VERSION);
  SSL_CTX_set_verify(sctx, SSL_VERIFY_PEER, nullptr);
  int loaded = config.ca_file.empty() ? SSL_CTX_set_default_verify_paths(sctx)
                                      : SSL_CTX_load_verify_locations(sctx, config.ca_file.c_str(), nullptr);
  if (loaded != 1) {
    std::string why = SslErrorText();
    SSL_CTX_free(sctx);
    return Errorf("tls: loading CA certificates %q: %s", config.ca_file, why);
  }
  SSL* ssl = SSL_new(sctx);
  // Owns both OpenSSL objects from here on, so later returns free them; the failure above had to
  // free the context itself.
  auto conn = std::make_unique<TlsConn>(s, sctx, ssl);
  SSL_set_fd(ssl, s->fd());
  SSL_set_mode(ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  const std::string& name = config.server_name.empty() ? host : config.server_name;
  // An IP address is checked against the certificate's address entries, a name against its DNS
  // names. SNI carries host names, not addresses, so it is set for names alone.
  if (IsIPLiteral(name)) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), name.c_str());
  } else {
    SSL_set_tlsext_host_name(ssl, name.c_str());
    SSL_set1_host(ssl, name.c_str());
  }
  // ALPN entries start with a length byte, here 8 for "http/1.1"; sizeof less 1 leaves out the
  // final zero, which makes 9 bytes.
  static const unsigned char kAlpn[] = "\x08http/1.1";
  SSL_set_alpn_protos(ssl, kAlpn, sizeof kAlpn - 1);

  auto stop = AfterFunc(ctx, [s] { s->Close().IgnoreError(); });  // the handshake reports the context
  Error err;
  for (;;) {
    ERR_clear_error();
    int r = SSL_connect(ssl);
    if (r == 1) break;
    int e = SSL_get_error(ssl, r);
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
      err = s->WaitReady(e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, 0);
      if (err) break;
      continue;
    }
    long vr = SSL_get_verify_result(ssl);
    if (vr != X509_V_OK) {
      err = Errorf("tls: failed to verify certificate: %s", X509_verify_cert_error_string(vr));
    } else if (e == SSL_ERROR_SYSCALL) {
      err = Errorf("tls: handshake: %s", errno ? ErrnoText(errno) : "connection closed by peer");
    } else {
      err = Errorf("tls: handshake: %s", SslErrorText());
    }
    break;
  }
  bool stopped = stop();
  // As in ConnectOne, the context's error goes first. On failure conn frees the SSL objects and
  // closes the socket.
  if (!stopped || (ctx && ctx.IsDone())) return Errorf("tls: handshake with %s: %w", name, ctx.Err());
  if (err) return err;
  return std::unique_ptr<Conn>(std::move(conn));
}

std::unique_ptr<Conn> WithPrefix(std::string prefix, std::unique_ptr<Conn> inner) {
  if (prefix.empty()) return inner;
  return std::make_unique<PrefixConn>(std::move(prefix), std::move(inner));
}

}  // namespace platform::net

/*
 * Opens listening sockets for TCP, Unix and UDP addresses behind the Net, Listener and Conn
 * interfaces. OS::Listen picks the kind by network name; stream sockets then map one accepted
 * descriptor to one connection. UDP has no accept, so a DatagramListener imitates it: its reader
 * thread files each datagram under the sender's address, Accept hands out an address once, and
 * reads take from that address's queue. The listener's mutex and condition variable coordinate
 * this shared state. Start has to follow construction, and closing the listener ends the waits of
 * its connections.
 */
#include "tolvan/net.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "platform/base/format.h"
#include "platform/base/hostport.h"
#include "platform/base/strconv.h"

namespace tolvan {

using platform::Error;
using platform::Errorf;
using platform::Result;

namespace {

Error Errno(const char* op) { return Errorf("%s: %s", op, std::strerror(errno)); }

// Also makes the map key that tells UDP senders apart, so host and port must both be in it. A Unix
// peer without a bound path gives an empty string, since callers zero the storage first.
std::string AddrText(const sockaddr_storage& ss) {
  char host[INET6_ADDRSTRLEN] = {0};
  int port = 0;
  if (ss.ss_family == AF_INET) {
    auto* a = reinterpret_cast<const sockaddr_in*>(&ss);
    inet_ntop(AF_INET, &a->sin_addr, host, sizeof host);
    port = ntohs(a->sin_port);
  } else if (ss.ss_family == AF_INET6) {
    auto* a = reinterpret_cast<const sockaddr_in6*>(&ss);
    inet_ntop(AF_INET6, &a->sin6_addr, host, sizeof host);
    port = ntohs(a->sin6_port);
  } else if (ss.ss_family == AF_UNIX) {
    return reinterpret_cast<const sockaddr_un*>(&ss)->sun_path;
  }
  return platform::JoinHostPort(host, std::to_string(port));
}

std::string LocalOf(int fd) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return "";
  return AddrText(ss);
}

class StreamConn final : public Conn {
 public:
  StreamConn(int fd, std::string remote) : fd_(fd), remote_(std::move(remote)) {}
  ~StreamConn() override { Close().IgnoreError(); }
  Result<size_t> Read(char* buf, size_t n) override {
    while (true) {
      ssize_t got = ::recv(fd_, buf, n, 0);
      if (got >= 0) return static_cast<size_t>(got);
      if (errno != EINTR) return Errno("read");
    }
  }
  Error Write(std::string_view data) override {
    while (!data.empty()) {
      // send may take just part of the data: if 6 of 10 bytes go out, the loop continues with the
      // last 4. MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a
      // SIGPIPE that would by default end the process.
      ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR) continue;
        return Errno("write");
      }
      data.remove_prefix(static_cast<size_t>(n));
    }
    return nullptr;
  }
  Error Close() override {
    // -1 marks a closed descriptor, so the destructor after an explicit Close does not close a
    // number the system may have reused.
    if (fd_ < 0) return nullptr;
    ::close(fd_);
    fd_ = -1;
    return nullptr;
  }
  std::string LocalAddr() const override { return LocalOf(fd_); }
  std::string RemoteAddr() const override { return remote_; }

 private:
  int fd_;
  std::string remote_;
};

class StreamListener final : public Listener {
 public:
  explicit StreamListener(int fd) : fd_(fd), addr_(LocalOf(fd)) {}
  ~StreamListener() override { Close().IgnoreError(); }
  Result<std::unique_ptr<Conn>> Accept() override {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    int c;
    do {
      c = ::accept(fd_, reinterpret_cast<sockaddr*>(&ss), &len);
    } while (c < 0 && errno == EINTR);
    if (c < 0) return Errno("accept");
    return std::unique_ptr<Conn>(std::make_unique<StreamConn>(c, AddrText(ss)));
  }
  // shutdown comes before close because on Linux it wakes a thread blocked in accept, which close
  // alone does not do.
  Error Close() override {
    if (fd_ < 0) return nullptr;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    fd_ = -1;
    return nullptr;
  }
  std::string Addr() const override { return addr_; }

 private:
  int fd_;
  std::string addr_;
};

// Resolves host:port for binding; an empty host means every address.
Result<addrinfo*> Resolve(const std::string& host, const std::string& port, int family, int socktype) {
  addrinfo hints{};
  hints.ai_family = family;
  hints.ai_socktype = socktype;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* res = nullptr;
  // getaddrinfo takes a null host, with AI_PASSIVE, as the wildcard address. On success the caller
  // owns the list and must call freeaddrinfo.
  int rc = getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &res);
  if (rc != 0) return Errorf("lookup %s: %s", host, gai_strerror(rc));
  return res;
}

// Tries the addresses in order and keeps the first that works; if all fail, the last failure is
// reported. The list stays the caller's to free.
Result<int> BindFirst(addrinfo* res, bool listen_stream) {
  Error last = platform::New("no address to bind");
  for (addrinfo* ai = res; ai != nullptr; ai = ai->ai_next) {
    int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      last = Errno("socket");
      continue;
    }
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, ai->ai_addr, ai->ai_addrlen) != 0 || (listen_stream && ::listen(fd, 128) != 0)) {
      last = Errno(listen_stream ? "listen" : "bind");
      ::close(fd);
      continue;
    }
    return fd;
  }
  return last;
}

Result<std::unique_ptr<Listener>> ListenStream(std::string_view network, std::string_view address) {
  if (network == "unix" || network == "unixpacket") {
    int fd = ::socket(AF_UNIX, (network == "unix" ? SOCK_STREAM : SOCK_SEQPACKET) | SOCK_CLOEXEC, 0);
    if (fd < 0) return Errno("socket");
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    // The path needs room for its closing zero byte: with the 108-byte sun_path of Linux, 107
    // characters is the longest that passes. The zeroed sa supplies that byte.
    if (address.size() >= sizeof sa.sun_path) {
      ::close(fd);
      return Errorf("listen %s %s: path too long", network, address);
    }
    std::memcpy(sa.sun_path, address.data(), address.size());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, 128) != 0) {
      Error err = Errno("listen");
      ::close(fd);
      return err;
    }
    return std::unique_ptr<Listener>(std::make_unique<StreamListener>(fd));
  }
  std::string host, port;
  RETURN_IF_ERROR(platform::SplitHostPort(address, &host, &port));
  int family = network == "tcp4" ? AF_INET : network == "tcp6" ? AF_INET6 : AF_UNSPEC;
  ASSIGN_OR_RETURN(addrinfo * res, Resolve(host, port, family, SOCK_STREAM));
  Result<int> fd = BindFirst(res, true);
  freeaddrinfo(res);
  if (!fd) return Errorf("listen %s %s: %w", network, address, fd.error());
  return std::unique_ptr<Listener>(std::make_unique<StreamListener>(*fd));
}

// One socket; each remote address becomes one connection. A reader thread
// sorts datagrams into the queues of their connections.
class DatagramListener final : public Listener, public std::enable_shared_from_this<DatagramListener> {
 public:
  struct Peer {
    sockaddr_storage addr{};
    socklen_t len = 0;
    std::deque<std::string> packets;
  };

  explicit DatagramListener(int fd) : fd_(fd), addr_(LocalOf(fd)) {}
  ~DatagramListener() override { Close().IgnoreError(); }

  // Needs an object already owned by a shared_ptr, or shared_from_this throws, so this can't be
  // done in the constructor. The thread holds a weak pointer, so it doesn't keep the listener
  // alive between datagrams.
  void Start() {
    std::weak_ptr<DatagramListener> weak = shared_from_this();
    int fd = fd_;
    reader_ = std::thread([weak, fd] {
      char buf[65536];
      while (true) {
        sockaddr_storage ss{};
        socklen_t len = sizeof ss;
        ssize_t n = ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&ss), &len);
        // This temporary owner may turn out to be the last one, and then the destructor runs on
        // the reader thread. self is declared before lock, so the mutex is released first.
        auto self = weak.lock();
        if (!self) return;
        std::lock_guard<std::mutex> lock(self->mu_);
        if (n < 0) {
          if (errno == EINTR) continue;
          self->closed_ = true;
          self->cv_.notify_all();
          return;
        }
        // Also drops the empty datagram that Close sends to end recvfrom.
        if (self->closed_) return;
        std::string key = AddrText(ss);
        // A new sender is queued for Accept once: three datagrams from one address give one
        // pending entry and three packets.
        auto [it, fresh] = self->peers_.try_emplace(key);
        if (fresh) {
          it->second = std::make_shared<Peer>();
          it->second->addr = ss;
          it->second->len = len;
          self->pending_.push_back(key);
        }
        it->second->packets.emplace_back(buf, static_cast<size_t>(n));
        // Accept and ReadFrom wait on the same condition variable for different things, so
        // notify_one might wake the wrong one.
        self->cv_.notify_all();
      }
    });
  }

  Result<std::unique_ptr<Conn>> Accept() override;

  Error Close() override {
    {
      // This lock ends before the join below, because the reader needs the mutex to see closed_
      // and return.
      std::lock_guard<std::mutex> lock(mu_);
      if (fd_ < 0) return nullptr;
      closed_ = true;
      ::shutdown(fd_, SHUT_RDWR);
      cv_.notify_all();
    }
    if (reader_.joinable()) {
      // True when the reader dropped the last reference; a thread can't join itself.
      if (reader_.get_id() == std::this_thread::get_id()) {
        reader_.detach();
      } else {
        // recvfrom on a UDP socket does not end on shutdown everywhere: wake it.
        sockaddr_storage self{};
        socklen_t len = sizeof self;
        if (getsockname(fd_, reinterpret_cast<sockaddr*>(&self), &len) == 0) {
          int s = ::socket(self.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
          if (s >= 0) {
            if (self.ss_family == AF_INET) {
              auto* a = reinterpret_cast<sockaddr_in*>(&self);
              // The wildcard address is for binding, so the wake-up goes to loopback on the same
              // port.
              if (a->sin_addr.s_addr == htonl(INADDR_ANY)) a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            } else if (self.ss_family == AF_INET6) {
              auto* a = reinterpret_cast<sockaddr_in6*>(&self);
              if (IN6_IS_ADDR_UNSPECIFIED(&a->sin6_addr)) a->sin6_addr = in6addr_loopback;
            }
            ::sendto(s, "", 0, 0, reinterpret_cast<sockaddr*>(&self), len);
            ::close(s);
          }
        }
        // Joining before the close keeps the reader from receiving on a descriptor number that has
        // been reused.
        reader_.join();
      }
    }
    std::lock_guard<std::mutex> lock(mu_);
    ::close(fd_);
    fd_ = -1;
    return nullptr;
  }

  std::string Addr() const override { return addr_; }

  Result<size_t> ReadFrom(const std::string& key, char* buf, size_t n) {
    std::unique_lock<std::mutex> lock(mu_);
    auto it = peers_.find(key);
    // Packets queued before closing are still delivered: the error comes when the queue is empty
    // as well.
    cv_.wait(lock, [&] { return closed_ || !it->second->packets.empty(); });
    if (it->second->packets.empty()) return platform::New("use of closed network connection");
    std::string p = std::move(it->second->packets.front());
    it->second->packets.pop_front();
    // One packet per call; what does not fit is lost. With n = 1000 a 1500-byte packet yields 1000
    // bytes and the other 500 are gone.
    size_t got = std::min(n, p.size());
    std::memcpy(buf, p.data(), got);
    return got;
  }

  Error WriteTo(const std::string& key, std::string_view data) {
    std::shared_ptr<Peer> peer;
    int fd;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (closed_) return platform::New("use of closed network connection");
      peer = peers_[key];
      fd = fd_;
    }
    if (::sendto(fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&peer->addr), peer->len) < 0) {
      return Errno("write");
    }
    return nullptr;
  }

 private:
  int fd_;
  std::string addr_;
  std::thread reader_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool closed_ = false;
  std::map<std::string, std::shared_ptr<Peer>> peers_;
  std::deque<std::string> pending_;
};

class DatagramConn final : public Conn {
 public:
  DatagramConn(std::shared_ptr<DatagramListener> l, std::string key) : l_(std::move(l)), key_(std::move(key)) {}
  Result<size_t> Read(char* buf, size_t n) override { return l_->ReadFrom(key_, buf, n); }
  Error Write(std::string_view data) override { return l_->WriteTo(key_, data); }
  // The socket is shared by all peers, so closing one connection leaves it open.
  Error Close() override { return nullptr; }
  std::string LocalAddr() const override { return l_->Addr(); }
  std::string RemoteAddr() const override { return key_; }

 private:
  std::shared_ptr<DatagramListener> l_;
  std::string key_;
};

// Hands out senders in order of first arrival, including those still pending at close. The first
// packet is already in its queue by then.
Result<std::unique_ptr<Conn>> DatagramListener::Accept() {
  std::unique_lock<std::mutex> lock(mu_);
  cv_.wait(lock, [&] { return closed_ || !pending_.empty(); });
  if (pending_.empty()) return platform::New("use of closed network connection");
  std::string key = std::move(pending_.front());
  pending_.pop_front();
  return std::unique_ptr<Conn>(std::make_unique<DatagramConn>(shared_from_this(), key));
}

// The handle a caller owns: closing or dropping it closes the listener,
// while accepted connections may keep the socket's state alive.
class DatagramHandle final : public Listener {
 public:
  explicit DatagramHandle(std::shared_ptr<DatagramListener> l) : l_(std::move(l)) {}
  // Connections share ownership of the listener, so releasing l_ alone might not destroy it; this
  // Close stops the reader and wakes blocked reads.
  ~DatagramHandle() override { l_->Close().IgnoreError(); }
  Result<std::unique_ptr<Conn>> Accept() override { return l_->Accept(); }
  Error Close() override { return l_->Close(); }
  std::string Addr() const override { return l_->Addr(); }

 private:
  std::shared_ptr<DatagramListener> l_;
};

Result<std::unique_ptr<Listener>> ListenUDP(std::string_view address) {
  std::string host, port;
  if (Error err = platform::SplitHostPort(address, &host, &port)) return Errorf("split %q: %w", address, err);
  int64_t port_num = 0;
  // The port must be a number here, whereas ListenStream passes the text on and so also takes
  // service names such as "http".
  if (Error err = platform::ParseInt64(port, &port_num)) {
    return Errorf("parse port %v from %q as int: %w", port, address, err);
  }
  // An IP address binds that address; a host name binds that host's
  // addresses (its first one); the empty host binds every address.
  ASSIGN_OR_RETURN(addrinfo * res, Resolve(host, std::to_string(port_num), AF_UNSPEC, SOCK_DGRAM));
  Result<int> fd = BindFirst(res, false);
  freeaddrinfo(res);
  if (!fd) return Errorf("listen udp %s: %w", address, fd.error());
  auto l = std::make_shared<DatagramListener>(*fd);
  l->Start();
  return std::unique_ptr<Listener>(std::make_unique<DatagramHandle>(std::move(l)));
}

class OS final : public Net {
 public:
  Result<std::unique_ptr<Listener>> Listen(std::string_view network, std::string_view address) override {
    if (network == "tcp" || network == "tcp4" || network == "tcp6" || network == "unix" || network == "unixpacket") {
      return ListenStream(network, address);
    }
    // Just the plain name is matched: "udp4" falls through to the error.
    if (network == "udp") return ListenUDP(address);
    return Errorf("unknown listen network %q", network);
  }
};

}  // namespace

std::shared_ptr<Net> OSNet() {
  // Built on the first call, with thread-safe initialization, and shared by later callers.
  static const std::shared_ptr<Net> os = std::make_shared<OS>();
  return os;
}

}  // namespace tolvan

/*
 * Runs the client side of a yamux session: many byte streams, each a net::Conn, over one
 * connection. ReadLoop takes frames in on its own thread and updates the stream state; Open, Read
 * and Write wait on one condition variable for that state to change and send through WriteFrame.
 * mu guards the stream and shutdown state, and writeMu keeps frames whole. WriteFrame locks
 * writeMu and then mu, so it must not be called with mu held. Exit ends the session, and
 * Session::Close then joins the threads.
 */
#include "platform/yamux/yamux.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace platform::yamux {
namespace {

enum : uint8_t { kData = 0, kWindowUpdate = 1, kPing = 2, kGoAway = 3 };
enum : uint16_t { kSYN = 1, kACK = 2, kFIN = 4, kRST = 8 };
constexpr uint32_t kInitialWindow = 256 * 1024;
constexpr size_t kHeaderSize = 12;

// A type of its own, so that IsProtocolError can tell a peer's broken framing from a failed
// connection.
class ProtocolError : public ErrorValue {
 public:
  explicit ProtocolError(std::string what) : what_(std::move(what)) {}
  std::string Message() const override { return "yamux protocol error: " + what_; }

 private:
  std::string what_;
};

Error Sentinel(const char* text) { return New(text); }

// Header fields are big-endian: 262144 is 0x00040000 and is written as 00 04 00 00.
void Put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}
uint32_t Get32(const uint8_t* p) {
  // Each byte is widened before the shift; shifting a promoted int left by 24 could run into its
  // sign bit.
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

}  // namespace

const Error& ErrSessionShutdown() {
  // A function-local static is built once, on the first call and thread-safely, so each caller
  // gets the same Error to compare with. The functions below do likewise.
  static const Error e = Sentinel("session shutdown");
  return e;
}
const Error& ErrRemoteGoAway() {
  static const Error e = Sentinel("remote end is not accepting connections");
  return e;
}
const Error& ErrStreamReset() {
  static const Error e = Sentinel("stream reset");
  return e;
}
const Error& ErrStreamClosed() {
  static const Error e = Sentinel("stream closed");
  return e;
}
const Error& ErrKeepAliveTimeout() {
  static const Error e = Sentinel("keepalive timeout");
  return e;
}
const Error& ErrConnectionWriteTimeout() {
  static const Error e = Sentinel("connection write timeout");
  return e;
}
const Error& ErrStreamOpenTimeout() {
  static const Error e = Sentinel("stream open timeout");
  return e;
}
bool IsProtocolError(const Error& err) { return As<ProtocolError>(err) != nullptr; }

Config DefaultConfig() { return Config{}; }

Error VerifyConfig(const Config& c) {
  if (c.AcceptBacklog <= 0) return New("backlog must be positive");
  if (c.EnableKeepAlive && c.KeepAliveInterval <= std::chrono::nanoseconds(0)) {
    return New("keep-alive interval must be positive");
  }
  // Each stream starts with kInitialWindow of receive credit, so a smaller maximum would make the
  // subtraction in Stream::Read wrap below zero.
  if (c.MaxStreamWindowSize < kInitialWindow) return New("MaxStreamWindowSize must be larger than 262144");
  return nullptr;
}

// Shared by the session's map and the Stream handed to the caller. The Stream keeps it alive after
// the map entry is gone, so bytes already buffered can still be read. Session::Impl::mu guards the
// fields that change.
struct StreamState {
  uint32_t id = 0;
  bool acked = false;
  bool localFin = false;
  bool remoteFin = false;
  bool reset = false;
  Error resetErr;  // why the stream was reset locally; ErrStreamReset() for the peer's reset
  std::string buf;
  // Bytes of buf before this position have been read already.
  size_t bufPos = 0;
  // How many more bytes the peer may send: each data frame lowers it, and Read raises it again.
  uint32_t recvWindow = kInitialWindow;
  // How many bytes may still be sent before the peer grants more. Write waits while it is 0.
  uint32_t sendWindow = kInitialWindow;
  net::Deadline readDeadline{};
  net::Deadline writeDeadline{};
  Timer closeTimer;
};

struct Session::Impl : std::enable_shared_from_this<Session::Impl> {
  std::shared_ptr<net::Conn> conn;
  Config cfg;
  mutable std::mutex mu;
  std::condition_variable cv;
  std::map<uint32_t, std::shared_ptr<StreamState>> streams;
  uint32_t nextID = 1;
  // Streams opened but not yet acknowledged; Open waits while this has reached AcceptBacklog.
  int unacked = 0;
  bool shutdown = false;
  // Stays null after a plain close; ShutdownError then supplies ErrSessionShutdown.
  Error shutdownErr;
  bool remoteGoAway = false;
  Signal closed;
  std::map<uint32_t, Signal> pings;
  uint32_t nextPing = 0;
  std::mutex writeMu;
  std::thread reader, keepalive;
  std::once_flag joined;

  Error WriteFrame(uint8_t type, uint16_t flags, uint32_t id, uint32_t length, const void* body = nullptr,
                   size_t n = 0) {
    // Header layout: version 0, type, two bytes of flags, four of stream id, four of length. The
    // length field holds the body size for data, the credit for a window update, the ping's
    // number, or the go-away code.
    uint8_t h[kHeaderSize] = {0, type, static_cast<uint8_t>(flags >> 8), static_cast<uint8_t>(flags)};
    Put32(h + 4, id);
    Put32(h + 8, length);
    // Held through the write, so that frames from several threads cannot mix on the connection.
    std::lock_guard<std::mutex> l(writeMu);
    {
      std::lock_guard<std::mutex> g(mu);
      // Checked after writeMu is taken, because the session may have ended while this thread
      // waited for its turn.
      if (shutdown) return ErrSessionShutdown();
    }
    Error err = conn->SetWriteDeadline(
        std::chrono::system_clock::now() +
        std::chrono::duration_cast<std::chrono::system_clock::duration>(cfg.ConnectionWriteTimeout));
    if (!err) {
      // Header and body go out in a single Write call.
      std::string frame(reinterpret_cast<const char*>(h), kHeaderSize);
      if (n) frame.append(static_cast<const char*>(body), n);
      auto w = conn->Write(frame.data(), frame.size());
      if (!w) err = w.error();
    }
    if (err) {
      Error cause = platform::Is(err, net::ErrTimeout()) ? ErrConnectionWriteTimeout() : err;
      // Closing from a writer must not wait for the tasks (one of them may be the writer).
      std::thread([self = shared_from_this(), cause] { self->Exit(cause).IgnoreError(); }).detach();
      return cause;
    }
    return nullptr;
  }

  // Ends the session for `err` (none for a plain close); returns the close
  // error of the connection on the first call.
  Error Exit(const Error& err) {
    {
      std::lock_guard<std::mutex> l(mu);
      // Only the first caller sets the reason and closes the connection; later calls change
      // nothing.
      if (shutdown) return nullptr;
      shutdown = true;
      shutdownErr = err;
      for (auto& [id, s] : streams) s->closeTimer.Stop();
      // Wakes each waiting Open, Read and Write so that they see the shutdown.
      cv.notify_all();
    }
    closed.Fire();
    // Closing the connection is what gets ReadLoop out of a blocking Read, so Join has to come
    // after Exit.
    return conn->Close();
  }

  void Join() {
    // Several callers may close the session, but a thread can be joined only once. Must not run on
    // the reader or keepalive thread, which would wait for itself.
    std::call_once(joined, [&] {
      if (reader.joinable()) reader.join();
      if (keepalive.joinable()) keepalive.join();
    });
  }

  Error ReadFull(uint8_t* p, size_t n) {
    size_t got = 0;
    // One Read may return fewer bytes than asked for, so this goes on until all n have arrived.
    // With n of 0, as for an empty data frame, the connection is not touched.
    while (got < n) {
      auto r = conn->Read(p + got, n - got);
      if (!r) return r.error();
      got += *r;
    }
    return nullptr;
  }

  void Reset(uint32_t id, const Error& why) {
    {
      std::lock_guard<std::mutex> l(mu);
      auto it = streams.find(id);
      if (it != streams.end()) {
        it->second->reset = true;
        it->second->resetErr = why;
        // Erased before the frame is sent, so data that still arrives for this id is dropped by
        // StreamFrame.
        streams.erase(it);
        cv.notify_all();
      }
    }
    WriteFrame(kWindowUpdate, kRST, id, 0).IgnoreError();  // a failed write ends the session anyway
  }

  void ReadLoop() {
    std::string body;
    for (;;) {
      uint8_t h[kHeaderSize];
      if (Error err = ReadFull(h, kHeaderSize)) {
        Exit(err).IgnoreError();
        return;
      }
      // A wrong version means the rest of the header can't be relied on, so the session ends
      // rather than looking for the next frame.
      if (h[0] != 0) {
        GoAwayAndExit(1, MakeError<ProtocolError>("invalid protocol version"));
        return;
      }
      uint8_t type = h[1];
      uint16_t flags = static_cast<uint16_t>((h[2] << 8) | h[3]);
      uint32_t id = Get32(h + 4);
      uint32_t length = Get32(h + 8);
      switch (type) {
        case kData:
        case kWindowUpdate: {
          if (type == kData) {
            // Checked before the resize, since the length comes from the peer and could ask for
            // almost 4 GiB.
            if (length > cfg.MaxStreamWindowSize) {
              GoAwayAndExit(1, MakeError<ProtocolError>("receive window exceeded"));
              return;
            }
            body.resize(length);
            // The body is read even if its stream is gone or refused; otherwise its bytes would be
            // taken for the next header.
            if (Error err = ReadFull(reinterpret_cast<uint8_t*>(body.data()), length)) {
              Exit(err).IgnoreError();
              return;
            }
          }
          if (flags & kSYN) {
            // The peer opens a stream: this side accepts none.
            WriteFrame(kWindowUpdate, kRST, id, 0).IgnoreError();
            break;
          }
          if (Error err = StreamFrame(type, flags, id, length, body)) {
            GoAwayAndExit(1, err);
            return;
          }
          break;
        }
        case kPing:
          if (flags & kSYN) {
            // The reply repeats the number from the length field, by which the sender matches it
            // to its ping.
            WriteFrame(kPing, kACK, 0, length).IgnoreError();
          } else if (flags & kACK) {
            std::lock_guard<std::mutex> l(mu);
            auto it = pings.find(length);
            // A reply that matches no waiting ping is ignored.
            if (it != pings.end()) {
              it->second.Fire();
              pings.erase(it);
            }
          }
          break;
        case kGoAway: {
          std::lock_guard<std::mutex> l(mu);
          // Only new streams are refused from here on, by Open; existing ones carry on.
          remoteGoAway = true;
          cv.notify_all();
          break;
        }
        default: GoAwayAndExit(1, MakeError<ProtocolError>("invalid message type")); return;
      }
    }
  }

  void GoAwayAndExit(uint32_t code, const Error& err) {
    // The go-away must be sent first, because WriteFrame refuses to send once Exit has set
    // shutdown.
    WriteFrame(kGoAway, 0, 0, code).IgnoreError();
    Exit(err).IgnoreError();
  }

  Error StreamFrame(uint8_t type, uint16_t flags, uint32_t id, uint32_t length, const std::string& body) {
    std::lock_guard<std::mutex> l(mu);
    auto it = streams.find(id);
    if (it == streams.end()) return nullptr;  // a stream already gone; its data is dropped
    auto& s = it->second;
    if (flags & kACK) {
      // Counted down only on the first ACK, so a repeated one does not free a second place in the
      // backlog.
      if (!s->acked) unacked--;
      s->acked = true;
    }
    if (type == kData && length) {
      // The peer may not send more than it was granted. With 1000 bytes of credit left, a frame of
      // 1001 ends the session.
      if (length > s->recvWindow) return MakeError<ProtocolError>("receive window exceeded");
      s->recvWindow -= length;
      s->buf.append(body);
    } else if (type == kWindowUpdate) {
      s->sendWindow += length;
    }
    if (flags & kFIN) {
      s->remoteFin = true;
      if (s->localFin) {
        s->closeTimer.Stop();
        streams.erase(it);
      }
    }
    if (flags & kRST) {
      if (!s->acked) unacked--;
      s->reset = true;
      s->resetErr = ErrStreamReset();
      s->closeTimer.Stop();
      streams.erase(id);
    }
    cv.notify_all();
    return nullptr;
  }

  void KeepAliveLoop() {
    for (;;) {
      // Serves as the pause between pings and ends at once when the session closes.
      if (closed.WaitFor(cfg.KeepAliveInterval)) return;
      Signal pong;
      uint32_t id;
      {
        std::lock_guard<std::mutex> l(mu);
        id = nextPing++;
        // Registered before the ping is sent, so that even a very quick reply finds its entry.
        pings[id] = pong;
      }
      // A failed write ends the session by itself, so nothing is left to do here.
      if (WriteFrame(kPing, kSYN, 0, id)) return;
      // Index 0 is the pong. Any other result is a close or a timeout, and only the timeout is
      // reported as an error.
      if (WaitAny({pong, closed}, std::chrono::steady_clock::now() + cfg.ConnectionWriteTimeout) != 0) {
        if (closed.Fired()) return;
        Exit(ErrKeepAliveTimeout()).IgnoreError();
        return;
      }
    }
  }

  Error ShutdownError() const { return shutdownErr ? shutdownErr : ErrSessionShutdown(); }
};

namespace {

class Stream : public net::Conn {
 public:
  Stream(std::shared_ptr<Session::Impl> sess, std::shared_ptr<StreamState> st)
      : sess_(std::move(sess)), st_(std::move(st)) {}
  ~Stream() override { Close().IgnoreError(); }

  Result<size_t> Read(void* p, size_t n) override {
    auto& sess = *sess_;
    uint32_t delta = 0;
    size_t got = 0;
    {
      std::unique_lock<std::mutex> l(sess.mu);
      for (;;) {
        // Buffered bytes come before any other outcome, so data that arrived ahead of a reset, a
        // FIN or a shutdown is still delivered, even past the deadline.
        if (st_->bufPos < st_->buf.size()) break;
        if (st_->reset) return st_->resetErr;
        if (st_->remoteFin) return net::ErrEOF();
        if (sess.shutdown) return sess.ShutdownError();
        // A default Deadline means none. After a timed wait the loop checks the state again, so
        // data arriving just in time wins over the timeout.
        if (st_->readDeadline != net::Deadline{}) {
          if (std::chrono::system_clock::now() >= st_->readDeadline) return net::ErrTimeout();
          sess.cv.wait_until(l, st_->readDeadline);
        } else {
          sess.cv.wait(l);
        }
      }
      got = std::min(n, st_->buf.size() - st_->bufPos);
      std::memcpy(p, st_->buf.data() + st_->bufPos, got);
      st_->bufPos += got;
      if (st_->bufPos == st_->buf.size()) {
        st_->buf.clear();
        st_->bufPos = 0;
      }
      uint32_t max = sess.cfg.MaxStreamWindowSize;
      uint32_t buffered = static_cast<uint32_t>(st_->buf.size() - st_->bufPos);
      // Unread bytes plus recvWindow never exceed max, so this cannot go below zero. With max
      // 262144, nothing unread and recvWindow at 131072, d is 131072.
      uint32_t d = (max - buffered) - st_->recvWindow;
      // Credit is returned in steps of at least half the maximum, which saves sending a small
      // update after each Read. With max 262144, a d of 100000 waits and 131072 is sent.
      if (d >= max / 2 && !st_->reset && !sess.shutdown) {
        st_->recvWindow += d;
        delta = d;
      }
    }
    // Sent after the block has released mu, which WriteFrame locks itself.
    if (delta) sess.WriteFrame(kWindowUpdate, 0, st_->id, delta).IgnoreError();  // failure ends the session
    return got;
  }

  Result<size_t> Write(const void* p, size_t n) override {
    auto& sess = *sess_;
    const char* data = static_cast<const char*>(p);
    size_t off = 0;
    while (off < n) {
      uint32_t chunk;
      {
        std::unique_lock<std::mutex> l(sess.mu);
        for (;;) {
          if (st_->reset) return st_->resetErr;
          if (st_->localFin) return ErrStreamClosed();
          if (sess.shutdown) return sess.ShutdownError();
          if (st_->sendWindow > 0) break;
          if (st_->writeDeadline != net::Deadline{}) {
            if (std::chrono::system_clock::now() >= st_->writeDeadline) return net::ErrTimeout();
            sess.cv.wait_until(l, st_->writeDeadline);
          } else {
            sess.cv.wait(l);
          }
        }
        // At most 64 KiB per frame, so that one large write lets other streams in between. With a
        // full window of 262144, 100000 bytes go out as 65536 and 34464.
        chunk = static_cast<uint32_t>(std::min<size_t>({n - off, st_->sendWindow, size_t{64 * 1024}}));
        // Taken while mu is still held, so that two writers can't spend the same credit.
        st_->sendWindow -= chunk;
      }
      RETURN_IF_ERROR(sess.WriteFrame(kData, 0, st_->id, chunk, data + off, chunk));
      off += chunk;
    }
    return n;
  }

  Error Close() override {
    auto& sess = *sess_;
    {
      std::lock_guard<std::mutex> l(sess.mu);
      // Makes a second Close harmless, including the one from the destructor.
      if (st_->localFin || st_->reset || sess.shutdown) return nullptr;
      st_->localFin = true;
      sess.cv.notify_all();
      if (st_->remoteFin) {
        // Both sides are done, so the entry goes now. Otherwise it stays for the peer's remaining
        // data until its FIN arrives or the timer resets the stream.
        sess.streams.erase(st_->id);
      } else {
        // A weak pointer, because the timer lives in a stream that the session owns; a shared one
        // would form a cycle and keep the session alive.
        std::weak_ptr<Session::Impl> weak = sess_;
        uint32_t id = st_->id;
        st_->closeTimer = Timer::AfterFunc(sess.cfg.StreamCloseTimeout, [weak, id] {
          // The peer never closed its side: reset the stream, off the timer thread.
          if (auto s = weak.lock()) std::thread([s, id] { s->Reset(id, ErrStreamReset()); }).detach();
        });
      }
    }
    return sess.WriteFrame(kWindowUpdate, kFIN, st_->id, 0);
  }

  net::Addr LocalAddr() const override { return sess_->conn->LocalAddr(); }
  net::Addr RemoteAddr() const override { return sess_->conn->RemoteAddr(); }
  Error SetReadDeadline(net::Deadline t) override {
    std::lock_guard<std::mutex> l(sess_->mu);
    st_->readDeadline = t;
    // Wakes a Read that is already waiting, so that it takes up the new deadline.
    sess_->cv.notify_all();
    return nullptr;
  }
  Error SetWriteDeadline(net::Deadline t) override {
    std::lock_guard<std::mutex> l(sess_->mu);
    st_->writeDeadline = t;
    sess_->cv.notify_all();
    return nullptr;
  }

 private:
  std::shared_ptr<Session::Impl> sess_;
  std::shared_ptr<StreamState> st_;
};

}  // namespace

Result<std::shared_ptr<Session>> Session::Client(std::unique_ptr<net::Conn> conn, Config cfg) {
  RETURN_IF_ERROR(VerifyConfig(cfg));
  auto impl = std::make_shared<Impl>();
  impl->conn = std::move(conn);
  impl->cfg = cfg;
  // Each thread holds its own reference to impl, so the state lasts as long as the thread runs.
  impl->reader = std::thread([impl] { impl->ReadLoop(); });
  if (cfg.EnableKeepAlive) impl->keepalive = std::thread([impl] { impl->KeepAliveLoop(); });
  return std::shared_ptr<Session>(new Session(impl));
}

Session::~Session() { Close().IgnoreError(); }

Result<std::unique_ptr<net::Conn>> Session::Open() {
  auto& s = *impl_;
  auto st = std::make_shared<StreamState>();
  // One deadline covers both waits below, for a place in the backlog and for the peer's ACK.
  auto deadline = std::chrono::steady_clock::now() + s.cfg.StreamOpenTimeout;
  {
    std::unique_lock<std::mutex> l(s.mu);
    for (;;) {
      if (s.shutdown) return s.ShutdownError();
      if (s.remoteGoAway) return ErrRemoteGoAway();
      if (s.unacked < s.cfg.AcceptBacklog) break;
      if (s.cv.wait_until(l, deadline) == std::cv_status::timeout) return ErrStreamOpenTimeout();
    }
    // Ids are odd and go up by 2. The last one given out is 0xfffffffd; nextID is then 0xffffffff
    // and fails this test, so ids never wrap round to reuse an old one.
    if (s.nextID > 0xfffffffd) return New("streams exhausted");
    st->id = s.nextID;
    s.nextID += 2;
    s.unacked++;
    // Must be in the map before the SYN is sent, or StreamFrame would drop a quick ACK as
    // belonging to no stream.
    s.streams[st->id] = st;
  }
  RETURN_IF_ERROR(s.WriteFrame(kWindowUpdate, kSYN, st->id, 0));
  {
    std::unique_lock<std::mutex> l(s.mu);
    for (;;) {
      // The ACK is looked at first: a stream acknowledged and then reset is still returned, and
      // its Read or Write reports the reset.
      if (st->acked) break;
      if (st->reset) return st->resetErr;
      if (s.shutdown) return s.ShutdownError();
      if (s.cv.wait_until(l, deadline) == std::cv_status::timeout) {
        if (!st->acked) s.unacked--;
        l.unlock();
        s.Reset(st->id, ErrStreamOpenTimeout());
        return ErrStreamOpenTimeout();
      }
    }
  }
  return std::unique_ptr<net::Conn>(new Stream(impl_, st));
}

Error Session::Close() {
  Error err = impl_->Exit(nullptr);
  // Waits for both threads to finish, since destroying a std::thread that is still joinable would
  // end the process.
  impl_->Join();
  return err;
}

Signal Session::CloseChan() const { return impl_->closed; }
bool Session::IsClosed() const { return impl_->closed.Fired(); }
Error Session::Err() const {
  std::lock_guard<std::mutex> l(impl_->mu);
  return impl_->shutdownErr;
}
int Session::NumStreams() const {
  std::lock_guard<std::mutex> l(impl_->mu);
  // Includes streams still waiting for their ACK, and those closed here whose peer has not
  // finished yet.
  return static_cast<int>(impl_->streams.size());
}

}  // namespace platform::yamux

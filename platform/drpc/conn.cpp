#include "platform/drpc/conn.h"

#include <google/protobuf/message_lite.h>

#include <deque>
#include <functional>

#include "platform/base/format.h"
#include "platform/drpc/wire.h"

namespace platform::drpc {
namespace {

class RemoteError : public ErrorValue {
 public:
  RemoteError(uint64_t code, std::string text) : code_(code), text_(std::move(text)) {}
  std::string Message() const override { return text_; }
  std::string TypeName() const override { return "drpc.RemoteError"; }
  uint64_t code() const { return code_; }

 private:
  uint64_t code_;
  std::string text_;
};

class BinaryEncoding : public Encoding {
 public:
  Result<std::string> Marshal(const Message& msg) const override {
    std::string out;
    if (!msg.SerializeToString(&out)) return New("marshal " + msg.GetTypeName() + ": encoding failed");
    return out;
  }
  Error Unmarshal(std::string_view data, Message* msg) const override {
    if (!msg->ParseFromArray(data.data(), static_cast<int>(data.size()))) {
      return New("unmarshal " + msg->GetTypeName() + ": invalid wire-format data");
    }
    return nullptr;
  }
};

const Error& ErrConnClosed() {
  static const Error e = New("drpc: connection closed");
  return e;
}
const Error& ErrStreamClosed() {
  static const Error e = New("drpc: stream closed");
  return e;
}

}  // namespace

const Encoding& ProtoEncoding() {
  static const BinaryEncoding enc;
  return enc;
}

uint64_t ErrorCode(const Error& err) {
  const RemoteError* r = As<RemoteError>(err);
  return r ? r->code() : 0;
}
bool IsRemoteError(const Error& err) { return As<RemoteError>(err) != nullptr; }

class StreamImpl;

struct ClientConn::Core {
  std::shared_ptr<net::Conn> transport;
  std::mutex writeMu;
  std::mutex mu;
  std::condition_variable cv;
  std::shared_ptr<StreamImpl> current;  // guarded by mu
  bool busy = false;                    // a stream is open; guarded by mu
  uint64_t nextStream = 1;              // guarded by mu
  Error termErr;                        // set once the connection is over; guarded by mu
  Signal closed;

  Error WritePacket(ID id, Kind kind, std::string_view data, bool control = false) {
    std::string buf;
    AppendPacket(&buf, id, kind, data, control);
    std::lock_guard<std::mutex> l(writeMu);
    auto r = transport->Write(buf.data(), buf.size());
    return r ? Error() : r.error();
  }
  void Terminate(const Error& err);
  // A transport that may be half-closed (a multiplexed stream) keeps a
  // pending read waiting for the peer; a past deadline ends it.
  void WakeReader() {
    transport->SetReadDeadline(std::chrono::system_clock::now() - std::chrono::seconds(1)).IgnoreError();
  }
  void ReadLoop();
  void Release(StreamImpl* s);
};

class StreamImpl : public Stream, public std::enable_shared_from_this<StreamImpl> {
 public:
  StreamImpl(std::shared_ptr<ClientConn::Core> core, uint64_t id, const platform::Context& parent)
      : core_(std::move(core)), id_(id) {
    auto [ctx, cancel] = WithCancel(platform::Context::Background());
    ctx_ = ctx;
    cancel_ = cancel;
    parent_ = parent;
  }
  ~StreamImpl() override {
    if (unwatch_) unwatch_();
  }

  void Watch() {
    std::weak_ptr<StreamImpl> self = weak_from_this();
    unwatch_ = AfterFunc(parent_, [self] {
      if (auto s = self.lock()) s->ParentDone();
    });
  }

  platform::Context Context() const override { return ctx_; }
  uint64_t id() const { return id_; }

  Error MsgSend(const Message& msg, const Encoding& enc) override {
    ASSIGN_OR_RETURN(std::string data, enc.Marshal(msg));
    return Send(Kind::kMessage, data);
  }

  Error Send(Kind kind, std::string_view data) {
    uint64_t mid;
    {
      std::lock_guard<std::mutex> l(mu_);
      if (term_) return term_;
      if (sendClosed_) return ErrStreamClosed();
      mid = nextMsg_++;
      if (kind == Kind::kCloseSend) sendClosed_ = true;
    }
    Error err = core_->WritePacket(ID{id_, mid}, kind, data);
    if (err) {
      core_->Terminate(err);
      return err;
    }
    if (kind == Kind::kCloseSend) MaybeFinish();
    return nullptr;
  }

  Error MsgRecv(Message* msg, const Encoding& enc) override {
    std::string data;
    bool done = false;
    {
      std::unique_lock<std::mutex> l(mu_);
      cv_.wait(l, [&] { return !msgs_.empty() || recvClosed_ || term_; });
      if (!msgs_.empty()) {
        data = std::move(msgs_.front());
        msgs_.pop_front();
        done = msgs_.empty() && sendClosed_ && recvClosed_;
      } else if (remoteErr_) {
        return remoteErr_;
      } else if (term_ && !recvClosed_) {
        return term_;
      } else {
        return net::ErrEOF();
      }
    }
    if (done) Finish(net::ErrEOF());
    return enc.Unmarshal(data, msg);
  }

  Error CloseSend() override {
    {
      std::lock_guard<std::mutex> l(mu_);
      if (sendClosed_ || term_) return nullptr;
    }
    return Send(Kind::kCloseSend, {});
  }

  Error Close() override {
    bool send;
    uint64_t mid = 0;
    {
      std::lock_guard<std::mutex> l(mu_);
      send = !term_ && !finished_;
      if (send) mid = nextMsg_++;
    }
    Error err;
    if (send) err = core_->WritePacket(ID{id_, mid}, Kind::kClose, {});
    Finish(ErrStreamClosed());
    if (err) core_->Terminate(err);
    return err;
  }

  // Packets of the reader task.
  void Deliver(Packet p) {
    std::unique_lock<std::mutex> l(mu_);
    if (term_) return;
    switch (p.kind) {
      case Kind::kMessage:
        if (!recvClosed_) msgs_.push_back(std::move(p.data));
        break;
      case Kind::kError: {
        uint64_t code;
        std::string text;
        DecodeError(p.data, &code, &text);
        remoteErr_ = MakeError<RemoteError>(code, std::move(text));
        recvClosed_ = true;
        l.unlock();
        Finish(remoteErr_);
        return;
      }
      case Kind::kCloseSend: recvClosed_ = true; break;
      case Kind::kClose:
        recvClosed_ = true;
        l.unlock();
        Finish(ErrStreamClosed());
        return;
      default: break;  // invokes and cancels mean nothing to a client
    }
    cv_.notify_all();
    l.unlock();
    MaybeFinish();
  }

  // Ends the stream with `err` (kept for sends; receives drain first).
  void Finish(const Error& err) {
    {
      std::lock_guard<std::mutex> l(mu_);
      if (finished_) return;
      finished_ = true;
      if (!term_) term_ = err;
      cv_.notify_all();
    }
    cancel_();
    core_->Release(this);
  }

  void ParentDone() {
    bool live;
    {
      std::lock_guard<std::mutex> l(mu_);
      live = !finished_;
    }
    if (!live) return;
    Error err = parent_.Err();
    // Off the thread that ended the context (often the timer thread, which
    // every deadline in the process waits on): closing the transport may
    // write, and a write may wait for a deadline of its own.
    std::thread([core = core_, err] { core->Terminate(err); }).detach();
  }

  void Fail(const Error& err) { Finish(err); }

 private:
  void MaybeFinish() {
    bool done;
    {
      std::lock_guard<std::mutex> l(mu_);
      done = sendClosed_ && recvClosed_ && msgs_.empty();
    }
    // A stream both sides have closed holds nothing more; the caller's
    // receive of its last messages comes before.
    if (done) Finish(net::ErrEOF());
  }

  std::shared_ptr<ClientConn::Core> core_;
  uint64_t id_;
  platform::Context parent_;
  platform::Context ctx_;
  CancelFunc cancel_;
  std::function<bool()> unwatch_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> msgs_;
  uint64_t nextMsg_ = 1;
  bool sendClosed_ = false;
  bool recvClosed_ = false;
  bool finished_ = false;
  Error term_;
  Error remoteErr_;
};

void ClientConn::Core::Release(StreamImpl* s) {
  std::lock_guard<std::mutex> l(mu);
  if (current.get() == s) {
    current.reset();
    busy = false;
    cv.notify_all();
  }
}

void ClientConn::Core::Terminate(const Error& err) {
  std::shared_ptr<StreamImpl> s;
  {
    std::lock_guard<std::mutex> l(mu);
    if (termErr) return;
    termErr = err ? err : ErrConnClosed();
    s = current;
    cv.notify_all();
  }
  transport->Close().IgnoreError();  // a second close reports ErrClosed; the first error is kept
  WakeReader();
  if (s) s->Fail(err ? err : ErrConnClosed());
  closed.Fire();
}

void ClientConn::Core::ReadLoop() {
  Assembler asmb;
  std::string buf;
  char chunk[32 * 1024];
  for (;;) {
    auto n = transport->Read(chunk, sizeof chunk);
    if (!n) {
      Terminate(n.error());
      return;
    }
    buf.append(chunk, *n);
    std::string_view in = buf;
    for (;;) {
      auto f = ParseFrame(&in);
      if (!f) {
        Terminate(f.error());
        return;
      }
      if (!*f) break;
      if ((*f)->control) continue;  // control frames carry nothing a client acts on
      auto p = asmb.Add(**f);
      if (!p) {
        Terminate(p.error());
        return;
      }
      if (!*p) continue;
      std::shared_ptr<StreamImpl> s;
      {
        std::lock_guard<std::mutex> l(mu);
        s = current;
      }
      // A packet of an earlier stream is dropped. The stream's own ID, not
      // the connection's counter: Open moves that on under the lock.
      if (s && (*p)->id.stream == s->id()) s->Deliver(std::move(**p));
    }
    buf.erase(0, buf.size() - in.size());
  }
}

ClientConn::ClientConn(std::unique_ptr<net::Conn> transport) : core_(std::make_shared<Core>()) {
  core_->transport = std::move(transport);
  reader_ = std::thread([core = core_] { core->ReadLoop(); });
}

ClientConn::~ClientConn() { Close().IgnoreError(); }

Error ClientConn::Close() {
  Error err;
  bool first;
  {
    std::lock_guard<std::mutex> l(core_->mu);
    first = !core_->termErr;
  }
  if (first) {
    std::shared_ptr<StreamImpl> s;
    {
      std::lock_guard<std::mutex> l(core_->mu);
      if (!core_->termErr) {
        core_->termErr = ErrConnClosed();
        s = core_->current;
        core_->cv.notify_all();
      } else {
        first = false;
      }
    }
    if (first) {
      err = core_->transport->Close();
      core_->WakeReader();
      if (s) s->Fail(ErrConnClosed());
      core_->closed.Fire();
    }
  }
  if (reader_.joinable()) reader_.join();
  return err;
}

Signal ClientConn::Closed() const { return core_->closed; }

Result<std::shared_ptr<Stream>> ClientConn::Open(const platform::Context& ctx, std::string_view rpc) {
  if (Error e = ctx.Err()) return e;
  std::shared_ptr<StreamImpl> s;
  {
    // One stream at a time: a second caller waits for the first to end, or
    // for its context. The wake-up is registered before the lock is taken:
    // a context that ends meanwhile runs it at once, on this thread, and it
    // takes the lock itself.
    auto stop = AfterFunc(ctx, [core = core_] {
      std::lock_guard<std::mutex> l(core->mu);
      core->cv.notify_all();
    });
    struct Unregister {
      std::function<bool()>& stop;
      ~Unregister() { stop(); }
    } unregister{stop};
    std::unique_lock<std::mutex> l(core_->mu);
    core_->cv.wait(l, [&] { return !core_->busy || core_->termErr || ctx.IsDone(); });
    if (core_->termErr) return core_->termErr;
    if (Error e = ctx.Err()) return e;
    s = std::make_shared<StreamImpl>(core_, core_->nextStream++, ctx);
    core_->current = s;
    core_->busy = true;
  }
  s->Watch();
  if (Error err = s->Send(Kind::kInvoke, rpc)) {
    s->Fail(err);
    return err;
  }
  return std::shared_ptr<Stream>(s);
}

Result<std::shared_ptr<Stream>> ClientConn::NewStream(const platform::Context& ctx, std::string_view rpc,
                                                      const Encoding&) {
  return Open(ctx, rpc);
}

Error ClientConn::Invoke(const platform::Context& ctx, std::string_view rpc, const Encoding& enc, const Message& in,
                         Message* out) {
  ASSIGN_OR_RETURN(std::string data, enc.Marshal(in));
  ASSIGN_OR_RETURN(auto s, Open(ctx, rpc));
  auto* impl = static_cast<StreamImpl*>(s.get());
  Error err = impl->Send(Kind::kMessage, data);
  if (!err) err = impl->CloseSend();
  if (!err) err = impl->MsgRecv(out, enc);
  if (err && platform::Is(err, net::ErrEOF()) && ctx.Err()) err = ctx.Err();
  s->Close().IgnoreError();  // the call's result is what counts
  return err;
}

}  // namespace platform::drpc

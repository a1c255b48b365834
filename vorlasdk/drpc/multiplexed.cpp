/*
 * Runs each dRPC call on a stream of its own over one shared yamux session. Invoke opens a stream,
 * makes the call and closes the connection before it returns, while NewStream hands its stream to
 * the caller and leaves the closing to a background thread. Close and Closed act on the session
 * itself, so closing this connection affects every call made through it.
 */
#include "vorlasdk/drpc/multiplexed.h"

#include <thread>

namespace vorlasdk::drpc {
namespace {

class multiplexedDRPC : public platform::drpc::Conn {
 public:
  explicit multiplexedDRPC(std::shared_ptr<platform::yamux::Session> s) : session(std::move(s)) {}

  platform::Error Close() override { return session->Close(); }
  platform::Signal Closed() const override { return session->CloseChan(); }

  platform::Error Invoke(const platform::Context& ctx, std::string_view rpc, const platform::drpc::Encoding& enc,
                         const platform::drpc::Message& in, platform::drpc::Message* out) override {
    ASSIGN_OR_RETURN(auto stream, session->Open());
    platform::drpc::ClientConn conn(std::move(stream));
    platform::Error err = conn.Invoke(ctx, rpc, enc, in, out);
    conn.Close().IgnoreError();  // the call's result is what counts
    return err;
  }

  platform::Result<std::shared_ptr<platform::drpc::Stream>> NewStream(const platform::Context& ctx,
                                                                      std::string_view rpc,
                                                                      const platform::drpc::Encoding& enc) override {
    ASSIGN_OR_RETURN(auto stream, session->Open());
    auto conn = std::make_shared<platform::drpc::ClientConn>(std::move(stream));
    auto s = conn->NewStream(ctx, rpc, enc);
    if (!s) {
      conn->Close().IgnoreError();  // the open's error is returned
      return s.error();
    }
    // One task per open stream: once the stream ends, its connection (and
    // so its multiplexed stream) is closed.
    platform::Signal done = (*s)->Context().Done();
    // The thread shares ownership of the connection, which keeps it alive after this function
    // returns. It waits until the stream's context is done, so a caller has to finish each stream
    // to release both.
    std::thread([conn, done] {
      done.Wait();
      conn->Close().IgnoreError();
    }).detach();
    return *s;
  }

 private:
  std::shared_ptr<platform::yamux::Session> session;
};

}  // namespace

std::shared_ptr<platform::drpc::Conn> MultiplexedConn(std::shared_ptr<platform::yamux::Session> session) {
  return std::make_shared<multiplexedDRPC>(std::move(session));
}

}  // namespace vorlasdk::drpc

#include "vorlasdk/serveprovisionerdaemon.h"

#include <atomic>
#include <mutex>

#include "buildinfo/buildinfo.h"
#include "platform/base/format.h"
#include "platform/http/cookie.h"
#include "platform/http/upgrade.h"
#include "platform/http/url.h"
#include "platform/yamux/yamux.h"
#include "vorlasdk/drpc/multiplexed.h"
#include "vorlasdk/error.h"

namespace vorlasdk {
namespace {

// The byte stream over the WebSocket: a failed read or write ends the
// adapter's context, so that a broken link fails both ways at once.
class wsNetConn : public platform::net::Conn {
 public:
  wsNetConn(platform::CancelFunc cancel, std::unique_ptr<platform::net::Conn> conn)
      : cancel_(std::move(cancel)), conn_(std::move(conn)) {}
  ~wsNetConn() override { Close().IgnoreError(); }  // a dropped stream still ends the WebSocket cleanly

  // The close handshake runs before the context ends: the context is the
  // one the pending reads and writes of the stream run under, and its end
  // has the WebSocket shut its transport at once, before the close frame
  // has gone out or the peer's answer has come in.
  platform::Error Close() override {
    std::call_once(closed_, [&] {
      closeErr_ = conn_->Close();
      cancel_();
    });
    return closeErr_;
  }
  platform::net::Addr LocalAddr() const override { return conn_->LocalAddr(); }
  platform::Result<size_t> Read(void* p, size_t n) override {
    auto r = conn_->Read(p, n);
    if (!r) cancel_();
    return r;
  }
  platform::net::Addr RemoteAddr() const override { return conn_->RemoteAddr(); }
  platform::Error SetDeadline(platform::net::Deadline t) override { return conn_->SetDeadline(t); }
  platform::Error SetReadDeadline(platform::net::Deadline t) override { return conn_->SetReadDeadline(t); }
  platform::Error SetWriteDeadline(platform::net::Deadline t) override { return conn_->SetWriteDeadline(t); }
  platform::Result<size_t> Write(const void* p, size_t n) override {
    auto r = conn_->Write(p, n);
    if (!r) cancel_();
    return r;
  }

 private:
  platform::CancelFunc cancel_;
  std::unique_ptr<platform::net::Conn> conn_;
  std::once_flag closed_;
  platform::Error closeErr_;
};

}  // namespace

std::pair<platform::Context, std::unique_ptr<platform::net::Conn>> WebsocketNetConn(
    const platform::Context& ctx, std::shared_ptr<websocket::Conn> conn, websocket::MessageType type) {
  auto [nctx, cancel] = platform::WithCancel(ctx ? ctx : platform::Context::Background());
  auto nc = websocket::NetConn(nctx, std::move(conn), type);
  return {nctx, std::make_unique<wsNetConn>(cancel, std::move(nc))};
}

platform::Result<std::unique_ptr<provisionerd::DRPCProvisionerDaemonClient>> ServeProvisionerDaemon(
    const ClientCore& client, const platform::Context& ctx, const ServeProvisionerDaemonRequest& req) {
  std::string org = req.Organization.IsNil() ? "default" : req.Organization.String();
  auto ref = platform::http::URL::Parse(platform::Sprintf("/api/v2/organizations/%s/provisionerdaemons/serve", org));
  if (!ref) return platform::Errorf("parse url: %w", ref.error());
  platform::http::URL u = client.URL.ResolveReference(*ref);

  platform::http::Values q = u.Query();
  q.Add("version", provisionerd::CurrentVersion().String());
  q.Add("id", req.ID.String());
  q.Add("name", req.Name);
  for (const auto& p : req.Provisioners) q.Add("provisioner", p);
  for (const auto& [k, v] : req.Tags) q.Add("tag", platform::Sprintf("%s=%s", k, v));
  u.raw_query = q.Encode();

  // A client of its own on the Client's transport settings, with no jar of
  // its own and no redirect: the daemon keys and the session cookie go to
  // the dialled host alone.
  platform::http::UpgradeClient::Options opts;
  if (client.HTTPClient) opts.transport = client.HTTPClient->transport();
  opts.transport.jar = nullptr;
  opts.check_redirect = [](platform::http::Request&, const std::vector<platform::http::Request>&) {
    return platform::New("the provisioner daemon endpoint answered with a redirect; not followed");
  };

  platform::http::Header headers;
  headers.Set("X-Vorla-Build-Version", buildinfo::Version());
  if (!req.ProvisionerKey.empty()) headers.Set("Vorla-Provisioner-Daemon-Key", req.ProvisionerKey);
  if (!req.PreSharedKey.empty()) headers.Set("Vorla-Provisioner-Daemon-PSK", req.PreSharedKey);
  if (req.ProvisionerKey.empty() && req.PreSharedKey.empty()) {
    auto jar = std::make_shared<platform::http::CookieJar>();
    platform::http::Cookie c;
    c.name = "vorla_session_token";
    c.value = client.SessionToken();
    jar->SetCookie(u, c);
    opts.transport.jar = jar;
  }

  websocket::DialOptions dopts;
  dopts.HTTPClient = std::make_shared<platform::http::UpgradeClient>(std::move(opts));
  dopts.HTTPHeader = headers;
  auto d = websocket::Dial(ctx, u.String(), &dopts);
  if (d.err) {
    if (d.response) return ReadBodyAsError(&*d.response);
    return d.err;
  }

  // From here on the dial's context no longer bounds the link.
  std::shared_ptr<websocket::Conn> conn = d.conn;
  auto [nctx, stream] = WebsocketNetConn(platform::Context::Background(), conn, websocket::MessageBinary);
  platform::yamux::Config cfg = platform::yamux::DefaultConfig();
  // Checked before the session takes the stream, so that a refusal can close
  // the WebSocket with going-away rather than with the stream's own close.
  if (platform::Error err = platform::yamux::VerifyConfig(cfg)) {
    conn->Close(websocket::StatusGoingAway, "").IgnoreError();  // the session's error is the one to report
    stream->Close().IgnoreError();
    return platform::Errorf("multiplex client: %w", err);
  }
  auto session = platform::yamux::Session::Client(std::move(stream), cfg);
  if (!session) return platform::Errorf("multiplex client: %w", session.error());
  return provisionerd::NewDRPCProvisionerDaemonClient(drpc::MultiplexedConn(std::move(*session)));
}

}  // namespace vorlasdk

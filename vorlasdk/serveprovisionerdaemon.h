// The provisioner daemon link: ServeProvisionerDaemon dials the
// organization's daemon endpoint over WebSocket, presents the connection
// as a byte stream of binary messages, runs a yamux client session over it
// and returns the ProvisionerDaemon service client, one stream per call.
//
//   auto client = vorlasdk::ServeProvisionerDaemon(core, ctx, req);
//   auto job = (*client)->AcquireJobWithCancel(ctx);
//   (*client)->DRPCConn()->Close();     // ends the session and the WebSocket
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/context.h"
#include "platform/base/result.h"
#include "platform/base/uuid.h"
#include "platform/net/conn.h"
#include "provisionerd/proto/drpc.h"
#include "vorlasdk/core.h"
#include "vorlasdk/provisionerkeys.h"
#include "websocket/conn.h"

namespace vorlasdk {

struct ServeProvisionerDaemonRequest {
  platform::UUID ID;
  std::string Name;
  // The nil UUID stands for the default organization.
  platform::UUID Organization;
  std::vector<ProvisionerType> Provisioners;
  std::map<std::string, std::string> Tags;
  std::string PreSharedKey;
  std::string ProvisionerKey;
};
VORLASDK_RECORD(ServeProvisionerDaemonRequest, Key("id", &ServeProvisionerDaemonRequest::ID),
                Key("name", &ServeProvisionerDaemonRequest::Name),
                Key("organization", &ServeProvisionerDaemonRequest::Organization),
                Key("provisioners", &ServeProvisionerDaemonRequest::Provisioners),
                Key("tags", &ServeProvisionerDaemonRequest::Tags),
                Key("pre_shared_key", &ServeProvisionerDaemonRequest::PreSharedKey),
                Key("provisioner_key", &ServeProvisionerDaemonRequest::ProvisionerKey));

// The context bounds the dial only; the link lives until the returned
// client's connection is closed. The upgrade request follows no redirect,
// so the daemon keys and the session cookie reach the dialled host alone.
platform::Result<std::unique_ptr<provisionerd::DRPCProvisionerDaemonClient>> ServeProvisionerDaemon(
    const ClientCore& client, const platform::Context& ctx, const ServeProvisionerDaemonRequest& req);

// `conn` as a byte stream of `type` messages under a context derived from
// `ctx`, which ends when the stream is closed or one of its reads or
// writes fails.
std::pair<platform::Context, std::unique_ptr<platform::net::Conn>> WebsocketNetConn(
    const platform::Context& ctx, std::shared_ptr<websocket::Conn> conn, websocket::MessageType type);

}  // namespace vorlasdk

// The daemon protocol's call transport: a DRPC connection that runs every
// call on a fresh stream of one yamux session, with a DRPC client
// connection of its own per call.
#pragma once

#include <memory>

#include "platform/drpc/conn.h"
#include "platform/yamux/yamux.h"

namespace vorlasdk::drpc {

// Wraps the session; closing the connection closes the session.
std::shared_ptr<platform::drpc::Conn> MultiplexedConn(std::shared_ptr<platform::yamux::Session> session);

}  // namespace vorlasdk::drpc

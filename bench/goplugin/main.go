// The floor of the start-up benchmark: the smallest plugin server Terraform
// could start, on the Go plugin library as Debian ships it. It answers the
// handshake for app protocol 6 over gRPC, with the automatic mutual TLS a
// client certificate in the environment turns on, and serves the library's
// own services (health, controller, stdio, broker) and nothing else.
package main

import (
	"context"

	"github.com/hashicorp/go-plugin"
	"google.golang.org/grpc"
)

type floor struct {
	plugin.NetRPCUnsupportedPlugin
}

func (floor) GRPCServer(*plugin.GRPCBroker, *grpc.Server) error { return nil }

func (floor) GRPCClient(context.Context, *plugin.GRPCBroker, *grpc.ClientConn) (interface{}, error) {
	return nil, nil
}

func main() {
	plugin.Serve(&plugin.ServeConfig{
		HandshakeConfig: plugin.HandshakeConfig{
			MagicCookieKey:   "TF_PLUGIN_MAGIC_COOKIE",
			MagicCookieValue: "d602bf8f470bc67ca7faa0386276bbdd4330efaf76d1a219cb4d6991ca9872b2",
		},
		VersionedPlugins: map[int]plugin.PluginSet{
			6: {"provider": floor{}},
		},
		GRPCServer: plugin.DefaultGRPCServer,
	})
}

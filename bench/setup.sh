#!/usr/bin/env bash
# Installs the Debian packages of the benchmarks' Go floor and builds it:
# bench/goplugin, a minimal plugin server on the Go plugin library, into
# <build dir>/bench/goplugin-floor, where startup_bench looks for it.
# Offline: Debian's Go sources under /usr/share/gocode, GOPATH mode, no
# module downloads. Installing packages needs root; building does not.
#
#   bash bench/setup.sh <build dir>
set -euo pipefail
build_arg=${1:?usage: setup.sh <build dir>}
mkdir -p "$build_arg/bench"
out="$(cd "$build_arg/bench" && pwd)/goplugin-floor"
cd "$(dirname "$0")/.."

packages=(
  golang-go
  golang-github-hashicorp-go-plugin-dev
  # The plugin library's own imports, which its package does not pull in.
  golang-google-grpc-dev golang-github-golang-protobuf-1-5-dev golang-golang-x-net-dev
)
source scripts/install_packages.sh
install_packages bench/setup.sh "${packages[@]}"

cache="$out.gocache"
(
  cd bench/goplugin
  GO111MODULE=off GOPATH=/usr/share/gocode GOFLAGS= GOPROXY=off GOCACHE="$cache" CGO_ENABLED=0 \
    go build -trimpath -o "$out" .
)
echo "bench/setup.sh: built $out"

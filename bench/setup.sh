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
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ "${#missing[@]}" -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "bench/setup.sh: missing packages (${missing[*]}); run as root to install them" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

cache="$out.gocache"
(
  cd bench/goplugin
  GO111MODULE=off GOPATH=/usr/share/gocode GOFLAGS= GOPROXY=off GOCACHE="$cache" CGO_ENABLED=0 \
    go build -trimpath -o "$out" .
)
echo "bench/setup.sh: built $out"

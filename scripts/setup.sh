#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the bundled test peers need.
# Idempotent; meant to run as root on a fresh Debian 12 machine.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  libgrpc++-dev libgrpc-dev protobuf-compiler protobuf-compiler-grpc libprotobuf-dev
  libcurl4-openssl-dev libssl-dev zlib1g-dev
  nlohmann-json3-dev libre2-dev libyaml-cpp-dev
  libabsl-dev libc-ares-dev
  libgtest-dev libgmock-dev
  python3 python3-aiohttp python3-websockets python3-yaml
  golang-go golang-github-hashicorp-yamux-dev
  clang-16 libclang-rt-16-dev llvm-16 clang-format-14
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: missing packages (${missing[*]}); run as root to install them" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

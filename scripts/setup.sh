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

source "$(dirname "$0")/install_packages.sh"
install_packages setup "${packages[@]}"

#!/usr/bin/env bash
# Configures and builds. BUILD_DIR (default build) and VORLA_SANITIZE
# (for instance "address,undefined" or "thread") choose the build;
# BUILD_TARGET (default all) what is built, e.g. vorla_tests_tsan;
# VORLA_DEBUG_INFO (full or lines) how much debug information is kept.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja -DVORLA_SANITIZE="${VORLA_SANITIZE:-}" -DVORLA_WERROR="${VORLA_WERROR:-OFF}" \
  -DVORLA_DEBUG_INFO="${VORLA_DEBUG_INFO:-full}" >/dev/null
cmake --build "$build_dir" -j "$(nproc)" ${BUILD_TARGET:+--target "$BUILD_TARGET"}

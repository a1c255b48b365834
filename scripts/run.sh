#!/usr/bin/env bash
# Installs what is needed, builds, and runs the main job.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
build_dir=${BUILD_DIR:-build}
if [ -x scripts/example.sh ]; then
  exec bash scripts/example.sh "$build_dir"
fi
# Until the provider executable exists, show that the build's pieces run.
ctest --test-dir "$build_dir" -j "$(nproc)" -R platform_base

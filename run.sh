#!/usr/bin/env bash
# Installs what is missing, builds Kalvor LT and starts kvlt (arguments pass through).
# With --demo first, kvlt starts on a simulated logger in a demo profile of its own
# (scripts/demo.sh), so that it can be tried without a logger.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV_BUILD_TESTS=OFF
cmake --build build/release -j2
if [ "${1:-}" = "--demo" ]; then
  shift
  exec scripts/demo.sh build/release/bin "$@"
fi
exec build/release/bin/kvlt "$@"

#!/usr/bin/env bash
# Installs what is missing, builds Kalvor LT and starts kvlt (arguments pass through).
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV_BUILD_TESTS=OFF
cmake --build build/release -j2
exec build/release/bin/kvlt "$@"

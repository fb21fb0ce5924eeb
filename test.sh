#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, runs every test through ctest, then builds the
# fuzz targets with clang (those over the window layers in a build of their
# own) and runs each briefly on its seed corpus.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKV_SANITIZE=ON
cmake --build build/test -j2
(cd build/test && ctest --output-on-failure -j2)
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKV_BUILD_FUZZ=ON
cmake --build build/fuzz -j2
CC=clang CXX=clang++ cmake -S . -B build/fuzz-ui -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKV_BUILD_UI_FUZZ=ON
cmake --build build/fuzz-ui -j2 --target fuzz_presentation
scripts/run-fuzzers.sh build/fuzz/bin "${KV_FUZZ_SECONDS:-10}" build/fuzz-ui/bin

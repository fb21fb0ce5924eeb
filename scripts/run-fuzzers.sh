#!/usr/bin/env bash
# run-fuzzers.sh BIN_DIR SECONDS [BIN_DIR...]: runs every fuzz_* program in
# each BIN_DIR for a few seconds on a copy of its seed corpus
# (tests/fuzz/corpus/<name without fuzz_>) and prints how many inputs each
# ran, and how many a second. The widget-layer targets (a build with
# KV_BUILD_UI_FUZZ) come as a further BIN_DIR.
set -euo pipefail
seconds=$2
bin_dirs=("$1" "${@:3}")
root=$(cd "$(dirname "$0")/.." && pwd)
# Leaks inside system libraries that Qt loads are not ours.
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
shopt -s nullglob
status=0
for bin_dir in "${bin_dirs[@]}"; do
  for fuzzer in "$bin_dir"/fuzz_*; do
    [ -x "$fuzzer" ] || continue
    name=$(basename "$fuzzer")
    seeds="$root/tests/fuzz/corpus/${name#fuzz_}"
    work=$(mktemp -d)
    [ -d "$seeds" ] && cp -r "$seeds"/. "$work"/
    echo "== $name (${seconds}s)"
    if ! "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
          -artifact_prefix="$work/" "$work" > "$work.log" 2>&1; then
      tail -n 60 "$work.log"
      echo "FUZZER FAILED: $name"
      status=1
    fi
    # Inputs run, and how many a second: a target should manage thousands.
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work.log")
    [ -n "$runs" ] && echo "   $runs inputs, $((runs / seconds)) a second"
    rm -rf "$work" "$work.log"
  done
done
exit $status

#!/usr/bin/env bash
# run-fuzzers.sh BIN_DIR SECONDS: runs every fuzz_* program in BIN_DIR for a
# few seconds on a copy of its seed corpus (tests/fuzz/corpus/<name without fuzz_>).
set -euo pipefail
bin_dir=$1
seconds=$2
root=$(cd "$(dirname "$0")/.." && pwd)
shopt -s nullglob
status=0
for fuzzer in "$bin_dir"/fuzz_*; do
  [ -x "$fuzzer" ] || continue
  name=$(basename "$fuzzer")
  seeds="$root/tests/fuzz/corpus/${name#fuzz_}"
  work=$(mktemp -d)
  [ -d "$seeds" ] && cp -r "$seeds"/. "$work"/
  echo "== $name (${seconds}s)"
  if ! "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
        -artifact_prefix="$work/" "$work" > "$work.log" 2>&1; then
    tail -n 60 "$work.log"
    echo "FUZZER FAILED: $name"
    status=1
  fi
  rm -rf "$work" "$work.log"
done
exit $status

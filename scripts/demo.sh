#!/usr/bin/env bash
# Tries Kalvor LT without a logger: kvsim plays a generation-2 logger whose
# full 32 KiB memory holds a day of room temperature, logged every 4 seconds,
# and kvlt starts with Kalvor.kpi active on kvsim's port, so that Dump, Setup
# and About work on a fresh machine.
#
# The demo runs in a profile of its own (home, settings, port table,
# measurement folder), so the user's own settings stay as they are. kvsim
# ends when kvlt ends, also when kvlt is killed or this script is.
#
# Usage: scripts/demo.sh [BIN_DIR] [kvlt arguments...]
#   BIN_DIR       the folder with kvlt, kvsim and Plugins/ (default build/release/bin)
#   KVLT_DEMO_DIR keep the demo profile in this folder (default: a temporary
#                 folder, removed at the end)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bin=$root/build/release/bin
if [ $# -gt 0 ] && [ -d "$1" ]; then
  bin=$(cd "$1" && pwd)
  shift
fi
for program in kvlt kvsim Plugins/Kalvor.kpi; do
  if [ ! -e "$bin/$program" ]; then
    echo "demo: $bin/$program is missing; build first (./run.sh --demo does)" >&2
    exit 1
  fi
done

demo=${KVLT_DEMO_DIR:-}
remove_demo=0
if [ -z "$demo" ]; then
  demo=$(mktemp -d "${TMPDIR:-/tmp}/kvlt-demo.XXXXXX")
  remove_demo=1
fi
mkdir -p "$demo"
demo=$(cd "$demo" && pwd)

# The display connections outlive the change of home and runtime folder.
if [ -z "${XAUTHORITY:-}" ] && [ -f "$HOME/.Xauthority" ]; then
  export XAUTHORITY=$HOME/.Xauthority
fi
if [ -n "${WAYLAND_DISPLAY:-}" ] && [ "${WAYLAND_DISPLAY#/}" = "$WAYLAND_DISPLAY" ] && [ -n "${XDG_RUNTIME_DIR:-}" ]; then
  export WAYLAND_DISPLAY=$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY
fi

# The demo profile: its own home and XDG folders (the single-instance socket
# in the runtime folder too, so that a kvlt of the user's does not answer).
export HOME=$demo/home
export XDG_CONFIG_HOME=$demo/config
export XDG_DATA_HOME=$demo/data
export XDG_CACHE_HOME=$demo/cache
export XDG_STATE_HOME=$demo/state
export XDG_RUNTIME_DIR=$demo/runtime
# No USB adapters: the plug-in goes straight to the simulated serial port.
export KVD2XX_SYSFS_ROOT=$demo/no-usb
mkdir -p "$HOME" "$XDG_CONFIG_HOME/Varda/KVLT" "$XDG_CONFIG_HOME/Varda/Kalvor LT" "$XDG_DATA_HOME" \
  "$XDG_CACHE_HOME" "$XDG_STATE_HOME" "$XDG_RUNTIME_DIR" "$KVD2XX_SYSFS_ROOT" "$demo/Measurements"
chmod 700 "$XDG_RUNTIME_DIR"

port=200
registry=$XDG_CONFIG_HOME/Varda/Kalvor\ LT/4.0.ini
if [ ! -f "$registry" ]; then
  cat > "$registry" <<EOF
[Paths]
Default folder=$demo/Measurements

[Plug-ins]
Default Plug-in=Kalvor.kpi
EOF
fi
settings=$XDG_CONFIG_HOME/Varda/KVLT/settings.ini
if [ ! -f "$settings" ]; then
  printf '[Kalvor]\nCOM Port=%d\n' "$port" > "$settings"
fi

kvsim_pid=
kvlt_pid=
cleanup() {
  trap - EXIT INT TERM HUP
  if [ -n "$kvlt_pid" ]; then kill "$kvlt_pid" 2>/dev/null || true; fi
  if [ -n "$kvsim_pid" ]; then
    kill "$kvsim_pid" 2>/dev/null || true
    wait "$kvsim_pid" 2>/dev/null || true
  fi
  if [ "$remove_demo" = 1 ]; then rm -rf "$demo"; fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# A day of room temperature: one daily swing of 4 degrees round 21 degrees
# over the whole memory (21 610 samples, 4 seconds apart, the newest now).
# The memory is 32 KiB: the log pointer of the logger's header is a 16-bit
# address, so a full memory of 64 KiB or more cannot be told from an empty one.
# kvsim gets SIGTERM when this script dies, however it dies.
deathsig=()
if command -v setpriv > /dev/null; then deathsig=(setpriv --pdeathsig TERM); fi
"${deathsig[@]}" "$bin/kvsim" --generation 2 --memory 32 --samples full --interval 4 \
  --wave sine:21,4 --title "Demo room" --serial 10004711 --freeze --com "$port" \
  > "$demo/kvsim.out" 2> "$demo/kvsim.log" &
kvsim_pid=$!
echo "$kvsim_pid" > "$demo/kvsim.pid"
for _ in $(seq 150); do
  if [ -s "$demo/kvsim.out" ] || ! kill -0 "$kvsim_pid" 2>/dev/null; then break; fi
  sleep 0.1
done
if ! [ -s "$demo/kvsim.out" ]; then
  echo "demo: kvsim did not start:" >&2
  cat "$demo/kvsim.log" >&2
  exit 1
fi
echo "demo: simulated logger on $(head -n1 "$demo/kvsim.out") as COM$port; profile in $demo" >&2

"$bin/kvlt" "$@" &
kvlt_pid=$!
echo "$kvlt_pid" > "$demo/kvlt.pid"
status=0
wait "$kvlt_pid" || status=$?
kvlt_pid=
exit "$status"

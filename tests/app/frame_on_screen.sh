#!/usr/bin/env bash
# Runs inside xvfb-run: starts the openbox window manager and kvlt (its first
# start), prints the geometry of the frame the window manager gave kvlt's
# window as "FRAME x y width height", closes the window through the window
# manager and waits for kvlt to end.
set -u
kvlt="$1"
shift
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
trap 'kill "$wm" 2>/dev/null' EXIT
for _ in $(seq 100); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.1; done
"$kvlt" "$@" &
app=$!
shown=""
for _ in $(seq 600); do
  if xwininfo -name "Kalvor LT" >/dev/null 2>&1; then shown=1; break; fi
  kill -0 "$app" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$shown" ]; then echo "NO WINDOW"; kill "$app" 2>/dev/null; exit 1; fi
# The frame's margins arrive after the window is mapped and the client is
# resized to them afterwards: read until two readings a moment apart agree.
frame() {
  local x y w h id l r t b
  read -r x y w h < <(xwininfo -name "Kalvor LT" | awk '
    /Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
    /^ *Width:/ {w=$NF} /^ *Height:/ {h=$NF}
    END {print x, y, w, h}')
  id=$(xwininfo -name "Kalvor LT" | awk '/Window id:/ {print $4}')
  read -r l r t b < <(xprop -id "$id" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= //p' | sed 's/,//g')
  [ -n "${b:-}" ] || return 1
  echo "$((x - l)) $((y - t)) $((w + l + r)) $((h + t + b))"
}
last=""
for _ in $(seq 100); do
  sleep 0.3
  now=$(frame) || continue
  [ "$now" = "$last" ] && break
  last=$now
done
echo "FRAME $last"
wmctrl -c "Kalvor LT"
for _ in $(seq 300); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app" 2>/dev/null; then echo "STILL RUNNING"; kill "$app"; exit 1; fi
wait "$app"
echo "EXIT $?"

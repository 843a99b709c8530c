#!/usr/bin/env bash
# Starts the real program on its own Xvfb server with the xcb platform and
# checks its window from outside with x11_window_check.
# Usage: run_window_check.sh <trinket> <x11_window_check>
set -u
program="$1"
checker="$2"

workdir=$(mktemp -d)
cleanup() {
  [ -n "${app_pid:-}" ] && kill "$app_pid" 2>/dev/null
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$workdir"
}
trap cleanup EXIT

# Let the server pick a free display and tell us its number.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$workdir/display" 2>"$workdir/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$workdir/display" ] && break
  sleep 0.1
done
if [ ! -s "$workdir/display" ]; then
  echo "Xvfb did not start:"; cat "$workdir/xvfb.log"; exit 1
fi
export DISPLAY=":$(cat "$workdir/display")"

QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$workdir" "$program" >"$workdir/app.log" 2>&1 &
app_pid=$!

"$checker" "$app_pid" 30
status=$?
if [ $status -ne 0 ]; then
  echo "--- program output ---"; cat "$workdir/app.log"
fi
exit $status

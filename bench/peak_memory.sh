#!/usr/bin/env bash
# The real program's peak resident memory with an image open and its first
# level drawn: trinket runs on its own Xvfb server (xcb platform) under
# /usr/bin/time -v, and xdotool opens the image through File > Open Rom... and
# the file dialog, as a person would. Prints one "peak memory" line.
# Usage: peak_memory.sh <trinket> <image> [screenshot.png]
# Needs: Xvfb, xdotool, /usr/bin/time; ImageMagick's import for the screenshot.
set -u
program="$1"
image="$(realpath "$2")"
screenshot="${3:-}"

for tool in Xvfb xdotool /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "peak_memory.sh: $tool is missing" >&2; exit 2; }
done

workdir=$(mktemp -d)
time_pid=""
xvfb_pid=""
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  [ -n "$time_pid" ] && wait "$time_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$workdir"
}
trap cleanup EXIT
fail() { echo "peak_memory.sh: $*" >&2; [ -s "$workdir/app.log" ] && cat "$workdir/app.log" >&2; exit 1; }

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$workdir/display" 2>"$workdir/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$workdir/display" ] && break; sleep 0.1; done
[ -s "$workdir/display" ] || fail "Xvfb did not start: $(cat "$workdir/xvfb.log")"
export DISPLAY=":$(cat "$workdir/display")"

QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$workdir" \
  /usr/bin/time -v -o "$workdir/time.txt" "$program" >"$workdir/app.log" 2>&1 &
time_pid=$!
for _ in $(seq 100); do
  app_pid=$(pgrep -P "$time_pid" | head -n 1)
  [ -n "$app_pid" ] && break
  sleep 0.1
done
[ -n "$app_pid" ] || fail "the program did not start"

window=$(timeout 30 xdotool search --sync --onlyvisible --pid "$app_pid" --name '^Trinket$' | head -n 1)
[ -n "$window" ] || fail "no window appeared"
sleep 1
started_kb=$(awk '/^VmHWM/{print $2}' "/proc/$app_pid/status")

# The "File" menu is the menu bar's first entry; "Open Rom..." its first item.
xdotool mousemove --window "$window" 15 10 click 1
sleep 0.5
xdotool key Down Return
dialog=$(timeout 30 xdotool search --sync --onlyvisible --pid "$app_pid" --name '^Open ROM' | head -n 1)
[ -n "$dialog" ] || fail "the file dialog did not appear"
# With no window manager the keys go to the window under the pointer; the
# dialog's name field has its focus.
xdotool mousemove --window "$dialog" 20 20
sleep 0.5
xdotool type --delay 2 "$image"
xdotool key Return

# The image is open once the program holds a descriptor on it; the graphics
# and the level are drawn in the same event, and painted right after.
opened=""
for _ in $(seq 100); do
  if ls -l "/proc/$app_pid/fd" 2>/dev/null | grep -qF -- "$image"; then opened=1; break; fi
  sleep 0.1
done
[ -n "$opened" ] || fail "the image was not opened"
sleep 2
[ -n "$screenshot" ] && command -v import >/dev/null && import -window root "$screenshot"
open_kb=$(awk '/^VmHWM/{print $2}' "/proc/$app_pid/status")

kill -TERM "$app_pid"
wait "$time_pid" 2>/dev/null
app_pid=""
time_pid=""
peak_kb=$(awk -F': ' '/Maximum resident set size/{print $2}' "$workdir/time.txt")
[ -n "$peak_kb" ] || fail "no figure from /usr/bin/time: $(cat "$workdir/time.txt")"

limit_mb=80
verdict=$(awk -v kb="$peak_kb" -v mb="$limit_mb" 'BEGIN{print (kb / 1024 < mb) ? "met" : "MISSED"}')
printf 'peak memory trinket = %.1f MB (time -v maximum resident set size; VmHWM %.1f MB started, %.1f MB with the image open and level 1 drawn; goal < %d MB: %s)\n' \
  "$(awk -v kb="$peak_kb" 'BEGIN{print kb / 1024}')" \
  "$(awk -v kb="$started_kb" 'BEGIN{print kb / 1024}')" \
  "$(awk -v kb="$open_kb" 'BEGIN{print kb / 1024}')" "$limit_mb" "$verdict"

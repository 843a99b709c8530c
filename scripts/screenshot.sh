#!/usr/bin/env bash
# Makes docs/screenshot.png from the real program: starts it on its own Xvfb
# server, opens the sample image through File > Open Rom... as a user would,
# and photographs the window. Needs xdotool and ImageMagick's import, which it
# installs along with the build dependencies.
set -euo pipefail
cd "$(dirname "$0")/.."
TRINKET_EXTRA_PACKAGES="xdotool imagemagick" ./scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target trinket make_sample_image

work=$(mktemp -d)
cleanup() {
  [ -n "${app_pid:-}" ] && kill "$app_pid" 2>/dev/null
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

./build/release/tools/make_sample_image "$work/sample.nes" >/dev/null
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"

QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work" ./build/release/src/trinket >/dev/null 2>&1 &
app_pid=$!

window=$(xdotool search --sync --onlyvisible --name '^Trinket$' | head -n 1)
sleep 1
eval "$(xdotool getwindowgeometry --shell "$window")"
# File > Open Rom...
xdotool mousemove $((X + 15)) $((Y + 9)) click 1
sleep 0.5
xdotool mousemove $((X + 60)) $((Y + 28)) click 1
dialog=$(xdotool search --sync --onlyvisible --name '^Open ROM\.\.\.$' | head -n 1)
xdotool windowfocus --sync "$dialog"
xdotool type --delay 5 "$work/sample.nes"
xdotool key Return
sleep 2
# Point at tile 3D in the palette so the status line shows its description.
xdotool mousemove $((X + 280 + 18 * 13 + 8)) $((Y + 19 + 264 + 18 * 3 + 8))
sleep 0.5

mkdir -p docs
import -window "$window" docs/screenshot.png
echo "Wrote docs/screenshot.png"

#!/usr/bin/env bash
# Starts the real program on its own Xvfb server with the xcb platform and
# checks its window from outside with x11_window_check: plain; with an image
# named on the command line; and with files dragged onto it as a file manager
# drags them. Then runs the caption and icon tests of the widget suite on the
# same server, with the fonts and style a user gets there.
# Usage: run_window_check.sh <trinket> <x11_window_check> <trinket-cli>
#                            <make_sample_image> <editor_tests> <icon png>
set -u
program="$1"
checker="$2"
cli="$3"
make_sample="$4"
editor_tests="$5"
icon="$6"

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
export XDG_RUNTIME_DIR="$workdir/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

# The sample image, and its first level as the canvas must show it.
mkdir "$workdir/images"
sample="$workdir/images/sample image.nes"   # a space, as file managers pass them
"$make_sample" "$sample" >/dev/null || { echo "could not make the sample image"; exit 1; }
"$cli" render "$sample" --level 1 -o "$workdir/level1.png" || { echo "could not draw level 1"; exit 1; }
# A path as a file URL, as a file manager writes it: every byte but the
# unreserved ones and "/" percent-encoded.
file_url() {
  local LC_ALL=C s="$1" out="" c i
  for ((i = 0; i < ${#s}; i++)); do
    c="${s:i:1}"
    case "$c" in
      [a-zA-Z0-9/._~-]) out+="$c" ;;
      *) printf -v c '%%%02X' "'$c"; out+="$c" ;;
    esac
  done
  printf 'file://%s' "$out"
}
sample_url=$(file_url "$sample")

failed=0
# run NAME [program arguments] -- [checker options]
run() {
  local name="$1"; shift
  local args=()
  while [ "$1" != "--" ]; do args+=("$1"); shift; done
  shift
  echo "=== $name"
  QT_QPA_PLATFORM=xcb "$program" "${args[@]}" >"$workdir/app.log" 2>&1 &
  app_pid=$!
  if ! "$checker" "$app_pid" 30 "$@"; then
    echo "--- program output ---"; cat "$workdir/app.log"
    failed=1
  fi
  kill "$app_pid" 2>/dev/null
  wait "$app_pid" 2>/dev/null
  app_pid=""
}

run "start-up" -- --icon "$icon"
run "an image on the command line" "$sample" -- --level "$workdir/level1.png"
run "files dragged onto the window" -- \
  --refuse "$sample_url"$'\r\n'"$sample_url"$'\r\n' \
  --refuse $'https://example.org/sample.nes\r\n' \
  --refuse "$(file_url "$workdir/images")"$'\r\n' \
  --drop "$sample_url"$'\r\n' \
  --level "$workdir/level1.png"

echo "=== captions and icon with the fonts and style of a real display"
# On an X server the toolkit also talks to D-Bus, whose library keeps an
# allocation to the end; in a sanitizer build that is not ours to report.
printf 'leak:libdbus-1.so\n' >"$workdir/lsan.supp"
if ! QT_QPA_PLATFORM=xcb LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$workdir/lsan.supp" "$editor_tests" --gtest_filter='Captions.*:ProgramIcon.*' >"$workdir/tests.log" 2>&1; then
  cat "$workdir/tests.log"
  failed=1
else
  grep -E '^\[  (PASSED|FAILED)' "$workdir/tests.log"
fi
exit $failed

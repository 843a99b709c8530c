#!/usr/bin/env bash
# The accessibility check: an X server (Xvfb) and a D-Bus session of their
# own, on which the accessibility bus starts when asked for, and the reader
# in them, with Debian's Python, which has python3-pyatspi. Usage: run_atspi_check.sh TRINKET TRINKET_CLI SAMPLE_TOOL
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
exec xvfb-run -a -s "-screen 0 1280x1024x24" \
  dbus-run-session -- /usr/bin/python3 "$here/read_canvas_over_atspi.py" "$@"

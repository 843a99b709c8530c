#!/usr/bin/env bash
# Installs the dependencies, builds the editor and the command-line tool,
# links both into bin/, writes the sample image and opens it in the editor.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target trinket trinket-cli make_sample_image trinket_docs
mkdir -p bin samples
ln -sfn ../build/release/src/trinket bin/trinket
ln -sfn ../build/release/src/trinket-cli bin/trinket-cli
./build/release/tools/make_sample_image samples/sample.nes >/dev/null
cat <<TEXT
Editor:        $(pwd)/bin/trinket
Command line:  $(pwd)/bin/trinket-cli
Sample image:  $(pwd)/samples/sample.nes
Manual pages:  man -l $(pwd)/build/release/data/man/trinket.1
               man -l $(pwd)/build/release/data/man/trinket-cli.1
Put both on your PATH for this shell with:  export PATH="$(pwd)/bin:\$PATH"
TEXT
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ]; then
  echo "No display: the editor needs a desktop session. On a machine without one, run it under xvfb-run"
  echo "(Debian package xvfb):  xvfb-run -a $(pwd)/bin/trinket samples/sample.nes"
  exit 1
fi
exec ./bin/trinket samples/sample.nes

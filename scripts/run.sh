#!/usr/bin/env bash
# Installs the dependencies, builds Trinket, writes the sample image and starts the editor.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target trinket make_sample_image
mkdir -p samples
./build/release/tools/make_sample_image samples/sample.nes
echo "Sample image: $(pwd)/samples/sample.nes  (open it with File > Open Rom...)"
exec ./build/release/src/trinket

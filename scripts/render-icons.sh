#!/usr/bin/env bash
# Redraws the PNG icons in data/icons from data/trinket.svg. The window and
# the icon theme use them; run this after changing the SVG. Needs rsvg-convert
# (Debian librsvg2-bin), which it installs.
set -euo pipefail
cd "$(dirname "$0")/.."
TRINKET_EXTRA_PACKAGES="librsvg2-bin" ./scripts/install-deps.sh
mkdir -p data/icons
for size in 16 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" data/trinket.svg -o "data/icons/trinket-$size.png"
done
echo "Wrote data/icons/trinket-{16,32,48,64,128,256}.png"

#!/usr/bin/env bash
# Runs the hack repository's Makefile exactly as docs/cli.md shows it: a
# first `make patch` builds the image and the patch, a second does nothing,
# and a pixel drawn into the tree's patterns.png or a tile changed in one of
# its maps each makes `make patch` build again, with a patch that carries the
# change.
# Usage: run_hack_makefile.sh CLI.md TRINKET-CLI MAKE_SAMPLE_IMAGE
set -euo pipefail
doc="$(realpath "$1")" cli="$(realpath "$2")" sample_tool="$(realpath "$3")"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/my-hack"
ln -s "$(realpath "$cli")" "$work/bin/trinket-cli"
export PATH="$work/bin:$PATH"
cd "$work/my-hack"

# The Makefile is the `make` block that follows the line "`Makefile`:".
awk '/^`Makefile`:/ { want = 1; next }
     want && /^```make/ { inside = 1; next }
     inside && /^```/ { exit }
     inside { print }' "$doc" > Makefile
[ -s Makefile ] || { echo "no Makefile block in $doc"; exit 1; }

"$sample_tool" original.nes >/dev/null
trinket-cli export original.nes --level all -o game >/dev/null

fail() { echo "FAILED: $*"; exit 1; }
built_again() {  # make patch, and whether it ran the build
  local out
  out="$(make patch 2>&1)" || { echo "$out"; fail "make patch failed"; }
  case "$out" in *"trinket-cli build"*) return 0 ;; *) return 1 ;; esac
}

built_again || fail "the first make patch built nothing"
[ -f build/hack.nes ] && [ -f build/hack.bps ] || fail "make patch left no image or patch"
if built_again; then fail "a second make patch built again with nothing changed"; fi

# make compares times of change: let the clock move past the last build.
sleep 1
# A white pixel in the first row of sprite pattern 4.
convert game/graphics/patterns.png -fill '#FFFFFF' -draw 'point 33,0' game/graphics/patterns.png
built_again || fail "a pixel drawn into graphics/patterns.png did not rebuild"
trinket-cli patch info build/hack.bps | grep -q '^  graphics: ' ||
  fail "the patch after a drawn pixel does not touch the graphics: $(trinket-cli patch info build/hack.bps)"

sleep 1
# Cell 4 x 7 of level 12 becomes map tile 0x21 (gid 0x22 with the map tiles first).
python3 - game/levels/level-12.tmx <<'PY'
import re, sys
path = sys.argv[1]
text = open(path, encoding="utf-8").read()
layer = re.search(r'(<layer [^>]*name="map"[^>]*>\s*<data encoding="csv">\n)(.*?)(\n\s*</data>)', text, re.S)
rows = [line.rstrip(",").split(",") for line in layer.group(2).split("\n")]
rows[7][4] = str(0x21 + 1)
text = text[:layer.start(2)] + ",\n".join(",".join(r) for r in rows) + text[layer.end(2):]
open(path, "w", encoding="utf-8").write(text)
PY
built_again || fail "a tile changed in a map did not rebuild"
trinket-cli patch info build/hack.bps | grep -q '^  level 12: 1 cell' ||
  fail "the patch after a changed tile does not touch level 12: $(trinket-cli patch info build/hack.bps)"
echo "the Makefile rebuilds after art and map changes"

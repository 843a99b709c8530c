#!/usr/bin/env bash
# Checks the desktop entry and the AppStream metainfo as the desktop's own
# tools read them, and what "Open with Trinket" relies on.
# Usage: check_desktop_files.sh <desktop entry> <metainfo> <changelog> <version>
set -u
desktop="$1"
metainfo="$2"
changelog="$3"
version="$4"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

for tool in desktop-file-validate appstreamcli; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/install-deps.sh installs it)"; exit 1; }
done

# desktop-file-validate: not a word, not even a hint.
if ! out=$(desktop-file-validate "$desktop" 2>&1) || [ -n "$out" ]; then
  fail "desktop-file-validate: $out"
fi
grep -qx 'Exec=trinket %f' "$desktop" || fail "the entry does not run 'trinket %f'"
grep -qx 'MimeType=application/x-nes-rom;' "$desktop" || fail "the entry does not declare application/x-nes-rom"
main_categories="AudioVideo Audio Video Development Education Game Graphics Network Office Science Settings System Utility"
categories=$(sed -n 's/^Categories=//p' "$desktop" | tr ';' ' ')
count=0
for c in $categories; do
  for m in $main_categories; do [ "$c" = "$m" ] && count=$((count + 1)); done
done
[ "$count" -eq 1 ] || fail "the entry has $count main categories ($categories), not one"

# appstreamcli: valid, and no warning either.
out=$(appstreamcli validate --no-net "$metainfo" 2>&1)
status=$?
if [ $status -ne 0 ] || grep -q '^[EW]:' <<<"$out"; then fail "appstreamcli validate: $out"; fi
id=$(sed -n 's|.*<id>\(.*\)</id>.*|\1|p' "$metainfo")
[ "$(basename "$desktop")" = "$id.desktop" ] || fail "the entry is not named after the id $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" || fail "the metainfo does not launch $id.desktop"
grep -q '<mediatype>application/x-nes-rom</mediatype>' "$metainfo" || fail "the metainfo does not provide the MIME type"
grep -q '<developer_name>' "$metainfo" || fail "the metainfo has no developer_name"

# One version everywhere: the build, the newest release, the changelog.
release=$(grep -m1 -o '<release version="[^"]*"' "$metainfo" | sed 's/.*"\(.*\)"/\1/')
[ "$release" = "$version" ] || fail "the newest release in the metainfo is '$release', the build's version '$version'"
top=$(sed -n '1s/^trinket (\([^)]*\)).*/\1/p' "$changelog")
[ "$top" = "$version" ] || fail "the changelog starts at '$top', the build's version is '$version'"

# The type comes from shared-mime-info, for the files users have.
globs=/usr/share/mime/globs2
if [ -f "$globs" ]; then
  grep -qx '[0-9]*:application/x-nes-rom:\*\.nes' "$globs" ||
    fail "shared-mime-info does not give *.nes the type application/x-nes-rom"
else
  fail "shared-mime-info is not installed"
fi

[ $failures -eq 0 ] && echo "desktop entry and metainfo: all checks passed"
exit $((failures > 0))

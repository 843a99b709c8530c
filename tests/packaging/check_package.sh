#!/usr/bin/env bash
# Builds the .deb with CPack from a configured and built tree, unpacks it into
# a scratch root with dpkg -x, runs the programs from there, validates the
# unpacked desktop files and runs lintian on the package.
# Usage: check_package.sh <build dir> <version> <desktop id>
set -u
build="$1"
version="$2"
id="$3"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

for tool in cpack dpkg-deb dpkg-shlibdeps lintian appstreamcli desktop-file-validate; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/install-deps.sh installs it)"; exit 1; }
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log"; echo "FAIL: cpack -G DEB"; exit 1
fi
debs=("$scratch"/out/trinket_"$version"_*.deb)
deb="${debs[0]}"
[ -f "$deb" ] || { cat "$scratch/cpack.log"; echo "FAIL: no trinket_${version}_*.deb"; exit 1; }
echo "built $(basename "$deb")"

[ "$(dpkg-deb -f "$deb" Package)" = trinket ] || fail "the package is not called trinket"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is not $version"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libqt6widgets6 libqt6gui6 libqt6core6 libstdc++6 libc6 liblua5.4-0; do
  grep -q "$lib" <<<"$depends" || fail "dpkg-shlibdeps did not find $lib"
done

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/trinket ./usr/bin/trinket-cli \
         "./usr/share/applications/$id.desktop" "./usr/share/metainfo/$id.metainfo.xml" \
         ./usr/share/icons/hicolor/scalable/apps/trinket.svg \
         ./usr/share/icons/hicolor/64x64/apps/trinket.png \
         ./usr/share/doc/trinket/copyright ./usr/share/doc/trinket/changelog.gz \
         ./usr/share/doc/trinket/README.md.gz ./usr/share/doc/trinket/cli.md.gz \
         ./usr/share/man/man1/trinket.1.gz ./usr/share/man/man1/trinket-cli.1.gz \
         ./usr/share/bash-completion/completions/trinket-cli; do
  grep -qx -- "$f" <<<"$contents" || fail "the package lacks $f"
done

root="$scratch/root"
dpkg -x "$deb" "$root" || fail "dpkg -x"
# The unpacked programs, with no display to lean on.
runtime="$scratch/runtime"
mkdir -m 700 "$runtime"
cli_says=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR="$runtime" \
           "$root/usr/bin/trinket-cli" --version 2>&1)
[ "$cli_says" = "trinket-cli $version" ] || fail "trinket-cli --version said: $cli_says"
editor_says=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR="$runtime" \
              "$root/usr/bin/trinket" --version 2>&1)
[ "$editor_says" = "trinket $version" ] || fail "trinket --version said: $editor_says"

# The documents as they are in the source, and the tool's manual page with
# every command the tool lists.
source=$(cd "$(dirname "$0")/../.." && pwd)
zcmp -s "$root/usr/share/doc/trinket/README.md.gz" "$source/README.md" || fail "the packaged README.md is not the source's"
zcmp -s "$root/usr/share/doc/trinket/cli.md.gz" "$source/docs/cli.md" || fail "the packaged cli.md is not the source's"
grep -q 'This software is provided "as is"\|THE SOFTWARE IS PROVIDED "AS IS"' "$root/usr/share/doc/trinket/copyright" ||
  fail "the packaged copyright file does not hold the licence"
page=$(zcat "$root/usr/share/man/man1/trinket-cli.1.gz")
for command in $("$root/usr/bin/trinket-cli" --help | awk '/^Commands:/ { on = 1; next } on && NF == 0 { exit } on { print $1 }'); do
  # A section of its own, or its synopsis in a guide to several commands.
  grep -qE "^(\.SS \"trinket\\\\-cli $command|trinket\\\\-cli $command )" <<<"$page" ||
    fail "the packaged manual page lacks the command $command"
done

if ! out=$(appstreamcli validate-tree --no-net "$root" 2>&1); then fail "appstreamcli validate-tree: $out"; fi
if ! out=$(desktop-file-validate "$root/usr/share/applications/$id.desktop" 2>&1) || [ -n "$out" ]; then
  fail "desktop-file-validate on the installed entry: $out"
fi

lintian --fail-on error "$deb" >"$scratch/lintian.log" 2>&1
status=$?
grep -v 'running with root privileges is not recommended' "$scratch/lintian.log"
[ $status -eq 0 ] || fail "lintian reports errors"

[ $failures -eq 0 ] && echo "package: all checks passed"
exit $((failures > 0))

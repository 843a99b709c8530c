#!/usr/bin/env bash
# Installs what Trinket needs to build, run and test on Debian 12.
# Uses sudo when not run as root. Skips apt entirely when everything is present.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-qpa-plugins   # the window toolkit and its offscreen platform
  zlib1g-dev libzstd-dev         # checksums, and Tiled's compressed layer data
  liblua5.4-dev                  # the sandboxed Lua 5.4 of scripts
  libgtest-dev libgmock-dev      # the test suite
  xvfb xauth libx11-dev          # the real-window check under an X server
  at-spi2-core python3-pyatspi dbus-daemon  # the accessibility check: the AT-SPI bus and a screen reader's view of it
  # The desktop entry's and metainfo's checks, and the .deb: CPack's DEB
  # generator needs dpkg-shlibdeps (dpkg-dev) and file; lintian checks it.
  desktop-file-utils appstream shared-mime-info dpkg-dev file lintian
  tiled                          # a user's Tiled in the tests: tmxrasterizer and tiled --export-map
  imagemagick                    # a user's paint tools in the tests: convert rewrites patterns.png
  cc65                           # ca65 and ld65 assemble the sample image's program
  fceux                          # the emulator that test-play is checked against
  jq                             # the examples of README.md and docs/cli.md read JSON with it
  python3 make                   # the test that runs every example of the documents, and the hack's Makefile
)
if [ "${TRINKET_EXTRA_PACKAGES:-}" != "" ]; then
  # shellcheck disable=SC2206
  packages+=(${TRINKET_EXTRA_PACKAGES})
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"

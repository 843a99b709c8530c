#!/usr/bin/env bash
# Builds the Debian package of the editor and its command-line tool:
# build/release/trinket_VERSION_ARCH.deb, with its dependencies found by
# dpkg-shlibdeps. Install it with `sudo apt install ./build/release/trinket_*.deb`.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake --preset release >/dev/null
# What the package holds: the two programs, and the compressed changelog and
# manual pages.
cmake --build --preset release --target trinket trinket-cli trinket_docs
cd build/release
cpack -G DEB
ls -1 "$(pwd)"/trinket_*.deb

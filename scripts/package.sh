#!/usr/bin/env bash
# Builds the Debian package (Release) into dist/: install it with
#   sudo apt install ./dist/tolvane_<version>_<arch>.deb
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
BUILD_DIR="${BUILD_DIR:-build-package}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DTOLVANE_BUILD_TESTS=OFF -DTOLVANE_BUILD_BENCH=OFF -DTOLVANE_PYTHON=OFF >/dev/null
cmake --build "$BUILD_DIR"
dist="$PWD/dist"
mkdir -p "$dist"
(cd "$BUILD_DIR" && cpack -G DEB -B "$dist")
rm -rf "$dist/_CPack_Packages"
ls dist/*.deb

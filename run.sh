#!/usr/bin/env bash
# Installs what is missing, builds (Release) and runs tolvane-cli on SOURCE.
# Without arguments it opens the window.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/scripts/install-deps.sh"
BUILD_DIR="${BUILD_DIR:-$here/build-release}"
cmake -S "$here" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DTOLVANE_BUILD_TESTS=OFF -DTOLVANE_BUILD_BENCH=OFF >/dev/null
cmake --build "$BUILD_DIR" >&2
if [ $# -eq 0 ]; then
  if [ -x "$BUILD_DIR/tolvane" ]; then
    exec "$BUILD_DIR/tolvane"
  fi
  exec "$BUILD_DIR/tolvane-cli" --help
fi
exec "$BUILD_DIR/tolvane-cli" "$@"

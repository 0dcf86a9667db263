#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test suite through ctest.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
BUILD_DIR="${BUILD_DIR:-build}"
CONFIGURE=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
if [ "${1:-}" = "--sanitize" ]; then
  # AddressSanitizer + UBSan over the core and CLI suites; the Qt window is left out
  # to keep CI within its time budget.
  BUILD_DIR="${SANITIZE_BUILD_DIR:-build-asan}"
  SAN="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
  CONFIGURE=(-DCMAKE_BUILD_TYPE=Debug -DTOLVANE_BUILD_APP=OFF -DTOLVANE_BUILD_BENCH=OFF
    -DTOLVANE_PYTHON=OFF -DTOLVANE_PACKAGING_TESTS=OFF
    "-DCMAKE_C_FLAGS=$SAN -O1" "-DCMAKE_CXX_FLAGS=$SAN -O1"
    "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined"
    "-DCMAKE_MODULE_LINKER_FLAGS=-fsanitize=address,undefined")
  SUPP="$PWD/tests/sanitizers"
  export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$SUPP/lsan.supp}"
  export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1:suppressions=$SUPP/ubsan.supp}"
fi
cmake -S . -B "$BUILD_DIR" -G Ninja "${CONFIGURE[@]}" >/dev/null
cmake --build "$BUILD_DIR"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)"

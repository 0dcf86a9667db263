#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz and runs each one in turn for
# a fixed time (FUZZ_SECONDS, default 600), seeded from the test fixtures and fuzz/seeds.
# Usage: scripts/fuzz.sh [target ...]   (default: every fuzz/fuzz_*.cpp)
# A crash leaves its input in build-fuzz/findings/<target>/; turn it into a regression test.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
for p in clang libclang-rt-14-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="${missing:-} $p"
done
if [ -n "${missing:-}" ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get install -y -q --no-install-recommends $missing
fi

BUILD_DIR="${FUZZ_BUILD_DIR:-build-fuzz}"
SECONDS_EACH="${FUZZ_SECONDS:-600}"
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in fuzz/fuzz_*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi

CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTOLVANE_FUZZ=ON -DTOLVANE_BUILD_APP=OFF -DTOLVANE_BUILD_TESTS=OFF -DTOLVANE_BUILD_BENCH=OFF >/dev/null
cmake --build "$BUILD_DIR" --target "${targets[@]}"

# Seeds: the fixtures whose extensions the target reads, plus fuzz/seeds/<name>.
seed_globs() {
  case "$1" in
    detect) echo "*" ;;
    docx) echo "*.docx" ;; pptx) echo "*.pptx" ;; odt) echo "*.odt" ;; xlsx) echo "*.xlsx" ;;
    rtf) echo "*.rtf" ;; html) echo "*.html" ;; *) echo "" ;;
  esac
}

asan_options() {
  case "$1" in msg) echo "fast_unwind_on_malloc=0" ;; *) echo "" ;; esac
}

for t in "${targets[@]}"; do
  name="${t#fuzz_}"
  corpus="$BUILD_DIR/corpus/$name"
  findings="$BUILD_DIR/findings/$name"
  mkdir -p "$corpus" "$findings"
  [ -d "fuzz/seeds/$name" ] && cp -n fuzz/seeds/"$name"/* "$corpus"/ 2>/dev/null || true
  glob="$(seed_globs "$name")"
  if [ -n "$glob" ]; then
    find tests/fixtures tests/core/fixtures fuzz/seeds examples -type f -name "$glob" \
      -size -1M -exec cp -n {} "$corpus"/ \;
  fi
  echo "== $t: ${SECONDS_EACH}s" >&2
  # libgsf and GLib are built without frame pointers, so the fast unwinder stops inside
  # them and the libgsf leak suppression cannot match; the slow unwinder sees the caller.
  asan="$(asan_options "$name")"
  ASAN_OPTIONS="$asan" LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp" \
  UBSAN_OPTIONS="print_stacktrace=1:suppressions=$PWD/tests/sanitizers/ubsan.supp" \
    "$BUILD_DIR/fuzz/$t" "$corpus" -max_total_time="$SECONDS_EACH" -max_len=262144 -rss_limit_mb=2048 -timeout=30 -artifact_prefix="$findings/" \
    -print_final_stats=1 >"$findings/log.txt" 2>&1 || echo "FINDING in $t: see $findings/" >&2
  grep -E "^stat::number_of_executed_units|^Done|ERROR" "$findings/log.txt" >&2 || true
done

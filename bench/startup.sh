#!/usr/bin/env bash
# Start-up: what a run on a one-line text file costs, which decides folder batches of
# small files. tolvane-cli on tiny.txt and with --version (no conversion at all), side
# by side in the same run with pandoc on the same file and /bin/true (the floor of
# starting any process); then how many shared objects the program maps and how long
# the dynamic loader spends on them, since a run this small is almost all loading.
#
#   bench/startup.sh [TOLVANE_CLI]      RUNS (default 20) runs per command
set -euo pipefail
CLI=$(realpath "${1:-build/tolvane-cli}")
RUNS=${RUNS:-20}
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
printf 'Hola.\n' >"$OUT/tiny.txt"

args=(-n "tolvane tiny.txt" "$CLI -q $OUT/tiny.txt -o $OUT/tiny.md"
      -n "tolvane --version" "$CLI --version")
if command -v pandoc >/dev/null; then
    args+=(-n "pandoc tiny.txt" "pandoc $OUT/tiny.txt -t gfm -o $OUT/pandoc.md")
fi
args+=(-n "/bin/true" "/bin/true")
hyperfine -N --runs "$RUNS" --warmup 3 --style basic "${args[@]}"

echo "== shared objects mapped: $(ldd "$CLI" | wc -l) ($(readelf -d "$CLI" | grep -c NEEDED) named by the program)"
LD_DEBUG=statistics "$CLI" --version 2>&1 >/dev/null |
    sed -n 's/^ *[0-9]*: *//; /total startup time\|time needed for relocation\|number of relocations:/p'

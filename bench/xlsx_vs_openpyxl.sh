#!/usr/bin/env bash
# The 200,000 x 10 workbook of the benchmark corpus (large.xlsx, see
# /work/shared/bench/README.md) converted by tolvane-cli, side by side with
# openpyxl's read-only row iteration (Debian python3-openpyxl) in the same run.
# pandoc has no XLSX reader, so it takes no part.
#
#   bench/xlsx_vs_openpyxl.sh [CORPUS_DIR] [TOLVANE_CLI]
#
# Prints wall time, CPU time and peak RSS of each run (GNU time -v); on a shared
# machine CPU time is the steadier figure. Use a Release build.
set -euo pipefail
CORPUS=${1:-${BENCH_CORPUS:-${TMPDIR:-/tmp}/bench-corpus}}
CLI=${2:-${TOLVANE_CLI:-build-release/tolvane-cli}}
RUNS=${RUNS:-3}
XLSX="$CORPUS/large.xlsx"
[ -f "$XLSX" ] || { echo "missing $XLSX (run /work/shared/bench/gen.sh)" >&2; exit 1; }
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT

measure() {  # measure LABEL CMD...: wall time, CPU time (user + sys) and peak RSS
    local label=$1; shift
    /usr/bin/time -v "$@" 2>"$OUT/time.txt" >/dev/null
    local wall cpu rss
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$OUT/time.txt")
    cpu=$(awk -F': ' '/(User|System) time/ {s += $2} END {printf "%.2f", s}' "$OUT/time.txt")
    rss=$(awk -F': ' '/Maximum resident set size/ {printf "%.0f", $2 / 1024}' "$OUT/time.txt")
    printf '%-16s wall %-9s cpu %6s s  peak RSS %5s MiB\n' "$label" "$wall" "$cpu" "$rss"
}

for i in $(seq "$RUNS"); do
    measure "tolvane-cli #$i" "$CLI" -q "$XLSX" -o "$OUT/large.md"
done
printf 'output %s bytes\n' "$(stat -c %s "$OUT/large.md")"

measure "openpyxl-iter" /usr/bin/python3 -c '
import sys
from openpyxl import load_workbook
wb = load_workbook(sys.argv[1], read_only=True, data_only=True)
n = 0
for ws in wb.worksheets:
    for row in ws.iter_rows(values_only=True):
        n += 1
wb.close()
print(n)' "$XLSX"

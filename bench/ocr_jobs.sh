#!/usr/bin/env bash
# Pages of a scanned PDF on several OCR engines: the bench corpus's 20-page scan
# (scanned-20p.pdf) converted by tolvane-cli with --jobs 1 and --jobs 2, best of RUNS
# runs each, and the speed-up. Both runs must write the same Markdown body.
#
#   bench/ocr_jobs.sh TOLVANE_CLI SCANNED_PDF [RUNS]
set -euo pipefail
CLI=$1
PDF=$2
RUNS=${3:-2}
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
. "$(dirname "$0")/best_of.sh"

best() {  # best JOBS: the shortest wall time of RUNS runs, in seconds
    best_of "$RUNS" : run "$1"
}
run() { "$CLI" -q "$PDF" -o "$OUT/j$1.md" --jobs "$1" > /dev/null; }

T1=$(best 1)
T2=$(best 2)
cmp "$OUT/j1.md" "$OUT/j2.md" || { echo "outputs differ" >&2; exit 1; }
awk -v a="$T1" -v b="$T2" 'BEGIN {
    printf "--jobs 1  %8.3f s\n--jobs 2  %8.3f s\nspeed-up  %8.2fx\n", a, b, a / b }'

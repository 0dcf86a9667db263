#!/usr/bin/env bash
# Worker threads on a folder batch: the bench corpus's 5,000-file folder ("small")
# converted by tolvane-cli with --jobs 1 and --jobs 2, best of RUNS runs each, and the
# speed-up. Both runs must print the same list and write the same bytes.
#
#   bench/batch_jobs.sh TOLVANE_CLI SMALL_DIR [RUNS]
set -euo pipefail
CLI=$1
SRC=$2
RUNS=${3:-3}
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
. "$(dirname "$0")/best_of.sh"
COUNT=$(find "$SRC" -type f | wc -l)

best() {  # best JOBS: the shortest wall time of RUNS runs, in seconds
    local jobs=$1
    best_of "$RUNS" "rm -rf \"$OUT/j$jobs\"" run "$jobs"
}
run() { "$CLI" -q "$SRC" -o "$OUT/j$1" --jobs "$1" > "$OUT/list$1"; }

T1=$(best 1)
T2=$(best 2)
sed "s#$OUT/j1#OUT#" "$OUT/list1" | cmp - <(sed "s#$OUT/j2#OUT#" "$OUT/list2") \
    || { echo "lists differ" >&2; exit 1; }
diff -r "$OUT/j1" "$OUT/j2" > /dev/null || { echo "outputs differ" >&2; exit 1; }
awk -v n="$COUNT" -v a="$T1" -v b="$T2" 'BEGIN {
    printf "--jobs 1  %8.3f s %10.1f files/s\n", a, n / a
    printf "--jobs 2  %8.3f s %10.1f files/s\n", b, n / b
    printf "speed-up  %8.2fx\n", a / b }'

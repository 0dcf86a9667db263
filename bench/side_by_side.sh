# Helpers for the side-by-side scripts, sourced by them with their arguments
# [CORPUS_DIR] [TOLVANE_CLI]: each run of a command timed by /usr/bin/time, one line
# per run in a log, medians and the largest peak read from it.
set -euo pipefail
CORPUS=${1:-${BENCH_CORPUS:-${TMPDIR:-/tmp}/bench-corpus}}
CLI=${2:-${TOLVANE_CLI:-build/tolvane-cli}}
RUNS=${RUNS:-5}
PY=/usr/bin/python3  # Debian's modules live there
WORK=$(mktemp -d)  # scratch folder, removed on exit
trap 'rm -rf "$WORK"' EXIT

once() {  # once LOG COMMAND...: appends "wall cpu rss_kib" of one run to LOG
    local log=$1; shift
    /usr/bin/time -f '%e %U %S %M' -o "$WORK/t" "$@" >/dev/null 2>"$WORK/err" ||
        { echo "failed: $*" >&2; cat "$WORK/err" >&2; exit 1; }
    awk '{printf "%s %.3f %s\n", $1, $2 + $3, $4}' "$WORK/t" >>"$log"
}

median() {  # median LOG COLUMN
    sort -n -k"$2" "$1" | awk -v c="$2" '{v[NR] = $c} END {print v[int((NR + 1) / 2)]}'
}

report() {  # report LABEL LOG
    local rss
    rss=$(sort -n -k3 "$2" | tail -1 | awk '{printf "%.0f", $3 / 1024}')
    printf '  %-28s wall %6.3f s  cpu %6.3f s  peak %4s MiB\n' "$1" "$(median "$2" 1)" "$(median "$2" 2)" "$rss"
}

ratio() {  # ratio LABEL OURS_LOG PEER_LOG: ours/peer of the median wall and CPU times
    awk -v l="$1" -v a="$(median "$2" 1)" -v b="$(median "$3" 1)" -v c="$(median "$2" 2)" \
        -v d="$(median "$3" 2)" 'BEGIN {printf "  %s: wall %.2f  cpu %.2f\n", l, a / b, c / d}'
}

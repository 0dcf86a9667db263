#!/usr/bin/env bash
# The 200,000 x 10 workbook of the benchmark corpus (large.xlsx, see
# /work/shared/bench/README.md) converted by tolvane-cli, side by side in the same
# run with the fastest peers that read every cell: SheetJS (npm `xlsx`, writing CSV)
# and LibreOffice Calc (headless conversion to CSV). hyperfine times each command
# (process start included; quote the medians, and the ratio to the fastest peer),
# /usr/bin/time gives each one's peak memory (the largest process it waited for), and bench_xlsx (when built) the time
# of each stage of ours: inflating alone, opening, reading rows, converting, writing.
#
#   bench/xlsx_vs_peers.sh [CORPUS_DIR] [BUILD_DIR]
#
# SHEETJS_DIR: a folder where `npm install xlsx` was run (default /tmp/sheetjs);
# SheetJS is left out when it is missing. RUNS (default 5) runs per command.
# Use a Release or RelWithDebInfo build; on a shared machine run it when it is quiet.
set -euo pipefail
CORPUS=${1:-${BENCH_CORPUS:-${TMPDIR:-/tmp}/bench-corpus}}
BUILD=$(realpath "${2:-build}")
CLI="$BUILD/tolvane-cli"
RUNS=${RUNS:-5}
SHEETJS_DIR=${SHEETJS_DIR:-/tmp/sheetjs}
XLSX="$CORPUS/large.xlsx"
[ -f "$XLSX" ] || { echo "missing $XLSX (run /work/shared/bench/gen.sh)" >&2; exit 1; }
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT

commands=("$CLI -q $XLSX -o $OUT/large.md")
names=(tolvane)
if [ -d "$SHEETJS_DIR/node_modules/xlsx" ]; then
    # Every sheet read and written as CSV: the least a converter of all cells does.
    cat >"$OUT/sheetjs.js" <<'JS'
const XLSX = require(process.argv[2] + "/node_modules/xlsx");
const wb = XLSX.readFile(process.argv[3], { dense: true });
let bytes = 0;
for (const name of wb.SheetNames) bytes += XLSX.utils.sheet_to_csv(wb.Sheets[name]).length;
require("fs").writeFileSync(process.argv[4], String(bytes));
JS
    commands+=("node $OUT/sheetjs.js $SHEETJS_DIR $XLSX $OUT/sheetjs.txt")
    names+=(SheetJS)
else
    echo "SheetJS left out: no $SHEETJS_DIR/node_modules/xlsx (npm install --prefix $SHEETJS_DIR xlsx)"
fi
if command -v soffice >/dev/null; then
    commands+=("soffice -env:UserInstallation=file://$OUT/lo --headless --convert-to csv --outdir $OUT $XLSX")
    names+=(LibreOffice)
fi

echo "== peak memory (one run each, /usr/bin/time)"
for k in "${!commands[@]}"; do
    # shellcheck disable=SC2086
    /usr/bin/time -f %M -o "$OUT/peak" ${commands[$k]} >/dev/null 2>&1
    printf '%-12s %6d MiB\n' "${names[$k]}" $(($(tail -1 "$OUT/peak") / 1024))
done
printf 'tolvane output: %s bytes\n' "$(stat -c %s "$OUT/large.md")"

echo "== wall time, same run (hyperfine; the summary gives each peer's time as a multiple of ours)"
args=()
for k in "${!commands[@]}"; do args+=(-n "${names[$k]}" "${commands[$k]}"); done
hyperfine -N --runs "$RUNS" --warmup 1 --style basic "${args[@]}"

if [ -x "$BUILD/bench/bench_xlsx" ]; then
    echo "== our stages (real time; CPU time counts both threads)"
    TOLVANE_XLSX="$XLSX" "$BUILD/bench/bench_xlsx"
fi

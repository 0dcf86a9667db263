#!/usr/bin/env bash
# The 200,000 x 10 workbook of the benchmark corpus (large.xlsx, see
# /work/shared/bench/README.md) converted by tolvane-cli, side by side in the same
# run with the fastest peers that read every cell: SheetJS (npm `xlsx`, writing CSV)
# and LibreOffice Calc (headless conversion to CSV). farm-bench runs ours and each
# peer in turn and gives the pair-by-pair ratio, wall and CPU time and peak memory.
#
#   bench/xlsx_vs_peers.sh [CORPUS_DIR] [TOLVANE_CLI]
#
# SHEETJS_DIR: a folder where `npm install xlsx` was run (default /tmp/sheetjs);
# the SheetJS step is skipped when it is missing. RUNS (default 3) runs per command.
# Use a Release or RelWithDebInfo build; on a shared machine quote the medians.
set -euo pipefail
CORPUS=${1:-${BENCH_CORPUS:-${TMPDIR:-/tmp}/bench-corpus}}
CLI=$(realpath "${2:-${TOLVANE_CLI:-build/tolvane-cli}}")
RUNS=${RUNS:-3}
SHEETJS_DIR=${SHEETJS_DIR:-/tmp/sheetjs}
XLSX="$CORPUS/large.xlsx"
[ -f "$XLSX" ] || { echo "missing $XLSX (run /work/shared/bench/gen.sh)" >&2; exit 1; }
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT

ours="$CLI -q $XLSX -o $OUT/large.md"
"$CLI" -q "$XLSX" -o "$OUT/large.md"
printf 'tolvane output: %s bytes\n' "$(stat -c %s "$OUT/large.md")"

if [ -d "$SHEETJS_DIR/node_modules/xlsx" ]; then
    # Every sheet read and written as CSV: the least a converter of all cells does.
    cat >"$OUT/sheetjs.js" <<'JS'
const XLSX = require(process.argv[2] + "/node_modules/xlsx");
const wb = XLSX.readFile(process.argv[3], { dense: true });
let bytes = 0;
for (const name of wb.SheetNames) bytes += XLSX.utils.sheet_to_csv(wb.Sheets[name]).length;
require("fs").writeFileSync(process.argv[4], String(bytes));
JS
    echo "== tolvane vs SheetJS (node, sheet_to_csv)"
    farm-bench -n "$RUNS" --warmup 0 --timeout 900 \
        --vs "node $OUT/sheetjs.js $SHEETJS_DIR $XLSX $OUT/sheetjs.txt" -- $ours
else
    echo "SheetJS skipped: no $SHEETJS_DIR/node_modules/xlsx (npm install --prefix $SHEETJS_DIR xlsx)"
fi

if command -v soffice >/dev/null; then
    echo "== tolvane vs LibreOffice Calc (headless, to CSV)"
    farm-bench -n "$RUNS" --warmup 0 --timeout 900 \
        --vs "soffice -env:UserInstallation=file://$OUT/lo --headless --convert-to csv --outdir $OUT $XLSX" \
        -- $ours
fi

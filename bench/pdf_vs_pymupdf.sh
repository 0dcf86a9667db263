#!/usr/bin/env bash
# The long text PDF of the benchmark corpus (large.pdf from /work/shared/bench/gen.sh)
# converted by tolvane-cli with one page thread (--jobs 1) and with one per core, and
# its text taken by PyMuPDF's get_text() on one thread (peers/pdf_pymupdf_text.py,
# Debian python3-fitz: the MuPDF work any converter built on MuPDF pays), the three in
# turn in the same run. With one page thread, tolvane-cli still reads the pages' text into
# lines and writes their pictures on a second thread (a second core). OLD_CLI=path adds an earlier build's two rows to the
# same turns, for before/after figures.
#
#   [OLD_CLI=...] bench/pdf_vs_pymupdf.sh [CORPUS_DIR] [TOLVANE_CLI]
#
# Prints, per command, the median over RUNS runs (default 5) of wall time and CPU time
# (user + system), the largest peak RSS, and each of ours against PyMuPDF as the ratio
# of the medians. On a shared machine CPU time is the steadier figure. Use a Release or
# RelWithDebInfo build.
HERE=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=side_by_side.sh
. "$HERE/side_by_side.sh"
PDF="$CORPUS/large.pdf"
[ -f "$PDF" ] || { echo "missing $PDF (run /work/shared/bench/gen.sh)" >&2; exit 1; }

one=("$CLI" -q --jobs 1 "$PDF" -o "$WORK/one.md")
all=("$CLI" -q "$PDF" -o "$WORK/all.md")
peer=("$PY" "$HERE/peers/pdf_pymupdf_text.py" "$PDF" "$WORK/peer.txt")

old_one=("${OLD_CLI:-}" -q --jobs 1 "$PDF" -o "$WORK/old_one.md")
old_all=("${OLD_CLI:-}" -q "$PDF" -o "$WORK/old_all.md")

once /dev/null "${one[@]}"  # warm-up: page cache
: >"$WORK/one.log"; : >"$WORK/all.log"; : >"$WORK/peer.log"; : >"$WORK/old_one.log"; : >"$WORK/old_all.log"
for _ in $(seq "$RUNS"); do
    once "$WORK/one.log" "${one[@]}"
    once "$WORK/all.log" "${all[@]}"
    once "$WORK/peer.log" "${peer[@]}"
    if [ -n "${OLD_CLI:-}" ]; then
        once "$WORK/old_one.log" "${old_one[@]}"
        once "$WORK/old_all.log" "${old_all[@]}"
    fi
done

echo "$(basename "$PDF"): $(pdfinfo "$PDF" 2>/dev/null | awk '/^Pages:/ {print $2}') pages, $RUNS runs each"
report "tolvane-cli --jobs 1" "$WORK/one.log"
report "tolvane-cli (one per core)" "$WORK/all.log"
report "PyMuPDF get_text" "$WORK/peer.log"
ratio "ours --jobs 1 / PyMuPDF" "$WORK/one.log" "$WORK/peer.log"
ratio "ours per core / PyMuPDF" "$WORK/all.log" "$WORK/peer.log"
if [ -n "${OLD_CLI:-}" ]; then
    report "earlier build --jobs 1" "$WORK/old_one.log"
    report "earlier build (one per core)" "$WORK/old_all.log"
    ratio "earlier --jobs 1 / PyMuPDF" "$WORK/old_one.log" "$WORK/peer.log"
    ratio "earlier per core / PyMuPDF" "$WORK/old_all.log" "$WORK/peer.log"
fi

#!/usr/bin/env bash
# The 2 MB HTML page, the 499-page EPUB and the 201-slide PPTX of the benchmark corpus
# (/work/shared/bench/gen.sh), converted by tolvane-cli and by the light peer of each
# row in the same run, the two in turn (ours, peer, ours, peer, ...):
#   HTML  html2text (Debian python3-html2text)
#   EPUB  ebooklib + html2text (python3-ebooklib, python3-html2text): peers/epub_html2text.py
#   PPTX  zipfile + ElementTree on the Python standard library:        peers/pptx_xml.py
# A last row times tolvane-cli on a one-line text file: the start-up every row carries.
#
#   bench/markup_vs_peers.sh [CORPUS_DIR] [TOLVANE_CLI]
#
# Prints, per tool, the median over RUNS runs (default 5) of wall time and CPU time
# (user + system), the largest peak RSS, and ours/peer as the ratio of the medians.
# On a shared machine CPU time is the steadier figure. Use a Release build.
HERE=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=side_by_side.sh
. "$HERE/side_by_side.sh"

row() {  # row NAME INPUT PEER_LABEL PEER_COMMAND...: ours and the peer, in turn
    local name=$1 input=$2 peer=$3; shift 3
    [ -e "$input" ] || { echo "missing $input (run /work/shared/bench/gen.sh)" >&2; return; }
    local ours="$WORK/$name.ours" theirs="$WORK/$name.peer"
    : >"$ours"; : >"$theirs"
    once /dev/null "$CLI" -q "$input" -o "$WORK/$name.md"  # warm-up: page cache
    for _ in $(seq "$RUNS"); do
        once "$ours" "$CLI" -q "$input" -o "$WORK/$name.md"
        once "$theirs" "$@"
    done
    echo "$name"
    report "tolvane-cli" "$ours"
    report "$peer" "$theirs"
    ratio ours/peer "$ours" "$theirs"
}

row "HTML 2 MB" "$CORPUS/large.html" "html2text" \
    "$PY" -m html2text "$CORPUS/large.html" utf-8
row "EPUB 499 pages" "$CORPUS/large.epub" "ebooklib + html2text" \
    "$PY" -W ignore "$HERE/peers/epub_html2text.py" "$CORPUS/large.epub" "$WORK/peer-epub.md"
row "PPTX 201 slides" "$CORPUS/large.pptx" "Python XML stand-in" \
    "$PY" "$HERE/peers/pptx_xml.py" "$CORPUS/large.pptx" "$WORK/peer-pptx.md"

echo "start-up (one-line text file)"
printf 'one line\n' >"$WORK/tiny.txt"
: >"$WORK/tiny.ours"
for _ in $(seq "$RUNS"); do once "$WORK/tiny.ours" "$CLI" -q "$WORK/tiny.txt" -o "$WORK/tiny.md"; done
report "tolvane-cli" "$WORK/tiny.ours"

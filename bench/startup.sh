#!/usr/bin/env bash
# Start-up: what a run on a one-line text file costs, which decides scripts that call
# the command once per file. tolvane-cli on tiny.txt and with --version (no conversion
# at all), side by side in the same run with pandoc on the same file and /bin/true (the
# floor of starting any process), with each one's peak memory; then how many shared
# objects the program maps and how long the dynamic loader spends on them.
# Given a previous build as well, small documents of the other kinds (DOCX, PPTX, HTML,
# EPUB, a picture read by OCR, a mail message, a web page from a server on 127.0.0.1)
# are converted by both builds in turn, so that the two stand in the same run.
#
#   bench/startup.sh [TOLVANE_CLI [PREVIOUS_CLI]]   RUNS (default 20) runs per command
set -euo pipefail
SRC=$(cd "$(dirname "$0")/.." && pwd)
CLI=$(realpath "${1:-build/tolvane-cli}")
PREVIOUS=${2:+$(realpath "$2")}
RUNS=${RUNS:-20}
OUT=$(mktemp -d)
SERVER=
trap '[ -z "$SERVER" ] || kill "$SERVER"; rm -rf "$OUT"' EXIT
printf 'Hola.\n' >"$OUT/tiny.txt"

peak() {  # peak LABEL COMMAND...: the largest resident size of one run
    local label=$1
    shift
    /usr/bin/time -f '%M' -o "$OUT/rss" "$@" >/dev/null 2>&1 || true
    printf '  %-28s peak %6.1f MiB\n' "$label" "$(awk 'END {print $1 / 1024}' "$OUT/rss")"
}

args=(-n "tolvane tiny.txt" "$CLI -q $OUT/tiny.txt -o $OUT/tiny.md"
      -n "tolvane --version" "$CLI --version")
if command -v pandoc >/dev/null; then
    args+=(-n "pandoc tiny.txt" "pandoc $OUT/tiny.txt -t gfm -o $OUT/pandoc.md")
fi
args+=(-n "/bin/true" "/bin/true")
hyperfine -N --runs "$RUNS" --warmup 3 --style basic "${args[@]}"
echo "== peak memory"
peak "tolvane tiny.txt" "$CLI" -q "$OUT/tiny.txt" -o "$OUT/tiny.md"
peak "tolvane --version" "$CLI" --version
! command -v pandoc >/dev/null || peak "pandoc tiny.txt" pandoc "$OUT/tiny.txt" -t gfm -o "$OUT/pandoc.md"
peak "/bin/true" /bin/true

echo "== shared objects mapped: $(ldd "$CLI" | wc -l) ($(readelf -d "$CLI" | grep -c NEEDED) named by the program)"
LD_DEBUG=statistics "$CLI" --version 2>&1 >/dev/null |
    sed -n 's/^ *[0-9]*: *//; /total startup time\|time needed for relocation\|number of relocations:/p'

[ -n "$PREVIOUS" ] || exit 0
# Small documents of each kind, made by pandoc from one Markdown text.
cat >"$OUT/doc.md" <<'MD'
# Informe

Un párrafo con **negrita** y un [enlace](https://example.org).

- uno
- dos

| a | b |
|---|---|
| 1 | 2 |
MD
for kind in docx pptx html epub; do pandoc "$OUT/doc.md" -s --metadata title=Informe -o "$OUT/doc.$kind"; done
cp "$SRC/tests/fixtures/ocr/captura-zh.png" "$OUT/picture.png"
printf 'From: Ana <ana@example.org>\r\nTo: Luis <luis@example.org>\r\nSubject: Acta\r\nDate: Tue, 1 Dec 2026 10:00:00 +0100\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nSe aprueba el presupuesto.\r\n' >"$OUT/mail.eml"
port=$((20000 + RANDOM % 20000))
python3 -m http.server -b 127.0.0.1 -d "$OUT" "$port" >/dev/null 2>&1 &
SERVER=$!
sleep 1
for source in doc.docx doc.pptx doc.html doc.epub picture.png mail.eml "http://127.0.0.1:$port/doc.html"; do
    input=$source
    [[ $source == http* ]] || input=$OUT/$source
    echo "== $source: previous build, then this one"
    hyperfine -N --runs "$RUNS" --warmup 2 --style basic \
        -n "previous" "$PREVIOUS -q $input -o $OUT/previous.md" -n "this" "$CLI -q $input -o $OUT/this.md"
    peak "previous" "$PREVIOUS" -q "$input" -o "$OUT/previous.md"
    peak "this" "$CLI" -q "$input" -o "$OUT/this.md"
done

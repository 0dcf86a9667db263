#!/usr/bin/env bash
# The PDF text road and OCR of tolvane-cli side by side with their peers, on the
# corpus of /work/shared/bench/gen.sh: the 499-page text PDF against PyMuPDF's plain
# text extraction, the 10 PNG pages and the 20-page scanned PDF against the tesseract
# command (one OpenMP thread) on the same images at the same resolution.
#
#   bench/pdf_ocr_vs_peers.sh CORPUS TOLVANE_CLI
#
# Needs hyperfine, /usr/bin/time, python3-fitz and tesseract-ocr (Debian packages).
set -euo pipefail
CORPUS=${1:?corpus folder}
CLI=${2:?tolvane-cli of a Release build}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
PY=/usr/bin/python3

peak() {  # peak LABEL CMD...: wall time and peak RSS of one run
    local label=$1
    shift
    /usr/bin/time -f "$label: %e s wall, %U s user, %M KiB peak RSS" "$@" > /dev/null 2> "$WORK/time" || true
    tail -n 1 "$WORK/time"
}

echo "== text PDF, 499 pages"
cat > "$WORK/pymupdf_text.py" <<'PY'
import sys, fitz
doc = fitz.open(sys.argv[1])
with open(sys.argv[2], "w", encoding="utf-8") as out:
    for page in doc:
        out.write(page.get_text())
PY
hyperfine -N -w 1 -r 5 \
    -n tolvane-cli "$CLI -q $CORPUS/large.pdf -o $WORK/large.md" \
    -n pymupdf-get_text "$PY $WORK/pymupdf_text.py $CORPUS/large.pdf $WORK/large.txt"
peak tolvane-cli "$CLI" -q "$CORPUS/large.pdf" -o "$WORK/large.md"
peak pymupdf-get_text "$PY" "$WORK/pymupdf_text.py" "$CORPUS/large.pdf" "$WORK/large.txt"

echo "== 10 PNG pages (one process per image on both sides)"
mkdir -p "$WORK/png"
cat > "$WORK/ours.sh" <<SH
for f in $CORPUS/png-pages/*.png; do "$CLI" -q "\$f" -o "$WORK/png/\$(basename "\$f" .png).md"; done
SH
cat > "$WORK/tess.sh" <<SH
for f in $CORPUS/png-pages/*.png; do OMP_THREAD_LIMIT=1 tesseract "\$f" "$WORK/png/\$(basename "\$f" .png)" -l spa 2>/dev/null; done
SH
hyperfine -w 1 -r 3 -n tolvane-cli "bash $WORK/ours.sh" -n tesseract "bash $WORK/tess.sh"

echo "== scanned PDF, 20 pages (tesseract on the pages rendered at 220 dpi beforehand)"
mkdir -p "$WORK/scan"
$PY - "$CORPUS/scanned-20p.pdf" "$WORK/scan" <<'PY'
import sys, fitz
for i, page in enumerate(fitz.open(sys.argv[1])):
    page.get_pixmap(dpi=220).save(f"{sys.argv[2]}/p{i + 1:02d}.png")
PY
cat > "$WORK/tess_scan.sh" <<SH
for f in $WORK/scan/*.png; do OMP_THREAD_LIMIT=1 tesseract "\$f" "\${f%.png}" -l spa 2>/dev/null; done
SH
hyperfine -w 0 -r 1 \
    -n tolvane-cli "$CLI -q $CORPUS/scanned-20p.pdf -o $WORK/scan.md" \
    -n tesseract "bash $WORK/tess_scan.sh"
peak tolvane-cli-scan "$CLI" -q "$CORPUS/scanned-20p.pdf" -o "$WORK/scan.md"

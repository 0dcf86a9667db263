#!/bin/sh
# Builds this folder's documents with the tools real users have (pdflatex, LibreOffice),
# converts them with tolvane-cli and scores the tables and checks: run.sh CLI [WORKDIR].
set -eu
cli=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
work=${2:-${TMPDIR:-/tmp}/pdf-tables}
mkdir -p "$work"
cd "$work"
for src in "$here"/*.tex "$here"/*.html; do
  name=$(basename "${src%.*}")
  if [ ! -s "$name.pdf" ] || [ "$src" -nt "$name.pdf" ]; then
    cp "$src" .
    case "$src" in
      # twice, so that contents pages and references are filled in
      *.tex) for pass in 1 2; do pdflatex -interaction=batchmode "$name.tex" >/dev/null 2>&1 || true; done ;;
      *.html) soffice --headless --infilter="HTML (StarWriter)" --convert-to pdf:writer_pdf_Export "$name.html" >/dev/null 2>&1 ;;
    esac
  fi
  "$cli" -q "$name.pdf" -o "$name.md" >/dev/null
done
python3 "$here/score.py" "$here" "$work"

#!/usr/bin/env bash
# Builds the Debian package from the build tree and checks what it holds and needs.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack -G DEB -B "$work" >/dev/null)
deb=$(ls "$work"/tolvane_*.deb)
contents=$(dpkg-deb -c "$deb")
for file in ./usr/bin/tolvane-cli ./usr/bin/tolvane ./usr/share/applications/tolvane.desktop \
    ./usr/lib/tolvane/libtolvane_pdf.so ./usr/lib/tolvane/libtolvane_ocr.so ./usr/lib/tolvane/libtolvane_web.so \
    ./usr/lib/tolvane/libtolvane_mail.so \
    ./usr/share/man/man1/tolvane-cli.1 ./usr/share/man/man1/tolvane.1 \
    ./usr/share/icons/hicolor/scalable/apps/tolvane.svg \
    ./usr/share/bash-completion/completions/tolvane-cli ./usr/share/doc/tolvane/copyright; do
  grep -q " $file" <<<"$contents" || { echo "missing from the package: $file" >&2; exit 1; }
done
depends=$(dpkg-deb -f "$deb" Depends)
for need in 'libtesseract5' 'libmupdf\|libjbig2dec\|libharfbuzz' 'libqt6widgets6' \
    'tesseract-ocr-spa | tesseract-ocr-eng' 'tesseract-ocr-osd'; do
  grep -q -- "$need" <<<"$depends" || { echo "Depends lacks $need: $depends" >&2; exit 1; }
done
dpkg-deb -f "$deb" Recommends | grep -q qt6-translations-l10n
# The copyright file is machine-readable and names every component the credits name.
dpkg-deb -x "$deb" "$work/root"
copyright="$work/root/usr/share/doc/tolvane/copyright"
head -1 "$copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$'
grep -q '^License: AGPL-3+$' "$copyright"
grep -q '^ *GNU AFFERO GENERAL PUBLIC LICENSE$' "$copyright"
components="$(dirname "$0")/../../packaging/components.txt"
grep -v '^#' "$components" | while IFS='|' read -r name licence; do
  grep -qxF " $name: $licence" "$copyright" || { echo "copyright lacks $name ($licence)" >&2; exit 1; }
done
# The programs find their engines in the unpacked tree: a PDF is read, and a picture is
# read by OCR.
printf '\\documentclass{article}\\begin{document}\nSe aprueba el presupuesto.\n\\end{document}\n' >"$work/hoja.tex"
(cd "$work" && pdflatex -interaction=batchmode hoja.tex >/dev/null)
"$work/root/usr/bin/tolvane-cli" "$work/hoja.pdf" -o "$work/hoja.md" -q >/dev/null
grep -q 'Se aprueba el presupuesto.' "$work/hoja.md"
"$work/root/usr/bin/tolvane-cli" "$(dirname "$0")/../fixtures/ocr/captura-zh.png" -o "$work/captura.md" -q >/dev/null
grep -q '^ocr: "True"' "$work/captura.md"
echo "package ok: $(basename "$deb")"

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
    ./usr/share/man/man1/tolvane-cli.1 ./usr/share/man/man1/tolvane.1 \
    ./usr/share/icons/hicolor/scalable/apps/tolvane.svg \
    ./usr/share/bash-completion/completions/tolvane-cli; do
  grep -q " $file" <<<"$contents" || { echo "missing from the package: $file" >&2; exit 1; }
done
depends=$(dpkg-deb -f "$deb" Depends)
for need in 'libtesseract5' 'libmupdf\|libjbig2dec\|libharfbuzz' 'libqt6widgets6' \
    'tesseract-ocr-spa | tesseract-ocr-eng' 'tesseract-ocr-osd'; do
  grep -q -- "$need" <<<"$depends" || { echo "Depends lacks $need: $depends" >&2; exit 1; }
done
dpkg-deb -f "$deb" Recommends | grep -q qt6-translations-l10n
echo "package ok: $(basename "$deb")"

#!/usr/bin/env bash
# Installs the build into a private prefix and uses what was installed, nothing else:
# the programs run, the library is found by CMake and pkg-config, the desktop entry and
# manual pages are valid.
set -euo pipefail
build=$1
src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null
cli=$prefix/bin/tolvane-cli
test -x "$cli"
test -x "$prefix/bin/tolvane" || [ ! -x "$build/tolvane" ]

printf 'Acta de junio\n\nSe aprueba el presupuesto.\n' >"$work/acta.txt"
(cd "$work" && "$cli" acta.txt -q >/dev/null)
grep -q 'Se aprueba el presupuesto.' "$work/acta.md"
"$cli" --version | grep -q "$(sed -n 's/^project(tolvane VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")"

# The engines loaded on first use are found in the installed tree, wherever it lies: a
# PDF is read, a picture is read by OCR, and a web address reaches the download engine
# (which then finds nothing listening).
printf '\\documentclass{article}\\begin{document}\nSe aprueba el presupuesto.\n\\end{document}\n' >"$work/hoja.tex"
(cd "$work" && pdflatex -interaction=batchmode hoja.tex >/dev/null)
"$cli" "$work/hoja.pdf" -o "$work/hoja.md" -q >/dev/null
grep -q 'Se aprueba el presupuesto.' "$work/hoja.md"
picture="$src/tests/fixtures/ocr/captura-zh.png"
"$cli" "$picture" -o "$work/captura.md" -q >/dev/null
grep -q '^ocr: "True"' "$work/captura.md"
if "$cli" http://127.0.0.1:9/ -o "$work/web.md" -q 2>"$work/web.err"; then exit 1; fi
grep -q '127.0.0.1:9' "$work/web.err"
! grep -q 'no está disponible' "$work/web.err"
# Without the OCR engine's file, only what needs it fails, with a message that names it.
mv "$prefix"/lib*/tolvane/libtolvane_ocr.so "$work/"
"$cli" "$work/acta.txt" -o "$work/again.md" -q >/dev/null
grep -q 'Se aprueba el presupuesto.' "$work/again.md"
if "$cli" "$picture" -o "$work/sin-ocr.md" -q 2>"$work/ocr.err"; then exit 1; fi
grep -q 'El reconocimiento de texto (OCR) no está disponible en esta instalación: falta el componente libtolvane_ocr.so' "$work/ocr.err"
test ! -e "$work/sin-ocr.md"
mv "$work/libtolvane_ocr.so" "$(dirname "$(ls -d "$prefix"/lib*/tolvane/libtolvane_web.so)")/"
# The same for the PDF engine.
mv "$prefix"/lib*/tolvane/libtolvane_pdf.so "$work/"
if "$cli" "$work/hoja.pdf" -o "$work/sin-pdf.md" -q 2>"$work/pdf.err"; then exit 1; fi
grep -q 'La lectura de documentos PDF no está disponible en esta instalación: falta el componente libtolvane_pdf.so' "$work/pdf.err"
test ! -e "$work/sin-pdf.md"
mv "$work/libtolvane_pdf.so" "$(dirname "$(ls -d "$prefix"/lib*/tolvane/libtolvane_web.so)")/"

desktop-file-validate "$prefix/share/applications/tolvane.desktop"
for page in tolvane-cli tolvane; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l \
    "$prefix/share/man/man1/$page.1" 2>&1 >/dev/null)
  [ -z "$warnings" ] || { echo "$page.1: $warnings" >&2; exit 1; }
done
test -s "$prefix/share/icons/hicolor/scalable/apps/tolvane.svg"
test -s "$prefix/share/icons/hicolor/256x256/apps/tolvane.png"
bash -n "$prefix/share/bash-completion/completions/tolvane-cli"
test -s "$prefix/share/zsh/vendor-completions/_tolvane-cli"

# A program of someone else's, built against the installed library alone.
mkdir -p "$work/user"
cat >"$work/user/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(user CXX)
set(CMAKE_CXX_STANDARD 20)
find_package(tolvane REQUIRED)
add_executable(user main.cpp)
target_link_libraries(user PRIVATE tolvane::core)
CMAKE
cat >"$work/user/main.cpp" <<'CPP'
#include <iostream>
#include "core/converter.h"
int main(int, char** argv) {
    const auto out = tolvane::convert_to_markdown(argv[1]);
    std::cout << std::get<std::filesystem::path>(out).string() << "\n";
}
CPP
cmake -S "$work/user" -B "$work/user/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/user/build" >/dev/null
rm "$work/acta.md"
"$work/user/build/user" "$work/acta.txt" | grep -q 'acta.md'
grep -q 'Se aprueba el presupuesto.' "$work/acta.md"
PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --exists tolvane
PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --libs tolvane | grep -q -- '-ltolvane_core'
echo "installed tree works"

#!/usr/bin/env bash
# The Python module installed the Python way: pip into a fresh virtual environment (with
# Debian's setuptools, wheel and pybind11 through --system-site-packages, offline), then
# imported from another folder; and a wheel built once installs into a second environment.
# The module is taken from the test build folder, so no second full build runs.
set -euo pipefail
python=$1
build=$2
source=$3
"$python" -c 'import venv, ensurepip' 2>/dev/null || { echo "SKIP: python3-venv not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# pip builds inside the tree it is given; a copy keeps the checkout clean.
mkdir "$work/src"
tar -C "$source" --exclude='./build*' --exclude=./.git --exclude=./dist -cf - . | tar -C "$work/src" -xf -
export TOLVANE_CMAKE_BUILD_DIR="$build" PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1
printf 'Acta de junio\n' >"$work/acta.txt"
picture="$source/tests/fixtures/ocr/captura-zh.png"
printf '\\documentclass{article}\\begin{document}\nSe aprueba el presupuesto.\n\\end{document}\n' >"$work/hoja.tex"
(cd "$work" && pdflatex -interaction=batchmode hoja.tex >/dev/null)

"$python" -m venv --system-site-packages "$work/one"
"$work/one/bin/python" -m pip install -q --no-build-isolation "$work/src"
(cd / && "$work/one/bin/python" -c "
import tolvane, sys
text = tolvane.to_markdown('$work/acta.txt')
assert 'Acta de junio' in text, text
assert tolvane.__file__.startswith('$work/one/'), tolvane.__file__
# The PDF and OCR engines are loaded from beside the installed module.
assert 'Se aprueba el presupuesto.' in tolvane.to_markdown('$work/hoja.pdf')
tolvane.to_markdown('$picture')
maps = open('/proc/self/maps').readlines()
for engine in ('libtolvane_pdf', 'libtolvane_ocr'):
    assert '$work/one/' in next(l for l in maps if engine in l), engine
")
meta=$("$work/one/bin/python" -m pip show tolvane)
grep -q "^Version: $(sed -n 's/^project(tolvane VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")$" <<<"$meta"
grep -q '^License: AGPL-3.0-or-later$' <<<"$meta"

"$work/one/bin/python" -m pip wheel -q --no-build-isolation --no-deps -w "$work/wheels" "$work/src"
"$python" -m venv --system-site-packages "$work/two"
"$work/two/bin/python" -m pip install -q "$work"/wheels/tolvane-*.whl
(cd / && "$work/two/bin/python" -c "import tolvane; assert 'Acta' in tolvane.to_markdown('$work/acta.txt')
assert 'Se aprueba el presupuesto.' in tolvane.to_markdown('$work/hoja.pdf')
tolvane.to_markdown('$picture')")
echo "pip ok: installed from source and from $(basename "$work"/wheels/*.whl)"

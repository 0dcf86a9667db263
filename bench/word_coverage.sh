#!/usr/bin/env bash
# Word coverage on real-tool documents: writes a small corpus of DOCX files the way
# pandoc, LibreOffice and python-docx write them (notes, numbered steps, content
# controls and a table of contents, text boxes, nested tables, equations), then runs
# the shared coverage script (the words the package's XML holds, found in our
# Markdown) for each CLI given.
#
#   bench/word_coverage.sh CORPUS_DIR CONVERTER [CONVERTER...]
#
# A CONVERTER is a tolvane-cli path, or a command template with {in} and {out} for a
# peer (for example 'pandoc {in} -t gfm -o {out}').
# Needs pandoc, LibreOffice (soffice) and python3-docx; the corpus is rebuilt only
# when CORPUS_DIR holds no .docx file.
set -euo pipefail
CORPUS=$1
shift
HERE=$(cd "$(dirname "$0")" && pwd)
COVERAGE=${COVERAGE:-$HERE/../../shared/coverage/coverage.py}
mkdir -p "$CORPUS"

make_corpus() {
    local src
    src=$(mktemp -d)
    trap 'rm -rf "$src"' RETURN
    cat > "$src/notes.md" <<'EOF'
# Field report

The survey[^1] covered forty villages in the dry season[^2], and the teams met
every evening to compare their counts[^1].

## Steps taken

1. Mapped every well within walking distance
2. Interviewed the keepers of each well
   - asked about repairs since the floods
3. Sampled the water twice a day

- Pumps replaced: twelve
- Pumps still broken: three

| Village | Wells | Working |
|---|---|---|
| Amara | 4 | 3 |
| Belo | 6 | 6 |

[^1]: Counted by two teams working independently.

    The second team repeated the count a week later.

[^2]: From April to June, before the first rains.
EOF
    cat > "$src/math.md" <<'EOF'
# Worked examples

The energy $E = mc^2$ grows with mass; the ratio $\frac{a+b}{c_1}$ stays
bounded while $\sqrt[3]{x^2+y}$ grows slowly.

$$\sum_{i=1}^{n} i = \frac{n(n+1)}{2}$$

The integral $\int_0^\infty e^{-x}\,dx = 1$ settles the constant, and the matrix

$$A = \begin{pmatrix} a & b \\ c & d \end{pmatrix}, \quad \det A = ad - bc$$

has the inverse only when $\det A \neq 0$. Accents such as $\hat{x}$, $\bar{y}$ and
$\vec{v}$ mark estimates, means and vectors; $\lim_{n\to\infty} \sin\frac{1}{n} = 0$.
EOF
    pandoc "$src/notes.md" -o "$CORPUS/pandoc-notes.docx"
    pandoc "$src/math.md" -o "$CORPUS/pandoc-math.docx"
    pandoc --toc "$src/notes.md" -o "$CORPUS/pandoc-toc.docx"
    # LibreOffice reads pandoc's notes and equations into its own objects and writes
    # them back in its own way; the frames sample starts as an OpenDocument file.
    cp "$CORPUS/pandoc-notes.docx" "$src/lo-notes.docx"
    cp "$CORPUS/pandoc-math.docx" "$src/lo-math.docx"
    cp "$HERE/word_coverage_frames.fodt" "$src/lo-frames.fodt"
    (cd "$src" && soffice --headless --convert-to docx:"MS Word 2007 XML" --outdir out \
        lo-notes.docx lo-math.docx lo-frames.fodt >/dev/null 2>&1)
    cp "$src"/out/*.docx "$CORPUS/"
    /usr/bin/python3 "$HERE/word_coverage_form.py" "$CORPUS/python-docx-form.docx"
}

ls "$CORPUS"/*.docx > /dev/null 2>&1 || make_corpus
for converter in "$@"; do
    echo "== $converter"
    case $converter in
        *"{in}"*) template=$converter ;;
        *) template="$converter {in} -o {out} -q" ;;
    esac
    python3 "$COVERAGE" --cmd "$template" "$CORPUS"/*.docx
done

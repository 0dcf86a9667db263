#!/usr/bin/env bash
# DOCX, PPTX and ODT conversion: tolvane-cli next to pandoc -t gfm (and mammoth for
# DOCX when it is installed), one run each under /usr/bin/time -v: wall seconds and
# peak RSS.
#
#   bench/office_vs_pandoc.sh CORPUS_DIR [TOLVANE_CLI]
#
# CORPUS_DIR holds large.docx, large.pptx and large.odt from the shared benchmark
# generator; TOLVANE_CLI defaults to build/tolvane-cli.
set -euo pipefail
CORPUS=${1:?corpus folder}
CLI=${2:-build/tolvane-cli}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

measure() {  # measure LABEL COMMAND...: prints "label seconds peak-MiB"
    local label=$1; shift
    /usr/bin/time -v "$@" >"$WORK/out" 2>"$WORK/time" || { echo "$label failed"; return; }
    local wall rss
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {n=split($2,t,":"); s=0; for(i=1;i<=n;i++) s=s*60+t[i]; print s}' "$WORK/time")
    rss=$(awk -F': ' '/Maximum resident set size/ {printf "%.0f", $2/1024}' "$WORK/time")
    printf '%-28s %8.3f s %6s MiB\n' "$label" "$wall" "$rss"
}

for kind in docx pptx odt; do
    src="$CORPUS/large.$kind"
    [ -e "$src" ] || { echo "missing $src"; continue; }
    measure "$kind tolvane" "$CLI" -q "$src" -o "$WORK/t-$kind.md"
    measure "$kind pandoc" pandoc -t gfm "$src" -o "$WORK/p-$kind.md"
    if [ "$kind" = docx ] && command -v mammoth >/dev/null; then
        measure "$kind mammoth" mammoth "$src" --output-format=markdown
    fi
done

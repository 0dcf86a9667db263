#!/usr/bin/env bash
# Converts every file below a corpus folder with two builds and compares what they
# wrote, Markdown and pictures, byte for byte: a change meant to leave the output alone
# (start-up, speed) must leave it identical.
#
#   bench/same_output.sh CORPUS TOLVANE_CLI PREVIOUS_CLI
set -euo pipefail
CORPUS=$(realpath "$1")
CLI=$(realpath "$2")
PREVIOUS=$(realpath "$3")
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
files=0
different=0
while IFS= read -r -d '' file; do
    rel=${file#"$CORPUS"/}
    for build in this previous; do
        cli=$CLI
        [ "$build" = this ] || cli=$PREVIOUS
        mkdir -p "$OUT/$build/$rel"
        # A file that fails must fail the same way in both.
        (cd "$OUT/$build/$rel" && "$cli" -q "$file" -o out.md >/dev/null 2>stderr; echo "exit $?" >>stderr) || true
    done
    files=$((files + 1))
    if ! diff -r "$OUT/this/$rel" "$OUT/previous/$rel" >/dev/null; then
        different=$((different + 1))
        echo "differs: $rel"
        diff -r "$OUT/this/$rel" "$OUT/previous/$rel" | head -5
    fi
done < <(find "$CORPUS" -type f ! -name '*.md' -print0 | sort -z)
echo "$files files, $different with different output"
[ "$different" -eq 0 ]

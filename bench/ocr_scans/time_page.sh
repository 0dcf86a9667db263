#!/usr/bin/env bash
# Time per page of tolvane-cli's OCR against the tesseract command on the same image, both
# on one thread, taken in turns by hyperfine in one run (the slower machine moments fall
# on both). For an upright page the two should be within a few percent: orientation
# detection runs only on pages that read badly upright.
#
#   bench/ocr_scans/time_page.sh TOLVANE_CLI IMAGE [RUNS]
#
# Needs hyperfine and tesseract-ocr (Debian packages).
set -euo pipefail
CLI=${1:?tolvane-cli}
IMAGE=${2:?image file}
RUNS=${3:-5}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export OMP_THREAD_LIMIT=1
hyperfine -N -w 1 -r "$RUNS" \
    -n tolvane-cli "$CLI -q $IMAGE -o $WORK/page.md" \
    -n tesseract "tesseract $IMAGE $WORK/page -l spa"

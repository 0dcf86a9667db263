#!/usr/bin/env bash
# The mail batch: a folder of EML files (bench corpus "mail", 2,000 messages) converted
# by tolvane-cli and by the Python email-package peer, one run each, files per second.
#
#   bench/mail_batch.sh TOLVANE_CLI MAIL_DIR
set -euo pipefail
CLI=$1
MAIL=$2
HERE=$(cd "$(dirname "$0")" && pwd)
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
COUNT=$(find "$MAIL" -name '*.eml' | wc -l)

rate() {  # rate LABEL CMD...: wall time of one run and files per second
    local label=$1; shift
    local start end
    start=$(date +%s.%N)
    "$@" > /dev/null
    end=$(date +%s.%N)
    awk -v l="$label" -v n="$COUNT" -v s="$start" -v e="$end" \
        'BEGIN { printf "%-22s %8.3f s %10.1f files/s\n", l, e - s, n / (e - s) }'
}

rate "tolvane-cli" "$CLI" "$MAIL" -o "$OUT/tolvane" -q
rate "python email (peer)" /usr/bin/python3 "$HERE/mail_peer.py" "$MAIL" "$OUT/python"

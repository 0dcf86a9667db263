#!/usr/bin/env bash
# Fails when a C++ source of the tree differs from what the repository's .clang-format
# makes of it. Usage: check-format.sh CLANG_FORMAT [SOURCE_ROOT]
set -euo pipefail
clang_format=$1
root=${2:-$(dirname "$0")/..}
cd "$root"
find src tests bench fuzz python -name '*.cpp' -o -name '*.h' | sort |
  xargs "$clang_format" --dry-run -Werror

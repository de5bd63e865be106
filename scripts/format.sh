#!/usr/bin/env bash
# Formats the project's C++ sources with the root .clang-format.
#
#   bash scripts/format.sh            # rewrite every tracked .cpp and .hpp in place
#   bash scripts/format.sh --check    # only list the files that would change; fails if any
set -euo pipefail
cd "$(dirname "$0")/.."
format=${CLANG_FORMAT:-$(command -v clang-format-16 || command -v clang-format)}
mapfile -d '' files < <(git ls-files -z '*.cpp' '*.hpp')
if [ "${1:-}" = --check ]; then
  status=0
  for f in "${files[@]}"; do
    if ! "$format" --style=file "$f" | cmp -s - "$f"; then
      echo "$f"
      status=1
    fi
  done
  exit $status
fi
"$format" --style=file -i "${files[@]}"

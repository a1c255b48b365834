#!/usr/bin/env bash
# Formats the tree's C++ sources with .clang-format.
#
#   scripts/format.sh [--check] [file...]
#
# Without files: every tracked *.h and *.cpp. --check changes nothing; it
# lists the files whose layout differs and exits 1 when there are any.
# CLANG_FORMAT names the binary (default clang-format).
set -euo pipefail
cd "$(dirname "$0")/.."
clang_format=${CLANG_FORMAT:-$(command -v clang-format-14 || command -v clang-format || echo clang-format)}
check=0
if [ "${1:-}" = "--check" ]; then
  check=1
  shift
fi
if [ "$#" -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(git ls-files '*.h' '*.cpp')
fi
if [ "$check" -eq 0 ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -r -n 50 -P "$(nproc)" "$clang_format" -i --style=file
  exit 0
fi
differ=0
for f in "${files[@]}"; do
  if ! "$clang_format" --style=file "$f" | cmp -s - "$f"; then
    echo "$f"
    differ=1
  fi
done
exit "$differ"

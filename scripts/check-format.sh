#!/usr/bin/env bash
# Fails, naming the files, when a C or C++ file we wrote is not laid out as
# .clang-format says. `scripts/check-format.sh --fix` rewrites them instead.
set -euo pipefail
cd "$(dirname "$0")/.."

# Tracked and new files alike, so a file not yet committed is checked too;
# the fuzz corpus holds inputs, not code.
mapfile -t files < <(git ls-files --cached --others --exclude-standard \
  '*.c' '*.cpp' '*.h' '*.hpp' | grep -v '^fuzz/corpus/' | while read -r f; do
  [[ -f $f ]] && echo "$f"; done)

if [[ ${1:-} == --fix ]]; then
  clang-format -i "${files[@]}"
else
  clang-format --dry-run --Werror "${files[@]}"
fi

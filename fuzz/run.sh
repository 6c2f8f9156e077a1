#!/usr/bin/env bash
# Builds the front-end fuzzer with clang (AddressSanitizer, UndefinedBehavior-
# Sanitizer, LeakSanitizer) in build-fuzz and runs it for SECONDS (default 60)
# from the seeds in fuzz/corpus. Fails on any crash, leak, sanitizer report or
# input slower than 10 s; the input that did it is left in build-fuzz/findings/.
#
#   fuzz/run.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
build=build-fuzz

scripts/install-deps.sh clang libclang-rt-14-dev
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCVM_FUZZ=ON -DCVM_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target frontend_fuzzer

# New inputs go to the working corpus; the committed seeds are only read.
mkdir -p "$build/corpus" "$build/findings"
# The progress lines go to a log; a failure shows its end, success the totals.
log="$build/fuzz.log"
if ! "$build/bin/frontend_fuzzer" -max_total_time="$seconds" -timeout=10 -max_len=4096 \
  -print_final_stats=1 -artifact_prefix="$build/findings/" \
  "$build/corpus" fuzz/corpus >"$log" 2>&1; then
  tail -n 60 "$log" >&2
  exit 1
fi
grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$log" || true

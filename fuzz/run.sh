#!/usr/bin/env bash
# Builds the fuzzers with clang (AddressSanitizer, UndefinedBehaviorSanitizer,
# LeakSanitizer) in build-fuzz and runs each from its seeds: the front end for
# SECONDS (default 60) from fuzz/corpus, the register map parser for
# MAP_SECONDS (default 30) from fuzz/map-corpus. Fails on any crash, leak,
# sanitizer report or input slower than 10 s; the input that did it is left
# in build-fuzz/findings/.
#
#   fuzz/run.sh [SECONDS [MAP_SECONDS]]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
map_seconds=${2:-30}
build=build-fuzz

scripts/install-deps.sh clang libclang-rt-14-dev
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCVM_FUZZ=ON -DCVM_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target frontend_fuzzer register_map_fuzzer

# run FUZZER SECONDS SEEDS MAX_LEN
run() {
  # New inputs go to a working corpus; the committed seeds are only read.
  local corpus="$build/corpus-$1" log="$build/$1.log"
  mkdir -p "$corpus" "$build/findings"
  # The progress lines go to a log; a failure shows its end, success the totals.
  if ! "$build/bin/$1" -max_total_time="$2" -timeout=10 -max_len="$4" \
    -print_final_stats=1 -artifact_prefix="$build/findings/" \
    "$corpus" "$3" >"$log" 2>&1; then
    tail -n 60 "$log" >&2
    exit 1
  fi
  echo "$1:"
  grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$log" || true
}

run frontend_fuzzer "$seconds" fuzz/corpus 4096
run register_map_fuzzer "$map_seconds" fuzz/map-corpus 8192

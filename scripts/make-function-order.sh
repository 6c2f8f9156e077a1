#!/usr/bin/env bash
# Writes cmake/startup-functions.order: the functions a read and a write run,
# in the order callgrind first meets them. The release build lays these out
# together in the programs, so a run touches fewer pages of them.
#
#   scripts/make-function-order.sh [BUILD_DIR]     (default build-bench, a release build)
#
# Run it again after changes that move much of the run to other functions;
# a stale list costs pages, never correctness. The test
# startup_function_order_names_existing_functions fails, naming them, once
# the list names functions the programs no longer have.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCVM_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target read-name write-name cvm_corvanem >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export CVM_SIM_STATE_DIR="$work/state"
unset CVM_SIM_FAULTS
bin="$build/bin"
runs=("read-name -q SETPOINT" "write-name -q SETPOINT 1" "read-name -q SETPOINT"
  "read-name SETPOINT" "write-name SETPOINT 1")
for i in "${!runs[@]}"; do
  # shellcheck disable=SC2086
  valgrind --tool=callgrind --demangle=no --callgrind-out-file="$work/run$i.out" \
    "$bin"/${runs[$i]} >/dev/null 2>&1
done
# Only the programs' own functions: the list is for their link.
nm "$bin/read-name" "$bin/write-name" | awk '$2 ~ /^[tTwW]$/ {print $3}' | sort -u >"$work/defined"
# Callgrind names a function once, where the file first mentions it (as
# fn=(N) NAME, or as a callee, cfn=(N) NAME), and by its number alone after
# that; numbers are per file. Each run's functions, in the order of their
# fn= entries, by name.
awk 'FNR == 1 { delete name; delete seen }
  match($0, /^c?fn=\([0-9]+\)/) {
    id = substr($0, 1, RLENGTH)
    sub(/^c?fn=/, "", id)
    if (length($0) > RLENGTH + 1) name[id] = substr($0, RLENGTH + 2)
    if ($0 ~ /^fn=/ && !(id in seen)) { seen[id] = 1; print name[id] }
  }' "$work"/run*.out | awk '!seen[$0]++' |
  grep -xFf "$work/defined" >cmake/startup-functions.order
wc -l cmake/startup-functions.order

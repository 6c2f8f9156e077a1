#!/usr/bin/env bash
# Start-up cost of read-name and write-name against the simulated device, each
# beside an empty C program measured in the same run: instructions executed
# (callgrind), median wall time (hyperfine) and peak memory (max RSS).
#
#   bench/startup.sh [CMAKE_OPTION...]      e.g. -DCVM_STATIC_RUNTIME=OFF
#
# Builds a release build with the project's default options (plus any given)
# in $BENCH_BUILD (default build-bench). ROUNDS x RUNS wall-time runs per
# program (default 5 x 200): the rounds alternate the programs, and each
# round's ratio is taken against the empty program of the same round, so load
# from other work on the machine cancels out as far as it can.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BENCH_BUILD:-build-bench}
rounds=${ROUNDS:-5}
runs=${RUNS:-200}

scripts/install-deps.sh valgrind hyperfine time
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCVM_BUILD_TESTS=OFF "$@" >/dev/null
cmake --build "$build" -j2 --target read-name write-name cvm_corvanem >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'int main(void){return 0;}\n' >"$work/empty.c"
cc "$work/empty.c" -o "$work/empty"

bin=$(cd "$build/bin" && pwd)
unset CVM_SIM_FAULTS
names=(empty read-name write-name)
commands=("$work/empty" "$bin/read-name -q SETPOINT" "$bin/write-name -q SETPOINT 1")

# Each program must run cleanly before it is timed.
for command in "${commands[@]}"; do
  $command >/dev/null
done

instructions() {
  valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" "$@" >/dev/null 2>&1
  awk '/^(summary|totals):/ {print $2; exit}' "$work/callgrind.out"
}

# Median of 21 runs' maximum resident set size, in KiB.
peak_rss() {
  for _ in $(seq 21); do
    /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1
  done | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'
}

declare -A ir rss
for i in "${!names[@]}"; do
  ir[${names[$i]}]=$(instructions ${commands[$i]})
  rss[${names[$i]}]=$(peak_rss ${commands[$i]})
done

# Wall time: hyperfine's median per round, then the median of the rounds.
for round in $(seq "$rounds"); do
  hyperfine -N --warmup 20 --runs "$runs" --style none \
    --export-json "$work/round$round.json" --export-csv "$work/round$round.csv" \
    "${commands[@]}" >/dev/null 2>&1
done
cp "$work"/round*.json "$build/" 2>/dev/null || true

median_of() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
# Median wall time (seconds) of the i-th command in each round.
round_medians() {
  for round in $(seq "$rounds"); do
    awk -F, -v row=$(($1 + 2)) 'NR == row {print $4}' "$work/round$round.csv"
  done
}
# Median over the rounds of (command i / empty program) in the same round.
round_ratio() {
  paste <(round_medians "$1") <(round_medians 0) | awk '{print $1 / $2}' | median_of
}

echo
echo "Start-up cost against an empty C program (callgrind Ir; median wall time of $rounds x $runs runs; median max RSS)"
printf '%-12s %12s %8s %12s %8s %10s %8s\n' program instructions ratio "wall (us)" ratio "RSS (KiB)" ratio
for i in "${!names[@]}"; do
  name=${names[$i]}
  wall=$(round_medians "$i" | median_of)
  printf '%-12s %12d %7.2fx %12.0f %7.2fx %10d %7.2fx\n' "$name" "${ir[$name]}" \
    "$(awk -v a="${ir[$name]}" -v b="${ir[empty]}" 'BEGIN {print a / b}')" \
    "$(awk -v w="$wall" 'BEGIN {print w * 1e6}')" "$(round_ratio "$i")" \
    "${rss[$name]}" "$(awk -v a="${rss[$name]}" -v b="${rss[empty]}" 'BEGIN {print a / b}')"
done

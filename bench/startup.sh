#!/usr/bin/env bash
# Start-up cost of read-name and write-name against the simulated device, and
# of a read over Modbus TCP from corvane-sim-server, each beside an empty C
# program measured in the same run: instructions executed (callgrind), median
# wall time (hyperfine) and peak memory (max RSS).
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
cmake --build "$build" -j2 --target read-name write-name cvm_corvanem corvane-sim-server >/dev/null

work=$(mktemp -d)
server=
trap 'if [ -n "$server" ]; then kill "$server"; wait "$server" 2>/dev/null; fi; rm -rf "$work"' EXIT
printf 'int main(void){return 0;}\n' >"$work/empty.c"
cc "$work/empty.c" -o "$work/empty"

bin=$(cd "$build/bin" && pwd)
unset CVM_SIM_FAULTS

# The server answers on a free loopback port, its device's state in a folder
# of its own.
mkdir "$work/server-state"
CVM_SIM_STATE_DIR="$work/server-state" "$bin/corvane-sim-server" --port 0 >"$work/server.log" 2>&1 &
server=$!
port=
for _ in $(seq 200); do
  port=$(sed -n 's/.*port \([0-9]*\)$/\1/p' "$work/server.log")
  [ -n "$port" ] && break
  sleep 0.05
done
if [ -z "$port" ]; then
  echo "corvane-sim-server did not start:" >&2
  cat "$work/server.log" >&2
  exit 1
fi

names=(empty read-name write-name read-tcp)
commands=("$work/empty" "$bin/read-name -q SETPOINT" "$bin/write-name -q SETPOINT 1"
  "$bin/read-name -q -c CVM_ctTCP -i 127.0.0.1:$port SETPOINT")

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
echo "read-tcp: read-name -q -c CVM_ctTCP -i 127.0.0.1:PORT SETPOINT from corvane-sim-server"
printf '%-12s %12s %8s %12s %8s %10s %8s\n' program instructions ratio "wall (us)" ratio "RSS (MB)" ratio
for i in "${!names[@]}"; do
  name=${names[$i]}
  wall=$(round_medians "$i" | median_of)
  printf '%-12s %12d %7.2fx %12.0f %7.2fx %10.2f %7.2fx\n' "$name" "${ir[$name]}" \
    "$(awk -v a="${ir[$name]}" -v b="${ir[empty]}" 'BEGIN {print a / b}')" \
    "$(awk -v w="$wall" 'BEGIN {print w * 1e6}')" "$(round_ratio "$i")" \
    "$(awk -v k="${rss[$name]}" 'BEGIN {print k / 1024}')" \
    "$(awk -v a="${rss[$name]}" -v b="${rss[empty]}" 'BEGIN {print a / b}')"
done

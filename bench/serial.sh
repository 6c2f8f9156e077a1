#!/usr/bin/env bash
# One read over Modbus RTU on a serial line, corvane-sim-server --serial at
# one end: our read-name -q against mbpoll -m rtu, same register, same run,
# at 115200 baud; then ours at 9600 and 19200 baud against the line's own
# limit, the time the request and its reply take on the wire; then 20 runs
# one after another on one 9600-baud line, each reading another register,
# against the wire's time for the 20 requests and replies and the 20 gaps
# the line keeps between them, beside mbpoll doing the same 20 reads. The
# line is a pair of pseudo-terminals paced at the rate (bench/paced_line.py);
# no real port is opened.
# Each is measured in ROUNDS rounds (default 10) that take the commands in
# turn, RUNS runs of each a round (default 20; 2 of the 20 reads), so that
# load from other work falls on all alike; a figure is the median of the
# rounds' medians, a ratio the median of the rounds' ratios.
#   bench/serial.sh [RUNS]        (BUILD_DIR=build-bench, ROUNDS=10)
#   BEFORE=REV bench/serial.sh    (and read-name of revision REV beside ours)
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-20}
rounds=${ROUNDS:-10}
build=${BUILD_DIR:-build-bench}

scripts/install-deps.sh mbpoll hyperfine
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCVM_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target read-name corvane-sim-server >/dev/null

out=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$out"
}
trap cleanup EXIT
export CVM_SIM_STATE_DIR="$out/state"

# The earlier revision's read-name, built from its files alone.
before=""
if [[ -n ${BEFORE:-} ]]; then
  mkdir "$out/before"
  git archive "$BEFORE" | tar -x -C "$out/before"
  cmake -S "$out/before" -B "$out/before/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCVM_BUILD_TESTS=OFF >/dev/null
  cmake --build "$out/before/build" -j2 --target read-name >/dev/null
  before="$out/before/build/bin/read-name"
fi

# Starts a paced line and the server on its first end; sets $client_end.
start_line() {
  local baud=$1 tag=$2
  python3 bench/paced_line.py "$baud" >"$out/line-$tag" &
  pids+=($!)
  for _ in $(seq 100); do grep -q '^line ' "$out/line-$tag" && break; sleep 0.05; done
  read -r _ server_end client_end <"$out/line-$tag"
  "$build/bin/corvane-sim-server" --serial "$server_end:$baud" >"$out/server-$tag" &
  pids+=($!)
  for _ in $(seq 100); do grep -q 'serial port' "$out/server-$tag" && break; sleep 0.05; done
}

# `measure NAME RUNS WARMUP hyperfine-arguments...`: the rounds, each a
# hyperfine run of the commands given, into $out/NAME-ROUND.json.
measure() {
  local name=$1 n=$2 warmup=$3
  shift 3
  for round in $(seq "$rounds"); do
    hyperfine -N --warmup "$warmup" --runs "$n" --export-json "$out/$name-$round.json" "$@" \
      >/dev/null 2>&1
  done
}

# `rounds NAME I [J]`: the median over the rounds of command I's median, in
# ms; with J, the median of the rounds' ratios of I to J.
rounds() {
  python3 - "$out" "$rounds" "$@" <<'PY'
import json, statistics, sys
out, count, name, i = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4])
j = int(sys.argv[5]) if len(sys.argv) > 5 else None
medians = [[r["median"] * 1000 for r in json.load(open(f"{out}/{name}-{k}.json"))["results"]]
           for k in range(1, count + 1)]
if j is None:
    print("%.2f" % statistics.median(m[i] for m in medians))
else:
    print("%.3f" % statistics.median(m[i] / m[j] for m in medians))
PY
}

ratio() {
  python3 -c "print('%.3f' % ($1 / $2))"
}

# Bits on the wire for one FLOAT32 read: a request of 8 bytes and a reply of
# 9, 11 bits a character at 8E1. (The silences between frames the pacing does
# not hold either side to.)
line_ms() {
  python3 -c 'import sys; b=int(sys.argv[1]); print((8+9)*11/b*1000)' "$1"
}

# The silence the line keeps between transactions: 3.5 characters of 11 bits,
# 1.75 ms above 19200 baud.
gap_ms() {
  python3 -c 'import sys; b=int(sys.argv[1]); print(3.5*11/b*1000 if b <= 19200 else 1.75)' "$1"
}

start_line 115200 fast
ours="$build/bin/read-name -q -d CVM_dtHARRIER -i $client_end:115200 SETPOINT"
ours_any="$build/bin/read-name -q -i $client_end:115200 SETPOINT"
theirs="mbpoll -m rtu -b 115200 -P even -a 1 -1 -0 -B -t 4:float -r 1000 $client_end"
commands=(-n "read-name -d" "$ours" -n "read-name" "$ours_any" -n "mbpoll" "$theirs")
if [[ -n $before ]]; then
  commands+=(-n "before -d" "$before -q -d CVM_dtHARRIER -i $client_end:115200 SETPOINT"
             -n "before" "$before -q -i $client_end:115200 SETPOINT")
fi
$ours >/dev/null && $ours_any >/dev/null && $theirs >/dev/null
measure fast "$runs" 3 "${commands[@]}"
printf '115200 baud: read-name -d %7.2f ms, read-name %7.2f ms, mbpoll %7.2f ms; ratio to mbpoll %s (-d), %s\n' \
  "$(rounds fast 0)" "$(rounds fast 1)" "$(rounds fast 2)" "$(rounds fast 0 2)" "$(rounds fast 1 2)"
if [[ -n $before ]]; then
  printf '             %s: read-name -d %7.2f ms, read-name %7.2f ms; ratio to mbpoll %s (-d), %s\n' \
    "$BEFORE" "$(rounds fast 3)" "$(rounds fast 4)" "$(rounds fast 3 2)" "$(rounds fast 4 2)"
fi

for baud in 9600 19200; do
  start_line "$baud" "b$baud"
  cmd="$build/bin/read-name -q -d CVM_dtHARRIER -i $client_end:$baud SETPOINT"
  $cmd >/dev/null
  measure "b$baud" "$runs" 3 -n "read-name -d" "$cmd"
  t=$(rounds "b$baud" 0); l=$(line_ms "$baud")
  printf '%6s baud: read-name -d %7.2f ms; the line alone %6.2f ms; ratio %s\n' \
    "$baud" "$t" "$l" "$(ratio "$t" "$l")"
done

# 20 runs, one after another, on one 9600-baud line, each reading another
# FLOAT32 register (a request of 8 bytes, a reply of 9), as a script polling a
# device does; mbpoll the same 20 reads.
start_line 9600 script
registers=(SETPOINT DAC0 DAC1 AIN0)
addresses=(1000 1100 1102 0)
for i in $(seq 0 15); do
  registers+=("SCRATCH$i")
  addresses+=($((46000 + 2 * i)))
done
twenty() {
  local program=$1
  echo '#!/bin/sh'
  for r in "${registers[@]}"; do
    echo "$program -q -d CVM_dtHARRIER -i $client_end:9600 $r >/dev/null || exit 1"
  done
}
twenty "$build/bin/read-name" >"$out/ours.sh"
{
  echo '#!/bin/sh'
  for a in "${addresses[@]}"; do
    echo "mbpoll -m rtu -b 9600 -P even -a 1 -1 -0 -B -t 4:float -r $a $client_end >/dev/null || exit 1"
  done
} >"$out/mbpoll.sh"
commands=(-n "20 x read-name -d" "sh $out/ours.sh" -n "20 x mbpoll" "sh $out/mbpoll.sh")
if [[ -n $before ]]; then
  twenty "$before" >"$out/before.sh"
  commands+=(-n "20 x before -d" "sh $out/before.sh")
fi
sh "$out/ours.sh" && sh "$out/mbpoll.sh"
measure script 2 1 "${commands[@]}"
t=$(rounds script 0); m=$(rounds script 1)
budget=$(python3 -c "print(20 * ($(line_ms 9600) + $(gap_ms 9600)))")
printf '  9600 baud, 20 runs: read-name -d %7.2f ms, mbpoll %7.2f ms; the line and its gaps %6.2f ms; ratio %s (mbpoll %s)\n' \
  "$t" "$m" "$budget" "$(ratio "$t" "$budget")" "$(ratio "$m" "$budget")"
if [[ -n $before ]]; then
  b=$(rounds script 2)
  printf '                      %s: read-name -d %7.2f ms; ratio %s\n' "$BEFORE" "$b" "$(ratio "$b" "$budget")"
fi

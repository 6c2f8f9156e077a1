#!/usr/bin/env bash
# One read over Modbus RTU on a serial line, corvane-sim-server --serial at
# one end: our read-name -q against mbpoll -m rtu, same register, same run,
# at 115200 baud; then ours at 9600 and 19200 baud against the line's own
# limit, the time the request and its reply take on the wire. The line is a
# pair of pseudo-terminals paced at the rate (bench/paced_line.py); no real
# port is opened.
#   bench/serial.sh [RUNS]        (default 100; BUILD_DIR=build-bench)
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-100}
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

# The median of a hyperfine run, in ms.
median_ms() {
  python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][int(sys.argv[2])]["median"]*1000)' "$@"
}

# Bits on the wire for one FLOAT32 read: a request of 8 bytes and a reply of
# 9, 11 bits a character at 8E1. (The silences between frames the pacing does
# not hold either side to.)
line_ms() {
  python3 -c 'import sys; b=int(sys.argv[1]); print((8+9)*11/b*1000)' "$1"
}

start_line 115200 fast
ours="$build/bin/read-name -q -d CVM_dtHARRIER -i $client_end:115200 SETPOINT"
ours_any="$build/bin/read-name -q -i $client_end:115200 SETPOINT"
theirs="mbpoll -m rtu -b 115200 -P even -a 1 -1 -0 -B -t 4:float -r 1000 $client_end"
$ours >/dev/null && $ours_any >/dev/null && $theirs >/dev/null
hyperfine -N --warmup 5 --runs "$runs" --export-json "$out/fast.json" \
  -n "read-name -d" "$ours" -n "read-name" "$ours_any" -n "mbpoll" "$theirs" >/dev/null 2>&1
d=$(median_ms "$out/fast.json" 0); a=$(median_ms "$out/fast.json" 1); m=$(median_ms "$out/fast.json" 2)
printf '115200 baud: read-name -d %7.2f ms, read-name %7.2f ms, mbpoll %7.2f ms; ratio to mbpoll %.2f (-d), %.2f\n' \
  "$d" "$a" "$m" "$(python3 -c "print($d/$m)")" "$(python3 -c "print($a/$m)")"

for baud in 9600 19200; do
  start_line "$baud" "b$baud"
  cmd="$build/bin/read-name -q -d CVM_dtHARRIER -i $client_end:$baud SETPOINT"
  $cmd >/dev/null
  hyperfine -N --warmup 3 --runs "$runs" --export-json "$out/$baud.json" -n "read-name -d" "$cmd" >/dev/null 2>&1
  t=$(median_ms "$out/$baud.json" 0); l=$(line_ms "$baud")
  printf '%6s baud: read-name -d %7.2f ms; the line alone %6.2f ms; ratio %.2f\n' \
    "$baud" "$t" "$l" "$(python3 -c "print($t/$l)")"
done

#!/usr/bin/env bash
# Reads per second over Modbus TCP on loopback: corvane-sim-server against a
# pymodbus server, with 1 and with 8 clients at once, in the same run and with
# the same client (bench/server_load.cpp). Prints each median and the ratio.
#   bench/server.sh [SECONDS]   (default 3 per measure; ROUNDS=3; BUILD_DIR=build-bench)
# The rounds alternate the servers, so load from other work on the machine
# falls on both alike.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-3}
rounds=${ROUNDS:-3}
build=${BUILD_DIR:-build-bench}
python=${CVM_TEST_PYTHON:-/usr/bin/python3}

scripts/install-deps.sh python3-pymodbus
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCVM_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target corvane-sim-server write-name >/dev/null

work=$(mktemp -d)
servers=()
cleanup() {
  exec 3>&-  # pymodbus_server.py ends once its input does
  for pid in "${servers[@]}"; do
    kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT

c++ -O2 -std=c++17 -Wall -Wextra -Wpedantic -pthread bench/server_load.cpp -o "$work/server_load"

# start LOG INPUT COMMAND...: starts a server that prints "port N" once it
# listens, with INPUT as its standard input; sets $port.
start() {
  local log=$1 input=$2
  shift 2
  "$@" <"$input" 3>&- >"$log" 2>&1 &
  servers+=($!)
  for _ in $(seq 200); do
    port=$(sed -n 's/.*port \([0-9]*\)$/\1/p' "$log")
    [ -n "$port" ] && return
    sleep 0.05
  done
  echo "not started: $*" >&2
  cat "$log" >&2
  exit 1
}

# Our server keeps the device's state in a folder of its own, with a value
# written, as a device in use has: each read checks that state file.
mkdir "$work/state"
CVM_SIM_STATE_DIR="$work/state" start "$work/ours.log" /dev/null \
  "$build/bin/corvane-sim-server" --port 0
ours=$port
serial=$(sed -n 's/.*device \([0-9]*\) on .*/\1/p' "$work/ours.log")
CVM_SIM_STATE_DIR="$work/state" "$build/bin/write-name" -q -i "$serial" SETPOINT 1
# pymodbus_server.py runs until its standard input closes: a FIFO nobody writes.
mkfifo "$work/stdin"
exec 3<>"$work/stdin"
start "$work/theirs.log" "$work/stdin" "$python" tests/modbus/pymodbus_server.py --port 0
theirs=$port

for clients in 1 8; do
  for round in $(seq "$rounds"); do
    for server in ours theirs; do
      rate=$("$work/server_load" "${!server}" "$clients" "$seconds")
      echo "$clients $server $rate" >>"$work/rates"
    done
  done
done

python3 - "$work/rates" <<'PY'
import statistics, sys
rates = {}
for line in open(sys.argv[1]):
    clients, server, rate = line.split()
    rates.setdefault((int(clients), server), []).append(float(rate))
print(f"{'clients':>7}  {'corvane-sim-server':>18}  {'pymodbus':>10}  ratio")
for clients in sorted({c for c, _ in rates}):
    ours = statistics.median(rates[(clients, "ours")])
    theirs = statistics.median(rates[(clients, "theirs")])
    print(f"{clients:>7}  {ours:>11.0f} reads/s  {theirs:>10.0f}  {ours / theirs:5.1f}")
PY

#!/usr/bin/env bash
# corvane-sim-server on loopback, in two parts.
#
# Throughput: reads per second with 1 and with 8 clients at once, against the
# server a C developer would write on libmodbus (bench/libmodbus_server.c,
# registers in memory) and a pymodbus server, in the same run and with the
# same client (bench/server_load.cpp). Prints each median, and the median of
# the rounds' ratios.
#
# Under writes (bench/server_writes.cpp): another client's read latency, p50
# and p99, while one client pipelines writes, with the device's lock free and
# with it held by another process all along; then the time the server takes to
# exit after SIGTERM in those states, checking that the state holds every
# write acknowledged before the stop.
#
#   bench/server.sh [SECONDS]   (default 3 per measure; ROUNDS=3; BUILD_DIR=build-bench)
# The rounds alternate the servers, so load from other work on the machine
# falls on all alike.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-3}
rounds=${ROUNDS:-3}
build=${BUILD_DIR:-build-bench}
python=${CVM_TEST_PYTHON:-/usr/bin/python3}
serial=470020002  # the server's default device

scripts/install-deps.sh python3-pymodbus libmodbus-dev
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCVM_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target corvane-sim-server write-name read-name >/dev/null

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
c++ -O2 -std=c++17 -Wall -Wextra -Wpedantic -pthread bench/server_writes.cpp \
  -o "$work/server_writes"
# shellcheck disable=SC2046
cc -O2 -std=c11 -Wall -Wextra -Wpedantic $(pkg-config --cflags libmodbus) \
  bench/libmodbus_server.c -o "$work/libmodbus_server" $(pkg-config --libs libmodbus)

# start LOG INPUT COMMAND...: starts a server that prints "port N" once it
# listens, with INPUT as its standard input; sets $port and $pid.
start() {
  local log=$1 input=$2
  shift 2
  "$@" <"$input" 3>&- >"$log" 2>&1 &
  pid=$!
  servers+=("$pid")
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
CVM_SIM_STATE_DIR="$work/state" "$build/bin/write-name" -q -i "$serial" SETPOINT 1
start "$work/libmodbus.log" /dev/null "$work/libmodbus_server"
libmodbus=$port
# pymodbus_server.py runs until its standard input closes: a FIFO nobody writes.
mkfifo "$work/stdin"
exec 3<>"$work/stdin"
start "$work/pymodbus.log" "$work/stdin" "$python" tests/modbus/pymodbus_server.py --port 0
pymodbus=$port

for clients in 1 8; do
  for round in $(seq "$rounds"); do
    for server in ours libmodbus pymodbus; do
      rate=$("$work/server_load" "${!server}" "$clients" "$seconds")
      echo "$clients $round $server $rate" >>"$work/rates"
    done
  done
done

# Under writes: the lock is held as the library holds it, with flock(2).
lock="$work/state/device-$serial.lock"
for round in $(seq "$rounds"); do
  "$work/server_writes" "$ours" "$seconds" | sed 's/^/free /' >>"$work/latency"
  flock "$lock" sleep "$((seconds + 2))" &
  holder=$!
  sleep 0.2
  "$work/server_writes" "$ours" "$seconds" | sed 's/^/held /' >>"$work/latency"
  wait "$holder"
done

# SIGTERM one second or a little more into the writes (each round a little
# later, so that a write waiting for the lock is caught at any point of its
# wait), in each state, each time a server of its own; every write
# acknowledged must then be in the state.
for round in $(seq "$rounds"); do
  for state in free held; do
    folder="$work/stop-$state-$round"
    mkdir "$folder"
    CVM_SIM_STATE_DIR="$folder" start "$folder.log" /dev/null \
      "$build/bin/corvane-sim-server" --port 0
    server=$pid
    holder=
    if [ "$state" = held ]; then
      flock "$folder/device-$serial.lock" sleep 5 &
      holder=$!
      sleep 0.2
    fi
    "$work/server_writes" "$port" 5 >"$folder.writes" &
    client=$!
    sleep "$(awk -v round="$round" 'BEGIN { printf "%.3f", 1 + (round % 7) * 0.043 }')"
    before=$(date +%s%N)
    kill -TERM "$server"
    status=0
    wait "$server" || status=$?
    after=$(date +%s%N)
    wait "$client"
    [ -n "$holder" ] && kill "$holder" && wait "$holder" 2>/dev/null || true
    last=$(sed -n 's/.* last \([0-9]*\)$/\1/p' "$folder.writes")
    stored=$(CVM_SIM_STATE_DIR="$folder" "$build/bin/read-name" -q -i "$serial" TEST_UINT16)
    if [ "$status" != 0 ] || { [ "$last" != 0 ] && [ "$stored" -lt "$last" ]; }; then
      echo "lost: status $status, last write acknowledged $last, state holds $stored" >&2
      exit 1
    fi
    echo "$state $(((after - before) / 1000)) $(cat "$folder.writes")" >>"$work/stops"
  done
done

python3 - "$work/rates" "$work/latency" "$work/stops" <<'PY'
import statistics, sys
median = statistics.median
rates = {}
for line in open(sys.argv[1]):
    clients, round, server, rate = line.split()
    rates.setdefault((int(clients), server), {})[round] = float(rate)
# Each ratio is the median of the rounds' own ratios: a round's servers ran
# one after the other, under much the same load.
def ratio(clients, other):
    ours = rates[(clients, "ours")]
    return median(ours[r] / rates[(clients, other)][r] for r in ours)
print("reads per second (medians of the rounds)")
print(f"{'clients':>7}  {'corvane-sim-server':>18}  {'libmodbus':>10}  {'pymodbus':>10}"
      f"  {'/libmodbus':>10}  {'/pymodbus':>9}")
for clients in sorted({c for c, _ in rates}):
    ours, lib, py = (median(rates[(clients, s)].values())
                     for s in ("ours", "libmodbus", "pymodbus"))
    print(f"{clients:>7}  {ours:>18.0f}  {lib:>10.0f}  {py:>10.0f}"
          f"  {ratio(clients, 'libmodbus'):>10.2f}  {ratio(clients, 'pymodbus'):>9.2f}")

def fields(words):
    return {words[i]: float(words[i + 1]) for i in range(0, len(words) - 1, 2)}

latency = {}
for line in open(sys.argv[2]):
    state, *rest = line.split()
    latency.setdefault(state, []).append(fields(rest))
print("\nanother client's reads while one client pipelines writes (medians of the rounds)")
print(f"{'device lock':>11}  {'reads':>7}  {'p50 ms':>7}  {'p99 ms':>7}  {'max ms':>7}"
      f"  {'writes done':>11}  {'busy':>5}")
for state in ("free", "held"):
    runs = latency[state]
    m = {k: median(r[k] for r in runs) for k in ("reads", "p50", "p99", "max", "writes", "busy")}
    print(f"{state:>11}  {m['reads']:>7.0f}  {m['p50']:>7.2f}  {m['p99']:>7.2f}  {m['max']:>7.2f}"
          f"  {m['writes']:>11.0f}  {m['busy']:>5.0f}")

stops = {}
for line in open(sys.argv[3]):
    state, micros, *rest = line.split()
    stops.setdefault(state, []).append(int(micros) / 1000)
print("\nexit after SIGTERM during the writes (every acknowledged write kept)")
print(f"{'device lock':>11}  {'median ms':>9}  {'max ms':>7}")
for state in ("free", "held"):
    print(f"{state:>11}  {median(stops[state]):>9.0f}  {max(stops[state]):>7.0f}")
PY

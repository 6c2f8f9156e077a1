#!/usr/bin/env bash
# What a read by name costs in requests on a SunSpec inverter and on a meter
# whose value and scale factor lie side by side, over Modbus TCP on loopback
# against pymodbus (which notes every request): a SunSpec row's first run,
# which walks the device's models; a later run, which has them from the
# state folder; a run after the models moved; a scaled value with its factor
# in one readable span and with a gap between them. Then the time of those
# reads over a paced Modbus RTU line at 9600 baud, corvane-sim-server
# --serial --map at its far end, as hyperfine medians.
#   bench/sunspec.sh [RUNS]       (default 50; BUILD_DIR=build-bench)
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-50}
build=${BUILD_DIR:-build-bench}

scripts/install-deps.sh python3-pymodbus hyperfine
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCVM_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target read-name corvane-sim-server >/dev/null

out=$(mktemp -d)
pids=()
cleanup() {
  # pymodbus's server ends when its standard input closes.
  [ -n "${device_in:-}" ] && exec {device_in}>&-
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$out"
}
trap cleanup EXIT
export CVM_SIM_STATE_DIR="$out/state"

# A map with fixed addresses: the value and its factor side by side, and
# apart with a register between them the map does not name.
cat >"$out/adjacent.csv" <<'CSV'
name,address,type,scale,access
DC_POWER,100,INT16,DC_POWER_SF,read
DC_POWER_SF,101,INT16,,read
CSV
cat >"$out/apart.csv" <<'CSV'
name,address,type,scale,access
DC_POWER,100,INT16,DC_POWER_SF,read
DC_POWER_SF,102,INT16,,read
CSV
sunspec=standin/maps/examples/sunspec-inverter.csv

# pymodbus (Debian's, whatever python3 comes first on PATH), told what to hold
# and asked what it was sent on its standard input.
coproc DEVICE { exec /usr/bin/python3 tests/modbus/pymodbus_server.py --port 0; }
pids+=("$DEVICE_PID")
device_in=${DEVICE[1]}
device_out=${DEVICE[0]}
read -r _ port <&"$device_out"
ask() {
  echo "$1" >&"$device_in"
  read -r answer <&"$device_out" || answer=
  echo "$answer"
}
# SunS, then each model "ID:LENGTH" with zeros, then the end marker, from 40000.
lay() {
  local words="21365 28243" at=40002 model id length
  ask "set 40000 $(printf '0 %.0s' $(seq 400))" >/dev/null
  for model in "$@"; do
    id=${model%:*}; length=${model#*:}
    words+=" $id $length$(printf ' 0%.0s' $(seq "$length"))"
    at=$((at + 2 + length))
  done
  words+=" 65535 0"
  # pymodbus takes a line; the chain goes in parts of 100 words.
  local -a all=($words) i
  for ((i = 0; i < ${#all[@]}; i += 100)); do
    ask "set $((40000 + i)) ${all[*]:i:100}" >/dev/null
  done
}
# The requests one read sends: its count, and what it read.
count() {
  local map=$1 name=$2 value
  ask requests >/dev/null
  value=$(CVM_REGISTER_MAP=$map "$build/bin/read-name" -q -c CVM_ctTCP -i "127.0.0.1:$port" "$name" 2>&1)
  local sent
  sent=$(ask requests)
  printf '%-44s %2d request(s)  [%s]  read %s\n' "$3" "$(wc -w <<<"$sent")" "$sent" "$value"
}

echo "Requests over Modbus TCP:"
lay 1:66 103:50 120:26 123:24 160:48
ask "set 40084 5710 0" >/dev/null      # model 103 at 40070: W and W_SF
ask "set 40179 65535" >/dev/null       # model 160 at 40176: DCV_SF -1,
ask "set 40216 3689" >/dev/null        # and its second module's DCV
count "$sunspec" W "SunSpec W, first run (walks the models)"
count "$sunspec" W "SunSpec W, models kept from the first run"
count "$sunspec" MPPT2_DCV "SunSpec MPPT2_DCV, another model, kept"
lay 1:66 120:26 103:50 123:24 160:48   # a firmware update: model 103 moves
ask "set 40112 4321 0" >/dev/null
count "$sunspec" W "SunSpec W, after its model moved"
count "$sunspec" W "SunSpec W, then kept again"
ask "set 100 1234 65535 65535" >/dev/null
count "$out/adjacent.csv" DC_POWER "Value and factor side by side"
count "$out/apart.csv" DC_POWER "Value and factor with a gap between"

# The same reads over a slow line, served by corvane-sim-server.
/usr/bin/python3 bench/paced_line.py 9600 >"$out/line" &
pids+=($!)
for _ in $(seq 100); do grep -q '^line ' "$out/line" && break; sleep 0.05; done
read -r _ server_end client_end <"$out/line"
start_server() {
  "$build/bin/corvane-sim-server" --serial "$server_end:9600" --map "$1" >"$out/server" &
  server_pid=$!
  pids+=($server_pid)
  for _ in $(seq 100); do grep -q 'serial port' "$out/server" && break; sleep 0.05; done
}
median_ms() {
  python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))["results"]; print(" ".join("%.2f" % (x["median"]*1000) for x in r))' "$1"
}
read_on_line() { echo "$build/bin/read-name -q -i $client_end:9600 $1"; }

echo "Medians at 9600 baud (ms):"
start_server "$sunspec"
first="CVM_REGISTER_MAP=$sunspec $(read_on_line W)"
eval "$first" >/dev/null
hyperfine -N --warmup 2 --runs "$runs" --export-json "$out/sunspec.json" \
  --prepare "find $CVM_SIM_STATE_DIR -name sunspec-*.chain -delete" -n walk "env $first" \
  >/dev/null 2>&1
hyperfine -N --warmup 2 --runs "$runs" --export-json "$out/kept.json" -n kept "env $first" >/dev/null 2>&1
printf '%-44s %s\n' "SunSpec W, walking the models" "$(median_ms "$out/sunspec.json")"
printf '%-44s %s\n' "SunSpec W, models kept" "$(median_ms "$out/kept.json")"
kill "$server_pid"; wait "$server_pid" 2>/dev/null || true
for map in adjacent apart; do
  start_server "$out/$map.csv"
  cmd="CVM_REGISTER_MAP=$out/$map.csv $(read_on_line DC_POWER)"
  eval "$cmd" >/dev/null || true
  hyperfine -N --warmup 2 --runs "$runs" --export-json "$out/$map.json" -n "$map" "env $cmd" >/dev/null 2>&1
  printf '%-44s %s\n' "Value and factor, $map" "$(median_ms "$out/$map.json")"
  kill "$server_pid"; wait "$server_pid" 2>/dev/null || true
done

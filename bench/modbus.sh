#!/usr/bin/env bash
# One read over Modbus TCP on loopback: our read-name -q against mbpoll -1,
# same register, same server, same run. Prints each median and the ratio.
#   bench/modbus.sh [RUNS]        (default 200; BUILD_DIR=build-bench)
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-200}
build=${BUILD_DIR:-build-bench}

scripts/install-deps.sh mbpoll hyperfine
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCVM_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target read-name corvane-sim-server >/dev/null

out=$(mktemp -d)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$out"
}
trap cleanup EXIT

"$build/bin/corvane-sim-server" --port 0 >"$out/server.log" &
server_pid=$!
for _ in $(seq 100); do
  grep -q ' port ' "$out/server.log" && break
  sleep 0.05
done
port=$(sed -n 's/.* port \([0-9]*\)$/\1/p' "$out/server.log")
[ -n "$port" ] || { echo "server did not start" >&2; exit 1; }

ours="$build/bin/read-name -q -c CVM_ctTCP -i 127.0.0.1:$port SETPOINT"
ours_typed="$build/bin/read-name -q -d CVM_dtHARRIER -c CVM_ctTCP -i 127.0.0.1:$port SETPOINT"
theirs="mbpoll -1 -0 -B -t 4:float -r 1000 -p $port 127.0.0.1"
# Each must succeed before it is timed.
$ours >/dev/null && $ours_typed >/dev/null && $theirs >/dev/null

hyperfine -N --warmup 10 --runs "$runs" --export-json "$out/times.json" \
  -n "read-name" "$ours" -n "read-name -d" "$ours_typed" -n "mbpoll" "$theirs" >/dev/null

python3 - "$out/times.json" <<'PY'
import json, sys
results = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
base = results["mbpoll"]
for name, median in results.items():
    print(f"{name:14s} median {median * 1000:7.3f} ms   ratio to mbpoll {median / base:5.2f}")
PY

#!/usr/bin/env bash
# A whole map's read by corvane-map read, the shipped energy meter's map,
# side by side over Modbus TCP on loopback and over Modbus RTU on a paced
# 9600-baud 8N1 line, corvane-sim-server --map at the far end: with the
# default gap and with --gap 124, against one read-name -q run per readable
# name and one mbpoll -1 run per span corvane-map reads. Each command's
# requests are counted from what it writes to the device (strace), replies
# included; at 9600 baud the line's own time for those frames and the
# silences between them stands beside each. The line is a pair of
# pseudo-terminals paced at the rate (bench/paced_line.py); no real port is
# opened.
# Each is timed in ROUNDS rounds (default 3) that take the commands in turn,
# RUNS runs of each a round on the line (default 10) and ten times as many
# over TCP; a figure is the median of the rounds' medians.
#   bench/map-read.sh [RUNS]      (BUILD_DIR=build-bench, ROUNDS=3; KEEP=1 keeps
#                                 the temporary folder: requests, scripts)
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-10}
rounds=${ROUNDS:-3}
build=${BUILD_DIR:-build-bench}
map=standin/maps/examples/energy-meter.csv
baud=9600
bits=10 # 8N1: start, 8 data, stop

scripts/install-deps.sh mbpoll hyperfine strace
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCVM_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target read-name corvane-map corvane-sim-server >/dev/null

out=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  if [ -n "${KEEP:-}" ]; then echo "kept $out" >&2; else rm -rf "$out"; fi
}
trap cleanup EXIT
export CVM_SIM_STATE_DIR="$out/state"
export CVM_REGISTER_MAP=$map
bin="$build/bin"

# What a command sent to the device and what came back, from strace -xx of
# it and its children: a line "FUNCTION START COUNT REQUEST-BYTES
# REPLY-BYTES EXCEPTION" per request. The device's descriptor in each
# process is the one its first Modbus request went to.
cat >"$out/wire.py" <<'PY'
import re, sys
mode, path = sys.argv[1], sys.argv[2]
call = re.compile(r'^(\d+)\s+(read|write|sendto|recvfrom)\((\d+), "((?:\\x[0-9a-f]{2})*)"')

def crc(frame):
    value = 0xFFFF
    for byte in frame:
        value ^= byte
        for _ in range(8):
            value = (value >> 1) ^ 0xA001 if value & 1 else value >> 1
    return value

device, sent, received = {}, {}, {}
for line in open(path):
    m = call.match(line)
    if not m or "MSG_PEEK" in line:  # a look at a reply, read again after
        continue
    pid, name, fd, data = m.group(1), m.group(2), m.group(3), bytes.fromhex(m.group(4).replace("\\x", ""))
    if name in ("write", "sendto") and pid not in device:
        if mode == "tcp" and name == "sendto" and len(data) == 12:
            device[pid] = fd
        elif mode == "rtu" and len(data) == 8 and data[1] in (1, 2, 3, 4) \
                and crc(data[:6]) == data[6] | data[7] << 8:
            device[pid] = fd
    if device.get(pid) != fd:
        continue
    if name in ("write", "sendto"):
        sent.setdefault(pid, []).append(data)
    else:
        received[pid] = received.get(pid, b"") + data

for pid in device:
    stream, replies = received.get(pid, b""), []
    while stream:
        if mode == "tcp":
            size = 6 + (stream[4] << 8 | stream[5])
            function = stream[7]
        else:
            function = stream[1]
            size = 5 if function & 0x80 else 5 + stream[2]
        replies.append((size, function & 0x80 != 0))
        stream = stream[size:]
    for request, (size, refused) in zip(sent[pid], replies):
        pdu = request[7:] if mode == "tcp" else request[1:]
        print(pdu[0], pdu[1] << 8 | pdu[2], pdu[3] << 8 | pdu[4], len(request), size, int(refused))
PY

# `requests MODE FILE COMMAND...`: the command's requests into FILE.
requests() {
  local mode=$1 file=$2
  shift 2
  strace -f -xx -s 4096 -e trace=read,write,sendto,recvfrom -o "$out/strace" "$@" >/dev/null
  python3 "$out/wire.py" "$mode" "$out/strace" >"$file"
}

# The spans the map's readable names make, merged as corvane-map read merges
# them with a gap of 0 (adjacent registers of one table, up to 125): "FUNCTION
# START COUNT" a line, to check the measured requests against.
map_spans() {
  "$bin/corvane-map" list "$map" --format csv | python3 -c '
import csv, sys
words = {"BOOL": 1, "INT16": 1, "UINT16": 1, "INT32": 2, "UINT32": 2, "FLOAT32": 2,
         "INT64": 4, "UINT64": 4, "FLOAT64": 4}
function = {"coil": 1, "discrete": 2, "holding": 3, "input": 4}
rows = [r for r in csv.DictReader(sys.stdin) if "read" in r["access"]]
spans = {}
for r in sorted(rows, key=lambda r: (function[r["kind"]], int(r["address"]))):
    f, start = function[r["kind"]], int(r["address"])
    end = start + words[r["type"]] * int(r["count"])
    table = spans.setdefault(f, [])
    if table and table[-1][1] == start and end - table[-1][0] <= 125:
        table[-1][1] = end
    else:
        table.append([start, end])
for f in sorted(spans):
    for start, end in spans[f]:
        print(f, start, end - start)
'
}

# `line_ms FILE [SILENCE]`: the line's own time at $baud for FILE's
# requests and replies, with SILENCE characters (3.5 on a real line; the
# paced line keeps none) between one frame and the next.
line_ms() {
  awk -v bits="$bits" -v baud="$baud" -v silence="${2:-3.5}" '
    { bytes += $4 + $5; frames += 2 }
    END { printf "%.1f", (bytes + silence * (frames - 1)) * bits / baud * 1000 }' "$1"
}

# `describe FILE`: "N" or "N (K refused)".
describe() {
  awk '{ n++; refused += $6 } END { printf refused ? "%d (%d refused)" : "%d", n, refused }' "$1"
}

# `measure NAME RUNS WARMUP NAME1 COMMAND1 ...`: the rounds, each timing
# every command in turn; then $out/NAME holds each command's median over the
# rounds' medians, in ms, a line each.
measure() {
  local name=$1 n=$2 warmup=$3
  shift 3
  local -a commands=("$@")
  for round in $(seq "$rounds"); do
    if command -v hyperfine >/dev/null; then
      local -a args=()
      for ((i = 0; i < ${#commands[@]}; i += 2)); do args+=(-n "${commands[i]}" "${commands[i + 1]}"); done
      hyperfine -N --warmup "$warmup" --runs "$n" --export-json "$out/$name-$round.json" "${args[@]}" \
        >/dev/null 2>&1
      python3 -c 'import json, sys
print("\n".join("%.3f" % (r["median"] * 1000) for r in json.load(open(sys.argv[1]))["results"]))' \
        "$out/$name-$round.json" >"$out/$name-$round"
    else
      : >"$out/$name-$round"
      for ((i = 1; i < ${#commands[@]}; i += 2)); do
        for _ in $(seq "$warmup"); do ${commands[i]} >/dev/null; done
        for _ in $(seq "$n"); do
          local start
          start=$(date +%s%N)
          ${commands[i]} >/dev/null
          echo $((($(date +%s%N) - start) / 1000))
        done | sort -n | awk '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.3f\n", m / 1000 }' \
          >>"$out/$name-$round"
      done
    fi
  done
  python3 - "$out" "$name" "$rounds" <<'PY' >"$out/$name"
import statistics, sys
out, name, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
columns = zip(*[[float(v) for v in open(f"{out}/{name}-{k}")] for k in range(1, count + 1)])
print("\n".join("%.1f" % statistics.median(c) for c in columns))
PY
}

# `scripts TAG MBPOLL-CONNECTION...`: $out/TAG-names.sh, one read-name run a
# readable name, and $out/TAG-mbpoll.sh, one mbpoll run a span of the
# default read, from $out/TAG-map.req.
names=$("$bin/corvane-map" names "$map" --readable)
scripts() {
  local tag=$1
  shift
  {
    echo '#!/bin/sh'
    for name in $names; do
      echo "$bin/read-name -q $connection $name >/dev/null || exit 1"
    done
  } >"$out/$tag-names.sh"
  {
    echo '#!/bin/sh'
    while read -r function start count _; do
      local table
      case $function in 1) table=0 ;; 2) table=1 ;; 3) table=4:hex ;; 4) table=3 ;; esac
      echo "mbpoll $* -1 -t $table -r $((start + 1)) -c $count >/dev/null || exit 1"
    done <"$out/$tag-map.req"
  } >"$out/$tag-mbpoll.sh"
}

# `run TAG MODE RUNS MBPOLL-CONNECTION...`: counts each command's requests,
# then times them; $connection is read-name's and corvane-map's -c and -i,
# split into its words on purpose (hence unquoted).
run() {
  local tag=$1 mode=$2 n=$3
  shift 3
  requests "$mode" "$out/$tag-map.req" "$bin/corvane-map" read $connection
  requests "$mode" "$out/$tag-gap.req" "$bin/corvane-map" read --gap 124 $connection
  map_spans >"$out/map.spans"
  if ! cut -d' ' -f1-3 "$out/$tag-map.req" | cmp -s - "$out/map.spans"; then
    echo "$tag: corvane-map read sent other requests than the map's spans:" >&2
    cat "$out/$tag-map.req" >&2
    exit 1
  fi
  scripts "$tag" "$@"
  requests "$mode" "$out/$tag-names.req" sh "$out/$tag-names.sh"
  requests "$mode" "$out/$tag-mbpoll.req" sh "$out/$tag-mbpoll.sh"
  measure "$tag" "$n" 2 \
    "corvane-map read" "$bin/corvane-map read $connection" \
    "corvane-map read --gap 124" "$bin/corvane-map read --gap 124 $connection" \
    "read-name per name" "sh $out/$tag-names.sh" \
    "mbpoll per span" "sh $out/$tag-mbpoll.sh"
}

# Modbus TCP on loopback.
CVM_SIM_STATE_DIR="$out/state-tcp" "$bin/corvane-sim-server" --port 0 --map "$map" >"$out/server-tcp" &
pids+=($!)
for _ in $(seq 100); do grep -q ' port ' "$out/server-tcp" && break; sleep 0.05; done
port=$(sed -n 's/.* port \([0-9]*\)$/\1/p' "$out/server-tcp")
[ -n "$port" ] || { echo "server did not start" >&2; exit 1; }
connection="-c CVM_ctTCP -i 127.0.0.1:$port"
run tcp tcp $((runs * 10)) -p "$port" 127.0.0.1

# Modbus RTU on a paced line, the server on its first end.
python3 bench/paced_line.py "$baud" "$bits" >"$out/line" &
pids+=($!)
for _ in $(seq 100); do grep -q '^line ' "$out/line" && break; sleep 0.05; done
read -r _ server_end client_end <"$out/line"
CVM_SIM_STATE_DIR="$out/state-rtu" "$bin/corvane-sim-server" --serial "$server_end:$baud:8N1" \
  --map "$map" >"$out/server-rtu" &
pids+=($!)
for _ in $(seq 100); do grep -q 'serial port' "$out/server-rtu" && break; sleep 0.05; done
connection="-c CVM_ctUSB -i $client_end:$baud:8N1/1"
run rtu rtu "$runs" -m rtu -b "$baud" -P none -a 1 "$client_end"

printf '%s, %d readable names, %d spans; medians of %d rounds (%d runs each over TCP, %d at %d baud)\n' \
  "$map" "$(echo "$names" | wc -l)" "$(wc -l <"$out/map.spans")" "$rounds" $((runs * 10)) "$runs" "$baud"
printf '%-28s | %8s %-15s | %8s %-15s %8s %8s %6s\n' \
  "" "TCP" "requests" "RTU" "requests" "bytes" "+gaps" "ratio"
i=0
for tag in map gap names mbpoll; do
  i=$((i + 1))
  label=$(sed -n "${i}p" <<'EOF'
corvane-map read
corvane-map read --gap 124
read-name -q, one per name
mbpoll -1, one per span
EOF
)
  t=$(sed -n "${i}p" "$out/tcp"); r=$(sed -n "${i}p" "$out/rtu")
  b=$(line_ms "$out/rtu-$tag.req" 0); l=$(line_ms "$out/rtu-$tag.req")
  printf '%-28s | %5s ms %-15s | %5s ms %-15s %5s ms %5s ms %6s\n' "$label" \
    "$t" "$(describe "$out/tcp-$tag.req")" "$r" "$(describe "$out/rtu-$tag.req")" "$b" "$l" \
    "$(python3 -c "print('%.2f' % ($r / $l))")"
done
echo "RTU at $baud baud 8N1 ($bits bits a character); bytes: the frames' own time on the line;"
echo "+gaps: with the 3.5 characters' silence a real line keeps between frames; ratio: RTU to +gaps"

#!/usr/bin/env bash
# What a large register map costs: one run of read-name -q against the
# simulated device with CVM_REGISTER_MAP naming a generated map of REGISTERS
# registers (default 10000), as a ratio to the same run with the built-in map:
# instructions executed (callgrind), pages first touched (minor page faults)
# and median wall time (hyperfine).
#
#   bench/maps.sh [REGISTERS]
#
# Builds a release build with the project's default options in $BENCH_BUILD
# (default build-bench). The state folder is a temporary one.
#
# BEFORE=REV also measures the loader of an earlier revision (26b52c9 is the
# one before the data-sheet columns), built in a temporary worktree, on a map
# of as many registers in the columns it reads, and gives the time the map
# adds to a run with each loader. Rounds are many and short (ROUNDS, default
# 20, of RUNS, default 25, runs of each command), and the loaders are
# compared within each round: a machine whose load comes and goes moves a
# round's runs alike.
set -euo pipefail
cd "$(dirname "$0")/.."

registers=${1:-10000}
build=${BENCH_BUILD:-build-bench}
rounds=${ROUNDS:-20}
runs=${RUNS:-25}

scripts/install-deps.sh valgrind hyperfine
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCVM_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target read-name cvm_corvanem >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/state"
export CVM_SIM_STATE_DIR="$work/state"
unset CVM_SIM_FAULTS CVM_REGISTER_MAP

# The kinds, types, byte orders and scalings in turn, each with a range and a
# quoted description (a comma and doubled quotes in it): holding registers
# four words apart, FLOAT32, UINT32, INT32 and a scaled UINT16; scaled INT16
# input registers; coils; discrete inputs; single bits of holding registers.
# The last FLOAT32 is the one read.
map="$work/map.csv"
awk -v n="$registers" 'BEGIN {
  print "name,kind,address,type,access,min,max,default,unit,order,scale,offset,bit,description"
  split("ABCD CDAB BADC DCBA", order, " ")
  for (i = 0; i < n; ++i) {
    k = i % 8
    o = order[int(i / 8) % 4 + 1]
    d = sprintf("\"No. %d, \"\"%s\"\"\"", i, o)
    if (k == 0)      row = sprintf("holding,%d,FLOAT32,read-write,0,1000,%d,V,%s,,,", 4 * i, i % 1000, o)
    else if (k == 1) row = sprintf("holding,%d,UINT32,read-write,0,100000,%d,,%s,,,", 4 * i, i, o)
    else if (k == 2) row = sprintf("holding,%d,INT32,read-write,-1000,1000,0,,%s,,,", 4 * i, o)
    else if (k == 3) row = sprintf("holding,%d,UINT16,read-write,0,1000,%d.5,degC,BA,0.1,,", 4 * i, i % 1000)
    else if (k == 4) row = sprintf("input,%d,INT16,read,-100,100,0,bar,,0.01,-5,", i)
    else if (k == 5) row = sprintf("coil,%d,,read-write,,,,,,,,", i)
    else if (k == 6) row = sprintf("discrete,%d,,read,,,,,,,,", i)
    else             row = sprintf("holding,%d,,read-write,,,,,,,,%d", 4 * i, i % 16)
    printf "REGISTER_%05d,%s,%s\n", i, row, d
  }
}' >"$map"
last=$(printf 'REGISTER_%05d' $(((registers - 1) / 8 * 8)))

read_name=$(cd "$build/bin" && pwd)/read-name
builtin_cmd="$read_name -q SETPOINT"
map_cmd="$read_name -q $last"
# Both must run cleanly before they are measured.
$builtin_cmd >/dev/null
CVM_REGISTER_MAP=$map $map_cmd >/dev/null

# The earlier loader and a map in the columns it reads: holding registers of
# four types, both word orders.
if [[ -n ${BEFORE:-} ]]; then
  git worktree add --detach "$work/before" "$BEFORE" >/dev/null 2>&1
  trap 'git worktree remove --force "$work/before"; rm -rf "$work"' EXIT
  cmake -S "$work/before" -B "$work/before/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCVM_BUILD_TESTS=OFF >/dev/null
  cmake --build "$work/before/build" -j2 --target read-name cvm_corvanem >/dev/null
  awk -v n="$registers" 'BEGIN {
    split("FLOAT32 UINT32 INT32 UINT16", type, " ")
    print "name,address,type,access,min,max,default,unit,word_order"
    for (i = 0; i < n; ++i) {
      t = type[i % 4 + 1]
      printf "REGISTER_%05d,%d,%s,read-write,0,1000,%d,unit,%s\n", i, 2 * i, t, i % 1000, \
        (t == "UINT16" ? "" : (i % 2 ? "low-first" : "high-first"))
    }
  }' >"$work/before.csv"
  before_cmd="$work/before/build/bin/read-name -q $(printf 'REGISTER_%05d' $((registers - 1)))"
  CVM_REGISTER_MAP=$work/before.csv $before_cmd >/dev/null
fi

instructions() {
  valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" "$@" >/dev/null 2>&1
  awk '/^(summary|totals):/ {print $2; exit}' "$work/callgrind.out"
}
ir_builtin=$(instructions $builtin_cmd)
ir_map=$(CVM_REGISTER_MAP=$map instructions $map_cmd)
# Each page a run touches first costs a fault: the median of 21 runs' counts.
page_faults() {
  python3 -c 'import resource, subprocess, sys
counts = []
for _ in range(21):
    before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_minflt
    subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, check=True)
    counts.append(resource.getrusage(resource.RUSAGE_CHILDREN).ru_minflt - before)
print(sorted(counts)[len(counts) // 2])' "$@"
}
pf_builtin=$(page_faults $builtin_cmd)
pf_map=$(CVM_REGISTER_MAP=$map page_faults $map_cmd)
if [[ -n ${BEFORE:-} ]]; then
  ir_before=$(CVM_REGISTER_MAP=$work/before.csv instructions $before_cmd)
  pf_before=$(CVM_REGISTER_MAP=$work/before.csv page_faults $before_cmd)
fi

# hyperfine cannot set a variable per command: each round times the two in
# turn, the map's with the variable exported.
for round in $(seq "$rounds"); do
  hyperfine -N --warmup 10 --runs "$runs" --style none --export-csv "$work/builtin$round.csv" \
    "$builtin_cmd" >/dev/null 2>&1
  CVM_REGISTER_MAP=$map hyperfine -N --warmup 10 --runs "$runs" --style none \
    --export-csv "$work/map$round.csv" "$map_cmd" >/dev/null 2>&1
  if [[ -n ${BEFORE:-} ]]; then
    CVM_REGISTER_MAP=$work/before.csv hyperfine -N --warmup 10 --runs "$runs" --style none \
      --export-csv "$work/before$round.csv" "$before_cmd" >/dev/null 2>&1
  fi
done
median_of() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
# Median wall time (seconds) of each round of "builtin" or "map".
round_medians() {
  for round in $(seq "$rounds"); do
    awk -F, 'NR == 2 {print $4}' "$work/$1$round.csv"
  done
}
wall_builtin=$(round_medians builtin | median_of)
wall_map=$(round_medians map | median_of)
ratio=$(paste <(round_medians map) <(round_medians builtin) | awk '{print $1 / $2}' | median_of)

echo
echo "read-name -q with a map of $registers registers ($(wc -c <"$map") bytes) against the built-in map"
printf '%-10s %14s %12s %12s\n' map instructions "page faults" "wall (us)"
printf '%-10s %14d %12d %12.0f\n' built-in "$ir_builtin" "$pf_builtin" "$(awk -v w="$wall_builtin" 'BEGIN {print w * 1e6}')"
printf '%-10s %14d %12d %12.0f\n' file "$ir_map" "$pf_map" "$(awk -v w="$wall_map" 'BEGIN {print w * 1e6}')"
printf '%-10s %13.2fx %11.2fx %11.2fx\n' ratio "$(awk -v a="$ir_map" -v b="$ir_builtin" 'BEGIN {print a / b}')" \
  "$(awk -v a="$pf_map" -v b="$pf_builtin" 'BEGIN {print a / b}')" "$ratio"
if [[ -n ${BEFORE:-} ]]; then
  wall_before=$(round_medians before | median_of)
  # What loading adds to a run: the median of the rounds' differences.
  added() { paste <(round_medians "$1") <(round_medians builtin) | awk '{print $1 - $2}' | median_of; }
  added_map=$(added map)
  added_before=$(added before)
  # Their ratio within each round, whose runs the machine's load moves alike:
  # the median of the rounds'.
  added_ratio=$(paste <(round_medians map) <(round_medians before) <(round_medians builtin) |
    awk '{print ($1 - $3) / ($2 - $3)}' | median_of)
  printf '%-10s %14d %12d %12.0f   (%s, its own %d-register map, %d bytes)\n' before \
    "$ir_before" "$pf_before" "$(awk -v w="$wall_before" 'BEGIN {print w * 1e6}')" "$BEFORE" \
    "$registers" "$(wc -c <"$work/before.csv")"
  echo "time the map adds to a run: $(awk -v w="$added_map" 'BEGIN {printf "%.0f", w * 1e6}') us," \
    "against $(awk -v w="$added_before" 'BEGIN {printf "%.0f", w * 1e6}') us before" \
    "($(awk -v r="$added_ratio" 'BEGIN {printf "%.3f", r}') of it, the median of the rounds');" \
    "whole runs $(awk -v a="$wall_map" -v b="$wall_before" 'BEGIN {printf "%.2f", a / b}') of it"
fi

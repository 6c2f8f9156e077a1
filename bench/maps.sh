#!/usr/bin/env bash
# What a register map costs a run: read-name -q against the simulated device
# with CVM_REGISTER_MAP naming a generated map of REGISTERS registers (default
# 300) of the shipped maps' kind, against the same read on the built-in map:
# instructions executed (callgrind), pages first touched (minor page faults)
# and median wall time (hyperfine), side by side in one run.
#
#   bench/maps.sh [REGISTERS]
#
# Builds a release build with the project's default options in $BENCH_BUILD
# (default build-bench). The state folder is a temporary one.
set -euo pipefail
cd "$(dirname "$0")/.."

registers=${1:-300}
build=${BENCH_BUILD:-build-bench}
runs=${RUNS:-200}

scripts/install-deps.sh valgrind hyperfine
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCVM_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target read-name cvm_corvanem >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/state"
export CVM_SIM_STATE_DIR="$work/state"
unset CVM_SIM_FAULTS CVM_REGISTER_MAP

# As the shipped meters and drives are: input registers of FLOAT32, INT16 and
# UINT32, some scaled, some by a scale register, each with a unit and a
# quoted description (a comma in it), data-sheet numbers (six digits, so a
# map of 10,000 fits), and a few holding registers to write. The last
# FLOAT32 is the one read.
map="$work/map.csv"
awk -v n="$registers" 'BEGIN {
  print "name,register,type,order,access,scale,min,max,default,unit,description"
  print "SF_POWER,300001,INT16,,read,,-3,3,-1,,\"Scale factor of power, a power of ten\""
  for (i = 1; i < n; ++i) {
    k = i % 6
    d = sprintf("\"Point %d, as printed\"", i)
    number = 300002 + 2 * i
    if (k == 0)      row = sprintf("%d,FLOAT32,CDAB,read,,,,,V", number)
    else if (k == 1) row = sprintf("%d,FLOAT32,ABCD,read,,,,,A", number)
    else if (k == 2) row = sprintf("%d,INT16,,read,0.1,,,,degC", number)
    else if (k == 3) row = sprintf("%d,UINT32,CDAB,read,0.01,,,,kWh", number)
    else if (k == 4) row = sprintf("%d,INT16,,read,SF_POWER,,,,W", number)
    else             row = sprintf("%d,UINT16,,read-write,,0,1000,10,s", 400000 + i)
    printf "POINT_%04d,%s,%s\n", i, row, d
  }
}' >"$map"
last=$(printf 'POINT_%04d' $(((registers - 1) / 6 * 6)))

read_name=$(cd "$build/bin" && pwd)/read-name
builtin_cmd="$read_name -q SETPOINT"
map_cmd="$read_name -q $last"
# Both must run cleanly before they are measured.
$builtin_cmd >/dev/null
CVM_REGISTER_MAP=$map $map_cmd >/dev/null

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

# hyperfine cannot set a variable per command: the map's runs have it exported.
median_wall() { awk -F, 'NR == 2 {print $4}' "$1"; }
hyperfine -N --warmup 20 --runs "$runs" --style none --export-csv "$work/builtin.csv" \
  "$builtin_cmd" >/dev/null 2>&1
CVM_REGISTER_MAP=$map hyperfine -N --warmup 20 --runs "$runs" --style none \
  --export-csv "$work/map.csv.time" "$map_cmd" >/dev/null 2>&1
wall_builtin=$(median_wall "$work/builtin.csv")
wall_map=$(median_wall "$work/map.csv.time")

echo
echo "read-name -q with a map of $registers registers ($(wc -c <"$map") bytes) against the built-in map"
printf '%-10s %14s %12s %12s\n' map instructions "page faults" "wall (us)"
printf '%-10s %14d %12d %12.0f\n' built-in "$ir_builtin" "$pf_builtin" "$(awk -v w="$wall_builtin" 'BEGIN {print w * 1e6}')"
printf '%-10s %14d %12d %12.0f\n' file "$ir_map" "$pf_map" "$(awk -v w="$wall_map" 'BEGIN {print w * 1e6}')"
printf '%-10s %13.2fx %11.2fx %11.2fx\n' ratio "$(awk -v a="$ir_map" -v b="$ir_builtin" 'BEGIN {print a / b}')" \
  "$(awk -v a="$pf_map" -v b="$pf_builtin" 'BEGIN {print a / b}')" \
  "$(awk -v a="$wall_map" -v b="$wall_builtin" 'BEGIN {print a / b}')"

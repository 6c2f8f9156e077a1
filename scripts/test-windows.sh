#!/usr/bin/env bash
# Usage: scripts/test-windows.sh [LINUX_BUILD_DIR]   (default: build-test)
#
# The Windows part of the suite; scripts/test.sh runs it after the Linux one.
# Cross-builds i686, x86_64 and a 32-bit __stdcall variant, checks the files
# of each build and runs its ZIP (ctest in build-win/*), then runs the
# end-to-end cases of the Linux build against the .exe files of each
# architecture under wine (the i686 ones under wine32), and a chosen part of
# its Modbus cases: the Linux corvane-sim-server and pymodbus servers on
# loopback, with user maps of every kind, and the failures (refused, timed
# out, malformed, bad maps), and devices on serial lines through COM ports.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/tally.sh
source scripts/tally.sh
root=$PWD
linux=${1:-build-test}

scripts/build-windows.sh all
scripts/build-windows.sh --stdcall i686

# Whatever happens, leave no wine server or wine program running.
trap 'scripts/wine-run.sh --stop' EXIT

for dir in build-win/i686 build-win/i686-stdcall build-win/x86_64; do
  echo "== Files of $dir" >&2
  counted "files of $dir" ctest --test-dir "$dir" --output-on-failure
done

if [[ ! -f $linux/CMakeCache.txt ]]; then
  cmake -S . -B "$linux" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCVM_SANITIZE=ON >/dev/null
fi
cmake --build "$linux" -j2 --target e2e_tests modbus_program_tests modbus_map_tests \
  modbus_field_device_tests example_map_tests modbus_serial_program_tests

# The tests look for %LOCALAPPDATA% in the prefix wine-run.sh uses.
export WINEPREFIX=${WINEPREFIX:-$root/build-win/wineprefix}
export CVM_E2E_WINE=1
export CVM_E2E_WRAPPER="$root/scripts/wine-run.sh"

# Under load, wine now and then hands a test none of a program's stderr
# (seen once: a refused command line's one line, which 30 runs in a row
# then gave): a case under wine must pass once in two tries.
under_wine=(--repeat until-pass:2)

# The cases that run the programs, not those that need mbpoll, a Linux
# process's descriptors or the programs' own files next to the server.
modbus_cases='^(Modbus/(Faults|Mismatches)\.|SlowReply\.|(Registers/)?LabDevice\.|Maps/BadMap\.'
modbus_cases+='|Devices/(Registers|RefusedWrites)\.|Examples/ExampleMap\.TheServerServesItToTheTools'
# And on serial lines: a pseudo-terminal of the test's as a COM port (a
# dosdevices/comN link in the prefix), at 8N1, the one format wine sets on
# one; even parity refused; a port nobody has. Not a port another program
# has: wine lets every program open a COM port.
modbus_cases+='|SerialPrograms\.(ReadAndWriteAPymodbusDeviceByUnit|AWindowsPortNobodyHasIsNotFound'
modbus_cases+='|EvenParityOnAPseudoTerminal)|SimServerOnAPort\.)'

for arch in x86_64 i686; do
  export CVM_E2E_WRITE_NAME="$root/build-win/$arch/bin/write-name.exe"
  export CVM_E2E_READ_NAME="$root/build-win/$arch/bin/read-name.exe"
  # Where the kernel runs no 32-bit code, qemu-i386 runs the i686 programs
  # (scripts/install-windows-toolchain.sh): under load one takes up to
  # seconds more to start, which the cases' bounds on their waits allow for.
  export CVM_E2E_START_ALLOWANCE_MS=0
  if [[ $arch == i686 && -e /proc/sys/fs/binfmt_misc/qemu-i386 ]]; then
    CVM_E2E_START_ALLOWANCE_MS=3000
  fi
  echo "== End-to-end cases against build-win/$arch under wine" >&2
  counted "end-to-end, $arch under wine" \
    ctest --test-dir "$linux" -L e2e -j2 --output-on-failure "${under_wine[@]}"
  echo "== Modbus TCP and RTU cases against build-win/$arch under wine" >&2
  counted "Modbus, $arch under wine" \
    ctest --test-dir "$linux" -R "$modbus_cases" -j2 --output-on-failure "${under_wine[@]}"
done

if [[ -n ${tally_owner:-} ]]; then
  echo "scripts/test-windows.sh: $(tally_line)"
fi

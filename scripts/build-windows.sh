#!/usr/bin/env bash
# Usage: scripts/build-windows.sh [--stdcall] [i686|x86_64|all] [CMAKE_ARGS...]
#
# Cross-builds the Windows programs with Debian's mingw-w64: installs what is
# missing, builds Boost.Program_options and the libmodbus DLL for each
# architecture, configures and builds write-name.exe, read-name.exe and the
# stand-in CorvaneM.dll (with its import library lib/libCorvaneM.dll.a) into
# build-win/ARCH/bin, with libmodbus-5.dll beside CorvaneM.dll, which loads
# it for network devices. Default: all.
#
# --stdcall builds into build-win/ARCH-stdcall with the device library's
# functions as __stdcall, the way a 32-bit vendor build may declare them.
# Further arguments go to CMake, e.g. -DCVM_DEVICE_LIBRARY=path/CorvaneM.lib.
set -euo pipefail
cd "$(dirname "$0")/.."

convention= suffix=
if [[ ${1:-} == --stdcall ]]; then
  convention=__stdcall suffix=-stdcall
  shift
fi
target=${1:-all}
[[ $# -gt 0 ]] && shift
case "$target" in
  i686|x86_64) arches=("$target") ;;
  all) arches=(i686 x86_64) ;;
  *) echo "usage: $0 [--stdcall] [i686|x86_64|all] [CMAKE_ARGS...]" >&2; exit 2 ;;
esac

# Boost's and libmodbus's Linux packages decide the versions the Windows ones
# are built from.
scripts/install-deps.sh
scripts/install-windows-toolchain.sh

for arch in "${arches[@]}"; do
  prefix=$(scripts/build-boost-mingw.sh "$arch" | tail -n1)
  libmodbus=$(scripts/build-libmodbus-mingw.sh "$arch" | tail -n1)
  dir=build-win/$arch$suffix
  echo "Building $dir..." >&2
  # Unit tests need GTest, which Debian has not for mingw; the end-to-end
  # suite runs the .exe files from the Linux build (scripts/test-windows.sh).
  cmake -S . -B "$dir" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="cmake/toolchains/mingw-$arch.cmake" \
    -DCVM_BOOST_MINGW_PREFIX="$prefix" \
    -DCVM_LIBMODBUS_MINGW_PREFIX="$libmodbus" \
    -DCMAKE_BUILD_TYPE=Release -DCVM_BUILD_TESTS=OFF \
    -DCVM_CALLING_CONVENTION="$convention" "$@" >/dev/null
  cmake --build "$dir" -j2
done

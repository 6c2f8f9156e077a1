#!/usr/bin/env bash
# Usage: scripts/build-libmodbus-mingw.sh ARCH   (ARCH: i686 or x86_64)
#
# Builds libmodbus for the mingw-w64 toolchain of ARCH from Debian's libmodbus
# source package of the same version as the installed libmodbus-dev, with
# Debian's patches, so the Windows programs speak Modbus as the Linux ones do.
# libmodbus is LGPL: it is built as a DLL, shipped beside the programs and
# replaceable by its users, never as a static library.
# Result: build-win/deps/libmodbus-VER-ARCH/ with bin/libmodbus-N.dll, its
# import library lib/libmodbus.dll.a, include/modbus/modbus.h and the other
# headers (included as <modbus.h> with include/modbus on the path, as
# pkg-config has it on Linux), lib/pkgconfig/libmodbus.pc and COPYING.LESSER
# (override the deps folder with CVM_WIN_DEPS). Work already done is skipped.
# The last line printed is the prefix.
set -euo pipefail

usage() { echo "usage: $0 i686|x86_64" >&2; exit 2; }
[[ $# -eq 1 ]] || usage
arch=$1
case "$arch" in
  i686|x86_64) ;;
  *) usage ;;
esac
triple=$arch-w64-mingw32
cc=$triple-gcc-posix

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
deps=${CVM_WIN_DEPS:-$root/build-win/deps}

# shellcheck source=SCRIPTDIR/debian-source.sh
. "$root/scripts/debian-source.sh"
for tool in "$cc" autoreconf libtoolize make; do
  command -v "$tool" >/dev/null || die "$tool not found; run scripts/install-windows-toolchain.sh"
done

# The Linux build's libmodbus decides the version.
debian_source_version libmodbus-dev

prefix=$deps/libmodbus-$upver-$arch
if debian_source_done "$prefix"; then
  echo "$prefix"
  exit 0
fi

debian_source_fetch "$deps/src"

# Runs a build step with its output in a log, shown only when the step fails.
quietly() {
  local log=$1
  shift
  "$@" >"$log" 2>&1 || { tail -n 40 "$log" >&2; die "failed: $*; see $log"; }
}

# Unpack, patch and make the configure script once for all arches. The
# upstream tarball has no configure script; Debian's build makes it with
# autoreconf too.
tree=$deps/libmodbus-$upver-src
if ! debian_source_done "$tree"; then
  echo "Unpacking $(basename "$orig")..." >&2
  rm -rf "$tree" && mkdir -p "$tree/src"
  tar -xf "$orig" -C "$tree/src" --strip-components=1
  tar -xf "$debtar" -C "$tree" debian/patches
  debian_source_patch "$tree/src" "$tree/debian/patches"
  IFS=. read -r vmaj vmin vmic <<<"$upver"
  for part in major:$vmaj minor:$vmin micro:$vmic; do
    grep -Eq "^m4_define\(\[libmodbus_version_${part%%:*}\], \[${part#*:}\]\)" \
      "$tree/src/configure.ac" || die "unpacked source is not libmodbus $upver"
  done
  echo "Running autoreconf..." >&2
  (cd "$tree/src" && quietly "$tree/autoreconf.log" autoreconf --force --install)
  debian_source_stamp "$tree"
fi

# Built outside the source tree, so the arches share it. Neither the tests
# nor the manual pages: only the library is shipped. Its own configure
# checks give it Winsock (ws2_32) on mingw.
obj=$deps/build-libmodbus-$upver-$arch
rm -rf "$obj" "$prefix"
mkdir -p "$obj"
echo "Compiling libmodbus $upver for $triple..." >&2
cd "$obj"
quietly "$obj/configure.log" "$tree/src/configure" --host="$triple" --prefix="$prefix" \
  CC="$cc" CFLAGS="-O2" --enable-shared --disable-static --disable-tests \
  --without-documentation
quietly "$obj/make.log" make -j2
quietly "$obj/install.log" make install-strip
cd "$root"
# libtool's archive file only names paths of this machine; Debian ships none either.
rm -f "$prefix/lib/libmodbus.la"
cp "$tree/src/COPYING.LESSER" "$prefix/"
rm -rf "$obj"
debian_source_stamp "$prefix"
echo "$prefix"

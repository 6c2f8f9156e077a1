#!/usr/bin/env bash
# Usage: scripts/build-boost-mingw.sh ARCH   (ARCH: i686 or x86_64)
#
# Builds a static Boost.Program_options for the mingw-w64 toolchain of ARCH
# from Debian's Boost source package of the same version as the installed
# Boost headers, so the Windows programs parse options exactly like the Linux
# ones. Result: build-win/deps/boost-VER-ARCH/{include/boost,lib/libboost_program_options.a}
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
cxx=$triple-g++-posix
ar=$triple-ar

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
deps=${CVM_WIN_DEPS:-$root/build-win/deps}

# shellcheck source=SCRIPTDIR/debian-source.sh
. "$root/scripts/debian-source.sh"
command -v "$cxx" >/dev/null || die "$cxx not found; run scripts/install-windows-toolchain.sh"

# The installed Boost headers decide the version: one libboost1.NN-dev package.
debian_source_version 'libboost1.*-dev'
IFS=. read -r vmaj vmin vpat <<<"$upver"
vnum=$((vmaj * 100000 + vmin * 100 + ${vpat:-0}))   # as in boost/version.hpp

prefix=$deps/boost-$upver-$arch
lib=$prefix/lib/libboost_program_options.a
if debian_source_done "$prefix"; then
  echo "$prefix"
  exit 0
fi

debian_source_fetch "$deps/src"

# Unpack only the libraries' headers and sources, once for all arches, and
# apply Debian's patches to them (one changes program_options), so the headers
# match the installed ones. The source keeps each library's headers in
# libs/NAME/include/boost; they are merged into one boost/ tree as b2 would.
tree=$deps/boost-$upver-src
if ! debian_source_done "$tree"; then
  echo "Unpacking $(basename "$orig")..." >&2
  rm -rf "$tree" && mkdir -p "$tree/src"
  # head stops tar early; that SIGPIPE is expected.
  top=$(tar -tf "$orig" 2>/dev/null | head -n1 || true); top=${top%%/*}
  [[ -n $top ]] || die "cannot read $orig"
  tar -xf "$orig" -C "$tree/src" --strip-components=1 --wildcards \
    "$top/LICENSE_1_0.txt" "$top/libs/*/include/*" "$top/libs/*/src/*"
  tar -xf "$debtar" -C "$tree" debian/patches
  debian_source_patch "$tree/src" "$tree/debian/patches"
  mkdir -p "$tree/include"
  for inc in "$tree"/src/libs/*/include "$tree"/src/libs/numeric/*/include; do
    [[ -d $inc/boost ]] && cp -a "$inc/." "$tree/include/"
  done
  cp "$tree/src/LICENSE_1_0.txt" "$tree/"
  debian_source_stamp "$tree"
fi
grep -Eq "^#define BOOST_VERSION $vnum\b" "$tree/include/boost/version.hpp" ||
  die "unpacked headers are not Boost $upver"

# Compile, two jobs at a time: the machines are shared. The placeholders
# define only silences a deprecation note from boost/bind.hpp.
obj=$deps/build-boost-$upver-$arch
rm -rf "$obj" "$prefix"
mkdir -p "$obj" "$prefix/lib" "$prefix/include"
echo "Compiling Boost.Program_options $upver for $triple..." >&2
export cxx obj tree
find "$tree/src/libs/program_options/src" -name '*.cpp' -print0 | sort -z |
  xargs -0 -n1 -P2 sh -c '
    "$cxx" -std=c++17 -O2 -DNDEBUG -DBOOST_ALL_NO_LIB -DBOOST_BIND_GLOBAL_PLACEHOLDERS -I"$tree/include" \
      -c "$1" -o "$obj/$(basename "$1" .cpp).o"' sh
"$ar" rcs "$lib" "$obj"/*.o
# Hard links: the header tree is large and the same for both arches.
rmdir "$prefix/include"
cp -al "$tree/include" "$prefix/include" 2>/dev/null || cp -a "$tree/include" "$prefix/include"
cp "$tree/LICENSE_1_0.txt" "$prefix/"
rm -rf "$obj"
debian_source_stamp "$prefix"
echo "$prefix"

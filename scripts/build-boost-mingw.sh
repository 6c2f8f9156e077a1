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

die() { echo "build-boost-mingw: $*" >&2; exit 1; }
command -v "$cxx" >/dev/null || die "$cxx not found; run scripts/install-windows-toolchain.sh"

sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)

# The installed Boost headers decide the version: one libboost1.NN-dev package.
read -r srcpkg srcver < <(
  dpkg-query -W -f='${db:Status-Status} ${source:Package} ${source:Version}\n' \
    'libboost1.*-dev' 2>/dev/null | awk '$1 == "installed" { print $2, $3 }' | sort -V | tail -n1
) || true
[[ -n "${srcpkg:-}" ]] || die "no libboost1.*-dev package installed"
debver=${srcver#*:}      # drop an epoch: 1.74.0+ds1-21
origver=${debver%-*}     # drop the Debian revision: 1.74.0+ds1
upver=${origver%%[+~]*}  # drop +ds1 and the like: 1.74.0
IFS=. read -r vmaj vmin vpat <<<"$upver"
vnum=$((vmaj * 100000 + vmin * 100 + ${vpat:-0}))   # as in boost/version.hpp

prefix=$deps/boost-$upver-$arch
lib=$prefix/lib/libboost_program_options.a
# Stamps hold the Debian version, so a Boost update rebuilds.
done_for() { [[ -f $1/.complete && $(<"$1/.complete") == "$srcver" ]]; }
if done_for "$prefix"; then
  echo "$prefix"
  exit 0
fi

# apt-get source needs deb-src entries. Add them for the Debian archives
# already configured, in a file of our own, unless they are there already.
have_source() {
  # No grep -q: it would close the pipe early and pipefail would report that.
  apt-cache showsrc --only-source "$srcpkg" 2>/dev/null | grep -x "Version: $srcver" >/dev/null
}
enable_deb_src() {
  local d=/etc/apt/sources.list.d
  local out_sources=$d/cross-build-deb-src.sources out_list=$d/cross-build-deb-src.list
  local tmp_sources tmp_list f
  tmp_sources=$(mktemp); tmp_list=$(mktemp)
  # deb822 files: copy each enabled Debian stanza of type deb as deb-src.
  for f in "$d"/*.sources; do
    [[ -f $f && $f != "$out_sources" ]] || continue
    awk 'BEGIN { RS = ""; FS = "\n" }
      {
        deb = 0; debian = 0; off = 0; body = ""
        for (i = 1; i <= NF; i++) {
          line = $i
          if (line ~ /^[ \t]*#/) continue
          if (line ~ /^Types:/) { if (line ~ /[ \t]deb([ \t]|$)/) deb = 1; continue }
          if (line ~ /^Enabled:[ \t]*no/) off = 1
          if (line ~ /^URIs:/ && line ~ /\/debian(-security|-ports)?\/?([ \t]|$)/) debian = 1
          body = body line "\n"
        }
        if (deb && debian && !off) printf "Types: deb-src\n%s\n", body
      }' "$f" >>"$tmp_sources"
  done
  # One-line format: sources.list and *.list.
  for f in /etc/apt/sources.list "$d"/*.list; do
    [[ -f $f && $f != "$out_list" ]] || continue
    sed -nE 's,^[ \t]*deb([ \t]+(\[[^]]*\][ \t]+)?[a-z+]+://[^ \t]*/debian(-security|-ports)?/?[ \t].*)$,deb-src\1,p' \
      "$f" >>"$tmp_list"
  done
  [[ -s $tmp_sources || -s $tmp_list ]] || { rm -f "$tmp_sources" "$tmp_list"; die "no Debian archive found in /etc/apt"; }
  if [[ -s $tmp_sources ]]; then "${sudo[@]}" install -m 644 "$tmp_sources" "$out_sources"; fi
  if [[ -s $tmp_list ]]; then "${sudo[@]}" install -m 644 "$tmp_list" "$out_list"; fi
  rm -f "$tmp_sources" "$tmp_list"
  "${sudo[@]}" apt-get update -qq
}

srcdir=$deps/src
mkdir -p "$srcdir"
find_tarballs() {
  orig=$(compgen -G "$srcdir/${srcpkg}_${origver}.orig.tar.*" | head -n1 || true)
  debtar=$(compgen -G "$srcdir/${srcpkg}_${debver}.debian.tar.*" | head -n1 || true)
  [[ -n $orig && -n $debtar ]]
}
if ! find_tarballs; then
  have_source || enable_deb_src
  have_source || die "apt has no source for $srcpkg $srcver"
  echo "Downloading the $srcpkg $srcver source package..." >&2
  # As root apt cannot drop to its _apt user in a folder it does not own;
  # the warning about that is harmless.
  (cd "$srcdir" && apt-get source -qq --download-only "$srcpkg=$srcver" 2>&1 |
     grep -v 'unsandboxed as root' >&2 || true)
  find_tarballs || die "download of $srcpkg $srcver failed"
fi

# Unpack only the libraries' headers and sources, once for all arches, and
# apply Debian's patches to them (one changes program_options), so the headers
# match the installed ones. The source keeps each library's headers in
# libs/NAME/include/boost; they are merged into one boost/ tree as b2 would.
tree=$deps/boost-$upver-src
if ! done_for "$tree"; then
  echo "Unpacking $(basename "$orig")..." >&2
  rm -rf "$tree" && mkdir -p "$tree/src"
  # head stops tar early; that SIGPIPE is expected.
  top=$(tar -tf "$orig" 2>/dev/null | head -n1 || true); top=${top%%/*}
  [[ -n $top ]] || die "cannot read $orig"
  tar -xf "$orig" -C "$tree/src" --strip-components=1 --wildcards \
    "$top/LICENSE_1_0.txt" "$top/libs/*/include/*" "$top/libs/*/src/*"
  tar -xf "$debtar" -C "$tree" debian/patches
  # A patch either lies wholly in what was unpacked (apply it) or wholly
  # outside, in build tools and docs (skip it).
  while read -r p _; do
    [[ -n $p && $p != \#* ]] || continue
    pf=$tree/debian/patches/$p
    have=0 miss=0
    while read -r f; do
      if [[ -e $tree/src/$f ]]; then have=$((have + 1)); else miss=$((miss + 1)); fi
    done < <(sed -nE 's,^\+\+\+ [^/]+/([^\t ]+).*,\1,p' "$pf")
    if ((have > 0 && miss == 0)); then
      patch -d "$tree/src" -p1 -s --batch --no-backup-if-mismatch <"$pf" ||
        die "Debian patch $p does not apply"
    elif ((have > 0)); then
      die "Debian patch $p touches both unpacked and missing files"
    fi
  done <"$tree/debian/patches/series"
  mkdir -p "$tree/include"
  for inc in "$tree"/src/libs/*/include "$tree"/src/libs/numeric/*/include; do
    [[ -d $inc/boost ]] && cp -a "$inc/." "$tree/include/"
  done
  cp "$tree/src/LICENSE_1_0.txt" "$tree/"
  echo "$srcver" >"$tree/.complete"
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
echo "$srcver" >"$prefix/.complete"
echo "$prefix"

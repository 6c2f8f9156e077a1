#!/usr/bin/env bash
# Installs what the Windows cross build needs: the mingw-w64 compilers for
# i686 and x86_64 (posix thread model, so std::thread and std::mutex work),
# their binutils (objdump reads PE files), wine64 to run the x86_64 programs
# and the autotools that libmodbus's cross build runs.
# Only missing packages are installed; prints nothing when all is there.
#
# Debian keeps the 64-bit wine loader at /usr/lib/wine/wine64, off PATH; the
# "wine" package adds the wine, wineboot and wineserver commands. These
# machines have no i386 multiarch, so 32-bit programs cannot be run.
set -euo pipefail

packages=(
  g++-mingw-w64-i686-posix
  g++-mingw-w64-x86-64-posix
  binutils-mingw-w64-i686
  binutils-mingw-w64-x86-64
  wine64
  wine
  cmake
  make
  dpkg-dev   # apt-get source unpacks with dpkg-source
  autoconf   # libmodbus's source is built as Debian builds it: autoreconf first
  automake
  libtool
  xz-utils
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [[ "$status" == installed ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
if [[ $(id -u) -ne 0 ]]; then
  sudo=(sudo)
fi

# apt's chatter is only shown when something fails.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { "${sudo[@]}" apt-get update -qq &&
       "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
         apt-get install -y -qq --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "install-windows-toolchain: could not install: ${missing[*]}" >&2
  exit 1
fi

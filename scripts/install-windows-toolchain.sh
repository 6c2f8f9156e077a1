#!/usr/bin/env bash
# Installs what the Windows cross build needs: the mingw-w64 compilers for
# i686 and x86_64 (posix thread model, so std::thread and std::mutex work),
# their binutils (objdump reads PE files), wine to run the programs of both
# architectures (wine64, and wine32 from Debian's i386 architecture, which
# is enabled if it is not) and the autotools that libmodbus's cross build
# runs. Only missing packages are installed; prints nothing when all is there.
#
# Debian keeps the wine loaders at /usr/lib/wine/wine64 and wine, off PATH;
# the "wine" package adds the wine, wineboot and wineserver commands.
#
# Some kernels run no 32-bit user code (a virtual machine's host may forbid
# it: an i386 program's execve fails with ENOEXEC). There the 32-bit wine
# loader is run by qemu-i386 through a binfmt_misc entry. Bookworm's qemu
# (7.2) takes some 50 s to start wine, which probes its address space 64 KiB
# at a time; the backports' qemu takes a third of a second, so qemu-user
# comes from there.
set -euo pipefail

die() { echo "install-windows-toolchain: $*" >&2; exit 1; }

packages=(
  g++-mingw-w64-i686-posix
  g++-mingw-w64-x86-64-posix
  binutils-mingw-w64-i686
  binutils-mingw-w64-x86-64
  wine64
  wine32:i386
  wine
  cmake
  make
  dpkg-dev   # apt-get source unpacks with dpkg-source
  autoconf   # libmodbus's source is built as Debian builds it: autoreconf first
  automake
  libtool
  xz-utils
)
wine32=/usr/lib/wine/wine

sudo=()
if [[ $(id -u) -ne 0 ]]; then
  sudo=(sudo)
fi

# apt's chatter is only shown when something fails.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
apt_install() {
  if ! { "${sudo[@]}" apt-get update -qq &&
         "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
           apt-get install -y -qq --no-install-recommends "$@"; } >"$log" 2>&1; then
    cat "$log" >&2
    die "could not install: $*"
  fi
}

installed() {
  [[ $(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null || true) == installed ]]
}

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
if [[ ${#missing[@]} -gt 0 ]]; then
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${sudo[@]}" dpkg --add-architecture i386
  fi
  apt_install "${missing[@]}"
fi

# -- 32-bit programs on a kernel that runs none ----------------------------------

binfmt=/proc/sys/fs/binfmt_misc
entry=$binfmt/qemu-i386

runs_32bit() { "$wine32" --version >/dev/null 2>&1; }

# Whether qemu-i386 is there, of version 8 or later.
qemu_is_recent() {
  local version
  version=$(qemu-i386 --version 2>/dev/null | sed -nE '1s/.*version ([0-9]+)\..*/\1/p')
  [[ -n $version && $version -ge 8 ]]
}

# The backports suite of this release, from the Debian archive apt has
# already, in a file of our own.
enable_backports() {
  local codename list=/etc/apt/sources.list.d/cross-build-backports.list uri
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  [[ -n $codename ]] || die "no release codename in /etc/os-release"
  apt-cache policy 2>/dev/null | grep -q " $codename-backports/" && return 0
  uri=$(
    {
      sed -nE 's,^URIs:[ \t]*([a-z+]+://[^ \t]*/debian/?)([ \t].*)?$,\1,p' \
        /etc/apt/sources.list.d/*.sources 2>/dev/null || true
      sed -nE 's,^[ \t]*deb[ \t]+(\[[^]]*\][ \t]+)?([a-z+]+://[^ \t]*/debian/?)[ \t].*$,\2,p' \
        /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null || true
    } | head -n1
  )
  [[ -n $uri ]] || die "no Debian archive found in /etc/apt to take $codename-backports from"
  echo "deb $uri $codename-backports main" | "${sudo[@]}" tee "$list" >/dev/null
}

if [[ -e $entry ]] || ! runs_32bit; then
  upgraded=0
  if ! qemu_is_recent; then
    enable_backports
    codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
    apt_install -t "$codename-backports" qemu-user
    qemu_is_recent || die "qemu-user from $codename-backports is older than 8"
    upgraded=1
  fi
  if [[ ! -e $binfmt/register ]]; then
    "${sudo[@]}" mount -t binfmt_misc binfmt_misc "$binfmt" ||
      die "cannot mount $binfmt: 32-bit programs cannot be run here"
  fi
  # F: the kernel opens qemu now, so the entry holds the binary installed
  # at this moment; an upgraded qemu needs the entry made again.
  if [[ -e $entry && $upgraded -eq 1 ]]; then
    echo -1 | "${sudo[@]}" tee "$entry" >/dev/null
  fi
  if [[ ! -e $entry ]]; then
    # 32-bit little-endian ELF for the i386, an executable or a shared object.
    magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
    mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
    echo ":qemu-i386:M::$magic:$mask:$(command -v qemu-i386):F" |
      "${sudo[@]}" tee "$binfmt/register" >/dev/null
  fi
  runs_32bit || die "$wine32 does not run, even through qemu-i386"
fi

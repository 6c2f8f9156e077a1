#!/usr/bin/env bash
# Usage: scripts/wine-run.sh PROGRAM.exe [ARGS...]
#        scripts/wine-run.sh --stop
# Runs a Windows console program, 64-bit or 32-bit, under wine, without
# prompts or wine's own chatter, and exits with the program's status as Linux
# reports it (the Windows exit code modulo 256). The wine prefix lives in the
# build tree (override with WINEPREFIX) and is made on first use. It is a
# 64-bit prefix; wine32 (scripts/install-windows-toolchain.sh) runs the
# 32-bit programs in it, from its syswow64 folder, which a prefix made before
# wine32 was there lacks: it is then brought up to date once.
#
# A wine server that has to start takes seconds; one already running, well
# under one. So the server is kept for CVM_WINESERVER_LINGER seconds (default
# 30) after the last program ends, and runs in a row stay quick. --stop ends
# that server and every wine process of the prefix at once, so nothing is
# left running after a test run.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$root/build-win/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEARCH=win64
# No Mono or Gecko: their install prompts would wait for a person.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
unset DISPLAY WAYLAND_DISPLAY

if command -v wine64 >/dev/null; then
  wine=wine64
elif [[ -x /usr/lib/wine/wine64 ]]; then
  wine=/usr/lib/wine/wine64   # where Debian puts it, off PATH
else
  echo "wine-run: wine64 not found; run scripts/install-windows-toolchain.sh" >&2
  exit 127
fi

if command -v wineserver >/dev/null; then
  wineserver=wineserver
else
  wineserver=/usr/lib/wine/wineserver
fi

if [[ ${1:-} == --stop ]]; then
  [[ -d $WINEPREFIX ]] || exit 0
  "$wineserver" -k 2>/dev/null || true
  exit 0
fi

# Whether the prefix is made, with its 32-bit half when wine32 is there.
prefix_ready() {
  [[ -f $WINEPREFIX/system.reg ]] &&
    { [[ ! -x /usr/lib/wine/wine ]] ||
      [[ -f $WINEPREFIX/drive_c/windows/syswow64/kernel32.dll ]]; }
}

# Make the prefix once; the lock keeps parallel test runs from racing on it.
if ! prefix_ready; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if ! prefix_ready; then
      # A prefix wine thinks up to date is updated all the same once its
      # stamp is gone.
      rm -f "$WINEPREFIX/.update-timestamp"
      "$wine" wineboot --init >/dev/null 2>&1 </dev/null
      "$wineserver" -w 2>/dev/null || true
    fi
  ) 9>"$WINEPREFIX.lock"
fi

# Start the server unless one runs for this prefix already (it then fails,
# which is fine). A fresh server also starts wine's own services; they must
# not inherit the program's stdout and stderr, or whoever reads those (CTest)
# waits for them until the server goes. So a throwaway command starts them.
if "$wineserver" -p"${CVM_WINESERVER_LINGER:-30}" >/dev/null 2>&1 </dev/null; then
  "$wine" cmd.exe /c exit 0 >/dev/null 2>&1 </dev/null || true
fi

exec "$wine" "$@"

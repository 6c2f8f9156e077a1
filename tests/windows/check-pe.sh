#!/usr/bin/env bash
# Usage: tests/windows/check-pe.sh OBJDUMP i686|x86_64 [--dll CorvaneM.dll] PROGRAM.exe...
#        tests/windows/check-pe.sh OBJDUMP i686|x86_64 --library DLL [--needs NAME.dll]... FUNCTION...
#
# Reads what a Windows cross build made, for the builds no machine here can
# run: each program must be a console program of the given architecture that
# imports CorvaneM.dll at load time by the plain names of the functions it
# calls; the DLL must export exactly the interface's functions by plain name.
# Both may need nothing but each other and Windows' own DLLs (Winsock's
# among them); libmodbus is loaded at run time, never imported.
#
# --library checks a DLL shipped beside them (libmodbus): of the architecture,
# needing only Windows' own DLLs, each NAME.dll among them, and exporting each
# FUNCTION by its plain name.
set -euo pipefail

usage() {
  echo "usage: $0 OBJDUMP i686|x86_64 [--dll DLL] PROGRAM.exe..." >&2
  echo "       $0 OBJDUMP i686|x86_64 --library DLL [--needs NAME.dll]... FUNCTION..." >&2
  exit 2
}
[[ $# -ge 3 ]] || usage
objdump=$1 arch=$2
shift 2
case "$arch" in
  i686) format=pei-i386 machine=i386 magic='010b[[:space:]]+\(PE32\)' ;;
  x86_64) format=pei-x86-64 machine=i386:x86-64 magic='020b[[:space:]]+\(PE32\+\)' ;;
  *) usage ;;
esac
dll='' library='' needs=()
if [[ $1 == --library ]]; then
  [[ $# -ge 2 ]] || usage
  library=$2
  shift 2
  while [[ ${1:-} == --needs ]]; do
    [[ $# -ge 2 ]] || usage
    needs+=("$2")
    shift 2
  done
elif [[ $1 == --dll ]]; then
  dll=$2
  shift 2
fi
[[ $# -ge 1 ]] || usage

exported=(CVM_Close CVM_CloseAll CVM_ErrorToString CVM_GetHandleInfo CVM_IPToNumber
          CVM_NumberToIP CVM_OpenS CVM_WriteLibraryConfigS CVM_eAddresses
          CVM_eReadAddress CVM_eReadName CVM_eWriteName)
# What every run calls, and each program's own register access.
common=(CVM_OpenS CVM_GetHandleInfo CVM_Close CVM_ErrorToString)
# DLLs every Windows has; anything else (libstdc++-6.dll, libwinpthread-1.dll...)
# would have to be shipped.
system_dlls='^(kernel32|msvcrt|ucrtbase|user32|advapi32|ws2_32|wsock32|shell32|ole32|oleaut32|api-ms-win-[a-z0-9-]+)\.dll$'

failures=0
fail() { echo "FAIL: $1: $2" >&2; failures=$((failures + 1)); }

# Sorted names of the DLLs a file imports.
imported_dlls() { sed -nE 's/^\tDLL Name: (.*)$/\1/p' <<<"$1" | sort; }
# Names a file imports from one DLL, in the order objdump lists them.
imports_from() {
  awk -v want="$2" '
    /^\tDLL Name: / { inside = ($3 == want); next }
    inside && /^\tvma:/ { next }
    inside && NF == 0 { inside = 0 }
    inside && NF >= 3 { print $3 }' <<<"$1"
}

# Sets `private` to the file's headers (objdump -p), checking what programs
# and the DLL share.
check_header() {
  local file=$1 header
  private=
  header=$("$objdump" -f "$file" 2>&1) || { fail "$file" "objdump cannot read it"; return 1; }
  grep -q "file format $format\$" <<<"$header" || fail "$file" "not $format: $(sed -n 2p <<<"$header")"
  grep -q "^architecture: $machine," <<<"$header" || fail "$file" "not for $machine"
  private=$("$objdump" -p "$file")
  grep -Eq "^Magic[[:space:]]+$magic" <<<"$private" || fail "$file" "wrong optional header (PE32/PE32+)"
  local dlls
  dlls=$(imported_dlls "$private")
  while read -r name; do
    [[ -z $name ]] && continue
    [[ $name == CorvaneM.dll ]] && continue
    # CorvaneM.dll loads libmodbus when a network device is first opened:
    # importing it would stop every program starting without it.
    if [[ -z $library && $name == libmodbus* ]]; then
      fail "$file" "imports $name at load time instead of loading it when needed"
      continue
    fi
    grep -Eqi "$system_dlls" <<<"$name" || fail "$file" "needs $name, which Windows does not have"
  done <<<"$dlls"
}

# Names a DLL exports: the name table lists "[   n] NAME" lines; the ordinal
# table's carry "+base".
exported_names() { sed -nE 's/^\t\[ *[0-9]+\] ([^+ ][^ ]*)$/\1/p' <<<"$1" | sort; }

if [[ -n $library ]]; then
  if check_header "$library"; then
    grep -q '^	DLL$' <<<"$private" || fail "$library" "not a DLL"
    for name in "${needs[@]}"; do
      grep -qix "$name" <<<"$(imported_dlls "$private")" || fail "$library" "does not import $name"
    done
    names=$(exported_names "$private")
    for f in "$@"; do
      grep -qx "$f" <<<"$names" || fail "$library" "does not export $f"
    done
  fi
  if ((failures > 0)); then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
  echo "$library: $format, imports $(imported_dlls "$private" | paste -sd' '), exports $*"
  exit 0
fi

for program in "$@"; do
  before=$failures
  check_header "$program" || continue
  grep -q '(Windows CUI)' <<<"$private" || fail "$program" "not a console program"
  if ! imported_dlls "$private" | grep -qx CorvaneM.dll; then
    fail "$program" "does not import CorvaneM.dll at load time"
    continue
  fi
  functions=$(imports_from "$private" CorvaneM.dll)
  case "$(basename "$program")" in
    read-name.exe) wanted=("${common[@]}" CVM_eReadName) ;;
    write-name.exe) wanted=("${common[@]}" CVM_eWriteName) ;;
    *) wanted=("${common[@]}") ;;
  esac
  for f in "${wanted[@]}"; do
    grep -qx "$f" <<<"$functions" || fail "$program" "does not import $f from CorvaneM.dll"
  done
  while read -r f; do
    [[ " ${exported[*]} " == *" $f "* ]] || fail "$program" "imports '$f', not a plain interface name"
  done <<<"$functions"
  ((failures > before)) || echo "$program: $format, console, imports from CorvaneM.dll: $(echo $functions)"
done

if [[ -n $dll ]]; then
  before=$failures
  if check_header "$dll"; then
    grep -q '^	DLL$' <<<"$private" || fail "$dll" "not a DLL"
    names=$(exported_names "$private")
    want=$(printf '%s\n' "${exported[@]}" | sort)
    [[ $names == "$want" ]] || fail "$dll" "exports $(echo $names), not $(echo $want)"
    ((failures > before)) || echo "$dll: $format, exports $(echo $names | wc -w) plain CVM_ names"
  fi
fi

if ((failures > 0)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi

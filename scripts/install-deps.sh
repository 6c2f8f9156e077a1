#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those missing.
# Extra package names given as arguments are installed too.
set -euo pipefail

packages=(cmake ninja-build g++ make libboost-dev libboost-program-options-dev
          libgtest-dev libmodbus-dev pkg-config lld "$@")

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
echo "Installing: ${missing[*]}" >&2
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
  "${missing[@]}" >/dev/null

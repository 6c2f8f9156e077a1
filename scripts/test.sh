#!/usr/bin/env bash
# The whole test suite: installs what is missing, builds with AddressSanitizer
# and UndefinedBehaviorSanitizer, runs every test through CTest, then the
# Windows part (scripts/test-windows.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

# The Modbus tests run servers and a client we did not write.
scripts/install-deps.sh python3-pymodbus python3-serial python3-serial-asyncio mbpoll
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCVM_SANITIZE=ON >/dev/null
cmake --build build-test -j"$(nproc)"
ctest --test-dir build-test --output-on-failure -j"$(nproc)"

# The Windows programs, cross-built: their files checked, the 64-bit ones
# run under wine. CVM_TEST_WINDOWS=0 skips this part.
if [[ ${CVM_TEST_WINDOWS:-1} != 0 ]]; then
  scripts/test-windows.sh build-test
fi

#!/usr/bin/env bash
# The whole test suite: installs what is missing, then
#  - the layout check (scripts/check-format.sh), before the long builds;
#  - the end-to-end tests from a normal build, every program run under
#    valgrind (no invalid access, no definite or indirect leak);
#  - the fuzzers: the front end for FUZZ_SECONDS (default 60), the register map
#    parser for MAP_FUZZ_SECONDS (default 30);
#  - every test through CTest, built with AddressSanitizer and
#    UndefinedBehaviorSanitizer;
#  - the Windows part (scripts/test-windows.sh; CVM_TEST_WINDOWS=0 skips it).
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/tally.sh
source scripts/tally.sh

# The Modbus tests run servers and a client we did not write, and collectd
# with a map's exported configuration; the package test makes the .deb
# (dpkg-dev, file) and has lintian check it.
scripts/install-deps.sh valgrind clang libclang-rt-14-dev \
  python3-pymodbus python3-serial python3-serial-asyncio mbpoll socat collectd-core \
  dpkg-dev file lintian clang-format

scripts/check-format.sh

# Valgrind and the sanitizers do not mix, so this is a build of its own, with
# the project's default options: the programs as they ship.
cmake -S . -B build-valgrind -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-valgrind -j"$(nproc)" --target e2e_tests
# A valgrind finding changes the run's status (to one no test expects) and its
# standard error, so the test that made the run fails.
CVM_E2E_WRAPPER="valgrind -q --error-exitcode=97 --leak-check=full \
--errors-for-leak-kinds=definite,indirect --show-leak-kinds=definite,indirect" \
  counted "end-to-end under valgrind" build-valgrind/bin/e2e_tests --gtest_brief=1

fuzz/run.sh "${FUZZ_SECONDS:-60}" "${MAP_FUZZ_SECONDS:-30}"

cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCVM_SANITIZE=ON >/dev/null
cmake --build build-test -j"$(nproc)"
counted "every test, sanitized" ctest --test-dir build-test --output-on-failure -j"$(nproc)"

# The Windows programs, cross-built: their files checked, the 64-bit ones
# run under wine. CVM_TEST_WINDOWS=0 skips this part.
if [[ ${CVM_TEST_WINDOWS:-1} != 0 ]]; then
  scripts/test-windows.sh build-test
fi

echo "scripts/test.sh: $(tally_line)"

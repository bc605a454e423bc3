#!/usr/bin/env bash
# Builds Corvane and runs the whole test suite: first the plain build, then
# the same suite built with AddressSanitizer and UndefinedBehaviorSanitizer.
. "$(dirname "${BASH_SOURCE[0]}")/setup.sh" test
ctest --preset linux -j "$(nproc)"

cmake --preset asan -DCORVANE_BUILD_TESTS=ON >/dev/null
cmake --build --preset asan -j "$(nproc)"
ctest --preset asan -j "$(nproc)"

# The real Windows module, tested under wine.
bash scripts/test_win32.sh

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

# The release files (scripts/package.sh), twice: the Debian package and the
# Windows archive with the module the stage above passed.
bash tests/packaging/package_test.sh

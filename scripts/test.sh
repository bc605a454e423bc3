#!/usr/bin/env bash
# Builds Corvane and runs the whole test suite: first the plain build, then
# the same suite built with AddressSanitizer and UndefinedBehaviorSanitizer.
# Each stage prints its time at its end, or where it stops, so that a slow
# one shows.
stage_name= stage_start=$SECONDS
stage() {  # prints the time of the stage under way ($2: how it ended) and starts stage $1
  [ -z "$stage_name" ] || echo "== $stage_name: $((SECONDS - stage_start)) s${2:-}"
  stage_name=$1 stage_start=$SECONDS
}
trap 'stage "" ", stopped there"' EXIT

stage "plain build and tests"
. "$(dirname "${BASH_SOURCE[0]}")/setup.sh" test
ctest --preset linux -j "$(nproc)"

stage "sanitizers"
cmake --preset asan -DCORVANE_BUILD_TESTS=ON >/dev/null
cmake --build --preset asan -j "$(nproc)"
ctest --preset asan -j "$(nproc)"

# The real Windows module, tested under wine.
stage "Windows module under wine"
bash scripts/test_win32.sh

# Exports decoded frame by frame in Chromium and Firefox, one of them made by
# the Windows module in the stage above (tests/browsers/).
stage "browsers"
/usr/bin/python3 tests/browsers/browsers_test.py build/linux/corvane build/win32/tests/win32/exports/opacity.png \
  build/linux/browsers

# The release files (scripts/package.sh), twice: the Debian package and the
# Windows archive with the module the Windows stage passed.
stage "packages"
bash tests/packaging/package_test.sh
stage ""

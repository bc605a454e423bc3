#!/usr/bin/env bash
# Builds Corvane and runs the whole test suite.
. "$(dirname "${BASH_SOURCE[0]}")/setup.sh" test
ctest --preset linux -j "$(nproc)"

#!/usr/bin/env bash
# The release files: scripts/package.sh run twice, then package_test.py
# checks both runs' files. Runs after the Windows stage (scripts/test.sh),
# whose module the archive must carry byte for byte.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
. scripts/install_missing.sh
install_missing lintian unzip
export SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
first=$(mktemp -d)
trap 'rm -rf "$first"' EXIT
bash scripts/package.sh >/dev/null
cp -a dist/. "$first"
bash scripts/package.sh
/usr/bin/python3 tests/packaging/package_test.py "$first" dist build/win32/corvane.auo

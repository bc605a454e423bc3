#!/usr/bin/env bash
# Makes the release files into dist/: the Debian package
# corvane_VERSION_amd64.deb, the Windows archive corvane-VERSION-win32.zip,
# the Windows module's debug information corvane.auo.debug (which a debugger
# finds beside the module) and their SHA256SUMS (Debian 12, as root: installs what is missing).
# Both are built from scratch in build/package/, at the time of the last
# commit (SOURCE_DATE_EPOCH, unless set), so that every run of one commit
# gives the same bytes.
. "$(dirname "${BASH_SOURCE[0]}")/setup.sh" package
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
# Files and folders as the package and the archive record them, whatever
# the caller's umask.
umask 022
version=$(cmake -P cmake/Version.cmake)
rm -rf build/package dist
mkdir -p dist

cmake --preset linux -B build/package/linux -DCORVANE_BUILD_TESTS=OFF >/dev/null
cmake --build build/package/linux -j "$(nproc)"
(cd build/package/linux && cpack >/dev/null)
cp build/package/linux/corvane_"$version"_*.deb dist/

# The preset names the Linux build its tests read, unused without them.
cmake --preset win32 -B build/package/win32 -DCORVANE_BUILD_TESTS=OFF --no-warn-unused-cli >/dev/null
cmake --build build/package/win32 -j "$(nproc)" --target corvane_module
python3 packaging/win32_archive.py build/package/win32/corvane.auo packaging/windows "$version" \
  dist/corvane-"$version"-win32.zip
cp build/package/win32/corvane.auo.debug dist/

(cd dist && sha256sum -- *.deb *.zip corvane.auo.debug > SHA256SUMS && cat SHA256SUMS)

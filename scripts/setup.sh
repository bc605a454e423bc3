# Sourced by the other scripts: installs what is missing (Debian 12, as root)
# and builds the Linux preset (not for package). Usage: . scripts/setup.sh [test|package]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
. scripts/install_missing.sh

# The resource compiler (and its preprocessor) come with the Windows toolchain.
packages=(cmake g++ make pkgconf libisal-dev libdeflate-dev zlib1g-dev libcli11-dev libncurses-dev gcc-mingw-w64-i686
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev)
if [ "${1:-}" = test ]; then
  packages+=(libgtest-dev libpng-dev ffmpeg fonts-dejavu-core python3-pil binutils tmux valgrind man-db)
  # The browser stage (tests/browsers/).
  packages+=(chromium-headless-shell firefox-esr python3-numpy)
fi
# scripts/package.sh builds on its own, the Windows module too; cpack's
# computed dependencies need dpkg-shlibdeps and file.
[ "${1:-}" = package ] && packages+=(g++-mingw-w64-i686 dpkg-dev file python3)
install_missing "${packages[@]}"
[ "${1:-}" = package ] && return

tests=OFF
[ "${1:-}" = test ] && tests=ON
cmake --preset linux -DCORVANE_BUILD_TESTS=$tests >/dev/null
cmake --build --preset linux -j "$(nproc)"

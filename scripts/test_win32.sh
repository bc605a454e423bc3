#!/usr/bin/env bash
# The Windows stage of the test suite (Debian 12, as root): installs the
# mingw-w64 toolchain and wine, builds the win32 preset (the real corvane.auo
# and our 32-bit test host) and runs its tests under wine. Its decoders come
# from the Linux build, so scripts/setup.sh test runs first (scripts/test.sh).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
. scripts/install_missing.sh

# wine runs 32-bit programs with its i386 half.
dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
install_missing g++-mingw-w64-i686 wine wine64 wine32:i386 xvfb xauth locales fonts-ipafont-gothic

# Some kernels run no 32-bit code at all (ia32_emulation=off). There the i386
# half of wine runs in qemu's user-mode emulation, through binfmt_misc. qemu
# must reserve the whole 32-bit address space up front, or wine finds the
# fixed address of its shared data taken; the tests' own wine starts set the
# same (tests/win32/CMakeLists.txt).
export QEMU_RESERVED_VA=0xffff0000
if ! /usr/lib/wine/wine --version >/dev/null 2>&1; then
  echo "this kernel runs no 32-bit code: wine's i386 half runs under qemu-i386 (about a minute per program start)"
  install_missing qemu-user-static
  binfmt=/proc/sys/fs/binfmt_misc
  [ -e $binfmt/register ] || mount -t binfmt_misc binfmt_misc $binfmt
  if [ ! -e $binfmt/qemu-i386 ]; then
    printf '%s' ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386-static:F' \
      > $binfmt/register
  fi
  if ! /usr/lib/wine/wine --version >/dev/null; then
    echo "wine's 32-bit loader does not start, even under qemu-i386: the Windows stage cannot run here" >&2
    exit 1
  fi
fi

cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$(nproc)"
ctest --preset win32

#!/usr/bin/env bash
# Makes the tests' wine prefix and proves that a 32-bit program starts in it.
# A prefix made while 32-bit starts failed (for example under qemu without
# its address-space reservation) stays broken, so a prefix that fails the
# check is made again, once. First the Japanese locale wine runs in is
# compiled into LOCALES ($LOCPATH), unless there already.
# Usage: wine_prefix.sh WINE WINE64 PREFIX LOCALEDEF LOCALES
set -uo pipefail
wine=$1 wine64=$2 prefix=$3 localedef=$4 locales=$5
export WINEPREFIX=$prefix

if [ ! -d "$locales/ja_JP.UTF-8" ]; then
  mkdir -p "$locales"
  "$localedef" -i ja_JP -f UTF-8 "$locales/ja_JP.UTF-8" || { echo "cannot compile the ja_JP.UTF-8 locale" >&2; exit 1; }
fi

starts_32bit() {
  # cmd.exe from the 32-bit half of the prefix: the same kind of start as the
  # test programs'.
  timeout 600 "$wine" 'C:\windows\syswow64\cmd.exe' /c exit 0 >/dev/null 2>&1
}
make_prefix() {
  # The 64-bit loader saves a 32-bit start of its own. Whether the prefix is
  # usable is for the check to say.
  timeout 900 "$wine64" wineboot --init >/dev/null 2>&1
  wineserver -w
}

[ -d "$prefix" ] || make_prefix
starts_32bit && exit 0
echo "no 32-bit program starts in $prefix: making it again"
wineserver -k 2>/dev/null
rm -rf "$prefix"
make_prefix
starts_32bit && exit 0
echo "wine cannot start a 32-bit program in a new prefix ($prefix): the Windows module's tests cannot run on this machine (QEMU_RESERVED_VA=${QEMU_RESERVED_VA:-unset})" >&2
exit 1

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

# ＭＳ Ｐゴシック, the dialog's font, as Japanese Windows has it: IPAPGothic
# (Debian's fonts-ipafont-gothic) has its metrics. Wine takes a stand-in
# from either list; the machine's key is read through the 32-bit view too.
substitute_font() {
  local reg=$prefix/font_substitutes.reg
  {
    printf 'Windows Registry Editor Version 5.00\r\n\r\n'
    for key in 'HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' \
               'HKEY_LOCAL_MACHINE\Software\Wow6432Node\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' \
               'HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements'; do
      printf '[%s]\r\n"ＭＳ Ｐゴシック"="IPAPGothic"\r\n\r\n' "$key"
    done
  } | iconv -f UTF-8 -t UTF-16 > "$reg"
  timeout 600 "$wine64" regedit /S "$reg" >/dev/null 2>&1
  wineserver -w
}

[ -d "$prefix" ] || make_prefix
if starts_32bit; then
  substitute_font
  exit 0
fi
echo "no 32-bit program starts in $prefix: making it again"
wineserver -k 2>/dev/null
rm -rf "$prefix"
make_prefix
if starts_32bit; then
  substitute_font
  exit 0
fi
echo "wine cannot start a 32-bit program in a new prefix ($prefix): the Windows module's tests cannot run on this machine (QEMU_RESERVED_VA=${QEMU_RESERVED_VA:-unset})" >&2
exit 1

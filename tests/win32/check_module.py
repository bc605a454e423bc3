"""Checks the Windows module's PE tables with the toolchain's objdump and nm:
GetOutputPluginTable is its one export, under its plain name; it imports
Windows' own DLLs and nothing else (no compiler runtime to ship); and the one
start-up routine it carries is the toolchain's registration of its unwind
tables, so loading it runs none of our code; and its resources hold the
"CONFIG" dialog, tagged Japanese, the manifest asking for the "asInvoker"
level, and a version resource of VERSION naming the product in Japanese and
in English.

The module itself is stripped: no debug sections, no symbol table, a debug
link to MODULE.debug, whose symbols name the start-up routines.

Usage: check_module.py OBJDUMP NM MODULE VERSION"""
import os
import re
import subprocess
import sys
import zlib

SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "gdiplus.dll", "ole32.dll", "user32.dll", "gdi32.dll",
               "advapi32.dll", "comctl32.dll", "oleaut32.dll", "shell32.dll"}

objdump, nm, module, version = sys.argv[1:5]
failures = []

headers = subprocess.run([objdump, "-p", module], check=True, capture_output=True, text=True).stdout
names = headers.split("[Ordinal/Name Pointer] Table", 1)
exports = re.findall(r"^\s+\[\s*\d+\]\s+(\S+)\s*$", names[1], re.M) if len(names) == 2 else []
if exports != ["GetOutputPluginTable"]:
    failures.append("exports: %s, want only GetOutputPluginTable" % exports)
imports = re.findall(r"^\s*DLL Name: (\S+)", headers, re.M)
if not imports:
    failures.append("no imports found")
for dll in imports:
    if dll.lower() not in SYSTEM_DLLS:
        failures.append("imports %s, not a Windows system DLL" % dll)

sections = subprocess.run([objdump, "-h", module], check=True, capture_output=True, text=True).stdout
if re.search(r"^\s*\d+ \.debug_", sections, re.M):
    failures.append("debug sections in the module")
if not re.search(r"^\s*\d+ \.gnu_debuglink ", sections, re.M):
    failures.append("no debug link in the module")
if subprocess.run([nm, module], capture_output=True, text=True).stdout.strip():
    failures.append("a symbol table in the module")
link = subprocess.run([objdump, "-s", "-j", ".gnu_debuglink", module], check=True, capture_output=True,
                      text=True).stdout
link_bytes = b"".join(bytes.fromhex("".join(m.split())) for m in re.findall(r"^ [0-9a-f]{8} ((?:[0-9a-f]{2,8} ?)+)", link, re.M))
with open(module + ".debug", "rb") as f:
    want = os.path.basename(module).encode() + b".debug"
    want += b"\0" * (4 - len(want) % 4) + zlib.crc32(f.read()).to_bytes(4, "little")
if link_bytes != want:
    failures.append("the debug link %r does not name %s.debug with its CRC" % (link_bytes, os.path.basename(module)))

# The constructor list runs from __CTOR_LIST__ (a -1 marker) to a 0 word.
symbols = {}
for line in subprocess.run([nm, module + ".debug"], check=True, capture_output=True, text=True).stdout.splitlines():
    fields = line.split()
    if len(fields) == 3 and not fields[2].startswith("."):
        symbols.setdefault(int(fields[0], 16), []).append(fields[2])
start = next(address for address, found in symbols.items() if "___CTOR_LIST__" in found)
dump = subprocess.run([objdump, "-s", "--start-address=%#x" % start, "--stop-address=%#x" % (start + 64), module],
                      check=True, capture_output=True, text=True).stdout
words = []
for line in dump.splitlines():
    match = re.match(r"^ [0-9a-f]{8} ((?:[0-9a-f]{1,8} ?){1,4})", line)
    if match:
        words += [int.from_bytes(bytes.fromhex(w), "little") for w in match.group(1).split() if len(w) == 8]
constructors = []
for word in words[1:]:
    if word == 0:
        break
    constructors.append("/".join(symbols.get(word, ["%#x" % word])))
if words[:1] != [0xFFFFFFFF] or constructors != ["_register_frame_ctor"]:
    failures.append("start-up routines: %s, want only the toolchain's _register_frame_ctor" % constructors)

# The toolchain's resource compiler reads the resources back out of the DLL.
windres = objdump.replace("objdump", "windres")
resources = subprocess.run([windres, "-i", module, "-O", "rc"], check=True, capture_output=True,
                           text=True).stdout
if not re.search(r'^LANGUAGE 17, 1\s+"CONFIG" DIALOG [A-Z ]*0, 0, 128, 96$', resources, re.M):
    failures.append("no CONFIG dialog of 128 x 96 tagged Japanese (language 17, 1) among the resources")
numbers = ", ".join(version.split(".")) + ", 0"
for line in ["FILEVERSION " + numbers, "PRODUCTVERSION " + numbers, 'BLOCK "041104B0"', 'BLOCK "040904B0"',
             'VALUE "Translation", 0x411, 1200, 0x409, 1200',
             # Corvane APNG 出力プラグイン, as windres writes it
             'VALUE "FileDescription", L"Corvane APNG \\x51fa\\x529b\\x30d7\\x30e9\\x30b0\\x30a4\\x30f3"',
             'VALUE "FileDescription", "Corvane APNG export plug-in"']:
    if line not in resources:
        failures.append("version resource: no %s" % line)
for value in ['VALUE "ProductName", "Corvane"', 'VALUE "FileVersion", "%s"' % version,
              'VALUE "ProductVersion", "%s"' % version]:
    if resources.count(value) != 2:
        failures.append("version resource: %s not in both languages" % value)
if 'level=""asInvoker""' not in resources:
    failures.append("no manifest asking for asInvoker among the resources")

for failure in failures:
    print("FAIL:", failure)
print("exports %s; imports %s; start-up routines %s" % (exports, imports, constructors))
sys.exit(1 if failures else 0)

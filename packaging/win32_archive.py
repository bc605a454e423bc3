"""Makes the Windows release archive: the module and the readme texts, the
texts with the version filled in, in CRLF lines and UTF-8 with a byte-order
mark (as Notepad reads them in every Windows version). The same inputs give
the same bytes: entries sorted by name, every time SOURCE_DATE_EPOCH, every
file a plain one readable by all (0644).

Usage: win32_archive.py MODULE TEXTS_DIR VERSION OUTPUT.zip"""
import os
import sys
import time
import zipfile


def main():
    module, texts_dir, version, output = sys.argv[1:5]
    # A zip holds local times from 1980 on, in two-second steps.
    stamp = time.gmtime(max(int(os.environ["SOURCE_DATE_EPOCH"]), 315532800))[:6]
    entries = {}
    with open(module, "rb") as f:
        entries["corvane.auo"] = f.read()
    for name in os.listdir(texts_dir):
        with open(os.path.join(texts_dir, name), encoding="utf-8") as f:
            text = f.read().replace("@CORVANE_VERSION@", version)
        entries[name] = b"\xef\xbb\xbf" + text.replace("\n", "\r\n").encode("utf-8")
    with zipfile.ZipFile(output + ".new", "w") as archive:
        for name in sorted(entries):
            info = zipfile.ZipInfo(name, date_time=stamp)
            info.create_system = 3  # Unix, so that the mode below is the one unzip gives
            info.external_attr = 0o100644 << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, entries[name], compresslevel=9)
    os.replace(output + ".new", output)


if __name__ == "__main__":
    main()

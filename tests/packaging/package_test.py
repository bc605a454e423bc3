"""The release files scripts/package.sh made, twice from one commit: the same
bytes both times; the Debian package's fields, dependencies and files, its
corvane exporting with its own module once unpacked (never installed), and
lintian finding no error; the Windows archive holding exactly the module the
Windows tests passed and the two readme texts.

Usage: package_test.py FIRST_DIST DIST WINDOWS_MODULE"""
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
# host_test_support takes a host's path off the command line; the package's
# own is only known once unpacked, below.
sys.argv.insert(1, "corvane")
from host_test_support import ffmpeg, ffmpeg_md5s, pillow_md5s  # noqa: E402

FIRST, DIST, WINDOWS_MODULE = sys.argv[1:4]
del sys.argv[1:4]
TOP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
VERSION = subprocess.run(["cmake", "-P", os.path.join(TOP, "cmake", "Version.cmake")], check=True,
                         capture_output=True, text=True).stdout.strip()
DEB = os.path.join(DIST, "corvane_%s_amd64.deb" % VERSION)
ZIP = os.path.join(DIST, "corvane-%s-win32.zip" % VERSION)
EPOCH = int(os.environ["SOURCE_DATE_EPOCH"])
# Path in the package: mode.
CONTENTS = {
    "./usr/bin/corvane": 0o755,
    "./usr/lib/corvane/corvane.auo": 0o644,
    "./usr/share/man/man1/corvane.1.gz": 0o644,
    "./usr/share/bash-completion/completions/corvane": 0o644,
    "./usr/share/doc/corvane/README.md": 0o644,
    "./usr/share/doc/corvane/copyright": 0o644,
    "./usr/share/doc/corvane/changelog.gz": 0o644,
}


def run(*args, **kwargs):
    return subprocess.run(args, check=True, capture_output=True, text=True, **kwargs).stdout


def owner(path):
    """The Debian package that installed `path`, under /usr or not (merged /usr)."""
    for candidate in [path, path[4:] if path.startswith("/usr/") else "/usr" + path]:
        found = subprocess.run(["dpkg", "-S", candidate], capture_output=True, text=True)
        if found.returncode == 0:
            return found.stdout.split(":")[0]
    raise AssertionError("no package holds " + path)


def needed_packages(binary):
    """The Debian packages holding the libraries `binary` links itself (its NEEDED entries, where ld.so finds them)."""
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.+?)\]", run("readelf", "-d", binary))
    found = dict(re.findall(r"^\s*(\S+) => (/\S+)", run("ldd", binary), re.M))
    found.update((os.path.basename(path), path) for path in re.findall(r"^\s*(/\S+) \(", run("ldd", binary), re.M))
    return {owner(found[name]) for name in needed}


class Release(unittest.TestCase):
    def test_two_runs_give_the_same_bytes(self):
        names = sorted(os.listdir(DIST))
        self.assertEqual(names, sorted(os.listdir(FIRST)))
        self.assertEqual(names, sorted(["SHA256SUMS", os.path.basename(DEB), os.path.basename(ZIP), "corvane.auo.debug"]))
        for name in names:
            with self.subTest(name=name), open(os.path.join(FIRST, name), "rb") as a, \
                    open(os.path.join(DIST, name), "rb") as b:
                self.assertTrue(a.read() == b.read(), "differs between the two runs")
        self.assertEqual(run("sha256sum", "-c", "SHA256SUMS", cwd=DIST).split(),
                         [os.path.basename(DEB) + ":", "OK", os.path.basename(ZIP) + ":", "OK",
                          "corvane.auo.debug:", "OK"])


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="corvane-deb-")
        subprocess.run(["dpkg", "-x", DEB, cls.root], check=True)
        cls.fields = {field: run("dpkg-deb", "--field", DEB, field).strip()
                      for field in ["Package", "Version", "Architecture", "Maintainer", "Section", "Depends"]}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root)

    def test_fields(self):
        info = run("dpkg-deb", "--info", DEB)
        self.assertIn(" Package: corvane\n", info)
        self.assertEqual([self.fields[f] for f in ["Package", "Version", "Architecture", "Section"]],
                         ["corvane", VERSION, "amd64", "video"])
        self.assertIn("The Corvane authors", self.fields["Maintainer"])

    def test_depends_on_every_library_linked(self):
        depends = {re.match(r"[\w.+-]+", item.strip()).group(0) for item in self.fields["Depends"].split(",")}
        for family in ["libavformat", "libavcodec", "libswscale", "libavutil", "libisal", "libdeflate", "zlib1g",
                       "libncursesw", "libtinfo", "libc6", "libstdc++"]:
            self.assertTrue(any(name.startswith(family) for name in depends), family + " missing: %s" % depends)
        for binary in ["usr/bin/corvane", "usr/lib/corvane/corvane.auo"]:
            with self.subTest(binary=binary):
                self.assertLessEqual(needed_packages(os.path.join(self.root, binary)), depends)

    def test_contents(self):
        files = {}
        for line in run("dpkg-deb", "--contents", DEB).splitlines():
            mode, owner, _, _, _, path = line.split(None, 5)
            self.assertEqual(owner, "root/root", path)
            if path.endswith("/"):
                self.assertEqual(mode, "drwxr-xr-x", path)
            else:
                files[path] = mode
        self.assertEqual(files, {path: stat.filemode(stat.S_IFREG | mode) for path, mode in CONTENTS.items()})
        for binary in ["usr/bin/corvane", "usr/lib/corvane/corvane.auo"]:
            self.assertTrue(run("file", os.path.join(self.root, binary)).rstrip().endswith(", stripped"), binary)

    def test_unpacked_corvane_exports_with_its_own_module(self):
        corvane = os.path.join(self.root, "usr", "bin", "corvane")
        env = dict(os.environ, HOME=self.root, XDG_CONFIG_HOME=os.path.join(self.root, "config"))
        env.pop("CORVANE_TEST_MODULE", None)
        shown = run(corvane, "--help", env=env)
        module = re.search(r"--module TEXT=(\S+)", shown).group(1)
        self.assertEqual(os.path.realpath(module), os.path.join(self.root, "usr", "lib", "corvane", "corvane.auo"))
        self.assertEqual(run(corvane, "--version", env=env), "corvane %s\n" % VERSION)
        source = os.path.join(self.root, "source.nut")
        output = os.path.join(self.root, "out.png")
        ffmpeg("-f", "lavfi", "-i", "testsrc2=size=96x64:rate=12", "-frames:v", "5", "-c:v", "rawvideo",
               "-pix_fmt", "bgr24", source)
        subprocess.run([corvane, "export", source, "-o", output, "-q"], check=True, env=env)
        self.assertEqual(pillow_md5s(output), ffmpeg_md5s(source))

    def test_lintian_finds_no_error_nor_warning(self):
        """Among what it would warn of: maintainer scripts calling ldconfig (the module is a private
        plug-in), binaries without Debian's hardening (fortified functions, bound at load)."""
        shown = subprocess.run(["lintian", "--fail-on", "warning", "--display-info", DEB], capture_output=True,
                               text=True)
        print("\nlintian:\n" + (shown.stdout + shown.stderr or "(nothing)\n"), file=sys.stderr)
        self.assertEqual(shown.returncode, 0)
        self.assertNotRegex(shown.stdout, re.compile("^[EW]: ", re.M))
        self.assertNotRegex(shown.stdout, re.compile("hardening-no", re.M))

    def test_the_completion_is_recommended_with_what_it_needs(self):
        self.assertEqual(run("dpkg-deb", "--field", DEB, "Recommends").strip(), "bash-completion")


class WindowsArchive(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.archive = zipfile.ZipFile(ZIP)

    @classmethod
    def tearDownClass(cls):
        cls.archive.close()

    def test_holds_the_tested_module_and_the_texts(self):
        self.assertEqual(self.archive.namelist(), ["README_en.txt", "README_ja.txt", "corvane.auo"])
        with open(WINDOWS_MODULE, "rb") as f:
            self.assertTrue(self.archive.read("corvane.auo") == f.read(),
                            "the archive's module is not the one the Windows tests passed")
        # Beside the archive, the debug information its debug link names.
        with open(WINDOWS_MODULE + ".debug", "rb") as f, open(os.path.join(DIST, "corvane.auo.debug"), "rb") as d:
            self.assertTrue(d.read() == f.read(), "the debug information is not the tested module's")
        self.assertIn("No errors detected", run("unzip", "-t", ZIP))

    def test_entries_carry_the_commit_time_and_one_mode(self):
        stamp = time.gmtime(EPOCH)
        for info in self.archive.infolist():
            with self.subTest(name=info.filename):
                self.assertEqual(info.date_time[:5], stamp[:5])
                self.assertEqual((info.create_system, info.external_attr >> 16), (3, stat.S_IFREG | 0o644))

    def test_texts_name_the_dialog_settings_and_the_checksum(self):
        with open(os.path.join(TOP, "resources", "corvane.rc"), encoding="utf-8") as f:
            dialog = f.read()
        # The two settings as the dialog names them, in the Japanese text.
        labels = [re.search(r'LTEXT "(繰り返し[^"]*)"', dialog).group(1),
                  re.search(r'AUTOCHECKBOX "([^"]*)"', dialog).group(1)]
        # Then what Windows users must know: the 32-bit editor, the size of
        # lossless files, Windows 7's certutil.
        wanted = {"README_ja.txt": labels + ["0 を指定すると無限ループ", "プラグインフォルダー", "32 ビット版の編集ソフト",
                                             "1 フレームあたり約 4 MB", "Windows 7 の certutil", "空白を除いて"],
                  "README_en.txt": ["Loop count", "0 plays it forever", "Right half as opacity", "plug-in folder",
                                    "The 32-bit editor", "about 4 MB", "Windows 7, certutil", "without the spaces"]}
        for name, phrases in wanted.items():
            with self.subTest(name=name):
                data = self.archive.read(name)
                self.assertTrue(data.startswith(b"\xef\xbb\xbf"), "UTF-8 with a byte-order mark")
                self.assertNotIn(b"\n", data.replace(b"\r\n", b""), "CRLF lines only")
                text = data[3:].decode("utf-8")
                self.assertNotIn("@", text)
                for phrase in phrases + ["corvane.auo", "SHA-256", "SHA256SUMS",
                                         "certutil -hashfile corvane-%s-win32.zip SHA256" % VERSION]:
                    self.assertIn(phrase, text)


if __name__ == "__main__":
    unittest.main(verbosity=2)

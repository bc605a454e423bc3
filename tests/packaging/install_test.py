"""What `cmake --install` lays out, installed into a DESTDIR and then moved
elsewhere: the moved corvane finds its own module and exports; the manual
page renders without a warning and documents every option --help lists,
each in its subcommand's section; the bash completion loads and offers every
subcommand and every option of each.

Usage: install_test.py CORVANE CMAKE (CORVANE in the top of its build folder)"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from host_test_support import HOST, ffmpeg, ffmpeg_md5s, pillow_md5s  # noqa: E402

CMAKE = sys.argv.pop(1)
SUBCOMMANDS = ["export", "demo", "config", "settings"]
# Relative to the prefix.
LAYOUT = {
    "bin/corvane",
    "lib/corvane/corvane.auo",
    "share/man/man1/corvane.1.gz",
    "share/bash-completion/completions/corvane",
    "share/doc/corvane/README.md",
    "share/doc/corvane/copyright",
    "share/doc/corvane/changelog.gz",
}


def help_text(*subcommand):
    return subprocess.run([HOST, *subcommand, "--help"], check=True, capture_output=True, text=True).stdout


def help_options(*subcommand):
    """Every option name --help lists (-o, --output, --no-alpha, ...)."""
    names = []
    for line in help_text(*subcommand).split("Options:", 1)[1].split("\n\n")[0].splitlines():
        match = re.match(r"^  (-\S+)", line)
        if match:
            names += re.findall(r"--?[A-Za-z0-9][A-Za-z0-9-]*", match.group(1))
    return names


def help_subcommands():
    text = help_text().split("Subcommands:", 1)[1]
    return re.findall(r"^  (\S+)", text, re.M)


class InstalledTree(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="corvane-install-")
        stage = os.path.join(cls.work, "stage")
        subprocess.run([CMAKE, "--install", os.path.dirname(HOST), "--prefix", "/usr"], check=True,
                       stdout=subprocess.DEVNULL, env=dict(os.environ, DESTDIR=stage))
        # Moved as a user moves an unpacked tree: nothing in it may point back.
        cls.prefix = os.path.join(cls.work, "moved", "opt", "corvane")
        os.makedirs(os.path.dirname(cls.prefix))
        os.rename(os.path.join(stage, "usr"), cls.prefix)
        cls.corvane = os.path.join(cls.prefix, "bin", "corvane")
        cls.env = dict(os.environ, HOME=cls.work, XDG_CONFIG_HOME=os.path.join(cls.work, "config"),
                       LC_ALL="C.UTF-8", MANWIDTH="100")
        cls.env.pop("CORVANE_TEST_MODULE", None)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def run_installed(self, *args):
        return subprocess.run([self.corvane, *args], cwd=self.work, env=self.env, capture_output=True, text=True)

    def test_layout(self):
        found = {os.path.relpath(os.path.join(folder, name), self.prefix)
                 for folder, _, names in os.walk(self.prefix) for name in names}
        self.assertEqual(found, LAYOUT)
        self.assertTrue(os.access(self.corvane, os.X_OK))

    def test_moved_host_uses_its_own_module(self):
        module = re.search(r"--module TEXT=(\S+)", self.run_installed("--help").stdout).group(1)
        self.assertEqual(os.path.realpath(module), os.path.join(self.prefix, "lib", "corvane", "corvane.auo"))
        version = self.run_installed("--version")
        self.assertEqual(version.stdout, help_version())

        demo = self.run_installed("demo", "-o", "demo.png", "-q", "--loop", "2")
        self.assertEqual(demo.returncode, 0, demo.stderr)
        demo_png = os.path.join(self.work, "demo.png")
        self.assertGreater(len(pillow_md5s(demo_png)), 1)
        self.assertEqual(pillow_md5s(demo_png), ffmpeg_md5s(demo_png, input_format="apng"))

        source = os.path.join(self.work, "source.nut")
        ffmpeg("-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10", "-frames:v", "6", "-c:v", "rawvideo",
               "-pix_fmt", "bgr24", source)
        exported = self.run_installed("export", source, "-o", "out.png", "-q")
        self.assertEqual(exported.returncode, 0, exported.stderr)
        self.assertEqual(pillow_md5s(os.path.join(self.work, "out.png")), ffmpeg_md5s(source))

        settings = self.run_installed("settings")
        self.assertIn("stored in: " + os.path.join(self.work, "config", "corvane", "settings.bin"), settings.stdout)

    def manual_page(self):
        page = os.path.join(self.prefix, "share", "man", "man1", "corvane.1.gz")
        shown = subprocess.run(["man", "--warnings", "-l", page], env=self.env, capture_output=True, text=True)
        self.assertEqual((shown.returncode, shown.stderr), (0, ""))
        return shown.stdout

    def test_manual_page_renders(self):
        text = self.manual_page()
        for heading in ["NAME", "SYNOPSIS", "DESCRIPTION", "COMMANDS", "OPTIONS", "SETTINGS", "EXIT STATUS",
                        "ENVIRONMENT", "FILES", "EXAMPLES"]:
            self.assertRegex(text, re.compile("^" + heading + "$", re.M))
        self.assertIn(help_version().strip(), text)
        self.assertIn("settings.bin", text)
        for status in ["0", "1", "2", "3", "128+N"]:
            self.assertRegex(text, re.compile(r"^ +" + re.escape(status) + r"\b", re.M))

    def test_manual_page_has_every_option(self):
        text = self.manual_page()
        options = text.split("\nOPTIONS\n", 1)[1].split("\nOUTPUT\n", 1)[0]
        sections = dict(zip(["", "export", "demo"], re.split(r"^ {3}(?:Global|export|demo) options\n", options,
                                                             flags=re.M)[1:]))
        self.assertEqual(len(sections), 3, "the Global, export and demo subsections")
        everywhere = help_options()  # -h and --help too, described once among the global options
        for subcommand, section in sections.items():
            options = everywhere if not subcommand else set(help_options(subcommand)) - set(everywhere)
            for option in options:
                with self.subTest(subcommand=subcommand, option=option):
                    self.assertRegex(section, r"(?<![\w-])" + re.escape(option) + r"(?![\w-])")
        for subcommand in help_subcommands():
            self.assertRegex(text.split("\nCOMMANDS\n", 1)[1], re.compile(r"^ {7}" + subcommand + r"\b", re.M))

    def complete(self, *words, cwd=None):
        """What the installed completion offers for the command line `words`, the cursor at the last."""
        completion = os.path.join(self.prefix, "share", "bash-completion", "completions", "corvane")
        # Called outside a completion, where compopt refuses to run: what it
        # sets only changes how bash shows the names.
        script = ('source "$1" && complete -p corvane >/dev/null && shift && compopt() { :; } && '
                  'COMP_WORDS=("$@") && COMP_CWORD=$(($# - 1)) && _corvane && printf "%s\\n" "${COMPREPLY[@]}"')
        done = subprocess.run(["bash", "--norc", "--noprofile", "-c", script, "bash", completion, *words],
                              cwd=cwd or self.work, capture_output=True, text=True)
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        return set(filter(None, done.stdout.split("\n")))

    def test_completion_offers_every_option(self):
        self.assertEqual(self.complete("corvane", ""), set(help_subcommands()))
        self.assertEqual(set(help_options()) - self.complete("corvane", "-"), set(), "not offered")
        for subcommand in SUBCOMMANDS:
            with self.subTest(subcommand=subcommand):
                wanted = set(help_options(subcommand)) | {"--module", "--quiet"}
                self.assertEqual(wanted - self.complete("corvane", subcommand, "-"), set(), "not offered")
        self.assertEqual(self.complete("corvane", "export", "--no-a"), {"--no-alpha", "--no-autorotate"})

    def test_completion_offers_files(self):
        folder = os.path.join(self.work, "files")
        os.makedirs(folder, exist_ok=True)
        for name in ["clip.mp4", "clap.mkv", "other.png"]:
            open(os.path.join(folder, name), "w").close()
        self.assertEqual(self.complete("corvane", "export", "cl", cwd=folder), {"clip.mp4", "clap.mkv"})
        self.assertEqual(self.complete("corvane", "export", "clip.mp4", "-o", "o", cwd=folder), {"other.png"})
        self.assertEqual(self.complete("corvane", "--module", "cl", cwd=folder), {"clip.mp4", "clap.mkv"})
        self.assertEqual(self.complete("corvane", "export", "clip.mp4", "--fps", "", cwd=folder), set())


def help_version():
    return subprocess.run([HOST, "--version"], check=True, capture_output=True, text=True).stdout


if __name__ == "__main__":
    unittest.main()

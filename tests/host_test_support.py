"""Helpers the end-to-end scripts of the command-line host share. Importing it
takes the host's path, the scripts' first argument, off the command line
before unittest reads the rest."""
import contextlib
import hashlib
import os
import struct
import subprocess
import sys
import tempfile
import unittest

from PIL import Image

HOST = os.path.abspath(sys.argv.pop(1))


def ffmpeg(*args, stdin=None):
    """Runs ffmpeg quietly, overwriting its output; fails the test if it fails."""
    subprocess.run(["ffmpeg", "-v", "error", "-y", *args], check=True, input=stdin)


def ffmpeg_md5s(path, input_format=None, frames=None):
    """The MD5 of every frame's RGBA pixels (the first `frames`), as ffmpeg decodes them."""
    args = ["ffmpeg", "-v", "error"] + (["-f", input_format] if input_format else []) + ["-i", path]
    args += (["-frames:v", str(frames)] if frames else []) + ["-fps_mode", "passthrough", "-pix_fmt", "rgba",
                                                              "-f", "framemd5", "-"]
    out = subprocess.run(args, check=True, capture_output=True, text=True).stdout
    return [line.split(",")[-1].strip() for line in out.splitlines() if line and not line.startswith("#")]


def pillow_md5s(path):
    """The MD5 of every frame's RGBA pixels, as Pillow decodes them."""
    with Image.open(path) as image:
        md5s = []
        for index in range(image.n_frames):
            image.seek(index)
            md5s.append(hashlib.md5(image.convert("RGBA").tobytes()).hexdigest())
        return md5s


def read(path):
    """The bytes of the file at `path`."""
    with open(path, "rb") as f:
        return f.read()


def chunks(data):
    """Each chunk of the PNG bytes `data`, as (type, content)."""
    at, out = 8, []
    while at + 12 <= len(data):
        (length,) = struct.unpack(">I", data[at:at + 4])
        out.append((data[at + 4:at + 8].decode("latin-1"), data[at + 8:at + 8 + length]))
        at += 12 + length
    return out


def chunk_types(data):
    """The type of each chunk of the PNG bytes `data`, in order."""
    return [kind for kind, _ in chunks(data)]


def read_terminal(master):
    """All the terminal shows on `master` until its other side is closed."""
    shown = b""
    while True:
        try:
            data = os.read(master, 4096)
        except OSError:
            break
        if not data:
            break
        shown += data
    return shown


class HostTest(unittest.TestCase):
    """Each test in its own temporary folder, with its own settings folder."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        self.env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(self.dir, "config"))

    def tearDown(self):
        self.tmp.cleanup()

    def path(self, name):
        """`name` in the test's temporary folder."""
        return os.path.join(self.dir, name)

    def corvane(self, *args, stdin=None):
        """Runs the host with `args`; returns its status and text output."""
        return subprocess.run([HOST, *args], capture_output=True, text=True, env=self.env, stdin=stdin)

    @contextlib.contextmanager
    def tmpfs(self, name, options, reason):
        """A tmpfs mounted at folder `name` for the block; the test is skipped with `reason` if it cannot be."""
        disk = self.path(name)
        os.mkdir(disk)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", disk],
                          capture_output=True).returncode != 0:
            self.skipTest(reason)
        try:
            yield disk
        finally:
            subprocess.run(["umount", disk])

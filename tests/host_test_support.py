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

from PIL import Image, ImageChops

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


def apng_rate(path):
    """The APNG's frame rate as ffmpeg takes a fraction ("den/num"), from its first frame's delay."""
    for kind, content in chunks(read(path)):
        if kind == "fcTL":
            num, den = struct.unpack(">HH", content[20:24])
            return "%d/%d" % (den or 100, num)
    raise AssertionError(path + " has no frame")


def raw_frames(args, pixel_format, size):
    """The frames ffmpeg makes with `args` (inputs, filters), as raw `pixel_format` images of `size`."""
    # Every frame as it comes, none repeated or dropped by ffmpeg's own constant-rate output.
    data = subprocess.run(["ffmpeg", "-v", "error", *args, "-an", "-fps_mode", "passthrough", "-pix_fmt", pixel_format,
                           "-f", "rawvideo", "-"],
                          check=True, capture_output=True).stdout
    mode = {"bgr24": "RGB", "bgra": "RGBA"}[pixel_format]  # channels swapped alike on both sides
    step = size[0] * size[1] * len(mode)
    if len(data) % step:
        raise AssertionError("ffmpeg %s made frames of another size than %dx%d" % (" ".join(args), *size))
    return [Image.frombytes(mode, size, data[at:at + step]) for at in range(0, len(data) - step + 1, step)]


def clear_transparent(image):
    """`image` with the colour of its fully transparent pixels zeroed: it is never shown, and the
    encoder and the decoders are free to keep any there."""
    if image.mode != "RGBA":
        return image
    shown = image.getchannel("A").point(lambda a: 255 if a else 0)
    return Image.composite(image, Image.new("RGBA", image.size), shown)


def assert_frames_match_ffmpeg(test, out, source, alpha=False, before_input=(), filters="", after=(), label=""):
    """Asserts that the APNG at `out` holds, frame for frame and pixel for pixel, what ffmpeg decodes
    of `source` conformed to the APNG's rate by its fps filter (then `filters`), its options
    `before_input` before the source and `after` (such as -t) after the filters: with `alpha`,
    colour and opacity, otherwise colour and full opacity. ffmpeg converts into the layout the host
    converts to (BGR, or BGRA with alpha) with libswscale and the flags of its filter graphs by
    default (bicubic), the ones the host gives it for a picture kept at its size, so the pixels
    come out exact; for a scaled one, `filters` scales with the host's Lanczos."""
    size = struct.unpack(">II", chunks(read(out))[0][1][:8])
    ours = raw_frames(["-i", out], "bgra", size)
    theirs = raw_frames([*before_input, "-i", source, "-vf", "fps=" + apng_rate(out) + filters, *after],
                        "bgra" if alpha else "bgr24", size)
    test.assertEqual(len(ours), len(theirs), "%s: frames in the APNG and in ffmpeg's decode" % label)
    for k, (a, b) in enumerate(zip(ours, theirs)):
        if alpha:
            a, b = clear_transparent(a), clear_transparent(b)
        else:
            test.assertEqual(a.getchannel("A").getextrema(), (255, 255), "%s: frame %d is opaque" % (label, k))
            a = a.convert("RGB")
        if a.tobytes() != b.tobytes():
            difference = ImageChops.difference(a, b)
            boxes = zip(*(box for box in (band.getbbox() for band in difference.split()) if box))
            box = [edge(values) for edge, values in zip((min, min, max, max), boxes)]
            test.fail("%s: frame %d of %d differs from ffmpeg's within %s (x0, y0, x1, y1), by up to %s" %
                      (label, k, len(ours), box, [high for _, high in difference.getextrema()]))

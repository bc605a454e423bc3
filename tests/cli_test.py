"""The command-line host end to end: inputs made by ffmpeg at test time, the
APNG read back by ffmpeg and Pillow and compared pixel for pixel with the
source, and every error with its message, its status and no misleading file.

Usage: cli_test.py CORVANE"""
import fcntl
import os
import pty
import re
import signal
import struct
import subprocess
import termios
import time
import unittest

from PIL import Image

from host_test_support import HOST, HostTest, chunks, ffmpeg, read, read_terminal


def ffmpeg_frames(path, fmt="rgba", input_format=None):
    """Every frame of `path` as raw `fmt` bytes, frame for frame."""
    args = ["ffmpeg", "-v", "error"] + (["-f", input_format] if input_format else [])
    args += ["-i", path, "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", fmt, "-"]
    return subprocess.run(args, check=True, capture_output=True).stdout


def split(raw, width, height):
    size = width * height * 4
    assert len(raw) % size == 0, "partial frame"
    return [raw[i:i + size] for i in range(0, len(raw), size)]


def apng_frames_ffmpeg(path, width, height):
    return split(ffmpeg_frames(path, input_format="apng"), width, height)


def apng_frames_pillow(path):
    with Image.open(path) as image:
        frames = []
        for index in range(image.n_frames):
            image.seek(index)
            frames.append(image.convert("RGBA").tobytes())
        return frames


def shared_library(name):
    """The path of an installed shared library, from the loader's cache."""
    for line in subprocess.run(["ldconfig", "-p"], capture_output=True, text=True).stdout.splitlines():
        if line.strip().startswith(name + " ") and "x86-64" in line:
            return line.split("=>")[1].strip()
    raise unittest.SkipTest(name + " is not installed")


class Cli(HostTest):
    def export_ok(self, *args):
        r = self.corvane("export", *args)
        self.assertEqual(r.returncode, 0, r.stderr)
        return r

    def assert_same_frames(self, apng, expected, width, height):
        """Both decoders give exactly `expected` (a list of RGBA frames)."""
        by_ffmpeg = apng_frames_ffmpeg(apng, width, height)
        by_pillow = apng_frames_pillow(apng)
        self.assertEqual(len(by_ffmpeg), len(expected))
        self.assertEqual(len(by_pillow), len(expected))
        for k, frame in enumerate(expected):
            self.assertTrue(by_ffmpeg[k] == frame, "ffmpeg, frame %d" % k)
            self.assertTrue(by_pillow[k] == frame, "Pillow, frame %d" % k)

    def assert_delay_and_plays(self, apng, num, den, plays):
        found = dict((t, d) for t, d in chunks(read(apng)) if t in ("acTL", "fcTL"))
        self.assertEqual(struct.unpack(">I", found["acTL"][4:8])[0], plays)
        self.assertEqual(struct.unpack(">HH", found["fcTL"][20:24]), (num, den))

    def test_lossless_video_exports_every_pixel_at_its_rate(self):
        source = self.path("in.mkv")
        ffmpeg("-f", "lavfi", "-i", "testsrc2=size=322x240:rate=30000/1001", "-frames:v", "24",
               "-c:v", "ffv1", "-pix_fmt", "bgr0", source)
        out = self.path("out.png")
        self.export_ok(source, "-o", out, "--loop", "3")
        self.assert_same_frames(out, split(ffmpeg_frames(source), 322, 240), 322, 240)
        self.assert_delay_and_plays(out, 1001, 30000, 3)

    def test_image_sequence_and_range(self):
        os.mkdir(self.path("frames"))
        pattern = self.path("frames/%04d.png")
        ffmpeg("-f", "lavfi", "-i", "testsrc2=size=160x90:rate=25", "-frames:v", "30", pattern)
        out = self.path("out.png")
        self.export_ok(pattern, "-o", out, "--range", "10-19")
        source = split(ffmpeg_frames(pattern), 160, 90)
        self.assert_same_frames(out, source[10:20], 160, 90)
        self.assert_delay_and_plays(out, 1, 25, 0)

    def test_alpha_input_becomes_a_transparent_animation(self):
        os.mkdir(self.path("frames"))
        pattern = self.path("frames/%03d.png")
        ffmpeg("-f", "lavfi", "-i", "testsrc2=size=128x96:rate=10", "-frames:v", "8", "-vf",
               "format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='mod(X*2+Y+N*16,256)'", pattern)
        out = self.path("out.png")
        self.export_ok(pattern, "-o", out, "--alpha")
        self.assert_same_frames(out, split(ffmpeg_frames(pattern), 128, 96), 128, 96)

    def test_vp9_with_alpha(self):
        source = self.path("in.webm")
        r = subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10", "-frames:v",
                            "5", "-vf", "format=yuva420p,geq=lum='lum(X,Y)':cb='cb(X,Y)':cr='cr(X,Y)':a='X*4'",
                            "-c:v", "libvpx-vp9", "-lossless", "1", source], capture_output=True)
        if r.returncode != 0:
            self.skipTest("no VP9 encoder with alpha here")
        out = self.path("out.png")
        self.export_ok(source, "-o", out, "--alpha")
        frames = apng_frames_pillow(out)
        self.assertEqual(len(frames), 5)
        alpha = frames[0][3::4]
        self.assertEqual(alpha[0], 0)  # the left edge is transparent
        self.assertGreater(alpha[63], 200)  # the right edge nearly opaque

    def test_video_colours_follow_the_streams_matrix(self):
        for matrix in ("bt709", "bt470bg"):
            source = self.path(matrix + ".mkv")
            ffmpeg("-f", "lavfi", "-i", "testsrc2=size=160x90:rate=10", "-frames:v", "3", "-vf",
                   "scale=out_color_matrix=%s,format=yuv420p" % matrix, "-colorspace", matrix,
                   "-c:v", "ffv1", source)
            out = self.path(matrix + ".png")
            self.export_ok(source, "-o", out)
            ours = apng_frames_ffmpeg(out, 160, 90)
            theirs = split(ffmpeg_frames(source), 160, 90)
            self.assertEqual(len(ours), 3)
            for a, b in zip(ours, theirs):
                error = sum(abs(x - y) for x, y in zip(a, b)) / len(a)
                self.assertLess(error, 0.5, matrix)  # as ffmpeg itself converts

    def test_frame_count_is_exact_in_every_container(self):
        """The count announced before the export is the number of frames the
        stream decodes to, whether the container states it, hides it behind
        reordered frames, or does not have one."""
        cases = [("mp4", ["-c:v", "libx264", "-bf", "3"]), ("ts", ["-c:v", "libx264", "-bf", "3"]),
                 ("h264", ["-c:v", "libx264", "-bf", "2"]), ("webm", ["-c:v", "libvpx-vp9", "-speed", "8"])]
        for extension, codec in cases:
            source = self.path("count." + extension)
            ffmpeg("-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-f", "lavfi", "-i", "sine=duration=2",
                   "-t", "2", *codec, *(["-an"] if extension == "h264" else []), source)
            decoded = len(split(ffmpeg_frames(source), 64, 48))
            out = self.path("count.png")
            r = self.corvane("export", source, "-o", out, "-y")
            self.assertEqual(r.returncode, 0, (extension, r.stderr))
            self.assertNotIn("ended early", r.stderr, extension)
            self.assertEqual(len(apng_frames_pillow(out)), decoded, extension)

    def test_a_range_ending_before_a_frame_that_cannot_be_decoded(self):
        """Frames past the range are not decoded, so one that would fail
        (here the picture changes size) does not fail the export."""
        parts = []
        # The last frame in range takes a while to encode; the next fails at once.
        for k, size in enumerate(("1280x720", "32x24")):
            parts.append(self.path("part%d.h264" % k))
            ffmpeg("-f", "lavfi", "-i", "testsrc2=size=%s:rate=25" % size, "-frames:v", "10", "-c:v", "libx264",
                   "-bf", "0", parts[-1])
        source = self.path("joined.h264")
        with open(source, "wb") as f:
            f.write(read(parts[0]) + read(parts[1]))
        out = self.path("out.png")
        for _ in range(3):  # the frame thread runs ahead by its own timing
            r = self.corvane("export", source, "--range", "0-9", "-o", out, "-y")
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(len(apng_frames_pillow(out)), 10)

    def test_y4m_on_standard_input_gives_what_the_file_gives(self):
        source = self.path("in.y4m")
        ffmpeg("-f", "lavfi", "-i", "testsrc2=size=96x64:rate=24", "-frames:v", "12", "-pix_fmt", "yuv420p",
               source)
        by_path, by_pipe = self.path("path.png"), self.path("pipe.png")
        self.export_ok(source, "-o", by_path)
        with open(source, "rb") as stdin:
            r = self.corvane("export", "-", "-o", by_pipe, stdin=stdin)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(apng_frames_pillow(by_pipe), apng_frames_pillow(by_path))
        self.assertEqual(len(apng_frames_ffmpeg(by_pipe, 96, 64)), 12)

    def test_stored_settings_apply_and_options_override_them_once(self):
        os.makedirs(self.path("config/corvane"))
        with open(self.path("config/corvane/settings.bin"), "wb") as f:
            f.write(struct.pack("<Ii", 7, 0))
        source = self.path("in.mkv")
        ffmpeg("-f", "lavfi", "-i", "testsrc2=size=64x48:rate=5", "-frames:v", "3", "-c:v", "ffv1", source)
        self.export_ok(source, "-o", self.path("a.png"))
        self.assert_delay_and_plays(self.path("a.png"), 1, 5, 7)
        self.export_ok(source, "-o", self.path("b.png"), "--loop", "0")
        self.assert_delay_and_plays(self.path("b.png"), 1, 5, 0)
        self.assertIn("loop count: 7", self.corvane("settings").stdout)
        # A stored opacity setting applies, and says so.
        with open(self.path("config/corvane/settings.bin"), "wb") as f:
            f.write(struct.pack("<Ii", 0, 1))
        r = self.export_ok(source, "-o", self.path("c.png"))
        self.assertIn("right half as opacity", r.stderr)
        with Image.open(self.path("c.png")) as image:
            self.assertEqual(image.size, (32, 48))

    def test_progress_bar_only_on_a_terminal(self):
        source = self.path("in.mkv")
        ffmpeg("-f", "lavfi", "-i", "testsrc2=size=64x48:rate=5", "-frames:v", "6", "-c:v", "ffv1", source)
        plain = self.export_ok(source, "-o", self.path("plain.png"))
        self.assertNotIn("frame", plain.stderr)
        # However narrow the terminal, no number is cut: shorter forms of the line take its place.
        for columns, words in ((80, [b"frame 6 of 6", b"fps", b"left"]), (30, [b"6/6  0:00 left", b"6 of 6 frames"]),
                               (12, [b"6/6"])):
            master, slave = pty.openpty()
            fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
            p = subprocess.Popen([HOST, "export", source, "-o", self.path("tty.png"), "-y"], stderr=slave,
                                 stdout=subprocess.DEVNULL, env=self.env)
            os.close(slave)
            shown = read_terminal(master)
            self.assertEqual(p.wait(), 0)
            os.close(master)
            for line in re.split(rb"[\r\n]", shown):
                self.assertLessEqual(len(re.sub(rb"\x1b\[K", b"", line)), columns - 1, (columns, shown))
            for word in words:
                self.assertIn(word, shown, columns)

    def test_ctrl_c_keeps_a_valid_shorter_file(self):
        source = self.path("long.mkv")
        ffmpeg("-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30", "-frames:v", "600", "-c:v", "ffv1", source)
        out = self.path("out.png")
        p = subprocess.Popen([HOST, "export", source, "-o", out], stderr=subprocess.PIPE, env=self.env)
        def written():  # the module writes its own temporary file beside the host's
            sizes = [0]
            for name in os.listdir(self.dir):
                if name.startswith("out.png.part"):
                    try:
                        sizes.append(os.path.getsize(self.path(name)))
                    except FileNotFoundError:  # put in place meanwhile
                        pass
            return max(sizes)
        deadline = time.time() + 30
        while time.time() < deadline and written() < 2000000:
            time.sleep(0.05)
        p.send_signal(signal.SIGINT)
        _, err = p.communicate(timeout=60)
        self.assertEqual(p.returncode, 130, err)
        self.assertEqual([n for n in os.listdir(self.dir) if ".part" in n], [])
        by_pillow = apng_frames_pillow(out)
        self.assertGreater(len(by_pillow), 0)
        self.assertLess(len(by_pillow), 600)
        # The line says how many frames the file kept.
        self.assertIn("interrupted (Interrupt); kept the %d frames written in %s" % (len(by_pillow), out), err.decode())
        self.assertEqual(len(apng_frames_ffmpeg(out, 640, 360)), len(by_pillow))

    def test_a_stop_while_the_input_is_read_writes_nothing_and_says_so(self):
        out = self.path("out.png")
        p = subprocess.Popen([HOST, "export", "-", "-o", out], stdin=subprocess.PIPE, stderr=subprocess.PIPE,
                             env=self.env)
        p.stdin.write(b"\x1aE\xdf\xa3")  # the input has begun, and is still being spooled
        p.stdin.flush()
        def spooling():
            fds = "/proc/%d/fd" % p.pid
            for fd in os.listdir(fds):
                try:
                    if "corvane-stdin" in os.readlink(os.path.join(fds, fd)):
                        return True
                except OSError:  # closed meanwhile
                    pass
            return False
        deadline = time.time() + 30
        while time.time() < deadline and not spooling():
            time.sleep(0.05)
        p.send_signal(signal.SIGTERM)
        time.sleep(0.2)
        p.stdin.close()
        err = p.stderr.read().decode()
        self.assertEqual(p.wait(timeout=30), 128 + signal.SIGTERM, err)
        self.assertEqual(err, "corvane: interrupted (Terminated); nothing written\n")
        self.assertEqual([n for n in os.listdir(self.dir) if n.startswith("out.png")], [])

    def test_errors_give_one_line_a_status_and_no_misleading_file(self):
        good = self.path("good.mkv")
        ffmpeg("-f", "lavfi", "-i", "testsrc2=size=32x32:rate=5", "-frames:v", "2", "-c:v", "ffv1", good)
        audio = self.path("audio.wav")
        ffmpeg("-f", "lavfi", "-i", "sine=duration=0.2", audio)
        text = self.path("notes.txt")
        with open(text, "w") as f:
            f.write("not a video\n")
        os.mkdir(self.path("folder"))
        out = self.path("out.png")
        cases = [
            (["export", self.path("missing.mkv"), "-o", out], 1, "cannot open"),
            (["export", text, "-o", out], 1, "notes.txt"),
            (["export", audio, "-o", out], 1, "no video stream"),
            (["export", good, "-o", self.path("nowhere/out.png")], 1, "cannot write"),
            (["export", good, "-o", self.path("folder")], 1, "is a folder"),
            (["export", good, "-o", out, "--alpha"], 1, "no alpha channel"),
            (["export", good, "-o", out, "--range", "5-9"], 1, "--range starts after"),
            (["--module", self.path("none.auo"), "export", good, "-o", out], 1, "cannot load module"),
            (["--module", shared_library("libz.so.1"), "export", good, "-o", out], 1, "no GetOutputPluginTable"),
            (["export", good], 2, "--output is required"),
            (["export", good, "-o", out, "--range", "x"], 2, "--range"),
            (["frobnicate"], 2, "no subcommand frobnicate"),
            (["export", good, "-o", out, "--width", "abc"], 2, "--width: abc is not a number of pixels"),
            (["export", good, "-o", out, "--height", "0"], 2, "--height: 0 is not a number of pixels"),
            (["export", good, "-o", out, "--fps", "0x10"], 2, "--fps takes a rate"),
            (["export", good, "-o", out, "--fps", "1e-9"], 2, "--fps takes a rate"),
            (["export", good, "-o", out, "--fps", "1000"], 2, "over 100 frames/s"),
            (["export", good, "-o", out, "--fps", "1/70000"], 2, "under 1/65535 frames/s"),
        ]
        for args, status, message in cases:
            r = self.corvane(*args)
            self.assertEqual(r.returncode, status, args)
            self.assertIn(message, r.stderr, args)
            if status == 1:
                self.assertEqual(len(r.stderr.strip().splitlines()), 1, r.stderr)
            self.assertFalse(os.path.exists(out), args)
            self.assertEqual([n for n in os.listdir(self.dir) if ".part" in n], [], args)

    def test_damaged_and_unreadable_inputs(self):
        """A clear error, or (for a truncated stream whose frames still decode)
        a valid file of what it holds; never a crash, never a broken file."""
        mkv, mp4 = self.path("in.mkv"), self.path("in.mp4")
        ffmpeg("-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25", "-frames:v", "50", "-c:v", "ffv1", mkv)
        ffmpeg("-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25", "-frames:v", "50", "-c:v", "libx264",
               "-movflags", "+faststart", mp4)
        noise = self.path("noise.mkv")
        with open(noise, "wb") as f:
            f.write(bytes((i * 7919) % 251 for i in range(100000)))
        inputs = [noise]
        for source in (mkv, mp4):
            data = read(source)
            for fraction in (0.1, 0.5, 0.9):
                cut = self.path("cut%d-%s" % (fraction * 10, os.path.basename(source)))
                with open(cut, "wb") as f:
                    f.write(data[:int(len(data) * fraction)])
                inputs.append(cut)
        # Root reads any file, but not this one.
        inputs.append("/proc/self/mem" if os.geteuid() == 0 else self.unreadable())
        for source in inputs:
            out = self.path("out.png")
            r = self.corvane("export", source, "-o", out)
            self.assertIn(r.returncode, (0, 1, 3), (source, r.stderr))
            self.assertNotIn("Sanitizer", r.stderr)
            # 3: the frames before the break are kept, and a line says so.
            self.assertEqual(r.returncode == 3, "breaks off" in r.stderr, (source, r.stderr))
            if r.returncode in (0, 3):
                frames = apng_frames_pillow(out)
                self.assertGreater(len(frames), 0, source)
                self.assertEqual(len(apng_frames_ffmpeg(out, 160, 120)), len(frames), source)
                os.remove(out)
            else:
                self.assertEqual(len(r.stderr.strip().splitlines()), 1, (source, r.stderr))
                self.assertFalse(os.path.exists(out), source)
            self.assertEqual([n for n in os.listdir(self.dir) if ".part" in n], [], source)
        # Frames asked for that all come before the break are a complete export.
        r = self.corvane("export", self.path("cut9-in.mp4"), "-o", self.path("head.png"), "--range", "0-4")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(len(apng_frames_pillow(self.path("head.png"))), 5)

    def unreadable(self):
        path = self.path("unreadable.mkv")
        with open(path, "wb") as f:
            f.write(b"\x1a\x45\xdf\xa3")
        os.chmod(path, 0)
        return path

    def test_full_disk_fails_and_leaves_nothing(self):
        with self.tmpfs("disk", "size=256k", "cannot mount a small file system here") as disk:
            source = self.path("in.mkv")
            # Noise: far more than the 256 KiB the file system holds, however well compressed.
            ffmpeg("-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-frames:v", "20", "-vf",
                   "geq=lum='random(1)*255':cb=128:cr=128", "-c:v", "ffv1", source)
            out = os.path.join(disk, "out.png")
            r = self.corvane("export", source, "-o", out)
            self.assertEqual(r.returncode, 1, r.stderr)
            self.assertIn("could not write %s: No space left on device" % out, r.stderr)
            self.assertEqual(os.listdir(disk), [])

    def test_standard_input_that_would_fill_its_spool_folder_fails_at_once(self):
        """A pipe longer than the room in TMPDIR: refused as the copy grows, before the file
        system is full, the rest of the pipe unread, nothing left behind."""
        with self.tmpfs("spool", "size=1m", "cannot mount a small file system here") as spool:
            env = dict(self.env, TMPDIR=spool)
            p = subprocess.Popen([HOST, "export", "-", "-o", self.path("out.png")], stdin=subprocess.PIPE,
                                 stderr=subprocess.PIPE, env=env)
            try:
                for _ in range(64):  # 4 MiB at most; the export ends long before
                    p.stdin.write(bytes(1 << 16))
            except BrokenPipeError:
                pass
            err = p.communicate()[1].decode()
            self.assertEqual(p.wait(), 1, err)
            self.assertIn("cannot copy standard input into %s: it would fill the file system" % spool, err)
            self.assertEqual(os.listdir(spool), [])
            self.assertFalse(os.path.exists(self.path("out.png")))

    def test_existing_output_is_kept_unless_overwrite_is_asked(self):
        good = self.path("good.mkv")
        ffmpeg("-f", "lavfi", "-i", "testsrc2=size=32x32:rate=5", "-frames:v", "2", "-c:v", "ffv1", good)
        out = self.path("out.png")
        with open(out, "wb") as f:
            f.write(b"keep me")
        r = self.corvane("export", good, "-o", out)
        self.assertEqual(r.returncode, 1)
        self.assertIn("-y", r.stderr)
        self.assertEqual(read(out), b"keep me")
        self.export_ok(good, "-o", out, "-y")
        self.assertEqual(len(apng_frames_pillow(out)), 2)

    def test_help_and_version(self):
        self.assertEqual(self.corvane("--help").returncode, 0)
        r = self.corvane("--version")
        self.assertEqual(r.returncode, 0)
        self.assertTrue(r.stdout.startswith("corvane "), r.stdout)


if __name__ == "__main__":
    unittest.main()

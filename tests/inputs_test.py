"""The command-line host on real-world kinds of input, made at test time with
ffmpeg and Pillow: variable frame rates, dropped frames, GIFs with uneven
delays, display rotations, alpha sources, image sequences, and the options
that change rate, size and time. Each output is checked against the source:
its frame count and the sum of its frame delays against the source's
duration, its first frame against ffmpeg's own decode of the source at that
time (ffmpeg turns pictures upright by default), and its alpha.

Usage: inputs_test.py CORVANE"""
import fcntl
import os
import pty
import re
import struct
import subprocess
import termios
import unittest

from PIL import Image

from host_test_support import HOST, HostTest, chunks, ffmpeg, read, read_terminal


def testsrc(rate, size="64x48"):
    return ["-f", "lavfi", "-i", "testsrc2=size=%s:rate=%s" % (size, rate)]


def fcTL_delays(path):
    """Each frame's delay in seconds, from the APNG's fcTL chunks."""
    delays = []
    for kind, content in chunks(read(path)):
        if kind == "fcTL":
            num, den = struct.unpack(">HH", content[20:24])
            delays.append(num / (den or 100))
    return delays


def first_frame(path):
    with Image.open(path) as image:
        image.seek(0)
        return image.size, image.convert("RGBA").tobytes()


def ffmpeg_frame_at(source, seconds, size, extra=()):
    """The source's frame that starts at `seconds` from its first, as ffmpeg
    decodes it (upright), every frame decoded on the way (its -ss lands a
    frame off in MPEG-TS)."""
    raw = subprocess.run(["ffmpeg", "-v", "error", *extra, "-i", source, "-vf", "select=gte(t\\,%.6f)" % (seconds - 1e-3),
                          "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgba", "-"],
                         check=True, capture_output=True).stdout
    return raw[:size[0] * size[1] * 4]


def source_duration(source):
    """From the first frame's start to the last one's end, by ffprobe's packets."""
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                          "packet=pts_time,duration_time", "-of", "csv=p=0", source],
                         check=True, capture_output=True, text=True).stdout
    times = [[float(x) for x in line.split(",")[:2]] for line in out.split() if line]
    return max(t + d for t, d in times) - min(t for t, _ in times)


def mean_difference(a, b):
    return sum(abs(x - y) for x, y in zip(a, b)) / max(len(a), 1)


class Inputs(HostTest):
    # Makers of the sources: each returns the path to export.
    def phone_clip(self):
        """2 s at 24 frames/s, then 2 s at 30, timestamps in milliseconds."""
        path = self.path("phone.mkv")
        ffmpeg(*testsrc(120), "-vf", "select='if(lt(t,2),not(mod(n,5)),not(mod(n-240,4)))',"
               "setpts='if(lt(N,48),N/24,2+(N-48)/30)/TB'", "-t", "4", "-fps_mode", "passthrough",
               "-c:v", "ffv1", path)
        return path

    def dropped_frames(self):
        """30 frames/s with frames 20 to 39 missing, their time kept."""
        path = self.path("dropped.mp4")
        ffmpeg(*testsrc(30), "-t", "3", "-vf", "select='not(between(n,20,39))'", "-fps_mode", "passthrough",
               "-c:v", "libx264", "-qp", "0", path)
        return path

    def uneven_gif(self):
        path = self.path("uneven.gif")
        frames = [Image.new("RGB", (64, 48), (12 * i, 255 - 12 * i, 40)) for i in range(21)]
        delays = [100] * 21
        delays[5] = 1100
        frames[0].save(path, save_all=True, append_images=frames[1:], duration=delays, loop=0)
        return path

    def rotated(self, degrees):
        plain, path = self.path("plain%d.mp4" % degrees), self.path("rotated%d.mp4" % degrees)
        ffmpeg(*testsrc(10), "-frames:v", "5", "-c:v", "libx264", "-qp", "0", plain)
        ffmpeg("-i", plain, "-c", "copy", "-metadata:s:v:0", "rotate=%d" % degrees, path)
        return path

    def alpha_source(self, extension, codec):
        path = self.path("alpha." + extension)
        ffmpeg(*testsrc(10), "-frames:v", "4", "-vf",
               "format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='X*4'", *codec, path)
        return path

    def png_sequence_with_alpha(self):
        os.mkdir(self.path("alpha"))
        ffmpeg(*testsrc(10), "-frames:v", "4", "-vf", "format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='X*4'",
               self.path("alpha/%03d.png"))
        return self.path("alpha/%03d.png")

    def sequence_from_5(self):
        os.mkdir(self.path("seq"))
        ffmpeg(*testsrc(25), "-frames:v", "10", "-start_number", "5", self.path("seq/%04d.png"))
        return self.path("seq/%04d.png")

    def keyframed(self, extension):
        """4 s at 25 frames/s, a key frame every 10 and reordered frames: --start seeks in it."""
        path = self.path("keyframed." + extension)
        ffmpeg(*testsrc(25), "-t", "4", "-c:v", "libx264", "-g", "10", "-bf", "3", path)
        return path

    def cfr(self, frames=50):
        path = self.path("cfr%d.mkv" % frames)
        ffmpeg(*testsrc(25), "-frames:v", str(frames), "-c:v", "ffv1", path)
        return path

    def check(self, name, source, args, duration, rate, size, start=0.0, alpha=False, ffmpeg_input=()):
        out = self.path(name + ".png")
        r = self.corvane("export", source, "-o", out, "-y", *args)
        self.assertEqual(r.returncode, 0, (name, r.stderr))
        delays = fcTL_delays(out)
        # Every frame lasts one output frame, and together they last as long as the source.
        self.assertTrue(all(abs(d - 1 / rate) < 1e-3 for d in delays), (name, set(delays)))
        self.assertLessEqual(abs(sum(delays) - duration), 1 / rate + 1e-6, (name, len(delays), sum(delays)))
        with Image.open(out) as image:
            self.assertEqual(image.n_frames, len(delays), name)
        got_size, pixels = first_frame(out)
        self.assertEqual(got_size, size, name)
        expected = ffmpeg_frame_at(source, start, size, ffmpeg_input)
        colour = lambda rgba: bytes(b for k, b in enumerate(rgba) if k % 4 != 3)
        self.assertLess(mean_difference(colour(pixels), colour(expected)), 2.0, name)
        if alpha:
            self.assertLess(mean_difference(pixels[3::4], expected[3::4]), 1.0, name)
            self.assertEqual(min(pixels[3::4]), 0, name)
        else:
            self.assertEqual(set(pixels[3::4]), {255}, name)
        return r

    def test_timing_follows_the_source(self):
        cases = [
            # name, source, options, duration (s), output rate, first frame at (s), frames repeated or dropped
            ("phone", self.phone_clip(), [], 4.0, 30, 0, True),
            ("dropped", self.dropped_frames(), [], 3.0, 30, 0, True),
            ("gif", self.uneven_gif(), [], 3.1, 10, 0, True),
            ("cfr_fps", self.cfr(), ["--fps", "10"], 2.0, 10, 0, True),
            ("phone_fps", self.phone_clip(), ["--fps", "12.5"], 4.0, 12.5, 0, True),
            ("start_duration", self.cfr(), ["--start", "0.6", "--duration", "1"], 1.0, 25, 0.6, False),
            ("start_end", self.cfr(), ["--start", "00:00:01", "--end", "1.5"], 0.5, 25, 1.0, False),
            ("seek_mp4", self.keyframed("mp4"), ["--start", "2.52", "--duration", "0.8"], 0.8, 25, 2.52, False),
            ("seek_ts", self.keyframed("ts"), ["--start", "1.72", "--end", "3"], 1.28, 25, 1.72, False),
            ("range_mp4", self.keyframed("mp4"), ["--range", "63-82"], 0.8, 25, 2.52, False),
            # Shorter than half an output frame, it still shows.
            ("one_frame_at_1fps", self.cfr(frames=1), ["--fps", "1"], 0.04, 1, 0, False),
        ]
        for name, source, args, duration, rate, start, conformed in cases:
            r = self.check(name, source, args, duration, rate, (64, 48), start=start)
            # One line says so when frames were repeated or dropped.
            self.assertEqual("repeated" in r.stderr, conformed, (name, r.stderr))

    def test_the_line_counts_every_frame_repeated_or_dropped(self):
        """Output frames less the repeats, plus the drops, are the source's frames."""
        cases = [("phone", self.phone_clip(), []), ("gif", self.uneven_gif(), []),
                 ("fps10", self.cfr(), ["--fps", "10"]), ("fps1", self.cfr(), ["--fps", "1"]),
                 ("fps0.5", self.cfr(), ["--fps", "0.5"])]
        for name, source, args in cases:
            out = self.path(name + ".png")
            r = self.corvane("export", source, "-o", out, *args)
            self.assertEqual(r.returncode, 0, r.stderr)
            repeated, dropped = map(int, re.search(r"(\d+) repeated, (\d+) dropped", r.stderr).groups())
            frames = int(subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-count_packets",
                                         "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", source],
                                        check=True, capture_output=True, text=True).stdout)
            self.assertEqual(len(fcTL_delays(out)) - repeated + dropped, frames, (name, r.stderr))

    def test_variable_rate_frames_are_the_ones_ffmpegs_fps_filter_picks(self):
        source = self.phone_clip()
        out = self.path("out.png")
        r = self.corvane("export", source, "-o", out)
        self.assertEqual(r.returncode, 0, r.stderr)
        ours = subprocess.run(["ffmpeg", "-v", "error", "-i", out, "-fps_mode", "passthrough", "-f", "rawvideo",
                               "-pix_fmt", "rgb24", "-"], check=True, capture_output=True).stdout
        theirs = subprocess.run(["ffmpeg", "-v", "error", "-i", source, "-vf", "fps=30", "-f", "rawvideo",
                                 "-pix_fmt", "rgb24", "-"], check=True, capture_output=True).stdout
        size = 64 * 48 * 3
        ours = [ours[i:i + size] for i in range(0, len(ours), size)]
        theirs = [theirs[i:i + size] for i in range(0, len(theirs), size)]
        self.assertLessEqual(abs(len(ours) - len(theirs)), 1)
        for k in range(min(len(ours), len(theirs))):
            self.assertLess(mean_difference(ours[k], theirs[k]), 2.0, "frame %d" % k)

    def test_constant_rate_keeps_its_fraction_and_frames(self):
        source = self.path("ntsc.mp4")
        ffmpeg(*testsrc("30000/1001"), "-frames:v", "40", "-c:v", "libx264", "-bf", "3", source)
        out = self.path("out.png")
        r = self.corvane("export", source, "-o", out)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertNotIn("repeated", r.stderr)
        data = read(out)
        at = data.index(b"fcTL")
        self.assertEqual(struct.unpack(">HH", data[at + 24:at + 28]), (1001, 30000))
        self.assertEqual(len(fcTL_delays(out)), 40)

    def test_rotation_sequence_and_size(self):
        cases = [("rot%d" % d, self.rotated(d), [], (48, 64) if d != 180 else (64, 48)) for d in (90, 180, 270)]
        cases += [
            ("no_autorotate", self.rotated(90), ["--no-autorotate"], (64, 48)),
            ("width_rotated", self.rotated(90), ["--width", "24"], (24, 32)),
            ("height", self.cfr(), ["--height", "24"], (32, 24)),
            ("both", self.cfr(), ["--width", "40", "--height", "40"], (40, 40)),
        ]
        for name, source, args, size in cases:
            out = self.path(name + ".png")
            r = self.corvane("export", source, "-o", out, *args)
            self.assertEqual(r.returncode, 0, (name, r.stderr))
            got_size, pixels = first_frame(out)
            self.assertEqual(got_size, size, name)
            extra = ["-noautorotate"] if "--no-autorotate" in args else []
            if size in ((64, 48), (48, 64)):
                self.assertLess(mean_difference(pixels, ffmpeg_frame_at(source, 0, size, extra)), 1.0, name)
            else:
                # Scaled: against ffmpeg, which turns the picture before scaling it where the
                # host scales first, so loosely (a picture turned the wrong way is off by 70).
                scaled = subprocess.run(["ffmpeg", "-v", "error", "-i", source, "-frames:v", "1", "-vf",
                                         "scale=%d:%d:flags=lanczos" % size, "-f", "rawvideo", "-pix_fmt", "rgba",
                                         "-"], check=True, capture_output=True).stdout
                self.assertLess(mean_difference(pixels, scaled), 16.0, name)

    def test_image_sequence_from_any_number_at_the_given_rate(self):
        source = self.sequence_from_5()
        self.check("sequence", source, ["--fps", "10"], 1.0, 10, (64, 48), ffmpeg_input=["-start_number", "5"])
        self.check("sequence25", source, [], 0.4, 25, (64, 48), ffmpeg_input=["-start_number", "5"])

    def test_a_gifs_aspect_byte_is_ignored_as_browsers_ignore_it(self):
        source = self.uneven_gif()
        data = bytearray(read(source))
        data[12] = 1  # the logical screen's pixel aspect: 16/64, pixels four times as tall
        with open(source, "wb") as f:
            f.write(data)
        out = self.path("aspect.png")
        r = self.corvane("export", source, "-o", out)
        self.assertEqual(r.returncode, 0, r.stderr)
        size, pixels = first_frame(out)
        self.assertEqual(size, (64, 48))
        self.assertEqual(pixels, ffmpeg_frame_at(source, 0, size))

    def test_alpha_is_kept_without_being_asked(self):
        cases = [("qtrle", self.alpha_source("mov", ["-c:v", "qtrle"]), []),
                 ("prores4444", self.alpha_source("mov", ["-c:v", "prores_ks", "-profile:v", "4444",
                                                          "-pix_fmt", "yuva444p10le"]), []),
                 ("png_sequence", self.png_sequence_with_alpha(), ["--fps", "10"])]
        for codec in ("libvpx-vp9", "libvpx"):
            webm = self.path(codec + ".webm")
            if subprocess.run(["ffmpeg", "-v", "error", *testsrc(10), "-frames:v", "4", "-vf",
                               "format=yuva420p,geq=lum='lum(X,Y)':cb='cb(X,Y)':cr='cr(X,Y)':a='X*4'",
                               "-c:v", codec, "-auto-alt-ref", "0", webm]).returncode == 0:
                cases.append((codec, webm, []))
        for name, source, args in cases:
            # ffmpeg's native VP8 and VP9 decoders drop the alpha; libvpx's read it.
            extra = ["-c:v", name] if name.startswith("libvpx") else []
            self.check(name, source, args, 0.4, 10, (64, 48), alpha=True, ffmpeg_input=extra)
            self.check(name + "_flat", source, args + ["--no-alpha"], 0.4, 10, (64, 48), ffmpeg_input=extra)
        # Of both forms, the last given says.
        self.check("qtrle_last", cases[0][1], ["--alpha", "--no-alpha"], 0.4, 10, (64, 48))
        self.check("qtrle_last_alpha", cases[0][1], ["--no-alpha", "--alpha"], 0.4, 10, (64, 48), alpha=True)

    def test_opacity_overrides_the_stored_setting_both_ways(self):
        source = self.cfr()
        os.makedirs(self.path("config/corvane"))
        for stored, args, width in ((1, [], 32), (1, ["--no-opacity"], 64), (1, ["--opacity=false"], 64),
                                    (0, ["--opacity"], 32), (0, [], 64),
                                    (0, ["--no-opacity", "--opacity"], 32), (1, ["--opacity", "--no-opacity"], 64)):
            with open(self.path("config/corvane/settings.bin"), "wb") as f:
                f.write(struct.pack("<Ii", 0, stored))
            out = self.path("out.png")
            r = self.corvane("export", source, "-o", out, "-y", "--range", "0-1", *args)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(first_frame(out)[0], (width, 48), (stored, args))

    def test_global_options_after_the_subcommand(self):
        source = self.cfr()
        r = self.corvane("export", source, "-o", self.path("q.png"), "-q")
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, "", ""))
        r = self.corvane("export", source, "-o", self.path("m.png"), "--module", self.path("none.auo"))
        self.assertEqual(r.returncode, 1)
        self.assertIn("cannot load module", r.stderr)

    def test_usage_errors_name_what_is_wrong(self):
        source = self.cfr()
        out = self.path("out.png")
        cases = [(["--range", "x-3"], 2, "START"), (["--range", "3-x"], 2, "END"),
                 (["--range", "9-3"], 2, "ends (3) before it starts (9)"), (["--range", "80-90"], 1, "(49)"),
                 (["--fps", "0"], 2, "--fps"), (["--fps", "fast"], 2, "--fps"), (["--start", "x"], 2, "--start"),
                 (["--start", "9"], 1, "past the end"), (["--start", "2", "--end", "1"], 2, "--end"),
                 (["--duration", "0"], 2, "--duration"),
                 (["--duration", "1", "--end", "2"], 2, "excludes"), (["--width", "0"], 2, "--width"),
                 (["--width", "60000"], 1, "60000x45000 is too large"), (["--loop", "-1"], 2, "--loop"),
                 (["--opacity", "--width", "1"], 1, "no right half"),
                 (["--bogus"], 2, "--bogus")]
        for args, status, message in cases:
            r = self.corvane("export", source, "-o", out, *args)
            self.assertEqual(r.returncode, status, (args, r.stderr))
            self.assertIn(message, r.stderr, args)
            self.assertEqual(len(r.stderr.strip().splitlines()), 1, r.stderr)
            self.assertTrue(r.stderr.startswith("corvane: "), r.stderr)
            self.assertFalse(os.path.exists(out), args)

    def test_standard_input_empty_or_a_terminal(self):
        out = self.path("out.png")
        r = self.corvane("export", "-", "-o", out, stdin=subprocess.DEVNULL)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr.strip(), "corvane: standard input is empty")
        master, slave = pty.openpty()
        r = self.corvane("export", "-", "-o", out, stdin=slave)
        os.close(slave)
        os.close(master)
        self.assertEqual(r.returncode, 1)
        self.assertIn("standard input is a terminal", r.stderr)
        self.assertEqual(len(r.stderr.strip().splitlines()), 1)
        self.assertFalse(os.path.exists(out))

    def test_progress_bar_fits_a_narrow_terminal(self):
        source = self.cfr()
        for columns in (40, 20, 160):
            master, slave = pty.openpty()
            fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
            p = subprocess.Popen([HOST, "export", source, "-o", self.path("tty%d.png" % columns)], stderr=slave,
                                 stdout=subprocess.DEVNULL, env=self.env)
            os.close(slave)
            shown = read_terminal(master)
            self.assertEqual(p.wait(), 0)
            os.close(master)
            draws = [d.replace(b"\x1b[K", b"").rstrip(b"\r\n") for d in shown.split(b"\r") if d.strip()]
            self.assertTrue(draws, shown)
            for line in draws:
                self.assertLess(len(line), columns, line)
            if columns == 40:
                self.assertIn(b"frame 50 of 50", shown)
            if columns == 160:  # the bar takes the width, and ends full
                bar = re.match(rb"\[(#*)(\.*)\]", draws[-1])
                self.assertGreater(len(bar.group(1)), 100, draws[-1])
                self.assertEqual(bar.group(2), b"", draws[-1])


if __name__ == "__main__":
    unittest.main()

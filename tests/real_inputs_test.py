"""The command-line host on real files nobody here made, shipped in Debian
packages and unpacked at test time (debian_samples.py): phone and camera clips,
AVI, MPEG program and elementary streams, WebM, Ogg, FLV, GIFs with uneven delays and
transparency, image sequences from a boot theme; and what it does with damaged
or uneven ones. Each export is checked against ffmpeg's own decode of the
source at the APNG's rate, frame for frame and pixel for pixel.

Usage: real_inputs_test.py CORVANE (CORVANE_SAMPLES_DIR: where packages are unpacked)"""
import os
import resource
import shutil
import subprocess
import unittest

from PIL import Image

from debian_samples import sample
from host_test_support import HOST, HostTest, apng_rate, assert_frames_match_ffmpeg, ffmpeg, raw_frames

IMAGEIO = ("python3-imageio", "usr/lib/python3/dist-packages/imageio/resources/images/")
MECAVIDEO = ("python3-mecavideo", "usr/share/pymecavideo/data/video/")
MIMETYPE = ("golang-github-gabriel-vasile-mimetype-dev",
            "usr/share/gocode/src/github.com/gabriel-vasile/mimetype/testdata/")
GDK_PIXBUF = ("gdk-pixbuf-tests", "usr/libexec/installed-tests/gdk-pixbuf/")
GNOME_HELP = ("gnome-user-docs", "usr/share/help/C/gnome-help/figures/")
PLYMOUTH = ("plymouth-themes", "usr/share/plymouth/themes/")
XINE = ("xine-ui", "usr/share/xine/")

# Where each file is: package, folder, name.
FILES = {
    # H.264 in mp4 shot upright as on a phone, 48x144, its first frame at 1/12 s; its last
    # packet but one holds no picture.
    "phone": ("afl++-doc", "usr/share/doc/afl++-doc/afl/testcases/multimedia/h264/", "small_movie.mp4"),
    "h264_30fps": IMAGEIO + ("realshort.mp4",),  # 320x240 at 45000/1499 frames/s
    "h264_444": IMAGEIO + ("cockatoo.mp4",),  # 4:4:4, 1280x720
    "mpeg2_ps": XINE + ("skins/xine-ui_logo.mpg",),  # MPEG-2 program stream, 600x450
    "mpeg1_es": XINE + ("visuals/default.mpv",),  # MPEG-1 elementary stream, no container
    "avi": MECAVIDEO + ("g1.avi",),  # MPEG-4 part 2, 400x300
    "avi_packed": MECAVIDEO + ("Force_constante.avi",),  # packed B-frames, placeholder packets
    "avi_gaps": MECAVIDEO + ("balle1-vp9.avi",),  # VP9, frames 1 to 5 missing, then at 187 frames/s
    "webm": MIMETYPE + ("webm.webm",),  # VP8, 560x320
    "theora": MECAVIDEO + ("Effet_force_magnetique.ogv",),  # Theora in Ogg, 400x304
    "flv": MIMETYPE + ("flv.flv",),  # Sorenson H.263 in FLV, 320x240
    "mp4": MIMETYPE + ("mp4.mp4",),  # H.264, 560x320, its index at the end
    "anamorphic": MECAVIDEO + ("balle-jbart.mp4",),  # H.264, 720x576
    "h263_12_11": MIMETYPE + ("3gp.3gp",),  # H.263 in 3GP, 352x288, pixels 12:11 wide
    "gif_party": GDK_PIXBUF + ("1_partyanimsm2.gif",),  # 660x666, delays from 30 to 670 ms, transparency
    "gif_17": GDK_PIXBUF + ("test-animation.gif",),  # 17x17, transparency
    "gif_speed": GDK_PIXBUF + ("test-images/gif-test-suite/animation-speed.gif",),  # 2x2, 0.25 to 2 s
    "gif_cradle": IMAGEIO + ("newtonscradle.gif",),  # delays of 20, 40 and 50 ms
    "sequence_rgba": PLYMOUTH + ("glow/throbber-%02d.png",),  # 237x135, 00 to 19
    "sequence_grey_alpha": PLYMOUTH + ("spinfinity/throbber-%02d.png",),  # 82x71, grey and alpha
    "screencast": GNOME_HELP + ("display-dual-monitors.webm",),  # VP8, 1024x768, 15 frames/s, 557 frames
    # An MNG animation, which FFmpeg reads as a PNG and cannot decode.
    "mng": ("pyqt5-examples", "usr/share/doc/pyqt5-examples/examples/widgets/movie/", "animation.mng"),
}


def real_file(key):
    package, folder, name = FILES[key]
    return sample(package, folder + name)


class RealInputs(HostTest):
    def export(self, name, source, args=()):
        out = self.path(name + ".png")
        return out, self.corvane("export", source, "-o", out, "-y", *args)

    def one_line(self, stderr, words):
        """The one line of `stderr` with `words` in it."""
        lines = [line for line in stderr.splitlines() if words in line]
        self.assertEqual(len(lines), 1, stderr)
        return lines[0]

    def test_exports_are_ffmpegs_decode_at_their_rate(self):
        cases = [
            # file, options, ffmpeg's options before its input and after its filters; alpha
            ("phone", [], [], [], False),
            ("h264_30fps", [], [], [], False),
            ("h264_444", ["--duration", "0.5"], [], ["-t", "0.5"], False),
            ("mpeg2_ps", [], [], [], False),
            ("avi", [], [], [], False),
            ("avi_packed", [], [], [], False),
            ("avi_gaps", ["--duration", "0.5"], [], ["-t", "0.5"], False),
            ("webm", ["--duration", "1"], [], ["-t", "1"], False),
            ("theora", [], [], [], False),
            ("flv", ["--duration", "1"], [], ["-t", "1"], False),
            ("gif_party", ["--duration", "0.6"], [], ["-t", "0.6"], True),
            ("gif_17", [], [], [], True),
            ("gif_speed", [], [], [], True),
            ("gif_cradle", [], [], [], True),
            ("sequence_rgba", [], [], [], True),
            ("sequence_grey_alpha", ["--fps", "12"], ["-framerate", "12"], [], True),
        ]
        for key, args, before, after, alpha in cases:
            with self.subTest(key):
                source = real_file(key)
                out, r = self.export(key, source, args)
                self.assertEqual(r.returncode, 0, r.stderr)
                assert_frames_match_ffmpeg(self, out, source, alpha, before, after=after, label=key)


    def test_a_cut_off_input_keeps_the_frames_before_the_break(self):
        """A download cut short: its index first, as a phone or a web server writes it."""
        whole, cut = self.path("whole.mp4"), self.path("cut.mp4")
        ffmpeg("-i", real_file("mp4"), "-c", "copy", "-an", "-movflags", "+faststart", whole)
        with open(whole, "rb") as f, open(cut, "wb") as g:
            g.write(f.read(os.path.getsize(whole) // 5))
        out, r = self.export("cut", cut)
        self.assertEqual(r.returncode, 3, r.stderr)
        with Image.open(out) as image:
            frames = image.n_frames
        # The line says at which frame the input broke off; the file holds the frames before it.
        self.assertRegex(self.one_line(r.stderr, "breaks off"), r"\b(%d|%d)\b" % (frames, frames + 1))
        decoded = len(raw_frames(["-i", cut, "-vf", "fps=" + apng_rate(out)], "bgr24", (560, 320)))
        self.assertIn(frames, (decoded - 1, decoded), r.stderr)
        assert_frames_match_ffmpeg(self, out, cut, after=["-frames:v", str(frames)], label="cut")

    def test_cut_off_files_of_every_container_that_states_its_length(self):
        """Downloads cut short, at several points: a WebM screencast and its Matroska remux, whose
        container states the length of the whole file, and one H.264 clip with its sound in each
        container (ffmpeg -c copy). Each exits 3 with one line naming the frame it broke at, the
        frame count of the file it kept."""
        webm = real_file("screencast")
        clip = self.path("clip")
        ffmpeg("-i", webm, "-c", "copy", clip + ".mkv")
        # The WebM stating no duration, as some recorders write it: its Duration element (ID 0x4489,
        # an 8-byte float) made a Void one of the same length. Its Segment still states its bytes.
        with open(webm, "rb") as f:
            data = f.read()
        at = data.index(b"\x44\x89\x88")
        with open(clip + "-no-duration.webm", "wb") as f:
            f.write(data[:at] + b"\xec\x89" + bytes(9) + data[at + 11:])
        cases = [(webm, (0.2, 0.5)), (clip + ".mkv", (0.3,)), (clip + "-no-duration.webm", (0.4,))]
        for container, args in (("mp4", ["-movflags", "+faststart"]), ("mkv", []), ("avi", []), ("flv", [])):
            source = self.path("h264." + container)
            ffmpeg("-i", real_file("mp4"), "-c", "copy", *args, source)
            cases.append((source, (0.4, 0.8)))
        for source, fractions in cases:
            size = os.path.getsize(source)
            for fraction in fractions:
                label = "%s at %d %%" % (os.path.basename(source), fraction * 100)
                with self.subTest(label):
                    cut = self.path("cut-" + os.path.basename(source))
                    with open(source, "rb") as f, open(cut, "wb") as g:
                        g.write(f.read(int(size * fraction)))
                    out, r = self.export("cut", cut, ["--width", "64"])
                    self.assertEqual(r.returncode, 3, (label, r.stderr))
                    with Image.open(out) as image:
                        frames = image.n_frames
                    self.assertRegex(self.one_line(r.stderr, "breaks off"), r"at frame %d .*the %d frames" % (frames, frames))
                    # Not more than ffmpeg decodes of it.
                    decoded = len(raw_frames(["-i", cut, "-vf", "fps=" + apng_rate(out) + ",scale=64:-1"], "bgr24",
                                             image.size))
                    self.assertIn(frames, (decoded - 1, decoded), label)
        # Whole, the same files are complete (the remux aside: its stated length is the WebM's).
        for source, _ in cases[:1] + cases[3:]:
            with self.subTest(os.path.basename(source) + " whole"):
                r = self.export("whole", source, ["--width", "64"])[1]
                self.assertEqual(r.returncode, 0, r.stderr)

    def test_an_input_of_which_no_frame_decodes_fails_with_the_decoders_reason(self):
        out, r = self.export("mng", real_file("mng"))
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn("IHDR after IDAT", self.one_line(r.stderr, "corvane: "))
        self.assertFalse(os.path.exists(out))

    def test_frames_that_do_not_decode_amid_good_ones_are_passed_over(self):
        """A sequence with one frame cut short: the frame before stays on screen for it, as in
        ffmpeg's decode; one line says how many were passed over, and the export succeeds."""
        frames = self.path("frames")
        os.mkdir(frames)
        for k in range(10):
            shutil.copy(real_file("sequence_rgba") % k, os.path.join(frames, "g%04d.png" % k))
        damaged = os.path.join(frames, "g0005.png")
        with open(damaged, "rb") as f:
            head = f.read(300)
        with open(damaged, "wb") as f:
            f.write(head)
        source = os.path.join(frames, "g%04d.png")
        out, r = self.export("damaged", source)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertRegex(self.one_line(r.stderr, "passed over"), r"^corvane: 1 frame of .* did not decode and was passed over \(.+\)$")
        with Image.open(out) as image:
            self.assertEqual(image.n_frames, 10)
        assert_frames_match_ffmpeg(self, out, source, alpha=True, label="damaged")

    def test_low_common_rates_and_a_clip_that_starts_a_frame_in(self):
        """A 15 frames/s clip with one frame dropped keeps 15 frames/s, the dropped frame covered
        by the one before; a 30 frames/s clip whose picture starts a frame after its sound loses
        one frame as ffmpeg's fps filter does, and the line says why."""
        dropped, late = self.path("dropped15.mkv"), self.path("late.mp4")
        clip = real_file("mp4")
        ffmpeg("-i", clip, "-t", "2", "-an", "-vf", "fps=15,select='not(eq(n,5))'", "-fps_mode", "passthrough",
               "-c:v", "mpeg4", "-q:v", "2", dropped)
        ffmpeg("-i", clip, "-itsoffset", "0.0333333", "-i", clip, "-map", "1:v", "-map", "0:a", "-t", "1", "-c", "copy", late)
        for name, source, rate in (("dropped15", dropped, "15/1"), ("late", late, "30/1")):
            with self.subTest(name):
                out, r = self.export(name, source)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(apng_rate(out), rate)
                assert_frames_match_ffmpeg(self, out, source, label=name)
                if name == "late":
                    self.assertIn("starts 0.033 s (1 frame at 30 frames/s)", self.one_line(r.stderr, "dropped"))

    def test_frames_past_ffmpegs_pixel_limit_are_named_so(self):
        big = self.path("huge.png")
        Image.new("1", (16384, 16384)).save(big)
        for source, args in ((big, []), (real_file("phone"), ["--width", "16384", "--height", "16384"])):
            out, r = self.export("big", source, args)
            self.assertEqual(r.returncode, 1, r.stderr)
            self.assertIn("16384x16384: more pixels than FFmpeg takes in one frame (16255x16255 is the largest square)",
                          self.one_line(r.stderr, "corvane: "))

    def test_a_hole_in_an_image_sequence_is_named_and_ends_the_export(self):
        frames = self.path("frames")
        os.mkdir(frames)
        for k in range(1, 21):  # the theme's frames are numbered from 00
            if k != 6:
                shutil.copy(real_file("sequence_rgba") % (k - 1), os.path.join(frames, "g%04d.png" % k))
        source = os.path.join(frames, "g%04d.png")
        out, r = self.export("holed", source)
        self.assertEqual(r.returncode, 3, r.stderr)
        self.one_line(r.stderr, os.path.join(frames, "g0006.png"))
        with Image.open(out) as image:
            self.assertEqual(image.n_frames, 5)
        # ffmpeg's image reader stops at the hole too.
        assert_frames_match_ffmpeg(self, out, source, alpha=True, label="holed")

    def test_missing_frames_are_covered_as_ffmpegs_fps_filter_covers_them(self):
        """The frame before a missing one stays on screen for it, also where the stream has no
        timestamps."""
        dropped = self.path("dropped.avi")
        ffmpeg("-i", real_file("avi"), "-vf", "select='not(eq(n,1))'", "-fps_mode", "passthrough",
               "-c:v", "mpeg4", "-q:v", "2", "-g", "1", dropped)
        for name, source, args, after in (("dropped_avi", dropped, [], []),
                                          ("mpeg1_es", real_file("mpeg1_es"), ["--duration", "1"], ["-t", "1"])):
            with self.subTest(name):
                out, r = self.export(name, source, args)
                self.assertEqual(r.returncode, 0, r.stderr)
                assert_frames_match_ffmpeg(self, out, source, after=after, label=name)

    def test_non_square_pixels_show_as_a_player_shows_them(self):
        """Pixels 64:45 wide (720x576 stored, 1024x576 shown) and a camera's 12:11 (352x288, 384x288
        shown); the stored size on request."""
        pal = self.path("anamorphic.mp4")
        ffmpeg("-i", real_file("anamorphic"), "-t", "0.4", "-an", "-c", "copy", "-aspect", "16:9",
               "-bsf:v", "h264_metadata=sample_aspect_ratio=64/45", pal)
        camera, half = real_file("h263_12_11"), ["--duration", "0.5"]
        cases = [(pal, [], (1024, 576)), (pal, ["--height", "576"], (1024, 576)), (pal, ["--stored-size"], (720, 576)),
                 (pal, ["--stored-size", "--height", "576"], (720, 576)),
                 (camera, half, (384, 288)), (camera, half + ["--stored-size"], (352, 288))]
        for source, args, size in cases:
            label = "%s %s" % (os.path.basename(source), " ".join(args))
            with self.subTest(label):
                out, r = self.export("anamorphic", source, args)
                self.assertEqual(r.returncode, 0, r.stderr)
                with Image.open(out) as image:
                    self.assertEqual(image.size, size)
                # The host scales with libswscale's Lanczos too.
                scaled = "" if "--stored-size" in args else ",scale=%d:%d:flags=lanczos" % size
                assert_frames_match_ffmpeg(self, out, source, filters=scaled,
                                           after=["-t", "0.5"] if source == camera else [], label=label)

    @unittest.skipIf(os.environ.get("CORVANE_SANITIZED"),
                     "the sanitizer's shadow memory cannot run under a limit of address space")
    def test_too_large_a_frame_for_the_memory_is_one_line(self):
        def limit_memory():
            resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
        source = real_file("phone")
        for args, status in (([], 0), (["--width", "20000", "--height", "20000"], 1)):
            r = subprocess.run([HOST, "export", source, "-o", self.path("big.png"), "-y", *args], capture_output=True,
                               text=True, env=self.env, cwd=self.dir, preexec_fn=limit_memory)
            self.assertEqual(r.returncode, status, (args, r.stderr))
        self.assertEqual(len(r.stderr.strip().splitlines()), 1, r.stderr)
        self.assertTrue(r.stderr.startswith("corvane: "), r.stderr)

    def test_start_counts_from_the_start_of_the_file_as_ffmpegs_ss(self):
        """A clip whose sound starts at 0 and its picture at 0.1 s, as in many a phone's: 0.5 s
        from the file's start, not from its first frame."""
        source = self.path("offset.mp4")
        clip = real_file("h264_30fps")
        ffmpeg("-i", clip, "-itsoffset", "0.1", "-i", clip, "-map", "1:v", "-map", "0:a", "-c", "copy", source)
        out, r = self.export("start", source, ["--start", "0.5", "--duration", "0.3"])
        self.assertEqual(r.returncode, 0, r.stderr)
        assert_frames_match_ffmpeg(self, out, source, before_input=["-ss", "0.5"], after=["-t", "0.3"], label="start")


if __name__ == "__main__":
    unittest.main()

"""The command-line host on real files nobody here made, shipped in Debian
packages and unpacked at test time (debian_samples.py): phone and camera clips,
AVI, MPEG program and elementary streams, WebM, GIFs with uneven delays and
transparency, image sequences from a boot theme; and what it does with damaged
or uneven ones. Each export is checked against ffmpeg's own decode of the
source at the APNG's rate, frame for frame and pixel for pixel.

Usage: real_inputs_test.py CORVANE (CORVANE_SAMPLES_DIR: where packages are unpacked)"""
import unittest

from debian_samples import sample
from host_test_support import HostTest, assert_frames_match_ffmpeg

IMAGEIO = ("python3-imageio", "usr/lib/python3/dist-packages/imageio/resources/images/")
MECAVIDEO = ("python3-mecavideo", "usr/share/pymecavideo/data/video/")
MIMETYPE = ("golang-github-gabriel-vasile-mimetype-dev", "usr/share/gocode/src/github.com/gabriel-vasile/mimetype/testdata/")
GDK_PIXBUF = ("gdk-pixbuf-tests", "usr/libexec/installed-tests/gdk-pixbuf/")
PLYMOUTH = ("plymouth-themes", "usr/share/plymouth/themes/")
XINE = ("xine-ui", "usr/share/xine/")

# Where each file is: package, folder, name.
FILES = {
    # H.264, portrait 48x144, its first frame at 1/12 s.
    "phone": ("afl++-doc", "usr/share/doc/afl++-doc/afl/testcases/multimedia/h264/", "small_movie.mp4"),
    "h264_30fps": IMAGEIO + ("realshort.mp4",),  # 320x240 at 45000/1499 frames/s
    "h264_444": IMAGEIO + ("cockatoo.mp4",),  # 4:4:4, 1280x720
    "mpeg2_ps": XINE + ("skins/xine-ui_logo.mpg",),  # MPEG-2 program stream, 600x450
    "mpeg1_es": XINE + ("visuals/default.mpv",),  # MPEG-1 elementary stream, no timestamps
    "avi": MECAVIDEO + ("g1.avi",),  # MPEG-4 part 2, 400x300
    "avi_packed": MECAVIDEO + ("Force_constante.avi",),  # packed B-frames, placeholder packets
    "avi_gaps": MECAVIDEO + ("balle1-vp9.avi",),  # VP9, frames 1 to 5 missing, then at 187 frames/s
    "webm": MIMETYPE + ("webm.webm",),  # VP8, 560x320
    "gif_party": GDK_PIXBUF + ("1_partyanimsm2.gif",),  # 660x666, delays from 30 to 670 ms, transparency
    "gif_17": GDK_PIXBUF + ("test-animation.gif",),  # 17x17, transparency
    "gif_speed": GDK_PIXBUF + ("test-images/gif-test-suite/animation-speed.gif",),  # 2x2, 0.25 to 2 s
    "gif_cradle": IMAGEIO + ("newtonscradle.gif",),  # delays of 20, 40 and 50 ms
    "sequence_rgba": PLYMOUTH + ("glow/throbber-%02d.png",),  # 237x135, from 01
    "sequence_grey_alpha": PLYMOUTH + ("spinfinity/throbber-%02d.png",),  # 82x71, grey and alpha
}


def real_file(key):
    package, folder, name = FILES[key]
    return sample(package, folder + name)


class RealInputs(HostTest):
    def export(self, name, source, args=()):
        out = self.path(name + ".png")
        return out, self.corvane("export", source, "-o", out, "-y", *args)

    def test_exports_are_ffmpegs_decode_at_their_rate(self):
        cases = [
            # file, options, ffmpeg's options before its input and after its filters; alpha
            ("phone", [], [], [], False),
            ("h264_30fps", [], [], [], False),
            ("h264_444", ["--duration", "0.5"], [], ["-t", "0.5"], False),
            ("mpeg2_ps", [], [], [], False),
            ("mpeg1_es", ["--duration", "1"], [], ["-t", "1"], False),
            ("avi", [], [], [], False),
            ("avi_packed", [], [], [], False),
            ("avi_gaps", [], [], [], False),
            ("webm", ["--duration", "1"], [], ["-t", "1"], False),
            ("gif_party", ["--duration", "1.2"], [], ["-t", "1.2"], True),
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


if __name__ == "__main__":
    unittest.main()

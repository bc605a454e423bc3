"""The command-line host on frames of many widths and heights, odd, tiny,
portrait and the common sizes of real video, in 4:2:0, 4:2:2 and RGB: every
pixel of every frame as ffmpeg decodes the source. The conversion into the
host's bottom-up rows must neither write outside the frame nor miss its edge
columns (run under the sanitizer build as well, on the frames up to
CORVANE_SWEEP_MAX_PIXELS).

Usage: size_sweep_test.py CORVANE"""
import os
import unittest

from host_test_support import HostTest, assert_frames_match_ffmpeg, ffmpeg

SIZES = [(1, 1), (1, 7), (2, 2), (3, 5), (15, 9), (17, 17), (100, 100), (360, 640), (600, 450), (854, 480),
         (1080, 1920), (1366, 768), (4097, 4)]

# How each kind of source is made: pixel format, then codec options for even sizes and for any.
SOURCES = [
    ("yuv420p", ["-c:v", "libx264", "-qp", "0"], ["-c:v", "ffv1"]),  # libx264 takes even sizes only
    ("yuv422p", None, ["-c:v", "ffv1"]),
    ("rgb24", None, ["-c:v", "rawvideo"]),
]


class SizeSweep(HostTest):
    def test_every_size_and_pixel_format_is_exact(self):
        limit = int(os.environ.get("CORVANE_SWEEP_MAX_PIXELS", "0")) or None
        for width, height in SIZES:
            if limit and width * height > limit:
                continue
            for pixel_format, even_codec, codec in SOURCES:
                with self.subTest(size="%dx%d" % (width, height), pixel_format=pixel_format):
                    h264 = even_codec and width % 2 == 0 and height % 2 == 0
                    source = self.path("%s_%dx%d.%s" % (pixel_format, width, height, "mp4" if h264 else "nut"))
                    # testsrc2 rounds odd sizes to even unless asked for RGB.
                    ffmpeg("-f", "lavfi", "-i", "testsrc2=size=%dx%d:rate=25,format=rgb24" % (width, height),
                           "-frames:v", "2", "-pix_fmt", pixel_format, *(even_codec if h264 else codec), source)
                    out = self.path("out.png")
                    r = self.corvane("export", source, "-o", out, "-y")
                    self.assertEqual(r.returncode, 0, r.stderr)
                    assert_frames_match_ffmpeg(self, out, source, label="%s %dx%d" % (pixel_format, width, height))


if __name__ == "__main__":
    unittest.main()

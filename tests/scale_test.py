"""Long and large exports through the command-line host: 10,000 frames at
320x240 and 20 frames at 3840x2160. Both decoders must agree with the source
on every frame, and the host's peak memory must stay flat in the number of
frames. Prints the peak resident sizes it measured.

Usage: scale_test.py CORVANE"""
import os
import subprocess
import unittest

from host_test_support import HOST, HostTest, ffmpeg, ffmpeg_md5s, pillow_md5s


def make_clip(path, size, frames):
    ffmpeg("-f", "lavfi", "-i", "testsrc2=size=%s:rate=25" % size, "-frames:v", str(frames), "-c:v", "ffv1",
           "-pix_fmt", "bgr0", path)


def export(*args):
    """Runs an export; returns the host's peak resident size in MiB."""
    p = subprocess.Popen([HOST, "-q", "export", *args])
    _, status, usage = os.wait4(p.pid, 0)
    p.returncode = os.waitstatus_to_exitcode(status)
    assert p.returncode == 0, args
    return usage.ru_maxrss / 1024


class Scale(HostTest):
    def test_ten_thousand_frames_in_flat_memory(self):
        clip = os.path.join(self.dir, "long.mkv")
        make_clip(clip, "320x240", 10000)
        short, full = os.path.join(self.dir, "short.png"), os.path.join(self.dir, "full.png")
        rss_short = export(clip, "-o", short, "--range", "0-999")
        rss_full = export(clip, "-o", full)
        print("peak resident size: %.1f MiB for 1,000 frames, %.1f MiB for 10,000 frames at 320x240"
              % (rss_short, rss_full))
        self.assertLess(rss_full, rss_short + 8)
        source = ffmpeg_md5s(clip)
        self.assertEqual(len(source), 10000)
        self.assertEqual(ffmpeg_md5s(full, "apng"), source)
        self.assertEqual(pillow_md5s(full), source)
        self.assertEqual(pillow_md5s(short), source[:1000])

    def test_twenty_frames_of_4k(self):
        clip = os.path.join(self.dir, "4k.mkv")
        make_clip(clip, "3840x2160", 20)
        out = os.path.join(self.dir, "4k.png")
        rss = export(clip, "-o", out)
        print("peak resident size: %.1f MiB for 20 frames at 3840x2160 (one frame: %.1f MiB of RGBA)"
              % (rss, 3840 * 2160 * 4 / 1048576))
        source = ffmpeg_md5s(clip)
        self.assertEqual(ffmpeg_md5s(out, "apng"), source)
        self.assertEqual(pillow_md5s(out), source)


if __name__ == "__main__":
    unittest.main(verbosity=2)
